// Running the service body in a console, started by hand rather than by the
// service control manager: the same init, run and cleanup, ended by Ctrl+C,
// Ctrl+Break or the console closing instead of a stop control.
#include "CService.h"
#include "platform/platform.h"
#include "service/run_state.h"

using namespace quendle;

namespace {

// Windows ends the process soon after a close event is handled; cleanup gets
// this long to finish first.
constexpr DWORD kCloseWaitMilliseconds = 5000;
// How often the end of a console run looks whether a handler is still inside.
constexpr DWORD kHandlerExitPoll = 1;

// Windows calls a console handler on a thread of its own and does not wait
// for handlers when one is removed. The object whose console run goes on, and
// the handlers inside the library: a console run returns only once no handler
// can reach its object.
void* volatile g_consoleRun;
LONG volatile g_handlersInside;

// Ends the console run of `owner`, whose lock, running flag and state these
// are: the flag down and the state stopped, under the lock, and every waiter
// woken. The run's exit codes.
ExitCodes endRun(CRITICAL_SECTION* lock, bool& running, DWORD& state, const void* owner) {
    platform::EnterCriticalSection(lock);
    running = false;
    state = SERVICE_STOPPED;
    const ExitCodes exitCodes = finishRun(owner);
    platform::LeaveCriticalSection(lock);
    platform::WakeAllConditionVariable(stopSignal());
    return exitCodes;
}

}  // namespace

int CService::runInConsole() { return runInConsole(0, nullptr); }

int CService::runInConsole(unsigned long argc, char** argv) {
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
        beginRun(this, RunKind::Console, static_cast<DWORD>(argc), argv);
    }
    platform::LeaveCriticalSection(&m_csLock);
    if (refusal != ERROR_SUCCESS) {
        platform::SetLastError(refusal);
        return 1;
    }

    // Published before the handler is there: an event that comes at once
    // finds the object, rather than going on to Windows' default handler.
    platform::atomicExchangePointer(&g_consoleRun, this);
    if (!platform::SetConsoleCtrlHandler(&CService::_consoleCtrlHandler, TRUE)) {
        const DWORD code = platform::GetLastError();
        platform::atomicExchangePointer(&g_consoleRun, nullptr);
        endRun(&m_csLock, m_bRunning, m_dwCurrentState, this);
        platform::SetLastError(code);
        return 1;
    }

    init();
    platform::EnterCriticalSection(&m_csLock);
    m_dwCurrentState = SERVICE_RUNNING;
    platform::LeaveCriticalSection(&m_csLock);
    run();
    cleanup();

    // A close event's handler waits for the stopped state before it lets
    // Windows end the process.
    const ExitCodes exitCodes = endRun(&m_csLock, m_bRunning, m_dwCurrentState, this);

    platform::SetConsoleCtrlHandler(&CService::_consoleCtrlHandler, FALSE);
    platform::atomicExchangePointer(&g_consoleRun, nullptr);
    while (platform::atomicAdd(&g_handlersInside, 0) != 0) {
        platform::Sleep(kHandlerExitPoll);
    }
    return static_cast<int>(exitCodes.win32);
}

int QUENDLE_CALLBACK CService::_consoleCtrlHandler(unsigned long event) {
    // Counted in before the object is looked for: once a console run has
    // seen no handler inside after letting go of its object, every later
    // one finds no object.
    platform::atomicAdd(&g_handlersInside, 1);
    // The registration is read only once a console run is seen to go on: an
    // object whose run has ended may be in its destructor.
    auto* service = static_cast<CService*>(platform::atomicReadPointer(&g_consoleRun));
    const bool handled =
        service != nullptr && service == m_pService && service->consoleCtrlHandler(event);
    platform::atomicAdd(&g_handlersInside, -1);
    return handled ? TRUE : FALSE;
}

bool CService::consoleCtrlHandler(unsigned long event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        // Log-off and shutdown go on to the next handler.
        return false;
    }
    stop();
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends once this returns: let cleanup finish first.
        platform::EnterCriticalSection(&m_csLock);
        waitHolding(&m_csLock, kCloseWaitMilliseconds,
                    [this] { return m_dwCurrentState == SERVICE_STOPPED; });
        platform::LeaveCriticalSection(&m_csLock);
    }
    return true;
}
