// operator new and delete over the C runtime's heap, for programs built in
// the Visual C++ ABI without a C++ runtime: the part of Visual C++'s static
// runtime that every program with a virtual destructor needs. The toolchain
// file builds it into an archive, so a program's own definitions win.
#include <stdlib.h>

namespace {
void* allocateOrEnd(size_t size) {
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        abort();  // without exceptions there is no std::bad_alloc to throw
    }
    return block;
}
}  // namespace

void* operator new(size_t size) { return allocateOrEnd(size); }
void* operator new[](size_t size) { return allocateOrEnd(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t /*size*/) noexcept { free(block); }
void operator delete[](void* block, size_t /*size*/) noexcept { free(block); }
