// The Windows provider's console: kernel32's own control handlers and sleep.
#include "../platform.h"

namespace quendle::platform {

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    return ::SetConsoleCtrlHandler(handler, add);
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace quendle::platform
