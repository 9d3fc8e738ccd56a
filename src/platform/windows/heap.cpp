// The Windows provider's heap: the process heap, so that the library needs no
// C runtime of its own.
#include "platform/platform.h"

namespace quendle::platform {

void* allocate(SIZE_T size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

void release(void* block) {
    if (block != nullptr) {
        ::HeapFree(::GetProcessHeap(), 0, block);
    }
}

}  // namespace quendle::platform
