// The Windows provider's last error, sleep and clock: kernel32's own.
#include "../platform.h"

namespace quendle::platform {

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

ULONGLONG GetTickCount64() { return ::GetTickCount64(); }

}  // namespace quendle::platform
