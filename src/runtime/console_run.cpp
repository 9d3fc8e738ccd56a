// Running the service body in a console, started by hand rather than by the
// service control manager: the same init, run and cleanup, ended by Ctrl+C,
// Ctrl+Break or the console closing instead of a stop control.
#include "../platform/platform.h"
#include "CService.h"

using namespace quendle;

namespace {
// Windows ends the process soon after a close event is handled; cleanup gets
// this long to finish first, looked at this often.
constexpr DWORD kCloseWaitMilliseconds = 5000;
constexpr DWORD kCloseWaitStep = 10;
}  // namespace

int CService::runInConsole() {
    // Claim the object under one lock, so that neither a run under the
    // dispatcher nor another console run can start beside this one. The
    // recorded state follows the lifecycle, though nothing is reported.
    platform::EnterCriticalSection(&m_csLock);
    DWORD refusal = ERROR_SUCCESS;
    if (m_pService != this) {
        // The console handler reaches the registered object only.
        refusal = ERROR_INVALID_STATE;
    } else if (m_bRunning || m_dwCurrentState != SERVICE_STOPPED) {
        refusal = ERROR_SERVICE_ALREADY_RUNNING;
    } else {
        m_bRunning = true;
        m_dwCurrentState = SERVICE_START_PENDING;
    }
    platform::LeaveCriticalSection(&m_csLock);
    if (refusal != ERROR_SUCCESS) {
        platform::SetLastError(refusal);
        return 1;
    }

    if (!platform::SetConsoleCtrlHandler(&CService::_consoleCtrlHandler, TRUE)) {
        const DWORD code = platform::GetLastError();
        platform::EnterCriticalSection(&m_csLock);
        m_bRunning = false;
        m_dwCurrentState = SERVICE_STOPPED;
        platform::LeaveCriticalSection(&m_csLock);
        platform::SetLastError(code);
        return 1;
    }

    init();
    platform::EnterCriticalSection(&m_csLock);
    m_dwCurrentState = SERVICE_RUNNING;
    platform::LeaveCriticalSection(&m_csLock);
    run();
    cleanup();

    // A close event's handler waits for this state before it lets Windows end
    // the process.
    platform::EnterCriticalSection(&m_csLock);
    m_bRunning = false;
    m_dwCurrentState = SERVICE_STOPPED;
    platform::LeaveCriticalSection(&m_csLock);
    platform::SetConsoleCtrlHandler(&CService::_consoleCtrlHandler, FALSE);
    return 0;
}

int QUENDLE_CALLBACK CService::_consoleCtrlHandler(unsigned long event) {
    CService* service = m_pService;
    return service != nullptr && service->consoleCtrlHandler(event) ? TRUE : FALSE;
}

bool CService::consoleCtrlHandler(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        // Log-off and shutdown go on to the next handler.
        return false;
    }
    stop();
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends once this returns: let cleanup finish first.
        for (DWORD waited = 0; waited < kCloseWaitMilliseconds; waited += kCloseWaitStep) {
            platform::EnterCriticalSection(&m_csLock);
            const bool finished = m_dwCurrentState == SERVICE_STOPPED;
            platform::LeaveCriticalSection(&m_csLock);
            if (finished) {
                break;
            }
            platform::Sleep(kCloseWaitStep);
        }
    }
    return true;
}
