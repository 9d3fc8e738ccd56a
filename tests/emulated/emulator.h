// The control side of the emulated service control manager: what a test uses
// to set the scene, inject failures and read back what the library did. It is
// linked into the tests only; the shared library exports none of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "operations.h"

namespace quendle::emulator {

// The platform operations a test can make fail: every one the library calls.
enum class Op {
#define QUENDLE_OPERATION(operation, result, function, parameters, arguments) operation,
    QUENDLE_PLATFORM_OPERATIONS(QUENDLE_OPERATION)
#undef QUENDLE_OPERATION
};
// Every operation, in the list's order.
constexpr Op kAllOps[] = {
#define QUENDLE_OPERATION(operation, result, function, parameters, arguments) Op::operation,
    QUENDLE_PLATFORM_OPERATIONS(QUENDLE_OPERATION)
#undef QUENDLE_OPERATION
};
constexpr std::size_t kOpCount = sizeof kAllOps / sizeof kAllOps[0];
// The platform function the operation is.
const char* nameOf(Op op);

// A service entry: every field CreateServiceA received, and its status.
struct ServiceRecord {
    std::string name;
    std::string displayName;
    DWORD desiredAccess = 0;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string binaryPathName;
    bool loadOrderGroupGiven = false;
    bool tagIdGiven = false;
    bool dependenciesGiven = false;
    bool accountGiven = false;
    bool passwordGiven = false;
    SERVICE_STATUS status{};
    // What the configuration calls set since.
    std::string account;                  // ChangeServiceConfigA's, as given
    std::optional<std::string> password;  // likewise; unset when given null
    std::optional<std::string> description;
    std::optional<bool> delayedAutoStart;
    std::optional<bool> failureActionsOnNonCrashFailures;
    struct FailureActions {
        DWORD resetPeriod = 0;
        bool rebootMessageGiven = false;
        bool commandGiven = false;
        std::vector<SC_ACTION> actions;
    };
    std::optional<FailureActions> failureActions;  // unset again when deleted
    // ChangeServiceConfigA's dependency list, entry by entry; unset until given.
    std::optional<std::vector<std::string>> dependencies;
    std::optional<DWORD> preshutdownTimeout;
    // The failure actions' reboot message and command, kept apart from the
    // actions as Windows keeps them: unset until given, "" deletes them.
    std::optional<std::string> rebootMessage;
    std::optional<std::string> failureCommand;
    std::optional<DWORD> serviceSidType;
    // The required privileges' list, entry by entry; unset until given.
    std::optional<std::vector<std::string>> requiredPrivileges;
    // The security descriptor's owner, group and DACL in SDDL, each unset
    // until SetServiceObjectSecurity gave it: the manager's default then.
    std::optional<std::string> owner;
    std::optional<std::string> group;
    std::optional<std::string> dacl;
};

// The DACL the manager gives a new service, in SDDL: what Windows' own is.
constexpr const char* kDefaultDacl =
    "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    "(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)";

// A registry value as RegSetValueExW received it: its type and bytes.
struct RegistryValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};
using RegistryKey = std::map<std::string, RegistryValue>;

// One ReportEventA call, under the source its handle was registered with.
struct EventRecord {
    std::string source;
    WORD type = 0;
    WORD category = 0;
    DWORD eventId = 0;
    bool userGiven = false;
    DWORD dataSize = 0;
    std::vector<std::string> strings;
};

// One process of the process list, as the snapshot gives it.
struct Process {
    DWORD id = 0;
    DWORD parentId = 0;
    std::string executable;  // UTF-8; a file name, as Windows gives it
};

// One SetServiceStatus call, in the order made, with the thread that made it.
struct Report {
    SERVICE_STATUS status{};
    std::thread::id thread;
    bool accepted = false;
};

// Back to an empty database with nothing failing and nothing recorded. Ends a
// run still going and waits for its service thread.
void reset();

// Every later call of `op` fails until it is cleared (or reset), setting the
// calling thread's last error to `errorCode` (by default ERROR_ACCESS_DENIED,
// or for the dispatcher ERROR_FAILED_SERVICE_CONTROLLER_CONNECT). A failing
// CloseServiceHandle still releases the handle: it only reports failure.
void failOperation(Op op, bool fail = true, DWORD errorCode = 0);
// Only the `nth` call of `op` from now fails (1: the next one), with
// `errorCode`; the others go through.
void failOperationAt(Op op, int nth, DWORD errorCode);
int callCount(Op op);

// The service control manager calls made so far, one line each, such as
// "OpenSCManagerA(0x00000002)" or "CloseServiceHandle(manager)".
std::vector<std::string> calls();

// The `nth` heap allocation from now fails (1: the next one), and no other;
// 0 makes none fail.
void failAllocation(int nth);
// Whether the allocation chosen by the last failAllocation has failed.
bool allocationFailed();
// Heap blocks allocated and not yet released.
int liveAllocations();

// Manager, service, registry, event source and snapshot handles given out
// and not yet closed.
int openHandles();
// Calls given a handle that is not open (closed already, or never given out),
// or a manager handle where a service handle belongs and the other way round.
int badHandleUses();

std::optional<ServiceRecord> findService(const std::string& name);
// The process's current directory as SetCurrentDirectoryW set it, UTF-8;
// empty until it is set.
std::string currentDirectory();
// Changes an entry in place, as the manager's other clients may have.
void editService(const std::string& name, const std::function<void(ServiceRecord&)>& edit);
// Has QueryServiceConfigA give no dependencies, as Wine's does, whatever the
// entry has.
void queryWithoutDependencies(bool without = true);
// Sets a value of a registry key (made when it is not there), as the
// manager keeps its own there.
void setRegistryValue(const std::string& path, const std::string& name, DWORD type,
                      const std::vector<BYTE>& data);
std::size_t serviceCount();

// What the executable path query returns, in UTF-8 (the emulated code page,
// whose text the wide-character calls take and give back whole). By default
// it is the real path of the running test program.
void setExecutablePath(const std::string& path);

// The library module's full path, UTF-8, that the wide module path query
// gives as UTF-16. By default "C:\\Program Files\\quendle\\quendle.dll".
void setLibraryPath(const std::string& path);

// The keys of HKEY_LOCAL_MACHINE, by their path below it, with their values;
// a key the test puts there first, as an earlier install may have left it.
std::optional<RegistryKey> registryKey(const std::string& path);
void addRegistryKey(const std::string& path);
// A text value's UTF-16 as UTF-8, up to its terminator; "<unterminated>"
// when its bytes do not end in one.
std::string textValue(const RegistryValue& value);

// The entries written to the event log, in order.
std::vector<EventRecord> events();

// What the library wrote to standard output and to standard error so far,
// byte for byte. FormatMessageA gives Windows' texts for the error codes the
// library tells, and ERROR_MR_MID_NOT_FOUND for others.
std::string standardOutput();
std::string standardError();
// The system's text of `code` from now on, as FormatMessage gives it (with
// its line break), in place of Windows' own or none.
void setSystemText(DWORD code, const std::string& text);
// Makes the standard handles a console (GetConsoleMode succeeds, and
// WriteConsoleW writes there, its UTF-16 kept as UTF-8) rather than pipes.
void setConsoleOutput(bool console = true);

// The accounts LookupAccountNameW knows (by name, without regard to case),
// each with the rights the local policy gives it; the scene starts with none.
// LocalSystem's kind, the built-in and virtual accounts, are not looked up.
void addAccount(const std::string& name, const std::vector<std::string>& rights = {});
// The rights the policy gives `name` now.
std::vector<std::string> accountRights(const std::string& name);
// Whether the process token holds SeShutdownPrivilege at all (by default it
// does, disabled, as an administrator's token does), and whether it is
// enabled now. A failure actions change with a reboot is refused with
// ERROR_PRIVILEGE_NOT_HELD while it is not enabled. Policy handles, rights
// lists not yet freed and token handles count among openHandles().
void holdShutdownPrivilege(bool held, bool enabled = false);
bool shutdownPrivilegeEnabled();
// The NTSTATUS an emulated policy call fails with when a test makes it fail
// with `code`; LsaNtStatusToWinError gives the code back.
NTSTATUS injectedStatus(DWORD code);

// The process list and this process's id in it. By default this process
// (1000) was started from a command prompt (900, "cmd.exe").
void setProcesses(std::vector<Process> processes, DWORD currentProcessId);

// Status notices (NotifyServiceStatusChangeW) registered and not yet
// answered, and those answered and queued to a thread but not yet run in an
// alertable wait of it.
int pendingNotifications();
// Answers every notice from now on with ERROR_SERVICE_NOTIFY_CLIENT_LAGGING,
// as Windows does for a client that fell behind: the notice says nothing of
// the state.
void lagNotifications(bool lag = true);
// Makes the notices Wine's: none at once for the state the service is in
// already, only for a change into a state asked for, and a request
// outstanding at its handle's close still answered, at such a change, into
// the caller's record, queued to the thread that asked.
void noticesAsWine(bool wine = true);
// Called on the requesting thread as each NotifyServiceStatusChangeW begins,
// before the request is taken: where a test changes the state between a
// waiter's look and its request.
void onNoticeRequest(std::function<void()> hook);
// Called on the sleeping thread with each SleepEx's time, before it sleeps.
void onSleep(std::function<void(DWORD milliseconds)> hook);
// Moves the emulated clock on at once, as if that much time had passed.
void advanceClock(DWORD milliseconds);
// Has every sleep with a time move the clock on by it and return at once, a
// notice already queued still ending it: for a test of how long a wait
// waits, measured on the emulated clock alone.
void skipSleeps(bool skip = true);
int queuedNotices();
// Sets the state of an installed service as a report would, without a run:
// for a test that drives a waiter through states of its choosing.
void setServiceStatus(const std::string& name, const SERVICE_STATUS& status);

// Makes `name` a service of another process, one that the manager has
// running: a stop control (ControlService) reports it stopped at once, and
// other controls are taken as done. A stopped one runs again on StartServiceA.
void runElsewhere(const std::string& name);

// Declares that the manager launched this process as service `name`: the next
// StartServiceCtrlDispatcherA connects. StartServiceA of an installed service
// does the same. Without it the dispatcher call fails at once.
// `arguments` are the start parameters after the name, as StartServiceA with
// arguments gives them.
void launchAs(const std::string& name, const std::vector<std::string>& arguments = {});
// The service names in the table that the last StartServiceCtrlDispatcherA
// call received, up to its all-null closing entry.
std::vector<std::string> dispatchTableNames();

std::vector<Report> reports();
// Waits until some report of `state` has been made; false on time-out.
bool waitForReport(DWORD state, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Delivers `control` straight to the registered handler on the dispatcher's
// thread, as the system does with a control it has accepted (preshutdown
// included, which only the system sends), and waits until the handler has
// returned, with what it answered in `answer` when given. It skips the
// manager's own checks (the state, the controls accepted, the caller's
// rights): ControlService makes those. False when no run is connected or no
// handler is registered. An event comes with its type and data, as the
// system passes them.
bool deliverToHandler(DWORD control, DWORD* answer = nullptr, DWORD eventType = 0,
                      LPVOID eventData = nullptr);

// Has the dispatcher's thread deliver `control` to the handler the moment it
// is registered, while the service thread goes on: what the system may do
// with an interrogate. 0 delivers nothing.
void deliverOnRegistration(DWORD control);

// Condition variable waits begun, and wake-ups made, since the last reset.
int conditionWaits();
int conditionWakeUps();
// Called on the waiting thread as each condition variable wait begins, with
// the time it asks for, while it still holds the lock the wait is to release.
void onConditionWait(std::function<void(DWORD milliseconds)> hook);

// Called on the calling thread at the start of each lock, condition variable
// and atomic operation, with the operation's name ("EnterCriticalSection",
// "atomicAdd", ...) and its subject (the lock, the condition variable, the
// value): where a test holds a thread to open a window between two steps.
// It is read without any lock of the emulator's, so that it orders nothing
// between the threads it watches (ThreadSanitizer would see that order): set
// it before those threads start and clear it once they have ended.
using OperationHook = std::function<void(const char* operation, const void* subject)>;
void onOperation(OperationHook hook);

// Delivers a console control event (CTRL_C_EVENT, CTRL_CLOSE_EVENT, ...) as
// Windows does: on a new thread, to the installed handlers from the most
// recently added on, until one returns TRUE. Waits for that thread; true when
// a handler took the event.
bool deliverConsoleEvent(DWORD event);
// Console control handlers installed and not yet removed.
int consoleHandlers();
// Has each removal of a console handler start the delivery of `event` to the
// handlers as they were just before it, on a thread of its own, without
// waiting: an event Windows had begun to deliver as the handler went.
void deliverConsoleEventOnRemoval(DWORD event);
// Waits for the deliveries that removals started.
void joinConsoleDeliveries();

// Makes a dispatcher that is still waiting return, as if the process were torn
// down: what a test does when the service never reported SERVICE_STOPPED.
void endRun();
// Waits (a few seconds at most) for a run to connect, if none has since the
// last join, then for its service thread to finish.
void joinServiceThread();
std::thread::id lastDispatcherThread();

// The entry points the library handed over last, so a test can call them late.
LPSERVICE_MAIN_FUNCTIONA lastServiceMain();
LPHANDLER_FUNCTION_EX lastHandler();
// Calls the handler registered last, with its context, on the calling thread;
// its answer.
DWORD callLastHandler(DWORD control);

// A manager that takes reports made with a run's status handle after that
// run reported SERVICE_STOPPED, and lets them change the entry's status, as
// one may: by default they are refused.
void acceptLateReports(bool accept = true);

// Platform calls a service thread made after its SERVICE_STOPPED report, other
// than releasing the lock that report was made under.
int touchesAfterStopped();
// Lock operations on a lock that was never initialised or already deleted.
int lockViolations();
// SetServiceStatus calls that ran while another was still in progress.
int overlappingReports();

// Called with each lock just before DeleteCriticalSection deletes it.
void onLockDelete(std::function<void(CRITICAL_SECTION*)> hook);
// Called on the reporting thread with each status record SetServiceStatus
// receives, before it is taken: the caller still holds whatever lock it
// reports under.
void onReport(std::function<void(const SERVICE_STATUS&)> hook);

}  // namespace quendle::emulator
