// What the emulated service control manager keeps, shared by its parts.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"

namespace quendle::emulator::detail {

struct Handle {
    bool isManager = false;
    std::string service;
    DWORD access = 0;
};

struct PendingControl {
    DWORD code = 0;
    bool done = false;
    bool delivered = false;
};

// One connection of this process to the dispatcher.
struct Run {
    std::string serviceName;
    LPHANDLER_FUNCTION handler = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    std::thread::id dispatcherThread;
    std::thread::id serviceThread;
    bool stopped = false;
    bool ended = false;
    std::deque<PendingControl*> controls;
    PendingControl onRegistration;
};

// What a test scripted, and the record of the calls made.
struct Script {
    std::array<bool, kOpCount> failing{};
    std::array<DWORD, kOpCount> failingCode{};
    std::array<int, kOpCount> callCounts{};
    std::vector<std::string> calls;
    std::optional<std::string> executablePath;
    std::optional<std::string> launchedAs;
    DWORD deliverOnRegistration = 0;
    std::optional<DWORD> consoleEventOnRemoval;
};

// The runs under the dispatcher, and the reports they made.
struct Dispatch {
    std::vector<std::string> dispatchTableNames;
    Run* run = nullptr;
    std::uintptr_t nextRunId = 1;
    std::thread serviceThread;
    int runsConnected = 0;
    int runsJoined = 0;
    std::thread::id lastDispatcherThread;
    std::vector<Report> reports;
    LPSERVICE_MAIN_FUNCTIONA lastServiceMain = nullptr;
    LPHANDLER_FUNCTION lastHandler = nullptr;
};

// Called by the emulator where a test wants to look.
struct Hooks {
    std::function<void(CRITICAL_SECTION*)> onLockDelete;
    std::function<void(const SERVICE_STATUS&)> onReport;
    std::function<void()> onConditionWait;
};

// The condition variables' waits and wake-ups. A variable holds the count of
// wake-ups it has had, so that a waiter sees whether one came.
struct Conditions {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> waits{0};
    std::atomic<int> wakeUps{0};
};

// What the library must never do, counted where it happens.
struct Probes {
    std::atomic<int> badHandleUses{0};
    std::atomic<int> reportsInFlight{0};
    std::atomic<int> overlappingReports{0};
    std::atomic<int> touchesAfterStopped{0};
    std::atomic<int> lockViolations{0};
};

struct Heap {
    // Counts down with each allocation; the one that takes it to 0 fails.
    std::atomic<int> allocationsBeforeFailure{0};
    std::atomic<bool> allocationFailed{false};
    std::atomic<int> liveAllocations{0};
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;

    // The service database.
    std::map<std::string, ServiceRecord> services;
    std::map<SC_HANDLE, Handle> handles;
    std::uintptr_t nextHandle = 0x1000;

    Script script;
    Dispatch dispatch;
    std::vector<PHANDLER_ROUTINE> consoleHandlers;
    std::vector<std::thread> consoleDeliveries;
    Hooks hooks;
    Probes probes;
    Heap heap;
    Conditions conditions;
};

State& state();

// Counts and records a call; true when the test made `op` fail, with the
// last error set to the code the test chose. The caller holds the mutex.
bool enterCall(State& s, Op op, std::string call);

// The calling thread's last error, as GetLastError reads and SetLastError
// writes it.
DWORD lastError();
void setLastError(DWORD code);

// Sets the calling thread's last error and returns `result`, so that a
// failing call reads: return fail(ERROR_..., FALSE).
template <typename Result>
Result fail(DWORD code, Result result) {
    setLastError(code);
    return result;
}

// Every emulated operation calls this first, so that a service thread that
// goes on using the platform after reporting SERVICE_STOPPED is caught.
void noteCallFromThisThread(bool releasesLock = false);
// The calling thread has just reported SERVICE_STOPPED for its service.
void noteStoppedReportedByThisThread();

// Queues `control` for the dispatcher's thread to hand the run's handler,
// and waits, with `lock` (on the state's mutex) let go meanwhile, until the
// handler has returned; true when a handler took it.
bool deliverAndWait(State& s, std::unique_lock<std::mutex>& lock, Run& run, DWORD control);

// The entry's status follows the reports of the run connected as it. The
// caller holds the mutex.
void updateEntryStatus(State& s, const std::string& service, const SERVICE_STATUS& status);

std::string hex(DWORD value);

// Emulated time runs ten times faster than real time: a millisecond of it is
// a tenth of a real one.
constexpr long long kRealMicrosecondsPerMillisecond = 100;
inline std::chrono::microseconds realTimeOf(DWORD milliseconds) {
    return std::chrono::microseconds(static_cast<long long>(milliseconds) *
                                     kRealMicrosecondsPerMillisecond);
}

}  // namespace quendle::emulator::detail
