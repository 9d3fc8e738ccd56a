// The controls a host registers for beyond stop and shutdown: pause and
// continue, which the library reports around the host's handler, and the
// others (custom commands, parameter change, session, power and device
// events), which it hands to that handler; and what the body reads of its
// run: the start parameters, the status handle.
#include "host_controls.h"
#include "CService.h"
#include "platform/platform.h"
#include "run_state.h"
#include "status_report.h"

using namespace quendle;

// In the library's namespace: a type in an anonymous one is named in the PDB
// after a hash of the source's path, which would make two checkouts build
// different bytes.
namespace quendle {

// The controls a host may be handed, each range of them with what the service
// must have registered for: 0 for device events (which come only after the
// host's own notification registration) and custom commands, which need no
// flag.
struct HostControlRange {
    BYTE first;
    BYTE last;
    WORD acceptFlag;
};

}  // namespace quendle

namespace {

// The SERVICE_ACCEPT_* flags a host may register for, by value: older SDKs'
// headers lack the later ones.
constexpr DWORD kAcceptPauseContinue = 0x2;
constexpr DWORD kAcceptParamChange = 0x8;
constexpr DWORD kAcceptNetBindChange = 0x10;
constexpr DWORD kAcceptHardwareProfileChange = 0x20;
constexpr DWORD kAcceptPowerEvent = 0x40;
constexpr DWORD kAcceptSessionChange = 0x80;
constexpr DWORD kAcceptTimeChange = 0x200;
constexpr DWORD kAcceptTriggerEvent = 0x400;
constexpr DWORD kAcceptUserModeReboot = 0x800;
constexpr DWORD kHostAcceptable = kAcceptPauseContinue | kAcceptParamChange | kAcceptNetBindChange |
                                  kAcceptHardwareProfileChange | kAcceptPowerEvent |
                                  kAcceptSessionChange | kAcceptTimeChange | kAcceptTriggerEvent |
                                  kAcceptUserModeReboot;

constexpr DWORD kControlPause = 2;
constexpr DWORD kControlContinue = 3;
constexpr DWORD kControlParamChange = 6;
constexpr DWORD kControlNetBindAdd = 7;
constexpr DWORD kControlNetBindDisable = 10;
constexpr DWORD kControlDeviceEvent = 11;
constexpr DWORD kControlHardwareProfileChange = 12;
constexpr DWORD kControlPowerEvent = 13;
constexpr DWORD kControlSessionChange = 14;
constexpr DWORD kControlTimeChange = 16;
constexpr DWORD kControlTriggerEvent = 32;
constexpr DWORD kControlUserModeReboot = 64;
constexpr DWORD kFirstCustomControl = 128;
constexpr DWORD kLastCustomControl = 255;
constexpr DWORD kNeverDelivered = 0xFFFFFFFF;

// The controls a host may be handed, by range.
constexpr HostControlRange kHostControlRanges[] = {
    {kControlPause, kControlContinue, kAcceptPauseContinue},
    {kControlParamChange, kControlParamChange, kAcceptParamChange},
    {kControlNetBindAdd, kControlNetBindDisable, kAcceptNetBindChange},
    {kControlDeviceEvent, kControlDeviceEvent, 0},
    {kControlHardwareProfileChange, kControlHardwareProfileChange, kAcceptHardwareProfileChange},
    {kControlPowerEvent, kControlPowerEvent, kAcceptPowerEvent},
    {kControlSessionChange, kControlSessionChange, kAcceptSessionChange},
    {kControlTimeChange, kControlTimeChange, kAcceptTimeChange},
    {kControlTriggerEvent, kControlTriggerEvent, kAcceptTriggerEvent},
    {kControlUserModeReboot, kControlUserModeReboot, kAcceptUserModeReboot},
    {kFirstCustomControl, kLastCustomControl, 0},
};

DWORD acceptFlagOf(DWORD control) {
    for (const HostControlRange& range : kHostControlRanges) {
        if (control >= range.first && control <= range.last) {
            return range.acceptFlag;
        }
    }
    return kNeverDelivered;
}

}  // namespace

bool quendle::isPauseOrContinue(DWORD control) {
    return control == kControlPause || control == kControlContinue;
}

bool quendle::hostHandles(DWORD control) {
    const HostControls controls = hostControls();
    const DWORD flag = acceptFlagOf(control);
    return controls.handler != nullptr && flag != kNeverDelivered &&
           (controls.accepted & flag) == flag;
}

DWORD quendle::handToHost(DWORD control, DWORD eventType, LPVOID eventData) {
    const HostControls controls = hostControls();
    return controls.handler(control, eventType, eventData, controls.context);
}

void CService::setControlHandler(unsigned long controlsAccepted, LPHANDLER_FUNCTION_EX handler,
                                 void* context) {
    HostControls controls;
    controls.accepted =
        handler != nullptr ? static_cast<DWORD>(controlsAccepted) & kHostAcceptable : 0;
    controls.handler = handler;
    controls.context = handler != nullptr ? context : nullptr;
    setHostControls(controls);
}

bool CService::isPaused() {
    platform::EnterCriticalSection(&m_csLock);
    const bool paused = m_dwCurrentState == SERVICE_PAUSED;
    platform::LeaveCriticalSection(&m_csLock);
    return paused;
}

DWORD CService::pauseOrContinue(DWORD control) {
    const bool pause = control == kControlPause;
    const DWORD from = pause ? SERVICE_RUNNING : SERVICE_PAUSED;
    const DWORD pending = pause ? SERVICE_PAUSE_PENDING : SERVICE_CONTINUE_PENDING;
    const DWORD to = pause ? SERVICE_PAUSED : SERVICE_RUNNING;

    platform::EnterCriticalSection(&m_csLock);
    const DWORD state = m_dwCurrentState;
    DWORD answer = NO_ERROR;
    if (state == to && m_bRunning) {
        // Paused already, or running already: nothing to do.
        answer = NO_ERROR;
    } else if (state != from || !m_bRunning) {
        // Starting, stopping, or a change under way: Windows refuses it so.
        answer = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    } else {
        m_dwCurrentState = pending;
        submitStatus(m_hServiceStatus, pending, 0, 0, 1, 0);
    }
    if (m_dwCurrentState != pending) {
        // The state again, as for every control the service does not act on.
        repeatStatus(m_hServiceStatus, m_dwCurrentState);
        platform::LeaveCriticalSection(&m_csLock);
        return answer;
    }
    platform::LeaveCriticalSection(&m_csLock);

    answer = handToHost(control, 0, nullptr);

    platform::EnterCriticalSection(&m_csLock);
    // Unless the run ended meanwhile (a stop from another thread, run
    // returning): then the stop's reports are the ones that count, and the
    // state never goes back.
    if (m_dwCurrentState == pending) {
        m_dwCurrentState = answer == NO_ERROR ? to : from;
        submitStatus(m_hServiceStatus, m_dwCurrentState, 0, 0, 1, 0);
    }
    platform::LeaveCriticalSection(&m_csLock);
    return answer;
}

unsigned long CService::startArgumentCount() {
    platform::EnterCriticalSection(&m_csLock);
    const DWORD count = quendle::startArgumentCount(this);
    platform::LeaveCriticalSection(&m_csLock);
    return count;
}

const char* CService::startArgument(unsigned long index) {
    platform::EnterCriticalSection(&m_csLock);
    const char* argument = quendle::startArgument(this, static_cast<DWORD>(index));
    platform::LeaveCriticalSection(&m_csLock);
    return argument;
}

SERVICE_STATUS_HANDLE CService::serviceStatusHandle() {
    platform::EnterCriticalSection(&m_csLock);
    SERVICE_STATUS_HANDLE handle = reportsToManager(this) ? m_hServiceStatus : nullptr;
    platform::LeaveCriticalSection(&m_csLock);
    return handle;
}
