// The DLL's stack cookie, which stack_protection.cpp defines and the load
// configuration record names, so that the loader sets it.
#pragma once

#include <windows.h>

// The documented default value: a cookie that still holds it is one the
// loader has yet to set.
#if defined(_WIN64)
#define QUENDLE_DEFAULT_SECURITY_COOKIE 0x00002B992DDFA232ULL
#else
#define QUENDLE_DEFAULT_SECURITY_COOKIE 0xBB40E64EUL
#endif

// Under the name the compiler's checks use: cl's, or GCC's.
extern "C" {
#if defined(_MSC_VER)
extern UINT_PTR __security_cookie;
#define QUENDLE_STACK_COOKIE __security_cookie
#else
extern UINT_PTR __stack_chk_guard;
#define QUENDLE_STACK_COOKIE __stack_chk_guard
#endif
}
