// Closing the handles an administrative call opened. A member that fails
// leaves the failed platform call's error code in the calling thread's last
// error, and a close that succeeds may overwrite it there: the code is kept
// across the closes.
#pragma once

#include "../platform/platform.h"

namespace quendle {

inline void closeKeepingLastError(SC_HANDLE first, SC_HANDLE second = nullptr) {
    const DWORD code = platform::GetLastError();
    platform::CloseServiceHandle(first);
    if (second != nullptr) {
        platform::CloseServiceHandle(second);
    }
    platform::SetLastError(code);
}

// The library's own refusal of an argument, told as the platform tells one.
inline int refuseArgument() {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

}  // namespace quendle
