// The control side of the emulated manager that the tests use: setting the
// scene, injecting failures, and reading back what the library did.
#include <algorithm>

#include "emulator_state.h"

namespace quendle::emulator {

using detail::State;
using detail::state;

namespace {
// Waits up to the timeout for a run that connected since the last join, then joins its service
// thread. The timeout bounds only the wait for a connection: once there is a thread, the join
// lasts until its main routine returns.
void joinServiceThreadWithin(std::chrono::milliseconds timeout) {
    std::thread thread;
    {
        auto& s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait_for(lock, timeout,
                           [&] { return s.dispatch.runsConnected > s.dispatch.runsJoined; });
        // Catches up with every connected run at once: startServiceThread detaches an earlier
        // thread nobody joined, so only the newest can still be joined. With three runs connected
        // and one joined, the count goes from one straight to three.
        s.dispatch.runsJoined = s.dispatch.runsConnected;
        thread = std::move(s.dispatch.serviceThread);
    }
    // The join happens with the lock released, because the main routine needs the same mutex for
    // calls such as SetServiceStatus. After a time-out the moved thread is empty and there is
    // nothing to join.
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
    // The enum and this table expand from the same operation list, so an operation's enum value is
    // its index here.
    return names[static_cast<std::size_t>(op)];
}

// The order matters: the dispatcher must let go of its run and the service thread must have
// finished before the state they use is replaced. The zero timeout skips waiting for a new run,
// but a thread already started is still joined to its end.
void reset() {
    endRun();
    joinConsoleDeliveries();
    joinServiceThreadWithin(std::chrono::milliseconds(0));
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s = State{};
}

void failOperation(Op op, bool fail, DWORD errorCode) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.failing[static_cast<std::size_t>(op)] = fail;
    // failOperationAt writes the same slot, so an operation has one error code at a time: the one
    // set last.
    s.script.failingCode[static_cast<std::size_t>(op)] = errorCode;
}

void failOperationAt(Op op, int nth, DWORD errorCode) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto index = static_cast<std::size_t>(op);
    // Turns the relative position into an absolute call number: after three calls, an nth of 2
    // stores 5. There is one such number per operation, so a second request replaces the first.
    s.script.failingCall[index] = s.script.callCounts[index] + nth;
    s.script.failingCode[index] = errorCode;
}

int callCount(Op op) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.script.callCounts[static_cast<std::size_t>(op)];
}

std::vector<std::string> calls() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.script.calls;
}

int openHandles() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.handles.size() + s.system.openKeys.size() +
                            s.system.eventSources.size() + s.system.snapshots.size() +
                            s.security.policies.size() + s.security.rightsLists.size() +
                            s.security.tokens.size());
}

int badHandleUses() { return state().probes.badHandleUses; }

void failAllocation(int nth) {
    state().heap.allocationsBeforeFailure = nth;
    // Cleared so that allocationFailed answers for this request and not for an earlier one.
    state().heap.allocationFailed = false;
}

bool allocationFailed() { return state().heap.allocationFailed; }

int liveAllocations() { return state().heap.liveAllocations; }

std::optional<ServiceRecord> findService(const std::string& name) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.services.find(name);
    if (found == s.services.end()) {
        return std::nullopt;
    }
    // A copy made under the lock: later changes to the entry do not show in it.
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
    s.script.executablePath = path;
}

int pendingNotifications() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.notifications.size());
}

void onSleep(std::function<void(DWORD)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hooks.onSleep = std::move(hook);
}

void advanceClock(DWORD milliseconds) { state().clockAdvance += milliseconds; }

void skipSleeps(bool skip) { state().skipSleeps = skip; }

// The name is remembered even when no such service is installed; only an installed one is also set
// running here, and its state change announced.
void runElsewhere(const std::string& name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().script.otherProcessServices.push_back(name);
    auto found = state().services.find(name);
    if (found != state().services.end()) {
        found->second.status.dwCurrentState = SERVICE_RUNNING;
        found->second.status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
        detail::noteStateChange(state(), name);
    }
}

void lagNotifications(bool lag) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.lagNotifications = lag;
}

void onNoticeRequest(std::function<void()> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hooks.onNoticeRequest = std::move(hook);
}

void noticesAsWine(bool wine) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.wineNotices = wine;
}

int queuedNotices() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::size_t count = 0;
    for (const auto& queued : s.queuedNotices) {
        // Each map entry holds a list of its own, so the lists' sizes are added up rather than the
        // entries counted.
        count += queued.second.size();
    }
    return static_cast<int>(count);
}

// Goes through the same entry update as a real report, but adds nothing to reports(), so
// waitForReport does not see it, and the record is not checked as SetServiceStatus checks one.
void setServiceStatus(const std::string& name, const SERVICE_STATUS& status) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    detail::updateEntryStatus(s, name, status);
}

void setLibraryPath(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.libraryPath = path;
}

std::optional<RegistryKey> registryKey(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.system.keys.find(path);
    if (found == s.system.keys.end()) {
        // An absent key gives no value, while a key without values gives an empty map.
        return std::nullopt;
    }
    return found->second;
}

void editService(const std::string& name, const std::function<void(ServiceRecord&)>& edit) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The service must exist: at() throws std::out_of_range otherwise. The edit runs with the
    // mutex held, so it must not call functions that lock it, such as findService.
    edit(s.services.at(name));
}

std::string currentDirectory() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.script.currentDirectory;
}

void queryWithoutDependencies(bool without) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.queryWithoutDependencies = without;
}

void setRegistryValue(const std::string& path, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.system.keys[path][name] = RegistryValue{type, data};
}

void addRegistryKey(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The lookup alone makes a missing key, with no values; a key already there keeps its own.
    s.system.keys[path];
}

std::string textValue(const RegistryValue& value) {
    std::u16string text;
    // Joins byte pairs, low byte first: 41 00 00 00 becomes "A" and its terminator, and gives "A".
    // An odd last byte is left out here, and the size check below then rejects the value.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    }
    if (value.data.size() % 2 != 0 || text.empty() || text.back() != u'\0') {
        return "<unterminated>";
    }
    text.pop_back();
    // Passing c_str() ends the text at its first null, so a list of several strings gives only the
    // first.
    return detail::narrow(text.c_str());
}

std::vector<EventRecord> events() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.system.events;
}

void setProcesses(std::vector<Process> processes, DWORD currentProcessId) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.processes = std::move(processes);
    s.script.currentProcessId = currentProcessId;
}

// Good for one connection: dispatch takes the name and arguments and clears them. The name is put
// before the arguments there, so one argument given here makes the main routine's count 2.
void launchAs(const std::string& name, const std::vector<std::string>& arguments) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.launchedAs = name;
    s.script.launchArguments = arguments;
}

std::vector<std::string> dispatchTableNames() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recorded before the dispatcher call is accepted or refused, so a refused call replaces the
    // names too.
    return s.dispatch.dispatchTableNames;
}

std::vector<Report> reports() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dispatch.reports;
}

// Looks at every report since the last reset, so one from an earlier run satisfies the wait at
// once. Refused reports do not count.
bool waitForReport(DWORD currentState, std::chrono::milliseconds timeout) {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] {
        return std::any_of(
            s.dispatch.reports.begin(), s.dispatch.reports.end(), [&](const Report& report) {
                return report.accepted && report.status.dwCurrentState == currentState;
            });
    });
}

bool deliverToHandler(DWORD control, DWORD* answer, DWORD eventType, LPVOID eventData) {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    detail::Run* run = s.dispatch.run;
    // The dispatcher's thread is the one that runs the handler, so a call from it would wait for
    // itself; it is turned away instead.
    if (run == nullptr || run->dispatcherThread == std::this_thread::get_id()) {
        return false;
    }
    return detail::deliverAndWait(s, lock, *run, control, answer, eventType, eventData);
}

void deliverOnRegistration(DWORD control) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Registration reads this without clearing it, so each later registration delivers the control
    // again until 0 is set.
    s.script.deliverOnRegistration = control;
}

int conditionWaits() { return state().conditions.waits; }
int conditionWakeUps() { return state().conditions.wakeUps; }

void onConditionWait(std::function<void(DWORD)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hooks.onConditionWait = std::move(hook);
}

void onOperation(OperationHook hook) { state().hooks.onOperation = std::move(hook); }

// Returns once the dispatcher has let go of its run; a handler call in progress finishes first. It
// must not be called on the dispatcher's thread, which is the one that clears the run. The service
// thread may still be going afterwards.
void endRun() {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.dispatch.run == nullptr) {
        return;
    }
    s.dispatch.run->ended = true;
    s.changed.notify_all();
    // Waits on the shared pointer, not on the run itself, which is a local of dispatch and gone
    // once that returns.
    s.changed.wait(lock, [&] { return s.dispatch.run == nullptr; });
}

void joinServiceThread() { joinServiceThreadWithin(std::chrono::seconds(5)); }

std::thread::id lastDispatcherThread() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dispatch.lastDispatcherThread;
}

LPSERVICE_MAIN_FUNCTIONA lastServiceMain() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Null after a wide-character dispatcher call, whose main routine has another type and is not
    // kept.
    return s.dispatch.lastServiceMain;
}

LPHANDLER_FUNCTION_EX lastHandler() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dispatch.lastHandler;
}

DWORD callLastHandler(DWORD control) {
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        handler = s.dispatch.lastHandler;
        context = s.dispatch.lastContext;
    }
    // Called without the lock, since a handler that reports a status takes the same mutex. A
    // handler must have been registered since the last reset.
    return handler(control, 0, nullptr, context);
}

void acceptLateReports(bool accept) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Applies only to the status handle given out last; an older run's handle is still refused.
    s.dispatch.acceptLateReports = accept;
}

int touchesAfterStopped() { return state().probes.touchesAfterStopped; }
int lockViolations() { return state().probes.lockViolations; }
// A report counts when it finds another in flight, so three at once count as two.
int overlappingReports() { return state().probes.overlappingReports; }

void onLockDelete(std::function<void(CRITICAL_SECTION*)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hooks.onLockDelete = std::move(hook);
}

void onReport(std::function<void(const SERVICE_STATUS&)> hook) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // SetServiceStatus copies the hook under the lock and calls it after unlocking, so the hook
    // may use the functions here that lock. It also sees records that are then refused, but is not
    // called for a null one.
    s.hooks.onReport = std::move(hook);
}

}  // namespace quendle::emulator
