// The Windows provider's last error, sleeps and clock: kernel32's own.
#include "platform/platform.h"

namespace quendle::platform {

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

DWORD SleepEx(DWORD milliseconds, BOOL alertable) { return ::SleepEx(milliseconds, alertable); }

ULONGLONG GetTickCount64() { return ::GetTickCount64(); }

}  // namespace quendle::platform
