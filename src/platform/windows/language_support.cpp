// What the compilers' object models expect of a runtime, for a library that
// links none: the handler that a virtual table's pure slots point at, and the
// operator delete that the class's deleting destructor names.
//
// Neither is reached by a sound program: the class is abstract, so no object
// of it alone is ever called through its own table or deleted. Reaching one
// means a broken object, and the process ends at once rather than jumping
// into garbage.
#include "platform/platform.h"

namespace {

// The code Windows itself ends a process with when it detects corruption.
constexpr UINT kBrokenObjectExitCode = 0xC0000602;  // STATUS_FAIL_FAST_EXCEPTION

[[noreturn]] void endProcess(const char* why) {
    ::OutputDebugStringA(why);
    ::TerminateProcess(::GetCurrentProcess(), kBrokenObjectExitCode);
    // Never reached: TerminateProcess does not return for the own process.
#if defined(_MSC_VER)
    __fastfail(FAST_FAIL_FATAL_APP_EXIT);  // cl's built-in, and clang's in the Visual C++ ABI
#else
    __builtin_trap();
#endif
}

}  // namespace

// The Visual C++ ABI's pure-call handler.
extern "C" int __cdecl _purecall() { endProcess("quendle: pure virtual function called\n"); }

// The GNU ABI's pure-call handler.
extern "C" void __cxa_pure_virtual() { endProcess("quendle: pure virtual function called\n"); }

// The library creates no object with new, so it has no operator new to pair.
// NOLINTNEXTLINE(misc-new-delete-overloads)
void operator delete(void* /*object*/) noexcept {
    endProcess("quendle: a CService without a derived class was deleted\n");
}

// NOLINTNEXTLINE(misc-new-delete-overloads)
void operator delete(void* /*object*/, decltype(sizeof 0) /*size*/) noexcept {
    endProcess("quendle: a CService without a derived class was deleted\n");
}
