// The emulated manager's shared state and the bookkeeping every part of it
// does: the calls recorded and failed as a test scripted, the last error, and
// the probes that catch a service thread still at work after its final
// report.
#include <cstdio>

#include "emulator_state.h"

namespace quendle::emulator::detail {

namespace {
// Where a service thread stands with respect to its SERVICE_STOPPED report:
// not made, made with its lock still to be released, or all done.
enum class StoppedPhase { NotReported, ReleasingLock, Done };
// Thread-local, so each service thread starts at NotReported and a later run on a new thread does
// not inherit the phase of an earlier one.
thread_local StoppedPhase t_stoppedPhase = StoppedPhase::NotReported;
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Used when a test makes an operation fail without choosing a code, which leaves 0 in failingCode.
DWORD defaultFailureCode(Op op) {
    return op == Op::StartServiceCtrlDispatcher ? ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                                                : ERROR_ACCESS_DENIED;
}
}  // namespace

DWORD lastError() { return t_lastError; }
void setLastError(DWORD code) { t_lastError = code; }

State& state() {
    // Built on the first call and never replaced: a reset assigns into this object, so references
    // that threads hold stay valid.
    static State instance;
    return instance;
}

bool enterCall(State& s, Op op, std::string call) {
    const auto index = static_cast<std::size_t>(op);
    // Counted before the comparison below, so failingCall is one-based: with 2, the first call
    // passes and the second fails. Its default of 0 matches no call.
    s.script.callCounts[index]++;
    // A call passed with empty text is counted but leaves no entry in the record.
    if (!call.empty()) {
        s.script.calls.push_back(std::move(call));
    }
    const bool failing =
        s.script.failing[index] || s.script.failingCall[index] == s.script.callCounts[index];
    if (failing) {
        setLastError(s.script.failingCode[index] != 0 ? s.script.failingCode[index]
                                                      : defaultFailureCode(op));
    }
    return failing;
}

void noteCallFromThisThread(bool releasesLock) {
    // After the stopped report one lock release is let through, which moves the phase to Done. A
    // second release, or another call, is counted.
    switch (t_stoppedPhase) {
        case StoppedPhase::NotReported:
            return;
        case StoppedPhase::ReleasingLock:
            if (releasesLock) {
                t_stoppedPhase = StoppedPhase::Done;
                return;
            }
            // The phase stays as it is, so a call made too early is counted and the release after
            // it is still let through.
            break;
        case StoppedPhase::Done:
            break;
    }
    state().probes.touchesAfterStopped++;
}

void noteOperation(const char* operation, const void* subject) {
    // No mutex is taken here, so the hook must not be replaced while other threads are running
    // operations.
    const OperationHook& hook = state().hooks.onOperation;
    if (hook) {
        hook(operation, subject);
    }
}

void noteStoppedReportedByThisThread() { t_stoppedPhase = StoppedPhase::ReleasingLock; }

bool deliverAndWait(State& s, std::unique_lock<std::mutex>& lock, Run& run, DWORD control,
                    DWORD* answer, DWORD eventType, LPVOID eventData) {
    // The queue gets a pointer into this stack frame. It stays valid because the function returns
    // only once `done` is set.
    PendingControl pending;
    pending.code = control;
    pending.eventType = eventType;
    pending.eventData = eventData;
    run.controls.push_back(&pending);
    s.changed.notify_all();
    // Other changes notify the same condition variable, so a wake-up alone proves nothing and the
    // predicate looks at this control's own flag.
    s.changed.wait(lock, [&] { return pending.done; });
    if (answer != nullptr) {
        *answer = pending.answer;
    }
    return pending.delivered;
}

void updateEntryStatus(State& s, const std::string& service, const SERVICE_STATUS& status) {
    auto found = s.services.find(service);
    if (found != s.services.end()) {
        // Stored before the notice goes out, because noteStateChange reads the new state back from
        // the record.
        found->second.status = status;
        noteStateChange(s, service);
    }
}

SERVICE_STATUS_PROCESS processStatusOf(const State& s, const ServiceRecord& record) {
    const SERVICE_STATUS& status = record.status;
    SERVICE_STATUS_PROCESS full{};
    full.dwServiceType = status.dwServiceType;
    full.dwCurrentState = status.dwCurrentState;
    full.dwControlsAccepted = status.dwControlsAccepted;
    full.dwWin32ExitCode = status.dwWin32ExitCode;
    full.dwServiceSpecificExitCode = status.dwServiceSpecificExitCode;
    full.dwCheckPoint = status.dwCheckPoint;
    full.dwWaitHint = status.dwWaitHint;
    // A stopped service gets process id 0 below even while its run is still connected.
    const bool connected = s.dispatch.run != nullptr && s.dispatch.run->serviceName == record.name;
    full.dwProcessId =
        connected && status.dwCurrentState != SERVICE_STOPPED ? kServiceProcessId : 0;
    return full;
}

void noteStateChange(State& s, const std::string& service) {
    auto found = s.services.find(service);
    if (found == s.services.end()) {
        return;
    }
    // A state outside the notices' range (a test's own) answers none.
    const DWORD state = found->second.status.dwCurrentState;
    // Turns the state's number into its notice bit: SERVICE_RUNNING is 4, so 1 << 3 gives 0x8. A
    // flag of 0 matches no mask in the loop.
    const DWORD flag =
        state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? 1U << (state - SERVICE_STOPPED) : 0;
    auto& waiting = s.notifications;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->service != service || (it->mask & flag) == 0) {
            ++it;
            continue;
        }
        // The status is copied now, so the waiting thread sees the state that triggered the notice
        // even if another follows before its callback runs.
        it->buffer->ServiceStatus = processStatusOf(s, found->second);
        it->buffer->dwNotificationStatus =
            s.script.lagNotifications ? ERROR_SERVICE_NOTIFY_CLIENT_LAGGING : ERROR_SUCCESS;
        it->buffer->dwNotificationTriggered = flag;
        s.queuedNotices[it->thread].push_back(it->buffer);
        // A notice answers one change and is then gone; to hear of the next, the thread has to
        // register again.
        it = waiting.erase(it);
    }
    s.changed.notify_all();
}

std::string hex(DWORD value) {
    // "0x", eight digits and the terminator take 11 characters. For example, 0x4242 becomes
    // "0x00004242".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace quendle::emulator::detail
