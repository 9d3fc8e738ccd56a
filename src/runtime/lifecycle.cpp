// Running the object under the service control dispatcher: the dispatcher
// glue, the service main routine and the control handler.
#include "../platform/platform.h"
#include "../support.h"
#include "CService.h"
#include "run_state.h"

using namespace quendle;

namespace {
// Every report of the lifecycle carries checkpoint 1 and no wait hint, and
// all but the last zero exit codes.
constexpr unsigned long kNoExitCode = 0;
constexpr unsigned long kCheckPoint = 1;
constexpr unsigned long kNoWaitHint = 0;
}  // namespace

int CService::start() {
    SERVICE_TABLE_ENTRYA table[2] = {
        {const_cast<LPSTR>(textOrEmpty(m_strName)), &CService::_serviceMain},
        {nullptr, nullptr},
    };
    return platform::StartServiceCtrlDispatcherA(table) ? 0 : 1;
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

// Start parameters given to the service reach none of the operations.
void CService::serviceMain(unsigned long /*argc*/, char** /*argv*/) {
    SERVICE_STATUS_HANDLE statusHandle =
        platform::RegisterServiceCtrlHandlerA(textOrEmpty(m_strName), &CService::_ctrlHandler);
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
        beginRun(this);
    }
    platform::LeaveCriticalSection(&m_csLock);
    if (statusHandle == nullptr) {
        return;
    }

    ReportStatusToSCM(SERVICE_START_PENDING, kNoExitCode, kNoExitCode, kCheckPoint, kNoWaitHint);
    init();
    ReportStatusToSCM(SERVICE_RUNNING, kNoExitCode, kNoExitCode, kCheckPoint, kNoWaitHint);
    run();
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
