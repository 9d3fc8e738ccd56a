// Running the object under the service control dispatcher: the dispatcher
// glue, the service main routine and the control handler.
#include "CService.h"
#include "host_controls.h"
#include "platform/platform.h"
#include "run_state.h"
#include "support.h"
#include "text/text_calls.h"

using namespace quendle;

namespace {
// Every report of the lifecycle carries checkpoint 1 and no wait hint, and
// all but the last zero exit codes.
constexpr unsigned long kNoExitCode = 0;
constexpr unsigned long kCheckPoint = 1;
constexpr unsigned long kNoWaitHint = 0;
}  // namespace

int CService::start() {
    return calls::runDispatcher(textOrEmpty(m_strName), &CService::_serviceMain) ? 0 : 1;
}

void QUENDLE_CALLBACK CService::_serviceMain(unsigned long argc, char** argv) {
    if (CService* service = m_pService) {
        service->serviceMain(argc, argv);
    }
}

void QUENDLE_CALLBACK CService::_ctrlHandler(unsigned long control) {
    if (CService* service = m_pService) {
        service->ctrlHandler(control);
    }
}

// The handler the library registers: the extended form, the only one Windows
// sends preshutdown and the events to. Stop, shutdown and interrogate are the
// library's; pause and continue, custom commands and the events go to the
// host's handler when the host registered for them, and its answer is the
// manager's. Every control not acted on repeats the state, as the plain
// handler does.
DWORD QUENDLE_CALLBACK CService::_ctrlHandlerEx(DWORD control, DWORD eventType, LPVOID eventData,
                                                LPVOID /*context*/) {
    if (control == SERVICE_CONTROL_PRESHUTDOWN && preshutdownAccepted()) {
        // The system is shutting down: the service stops as it would at the
        // shutdown control, with the longer time preshutdown gives it.
        control = SERVICE_CONTROL_SHUTDOWN;
    }
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN ||
        control == SERVICE_CONTROL_INTERROGATE) {
        _ctrlHandler(control);
        return NO_ERROR;
    }
    CService* service = m_pService;
    if (service == nullptr || !hostHandles(control)) {
        _ctrlHandler(control);
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    if (isPauseOrContinue(control)) {
        return service->pauseOrContinue(control);
    }
    // The event data is the system's, valid only during this call.
    const DWORD answer = handToHost(control, eventType, eventData);
    service->ReportStatusToSCM();
    return answer;
}

// The start parameters are the body's to read while the run goes on.
void CService::serviceMain(unsigned long argc, char** argv) {
    SERVICE_STATUS_HANDLE statusHandle =
        calls::registerHandler(textOrEmpty(m_strName), &CService::_ctrlHandlerEx, nullptr);
    // The handler may be called as soon as it is registered (an interrogate,
    // say), so the handle is published under the lock the reports read it
    // under, with the state it is to repeat: start-pending, not the stopped
    // state of an object that never ran, which would tell the manager the
    // service had ended.
    platform::EnterCriticalSection(&m_csLock);
    m_hServiceStatus = statusHandle;
    if (statusHandle != nullptr) {
        m_bRunning = true;
        m_dwCurrentState = SERVICE_START_PENDING;
        beginRun(this, RunKind::Service, static_cast<DWORD>(argc), argv);
    }
    platform::LeaveCriticalSection(&m_csLock);
    if (statusHandle == nullptr) {
        return;
    }

    ReportStatusToSCM(SERVICE_START_PENDING, kNoExitCode, kNoExitCode, kCheckPoint, kNoWaitHint);
    init();
    // A start that init gave up on is never shown as running: the manager
    // would start the services that depend on this one, and a client waiting
    // for the start would take it for a success.
    platform::EnterCriticalSection(&m_csLock);
    const bool failedToStart = runFailed(this);
    platform::LeaveCriticalSection(&m_csLock);
    ReportStatusToSCM(failedToStart ? SERVICE_STOP_PENDING : SERVICE_RUNNING, kNoExitCode,
                      kNoExitCode, kCheckPoint, kNoWaitHint);
    run();
    // From here the run is ending, whether or not anything stopped it: progress
    // that cleanup reports shows the stop.
    platform::EnterCriticalSection(&m_csLock);
    noteBodyReturned(this);
    platform::LeaveCriticalSection(&m_csLock);
    cleanup();

    // Once SERVICE_STOPPED is out, the dispatcher returns and the host may
    // destroy this object at once: the flag is cleared first, and the report
    // is the last thing this thread does with the object.
    stop();
    platform::EnterCriticalSection(&m_csLock);
    const ExitCodes exitCodes = finishRun(this);
    platform::LeaveCriticalSection(&m_csLock);
    ReportStatusToSCM(SERVICE_STOPPED, exitCodes.win32, exitCodes.serviceSpecific, kCheckPoint,
                      kNoWaitHint);
}

void CService::ctrlHandler(unsigned long control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        ReportStatusToSCM(SERVICE_STOP_PENDING, kNoExitCode, kNoExitCode, kCheckPoint, kNoWaitHint);
        stop();
    }
    ReportStatusToSCM();
}
