// Stack cookies for a DLL that links no C runtime: the cookie that code
// compiled with /GS (cl) or -fstack-protector-strong (GCC) checks on the way
// out of a function with a buffer on its stack, and, for GCC, the check's
// failure. The Visual C++ ABI's check and its failure are in assembly
// (stack_protection_x86.asm, stack_protection_x64.asm), so that whichever
// compiler builds the DLL, the check keeps the registers a protected
// function returns its value in.
//
// The cookie starts at the documented default value; the loader sees, through
// the image's load configuration record, that it still holds that value and
// replaces it with a value of its own before any code of the module runs. The
// entry routine does nothing for it.
#include "stack_protection.h"

extern "C" {

#if defined(_MSC_VER)
UINT_PTR __security_cookie = QUENDLE_DEFAULT_SECURITY_COOKIE;
#else
UINT_PTR __stack_chk_guard = QUENDLE_DEFAULT_SECURITY_COOKIE;

// GCC compares the guard itself and calls this when it differs: the stack of
// this thread is overwritten, so nothing on it may run again, not even an
// exception handler. A fail-fast (what __fastfail compiles to; MinGW's
// headers do not have it) ends the process at once with
// STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
void __stack_chk_fail() {
    __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
    __builtin_unreachable();
}
#endif

}  // extern "C"
