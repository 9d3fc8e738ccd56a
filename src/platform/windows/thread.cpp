// The Windows provider's last error and sleep: kernel32's own.
#include "../platform.h"

namespace quendle::platform {

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace quendle::platform
