// Stack cookies for a DLL that links no C runtime: the cookie and the check
// that code compiled with /GS (cl) or -fstack-protector-strong (GCC) calls on
// the way out of a function with a buffer on its stack.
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
#endif

// A cookie that does not match: the stack of this thread is overwritten, so
// nothing on it may run again, not even an exception handler. A fail-fast
// ends the process at once with STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
[[noreturn]] void quendleStackCookieFailed() {
#if defined(_MSC_VER)
    __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
#else
    // What __fastfail compiles to; MinGW's headers do not have it.
    __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
    __builtin_unreachable();
#endif
}

#if defined(_MSC_VER)
// cl's check: the cookie it saved, XORed with the frame, passed back.
void __fastcall __security_check_cookie(UINT_PTR cookie) {
    if (cookie != __security_cookie) {
        quendleStackCookieFailed();
    }
}
#else
// GCC compares the guard itself and calls this when it differs.
void __stack_chk_fail() { quendleStackCookieFailed(); }
#endif

}  // extern "C"
