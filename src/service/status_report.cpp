// Status reports to the service control manager. Each one is made whole
// under the object's lock, so reports from the service thread and the
// control handler never interleave.
#include "status_report.h"
#include "CService.h"
#include "platform/platform.h"
#include "run_state.h"

using namespace quendle;

namespace {

DWORD controlsAcceptedIn(unsigned long state) {
    // Nothing is accepted until init has returned.
    if (state == SERVICE_START_PENDING) {
        return 0;
    }
    const bool stopping = state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED;
    // Preshutdown, when the host asked for it, while the service can still
    // make use of it.
    const bool preshutdown = state != SERVICE_STOPPED && preshutdownAccepted();
    // What the host registered for, while the service runs or is paused.
    const DWORD host = stopping ? 0 : hostControls().accepted;
    return SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | host |
           (preshutdown ? SERVICE_ACCEPT_PRESHUTDOWN : 0);
}

}  // namespace

bool quendle::submitStatus(SERVICE_STATUS_HANDLE statusHandle, unsigned long currentState,
                           unsigned long win32ExitCode, unsigned long serviceSpecificExitCode,
                           unsigned long checkPoint, unsigned long waitHint) {
    SERVICE_STATUS status;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = static_cast<DWORD>(currentState);
    status.dwControlsAccepted = controlsAcceptedIn(currentState);
    status.dwWin32ExitCode = static_cast<DWORD>(win32ExitCode);
    status.dwServiceSpecificExitCode = static_cast<DWORD>(serviceSpecificExitCode);
    status.dwCheckPoint = static_cast<DWORD>(checkPoint);
    status.dwWaitHint = static_cast<DWORD>(waitHint);
    return platform::SetServiceStatus(statusHandle, &status) != FALSE;
}

bool CService::ReportStatusToSCM(unsigned long currentState, unsigned long win32ExitCode,
                                 unsigned long serviceSpecificExitCode, unsigned long checkPoint,
                                 unsigned long waitHint) {
    platform::EnterCriticalSection(&m_csLock);
    // A stop control handled while the service thread was finishing must not
    // follow the final SERVICE_STOPPED with a stop-pending report: the manager
    // would take the clean stop for a service that died while stopping. Only
    // the final report records SERVICE_STOPPED once a run has begun: before
    // the first report the manager sends no control, since none is accepted.
    const bool stale = currentState == SERVICE_STOP_PENDING && m_dwCurrentState == SERVICE_STOPPED;
    bool accepted = false;
    if (!stale) {
        m_dwCurrentState = static_cast<DWORD>(currentState);
        notePendingReport(this, m_dwCurrentState, static_cast<DWORD>(checkPoint));
        accepted = submitStatus(m_hServiceStatus, currentState, win32ExitCode,
                                serviceSpecificExitCode, checkPoint, waitHint);
    }
    platform::LeaveCriticalSection(&m_csLock);
    return accepted;
}

bool quendle::repeatStatus(SERVICE_STATUS_HANDLE statusHandle, unsigned long recordedState) {
    return recordedState != SERVICE_STOPPED &&
           submitStatus(statusHandle, recordedState, 0, 0, 0, 0);
}

bool CService::ReportStatusToSCM() {
    platform::EnterCriticalSection(&m_csLock);
    const bool accepted = repeatStatus(m_hServiceStatus, m_dwCurrentState);
    platform::LeaveCriticalSection(&m_csLock);
    return accepted;
}

bool CService::reportProgress(unsigned long waitHintMilliseconds) {
    platform::EnterCriticalSection(&m_csLock);
    const ProgressReport due = nextProgress(this, m_dwCurrentState, m_bRunning);
    bool accepted = false;
    if (due.state != 0) {
        m_dwCurrentState = due.state;
        notePendingReport(this, due.state, due.checkPoint);
        accepted =
            submitStatus(m_hServiceStatus, due.state, 0, 0, due.checkPoint, waitHintMilliseconds);
    }
    platform::LeaveCriticalSection(&m_csLock);
    return accepted;
}

void CService::acceptPreshutdown(bool accepted) { setPreshutdownAccepted(accepted); }
