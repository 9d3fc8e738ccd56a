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

// The state is put back by assigning it a fresh one. What synchronizes the
// threads is kept through that, and so is what outlives a test's scene.
struct KeptMutex : std::mutex {
    KeptMutex() = default;
    KeptMutex& operator=(const KeptMutex& /*fresh*/) { return *this; }
};
struct KeptConditionVariable : std::condition_variable {
    KeptConditionVariable() = default;
    KeptConditionVariable& operator=(const KeptConditionVariable& /*fresh*/) { return *this; }
};
// A value threads change without the mutex; a fresh one's value replaces it.
template <typename Value>
struct Tally : std::atomic<Value> {
    Tally() : std::atomic<Value>(Value{}) {}
    Tally& operator=(const Tally& fresh) {
        this->store(fresh.load());
        return *this;
    }
    using std::atomic<Value>::operator=;
};
// Likewise, but kept through a reset.
struct KeptTally : std::atomic<int> {
    KeptTally() : std::atomic<int>(0) {}
    KeptTally& operator=(const KeptTally& /*fresh*/) { return *this; }
    using std::atomic<int>::operator=;
};

struct Handle {
    bool isManager = false;
    std::string service;
    DWORD access = 0;
};

struct PendingControl {
    DWORD code = 0;
    DWORD eventType = 0;
    LPVOID eventData = nullptr;
    bool done = false;
    bool delivered = false;
    DWORD answer = 0;  // what the handler returned
};

// One connection of this process to the dispatcher.
struct Run {
    std::string serviceName;
    std::vector<std::string> arguments;  // argv as the main routine gets it
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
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
    std::array<int, kOpCount> failingCall{};  // the one call that fails, by its count
    std::array<int, kOpCount> callCounts{};
    std::vector<std::string> calls;
    std::optional<std::string> executablePath;
    std::string libraryPath = "C:\\Program Files\\quendle\\quendle.dll";
    std::vector<Process> processes{{1000, 900, "example.exe"}, {900, 800, "cmd.exe"}};
    DWORD currentProcessId = 1000;
    std::optional<std::string> launchedAs;
    std::vector<std::string> launchArguments;  // after the name
    DWORD deliverOnRegistration = 0;
    std::optional<DWORD> consoleEventOnRemoval;
    bool lagNotifications = false;
    bool wineNotices = false;
    // Services of other processes, each of which takes a stop at once.
    std::vector<std::string> otherProcessServices;
    bool queryWithoutDependencies = false;
    std::string currentDirectory;  // UTF-8, as SetCurrentDirectoryW set it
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
    LPHANDLER_FUNCTION_EX lastHandler = nullptr;
    LPVOID lastContext = nullptr;
    // The last run's status handle and service, for a manager that takes
    // reports after the run's end.
    SERVICE_STATUS_HANDLE lastStatusHandle = nullptr;
    std::string lastServiceName;
    bool acceptLateReports = false;
};

// Called by the emulator where a test wants to look.
struct Hooks {
    std::function<void(CRITICAL_SECTION*)> onLockDelete;
    std::function<void(const SERVICE_STATUS&)> onReport;
    std::function<void(DWORD)> onConditionWait;
    // Read without the mutex: see onOperation.
    OperationHook onOperation;
    std::function<void(DWORD)> onSleep;
    std::function<void()> onNoticeRequest;
};

// The condition variables' waits and wake-ups. A variable holds the count of
// wake-ups it has had, so that a waiter sees whether one came.
struct Conditions {
    KeptMutex mutex;
    KeptConditionVariable changed;
    Tally<int> waits;
    Tally<int> wakeUps;
};

// What the library must never do, counted where it happens.
struct Probes {
    Tally<int> badHandleUses;
    Tally<int> reportsInFlight;
    Tally<int> overlappingReports;
    Tally<int> touchesAfterStopped;
    Tally<int> lockViolations;
};

struct Heap {
    // Counts down with each allocation; the one that takes it to 0 fails.
    Tally<int> allocationsBeforeFailure;
    Tally<bool> allocationFailed;
    // Blocks of objects that outlive a reset are still counted.
    KeptTally liveAllocations;
};

// The registry, the event log, the process snapshots and the standard
// handles.
struct System {
    std::map<std::string, RegistryKey> keys;
    std::map<HKEY, std::string> openKeys;
    std::map<HANDLE, std::string> eventSources;
    std::vector<EventRecord> events;
    struct Snapshot {
        std::vector<Process> processes;
        std::size_t next = 0;
    };
    std::map<HANDLE, Snapshot> snapshots;
    // What was written to the standard handles.
    std::string standardOutput;
    std::string standardError;
    // Texts a test gave for codes, before Windows' own.
    std::map<DWORD, std::string> systemTexts;
    // Whether the standard handles are a console rather than pipes.
    bool console = false;
};

// The local security policy's accounts and handles, and the process token.
struct Security {
    struct Account {
        DWORD relativeId = 0;  // the SID's last part, which tells the accounts apart
        std::vector<std::string> rights;
    };
    std::map<std::string, Account> accounts;  // by name, lower-case
    DWORD nextRelativeId = 1001;
    std::map<LSA_HANDLE, ACCESS_MASK> policies;
    // The rights lists LsaEnumerateAccountRights gave out, until freed.
    std::map<PVOID, std::vector<LSA_UNICODE_STRING>> rightsLists;
    std::map<PVOID, std::vector<std::u16string>> rightsTexts;
    std::map<HANDLE, DWORD> tokens;  // open token handles, with their access
    bool holdsShutdown = true;
    bool shutdownEnabled = false;
};

// One NotifyServiceStatusChangeW not yet answered (its handle null once
// closed, as Wine still answers it): the service it watches
// through which handle, for which states, and the thread to tell.
struct Notification {
    SC_HANDLE handle = nullptr;
    std::string service;
    DWORD mask = 0;
    SERVICE_NOTIFYW* buffer = nullptr;
    std::thread::id thread;
};

// Where the manager keeps its entries' keys, below HKEY_LOCAL_MACHINE.
inline const std::string kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

struct State {
    KeptMutex mutex;
    Tally<long long> clockAdvance;  // emulated milliseconds
    // Sleeps move the clock on at once rather than taking their time.
    Tally<bool> skipSleeps;
    KeptConditionVariable changed;

    // The service database.
    std::map<std::string, ServiceRecord> services;
    std::map<SC_HANDLE, Handle> handles;
    std::uintptr_t nextHandle = 0x1000;
    System system;
    Security security;

    Script script;
    Dispatch dispatch;
    std::vector<PHANDLER_ROUTINE> consoleHandlers;
    // Status notices registered, and those answered and queued to a thread,
    // to run in its next alertable wait.
    std::vector<Notification> notifications;
    std::map<std::thread::id, std::deque<SERVICE_NOTIFYW*>> queuedNotices;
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

// Closes `handle`, one of `open`'s, as Windows closes a handle: a close the
// test made fail (`failing`) still releases it and only reports failure; a
// handle that is not open is a bad use. The caller holds the mutex.
template <typename Handles>
BOOL closeHandleOf(State& s, Handles& open, typename Handles::key_type handle, bool failing) {
    auto found = open.find(handle);
    if (found == open.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    open.erase(found);
    if (failing) {
        return FALSE;
    }
    setLastError(ERROR_SUCCESS);
    return TRUE;
}

// Every emulated operation calls this first, so that a service thread that
// goes on using the platform after reporting SERVICE_STOPPED is caught.
void noteCallFromThisThread(bool releasesLock = false);
// Calls the test's operation hook, if any, for `operation` on `subject`.
void noteOperation(const char* operation, const void* subject);
// The calling thread has just reported SERVICE_STOPPED for its service.
void noteStoppedReportedByThisThread();

// Queues `control` for the dispatcher's thread to hand the run's handler,
// and waits, with `lock` (on the state's mutex) let go meanwhile, until the
// handler has returned; true when a handler took it, with its answer in
// `answer` when given.
bool deliverAndWait(State& s, std::unique_lock<std::mutex>& lock, Run& run, DWORD control,
                    DWORD* answer = nullptr, DWORD eventType = 0, LPVOID eventData = nullptr);

// The entry's status follows the reports of the run connected as it. The
// caller holds the mutex.
void updateEntryStatus(State& s, const std::string& service, const SERVICE_STATUS& status);

std::string hex(DWORD value);

// A token for a new handle of any kind, never dereferenced.
template <typename Handle>
Handle newToken(State& s) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
    auto* id = reinterpret_cast<Handle>(s.nextHandle);
    s.nextHandle += 8;
    return id;
}

// The emulated code page's text (UTF-8) and the wide form (UTF-16).
std::u16string widen(const std::string& text);
std::string narrow(const char16_t* wide);

// The W calls' text as the A calls take it: the emulated code page is UTF-8.
struct Narrowed {
    explicit Narrowed(const char16_t* wide) : given(wide != nullptr), text(narrow(wide)) {}
    const char* get() const { return given ? text.c_str() : nullptr; }
    bool given;
    std::string text;
};

// The part of an SDDL text behind `marker` ('O', 'G', 'D' or 'S'), with the
// marker; empty when the text has none.
std::string sddlPart(const std::string& sddl, char marker);

// A notice that the state of `service` changed: what is waiting for it is
// answered, the answer queued to the waiting thread. The caller holds the
// mutex.
void noteStateChange(State& s, const std::string& service);
// The entry's status as QueryServiceStatusEx gives it: a process id while a
// run of it is connected.
SERVICE_STATUS_PROCESS processStatusOf(const State& s, const ServiceRecord& record);
constexpr DWORD kServiceProcessId = 0x4242;

// Emulated time runs ten times faster than real time: a millisecond of it is
// a tenth of a real one.
constexpr long long kRealMicrosecondsPerMillisecond = 100;
inline std::chrono::microseconds realTimeOf(DWORD milliseconds) {
    return std::chrono::microseconds(static_cast<long long>(milliseconds) *
                                     kRealMicrosecondsPerMillisecond);
}

}  // namespace quendle::emulator::detail
