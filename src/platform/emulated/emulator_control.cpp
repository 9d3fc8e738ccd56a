// The emulator's shared state and the control side that tests use.
#include <algorithm>
#include <cstdio>

#include "emulator_state.h"

namespace quendle::emulator {

namespace detail {

namespace {
// Where a service thread stands with respect to its SERVICE_STOPPED report:
// not made, made with its lock still to be released, or all done.
enum class StoppedPhase { NotReported, ReleasingLock, Done };
// Kept per thread, so the thread of a new run starts at NotReported without anyone resetting it.
thread_local StoppedPhase t_stoppedPhase = StoppedPhase::NotReported;
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD defaultFailureCode(Op op) {
    return op == Op::StartServiceCtrlDispatcher ? ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                                                : ERROR_ACCESS_DENIED;
}
}  // namespace

DWORD lastError() { return t_lastError; }
void setLastError(DWORD code) { t_lastError = code; }

State& state() {
    static State instance;
    return instance;
}

// The caller holds s.mutex. Failing calls are counted and logged too; an empty text, as
// SetServiceStatus passes, is counted but not logged. On true the calling thread's last error is
// already set, so the caller only has to return its failure value.
bool enterCall(State& s, Op op, std::string call) {
    const auto index = static_cast<std::size_t>(op);
    s.callCounts[index]++;
    if (!call.empty()) {
        s.calls.push_back(std::move(call));
    }
    if (s.failing[index]) {
        // A code of 0 selects the default: failOperation(Op::SetServiceStatus, true, 0) yields
        // ERROR_ACCESS_DENIED.
        setLastError(s.failingCode[index] != 0 ? s.failingCode[index] : defaultFailureCode(op));
    }
    return s.failing[index];
}

// After its stop report a thread is allowed one lock release. A call that releases nothing is
// counted but leaves the phase alone, so the release may still follow; once Done, even a release
// counts.
void noteCallFromThisThread(bool releasesLock) {
    switch (t_stoppedPhase) {
        case StoppedPhase::NotReported:
            return;
        case StoppedPhase::ReleasingLock:
            if (releasesLock) {
                t_stoppedPhase = StoppedPhase::Done;
                return;
            }
            break;
        case StoppedPhase::Done:
            break;
    }
    state().touchesAfterStopped++;
}

void noteStoppedReportedByThisThread() { t_stoppedPhase = StoppedPhase::ReleasingLock; }

// The caller holds s.mutex. A name without an entry is ignored, since launchAs accepts names that
// were never created as services.
void updateEntryStatus(State& s, const std::string& service, const SERVICE_STATUS& status) {
    auto found = s.services.find(service);
    if (found != s.services.end()) {
        found->second.status = status;
    }
}

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace detail

using detail::state;

namespace {
// The timeout bounds the wait for a run to connect; the join itself lasts until the service main
// returns. With two runs connected and none joined, runsJoined goes from 0 to 2 at once, because
// startServiceThread has already detached the earlier thread.
void joinServiceThreadWithin(std::chrono::milliseconds timeout) {
    std::thread thread;
    {
        auto& s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait_for(lock, timeout, [&] { return s.runsConnected > s.runsJoined; });
        s.runsJoined = s.runsConnected;
        // Moved out under the lock but joined after releasing it: the service main needs the same
        // mutex to report its status.
        thread = std::move(s.serviceThread);
    }
    if (thread.joinable()) {
        thread.join();
    }
}
}  // namespace

const char* nameOf(Op op) {
    static const char* const names[] = {
#define QUENDLE_NAME(operation, result, function, parameters, arguments) #function,
        QUENDLE_PLATFORM_OPERATIONS(QUENDLE_NAME)
#undef QUENDLE_NAME
    };
    // Relies on the enumerators of Op having the same order as QUENDLE_PLATFORM_OPERATIONS.
    return names[static_cast<std::size_t>(op)];
}

// Ends and joins the run before clearing, so its threads do not write into the fresh state. Call
// it without the mutex, which both steps take themselves. nextRunId runs on, so a status handle
// from an earlier run does not match a later one.
void reset() {
    endRun();
    joinServiceThreadWithin(std::chrono::milliseconds(0));
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Both counters go back together. With runsJoined left at 3, the next run would give 1 > 3 and
    // the join would wait out its timeout.
    s.runsConnected = 0;
    s.runsJoined = 0;
    s.services.clear();
    s.handles.clear();
    s.failing.fill(false);
    s.failingCode.fill(0);
    s.dispatchTableNames.clear();
    s.onReport = nullptr;
    s.badHandleUses = 0;
    s.callCounts.fill(0);
    s.calls.clear();
    s.executablePath.reset();
    s.launchedAs.reset();
    s.lastDispatcherThread = {};
    s.reports.clear();
    s.lastServiceMain = nullptr;
    s.lastHandler = nullptr;
    s.consoleHandlers.clear();
    s.onLockDelete = nullptr;
    s.overlappingReports = 0;
    s.touchesAfterStopped = 0;
    s.lockViolations = 0;
    s.allocationsBeforeFailure = 0;
}

void failOperation(Op op, bool fail, DWORD errorCode) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failing[static_cast<std::size_t>(op)] = fail;
    s.failingCode[static_cast<std::size_t>(op)] = errorCode;
}

int callCount(Op op) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.callCounts[static_cast<std::size_t>(op)];
}

std::vector<std::string> calls() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

int openHandles() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.handles.size());
}

int badHandleUses() { return state().badHandleUses; }

void failAllocation(int nth) {
    state().allocationsBeforeFailure = nth;
    state().allocationFailed = false;
}

bool allocationFailed() { return state().allocationFailed; }

int liveAllocations() { return state().liveAllocations; }

std::optional<ServiceRecord> findService(const std::string& name) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.services.find(name);
    if (found == s.services.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t serviceCount() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.services.size();
}

void setExecutablePath(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.executablePath = path;
}

// One launch allows one connection: the dispatcher clears the name when it connects, though not
// when the call is made to fail.
void launchAs(const std::string& name) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.launchedAs = name;
}

std::vector<std::string> dispatchTableNames() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dispatchTableNames;
}

std::vector<Report> reports() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.reports;
}

// Searches all reports since the last reset, so an accepted one from before this call, even from
// an earlier run, satisfies it at once.
bool waitForReport(DWORD currentState, std::chrono::milliseconds timeout) {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] {
        return std::any_of(s.reports.begin(), s.reports.end(), [&](const Report& report) {
            return report.accepted && report.status.dwCurrentState == currentState;
        });
    });
}

// Blocks until the handler has returned or the run is over. True means a handler ran. The
// dispatcher thread is turned away because it would wait for itself.
bool deliverToHandler(DWORD control) {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    detail::Run* run = s.run;
    if (run == nullptr || run->dispatcherThread == std::this_thread::get_id()) {
        return false;
    }
    // The queue holds a pointer into this stack frame, so the wait below has no timeout. The
    // dispatcher marks each control done, including those still queued when the run ends.
    detail::PendingControl pending{control};
    run->controls.push_back(&pending);
    s.changed.notify_all();
    // Looks at pending only: the Run lives on the dispatcher's stack and may be gone by now.
    s.changed.wait(lock, [&] { return pending.done; });
    return pending.delivered;
}

// Must not be called from a handler, as the dispatcher can clear s.run only after the handler
// returns.
void endRun() {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.run == nullptr) {
        return;
    }
    s.run->ended = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.run == nullptr; });
}

void joinServiceThread() { joinServiceThreadWithin(std::chrono::seconds(5)); }

// Held in State rather than Run, so it can still be read after the run is over, until reset().
std::thread::id lastDispatcherThread() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastDispatcherThread;
}

LPSERVICE_MAIN_FUNCTIONA lastServiceMain() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastServiceMain;
}

LPHANDLER_FUNCTION lastHandler() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastHandler;
}

int touchesAfterStopped() { return state().touchesAfterStopped; }
int lockViolations() { return state().lockViolations; }
// Counts reports that entered SetServiceStatus before another had got the mutex; a caller that
// serialises its reports keeps this at 0.
int overlappingReports() { return state().overlappingReports; }

void onLockDelete(std::function<void(CRITICAL_SECTION*)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.onLockDelete = std::move(hook);
}

void onReport(std::function<void(const SERVICE_STATUS&)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.onReport = std::move(hook);
}

}  // namespace quendle::emulator
