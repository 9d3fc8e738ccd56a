// The emulated manager's service database and handles: opening the manager,
// creating, opening, deleting, starting and controlling services by handle.
// It keeps what the library relies on (an entry per name, handles that are
// counted and checked, a state that follows the reports, a control reaching
// the handler only when the last report accepts it) and the codes of those
// failures. The manager's own rules beyond that (name syntax, display-name
// clashes, case, access rights, when a deleted entry goes) are Wine's to check.
#include <algorithm>
#include <cstring>
#include <vector>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::Handle;
using emulator::detail::hex;
using emulator::detail::narrow;
using emulator::detail::Narrowed;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// Gives out a new token for `handle`. Like the other helpers here that take the State, it expects
// the caller to hold the state's mutex. A service handle stores the service's name and not a
// pointer to its entry, so it can outlive the entry.
SC_HANDLE newHandle(State& s, Handle handle) {
    auto* id = emulator::detail::newToken<SC_HANDLE>(s);
    s.handles.emplace(id, std::move(handle));
    return id;
}

// The open handle `id` of the kind asked for; null, with the last error and
// the count of bad handle uses set, otherwise.
const Handle* findHandle(State& s, SC_HANDLE id, bool manager) {
    // A service handle given where the manager's is wanted, or the reverse, fails just as an
    // unknown one does. The pointer returned leads into s.handles, so it must not be used after
    // the handle is closed or the lock is let go.
    auto found = s.handles.find(id);
    if (found == s.handles.end() || found->second.isManager != manager) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, nullptr);
    }
    return &found->second;
}

// The entry a service handle names; null, with the last error set, once the
// entry has been deleted.
emulator::ServiceRecord* entryOf(State& s, const Handle& handle) {
    // The name is looked up at each use, which is how a handle left open after DeleteService gets
    // an error and not a dangling entry. If a service is created again under that name, the old
    // handle finds the new entry.
    auto found = s.services.find(handle.service);
    if (found == s.services.end()) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    return &found->second;
}

// The entry a service handle opened with `access` may change; null, with the
// last error set, when the handle lacks a right or the entry is gone.
emulator::ServiceRecord* changeableEntry(State& s, SC_HANDLE service, DWORD access) {
    // The checks run in the order handle, right, entry, so a handle without the right is refused
    // even when its service is already deleted.
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return nullptr;
    }
    // GENERIC_WRITE maps to the right to change the configuration.
    const DWORD granted =
        handle->access | ((handle->access & GENERIC_WRITE) != 0 ? SERVICE_CHANGE_CONFIG : 0);
    // Every bit of `access` must be granted, not just one of them. A change that needs
    // SERVICE_CHANGE_CONFIG and SERVICE_START (0x2 and 0x10) asks for 0x12; a handle opened with
    // 0x2 leaves 0x2 after the mask and is refused.
    if ((granted & access) != access) {
        return fail(ERROR_ACCESS_DENIED, nullptr);
    }
    return entryOf(s, *handle);
}

// Keeps a null from reaching std::string's constructor, where it would be undefined behaviour.
std::string valueOr(LPCSTR text, const char* otherwise) { return text ? text : otherwise; }

// What a service must accept to be sent `control`: custom commands (128 to
// 255) and interrogate need nothing.
DWORD acceptFlagFor(DWORD control) {
    constexpr DWORD kPause = 2;
    constexpr DWORD kContinue = 3;
    constexpr DWORD kParamChange = 6;
    constexpr DWORD kAcceptPauseContinue = 0x2;
    constexpr DWORD kAcceptParamChange = 0x8;
    switch (control) {
        case SERVICE_CONTROL_STOP:
            return SERVICE_ACCEPT_STOP;
        case kPause:
        case kContinue:
            return kAcceptPauseContinue;
        case kParamChange:
            return kAcceptParamChange;
        // With a zero mask, the test in ControlService compares zero with zero and lets the
        // control through.
        default:
            return 0;
    }
}

// The right a handle needs to send `control`.
DWORD rightFor(DWORD control) {
    // ControlService compares the handle's access with this mask, so a nonzero result must be
    // granted in full.
    if (control == SERVICE_CONTROL_STOP) {
        return SERVICE_STOP;
    }
    if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) {
        return SERVICE_PAUSE_CONTINUE;
    }
    if (control == SERVICE_CONTROL_INTERROGATE) {
        return SERVICE_INTERROGATE;
    }
    // A custom command such as 200 needs the user-defined right, while a number outside the range
    // yields an empty mask.
    return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
}

}  // namespace

// The calls below keep the order seen here: note the thread, take the lock, then enterCall, and
// only then the checks on handles and arguments. A call with bad arguments is thus entered too,
// and a failure that enterCall asks for comes before one the arguments would cause.
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::OpenSCManager, "OpenSCManagerA(" + hex(desiredAccess) + ")")) {
        return nullptr;
    }
    // Only the local manager's active database exists here.
    if (machineName != nullptr || databaseName != nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    // A manager handle has no service name. Its access is stored with it, but the calls that take
    // a manager handle do not test it.
    return newHandle(s, Handle{true, {}, desiredAccess});
}

SC_HANDLE CreateServiceW(
    SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
    DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
    LPCWSTR loadOrderGroup,
    LPDWORD tagId,  // NOLINT(readability-non-const-parameter): the platform's signature
    LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The name is narrowed before any check because the call's record wants it. The null test is
    // needed this early for that reason, though a null name is refused further down.
    const std::string name = serviceName != nullptr ? narrow(serviceName) : "<null>";
    if (enterCall(s, Op::CreateService, "CreateServiceW(" + name + ")")) {
        return nullptr;
    }
    if (findHandle(s, manager, true) == nullptr) {
        return nullptr;
    }
    if (serviceName == nullptr || displayName == nullptr || binaryPathName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    // Names are compared byte for byte in their UTF-8 form, so two spellings that differ in case
    // are two services.
    if (s.services.count(name) != 0) {
        return fail(ERROR_SERVICE_EXISTS, nullptr);
    }
    // The record is filled apart from the database and stored once the checks have passed, so a
    // refused creation leaves neither an entry nor a key.
    emulator::ServiceRecord record;
    record.name = name;
    record.displayName = narrow(displayName);
    record.desiredAccess = desiredAccess;
    record.serviceType = serviceType;
    record.startType = startType;
    record.errorControl = errorControl;
    record.binaryPathName = narrow(binaryPathName);
    // For these five the record notes whether the caller passed something, not what it was.
    // Dependencies given here therefore do not hold up a stop in ControlService, which reads the
    // list that a later configuration change stores.
    record.loadOrderGroupGiven = loadOrderGroup != nullptr;
    record.tagIdGiven = tagId != nullptr;
    record.dependenciesGiven = dependencies != nullptr;
    record.accountGiven = serviceStartName != nullptr;
    record.passwordGiven = password != nullptr;
    record.status.dwServiceType = serviceType;
    // startService accepts a service in this state and no other, so a new entry has to begin here
    // to be startable.
    record.status.dwCurrentState = SERVICE_STOPPED;
    s.services[name] = record;
    // The manager keeps each entry in a key of its own, where the values it
    // has no call for (Environment) are set.
    s.system.keys[emulator::detail::kServicesKey + name];
    return newHandle(s, Handle{false, name, desiredAccess});
}

namespace {

// A double-NUL list of UTF-16 entries as the same list of UTF-8 ones.
std::string narrowList(LPCWSTR list) {
    // `list` must not be null. The entries "a" and "b" become a, NUL, b, NUL, NUL; an empty list
    // becomes a single NUL, which readers take as the end at once.
    std::string narrowed;
    // The step is measured in UTF-16 units of the source. The length of the narrowed text would
    // not do: a letter such as é is one unit there but two bytes in UTF-8.
    for (; *list != 0; list += std::u16string(list).size() + 1) {
        narrowed += narrow(list);
        narrowed.push_back('\0');
    }
    narrowed.push_back('\0');
    return narrowed;
}

// The common body of both OpenService forms. `op` and `function` keep the two apart in the record
// of calls, so a test can tell which form was used.
SC_HANDLE openService(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess, Op op,
                      const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, op,
                  std::string(function) + "(" + (serviceName ? serviceName : "<null>") + ", " +
                      hex(desiredAccess) + ")")) {
        return nullptr;
    }
    // The manager handle is judged before the name, so with both bad the caller sees
    // ERROR_INVALID_HANDLE.
    if (findHandle(s, manager, true) == nullptr) {
        return nullptr;
    }
    if (serviceName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    if (s.services.count(serviceName) == 0) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    // Each opening gets a handle of its own with its own access, even for a service that is open
    // already. Closing one leaves the others usable.
    return newHandle(s, Handle{false, serviceName, desiredAccess});
}

}  // namespace

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    return openService(manager, serviceName, desiredAccess, Op::OpenService, "OpenServiceA");
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
    // A named local, because the UTF-8 text behind get() has to last until openService returns.
    const Narrowed name(serviceName);
    return openService(manager, name.get(), desiredAccess, Op::OpenServiceWide, "OpenServiceW");
}

BOOL DeleteService(SC_HANDLE service) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::DeleteService, "DeleteService")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    // The handle is tested first since entryOf needs it, and a second deletion through the same
    // handle fails in entryOf with ERROR_SERVICE_DOES_NOT_EXIST.
    if (handle == nullptr || entryOf(s, *handle) == nullptr) {
        return FALSE;
    }
    // Gone at once: a running service's entry outlives its deletion on
    // Windows, which the library does not rely on.
    const std::string key = emulator::detail::kServicesKey + handle->service;
    auto& keys = s.system.keys;
    for (auto at = keys.lower_bound(key);
         at != keys.end() && (at->first == key || at->first.rfind(key + "\\", 0) == 0);) {
        at = keys.erase(at);
    }
    // Handles to the service stay in s.handles and still have to be closed. The name used here
    // belongs to the handle, not to the entry, so it survives the erase.
    s.services.erase(handle->service);
    return TRUE;
}

namespace {

// Starts a service in one of two ways. One that the script places in another process is running
// when this returns. Any other is left in SERVICE_START_PENDING with its name and arguments stored
// in the script, and further progress has to come from its own reports.
BOOL startService(SC_HANDLE service, DWORD numServiceArgs, LPCSTR* serviceArgVectors, Op op,
                  const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The inner parentheses make a std::string first; `function` and "(" are both plain pointers
    // and could not be added to each other.
    if (enterCall(s, op, function + ("(" + std::to_string(numServiceArgs) + ")"))) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    emulator::ServiceRecord* record = handle != nullptr ? entryOf(s, *handle) : nullptr;
    if (record == nullptr) {
        return FALSE;
    }
    // A service in a pending state is refused too, not just one that runs.
    if (record->status.dwCurrentState != SERVICE_STOPPED) {
        return fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
    }
    if (numServiceArgs != 0 && serviceArgVectors == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // The script lists by name the services that are to behave as if another process hosted them.
    const auto& elsewhere = s.script.otherProcessServices;
    if (std::find(elsewhere.begin(), elsewhere.end(), record->name) != elsewhere.end()) {
        // No run in this process will report for such a service, so the state and the accepted
        // controls are set on its behalf. Without the stop flag, ControlService would refuse to
        // stop it.
        record->status.dwCurrentState = SERVICE_RUNNING;
        record->status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
        emulator::detail::noteStateChange(s, record->name);
        return TRUE;
    }
    record->status.dwCurrentState = SERVICE_START_PENDING;
    // Nothing is accepted while the start is pending, so ControlService turns a stop away until
    // the service reports that it takes one. The exit codes are cleared so that those of an
    // earlier run do not show in this one.
    record->status.dwControlsAccepted = 0;
    record->status.dwWin32ExitCode = 0;
    record->status.dwServiceSpecificExitCode = 0;
    s.script.launchedAs = record->name;
    // With a count of zero the array may be null: the range is then empty and the arguments of an
    // earlier start are cleared.
    s.script.launchArguments.assign(serviceArgVectors, serviceArgVectors + numServiceArgs);
    // Comes after the new state is in the record, since it is the change that is being announced.
    emulator::detail::noteStateChange(s, record->name);
    return TRUE;
}

}  // namespace

BOOL StartServiceA(SC_HANDLE service, DWORD numServiceArgs, LPCSTR* serviceArgVectors) {
    return startService(service, numServiceArgs, serviceArgVectors, Op::StartService,
                        "StartServiceA");
}

BOOL StartServiceW(SC_HANDLE service, DWORD numServiceArgs, LPCWSTR* serviceArgVectors) {
    // Two passes on purpose. Growing `texts` can move its strings, and a short string keeps its
    // letters inside the object, so pointers taken during the first loop could dangle. Both
    // vectors must live until startService returns.
    std::vector<std::string> texts;
    std::vector<LPCSTR> arguments;
    // A null array is skipped here and passed on as null, which leaves it to startService to
    // refuse a nonzero count without arguments.
    for (DWORD i = 0; serviceArgVectors != nullptr && i < numServiceArgs; ++i) {
        texts.push_back(narrow(serviceArgVectors[i]));
    }
    arguments.reserve(texts.size());
    for (const std::string& text : texts) {
        arguments.push_back(text.c_str());
    }
    return startService(service, numServiceArgs,
                        serviceArgVectors != nullptr ? arguments.data() : nullptr,
                        Op::StartServiceWide, "StartServiceW");
}

// Sends a control through a chain of checks: handle, status pointer, entry, state, right, accepted
// controls and, for a stop, running dependents. What passes is either answered here, for a service
// of another process, or delivered to the handler of the current run, whose answer becomes the
// result.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS serviceStatus) {
    noteCallFromThisThread();
    State& s = state();
    // A unique_lock and not a lock_guard, because deliverAndWait takes the lock by reference for
    // its wait.
    std::unique_lock<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::ControlService, "ControlService(" + std::to_string(control) + ")")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return FALSE;
    }
    if (serviceStatus == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const emulator::ServiceRecord* record = entryOf(s, *handle);
    if (record == nullptr) {
        return FALSE;
    }
    // A service that is stopped takes no control, and one that runs only
    // those its last report accepts.
    if (record->status.dwCurrentState == SERVICE_STOPPED) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    // The right is tested before the accepted controls, so a handle without SERVICE_STOP gets
    // ERROR_ACCESS_DENIED even from a service that accepts no stop.
    if ((handle->access & rightFor(control)) != rightFor(control)) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    // Pausing a service whose last report has just SERVICE_ACCEPT_STOP ends here: 0x1 masked with
    // 0x2 is 0, not 0x2. An interrogate has a mask of zero and passes.
    if ((record->status.dwControlsAccepted & acceptFlagFor(control)) != acceptFlagFor(control)) {
        return fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    }
    // A copy, because the entry may be gone after the wait below, and `record` with it.
    const std::string name = record->name;
    // A stop waits until no service that depends on this one runs.
    if (control == SERVICE_CONTROL_STOP) {
        // With "web" running and its stored dependencies naming "db", a stop of "db" is refused
        // until "web" is stopped. Pending states count as running. An entry whose dependencies
        // were never set cannot hold up a stop.
        for (const auto& [other, entry] : s.services) {
            if (entry.status.dwCurrentState == SERVICE_STOPPED || !entry.dependencies) {
                continue;
            }
            const auto& on = *entry.dependencies;
            if (std::find(on.begin(), on.end(), name) != on.end()) {
                return fail(ERROR_DEPENDENT_SERVICES_RUNNING, FALSE);
            }
        }
    }
    const auto& elsewhere = s.script.otherProcessServices;
    if (std::find(elsewhere.begin(), elsewhere.end(), name) != elsewhere.end()) {
        // A second lookup to get an entry that can be changed. at() cannot throw, since the entry
        // was found above and the lock has been held since.
        emulator::ServiceRecord& other = s.services.at(name);
        // For a service of another process a stop takes effect at once. Another control that
        // passed the checks changes nothing and succeeds with the present status.
        if (control == SERVICE_CONTROL_STOP) {
            other.status.dwCurrentState = SERVICE_STOPPED;
            other.status.dwControlsAccepted = 0;
            emulator::detail::noteStateChange(s, name);
        }
        *serviceStatus = other.status;
        return TRUE;
    }
    // A handler can be reached only through the current run, and only if that run belongs to this
    // service. A service that was started but has no run yet therefore counts as not active here.
    emulator::detail::Run* run = s.dispatch.run;
    if (run == nullptr || run->serviceName != name) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    if (run->dispatcherThread == std::this_thread::get_id()) {
        // The handler's own thread would wait on itself.
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
    }
    DWORD answer = NO_ERROR;
    // `handle` and `record` are not used after this line: other threads may have changed the
    // database during the wait.
    const bool delivered = emulator::detail::deliverAndWait(s, lock, *run, control, &answer);
    // Looked up anew so that the caller gets the status as it stands after the handler ran. If the
    // service was deleted meanwhile, the caller's structure is left untouched.
    auto found = s.services.find(name);
    if (found != s.services.end()) {
        *serviceStatus = found->second.status;
    }
    // The status is filled in before this test, so the caller has it even when the call fails.
    if (!delivered) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    // The handler's error is the caller's.
    return answer == NO_ERROR ? TRUE : fail(answer, FALSE);
}

namespace {

// The change as ChangeServiceConfigA or ChangeServiceConfigW makes it, its
// texts in UTF-8. Only the W form takes the command line, which the library
// hands over in UTF-16 whole.
BOOL changeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         LPCSTR binaryPathName, bool groupOrTagGiven, LPCSTR dependencies,
                         LPCSTR serviceStartName, LPCSTR password, LPCSTR displayName, Op op,
                         const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The password is not recorded in the calls: only whether one came. The
    // dependencies are, as a list, when given.
    std::vector<std::string> dependsOn;
    // The list is split before enterCall because the call's record includes it. A null list and an
    // empty one both leave `dependsOn` empty, so the code below tests the pointer to tell them
    // apart.
    for (const char* entry = dependencies; entry != nullptr && *entry != '\0';
         entry += std::string(entry).size() + 1) {
        dependsOn.emplace_back(entry);
    }
    std::string listed;
    for (const std::string& entry : dependsOn) {
        // The entries "db" and "net" are recorded as "db|net".
        listed += (listed.empty() ? "" : "|") + entry;
    }
    if (enterCall(s, op,
                  function + ("(" + hex(serviceType)) + ", " + hex(startType) + ", " +
                      hex(errorControl) + ", " + valueOr(serviceStartName, "<null>") + ", " +
                      (password ? "password" : "<null>") +
                      (dependencies ? ", depends=" + listed : "") +
                      (displayName ? std::string(", display=") + displayName : "") +
                      (binaryPathName ? std::string(", path=") + binaryPathName : "") + ")")) {
        return FALSE;
    }
    // Every refusal comes before the first assignment, so a change that fails leaves the record as
    // it was.
    emulator::ServiceRecord* record = changeableEntry(s, service, SERVICE_CHANGE_CONFIG);
    if (record == nullptr) {
        return FALSE;
    }
    // Only what the library changes is kept; the rest must be left alone.
    if (groupOrTagGiven || (binaryPathName != nullptr && op != Op::ChangeServiceConfigWide)) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (binaryPathName != nullptr) {
        record->binaryPathName = binaryPathName;
    }
    if (displayName != nullptr) {
        record->displayName = displayName;
    }
    // Null keeps the present dependencies. An empty list replaces them with none, which frees the
    // services named before to be stopped.
    if (dependencies != nullptr) {
        record->dependencies = dependsOn;
    }
    // SERVICE_NO_CHANGE is a value of its own, needed because any other number would be taken as a
    // new setting.
    if (serviceType != SERVICE_NO_CHANGE) {
        record->serviceType = serviceType;
    }
    if (startType != SERVICE_NO_CHANGE) {
        record->startType = startType;
    }
    if (errorControl != SERVICE_NO_CHANGE) {
        record->errorControl = errorControl;
    }
    if (serviceStartName != nullptr) {
        record->account = serviceStartName;
        // The old password goes whenever an account is given, so it cannot stay behind with a
        // different account. A password that comes without an account is ignored.
        record->password.reset();
        if (password != nullptr) {
            record->password = password;
        }
    }
    return TRUE;
}

}  // namespace

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                          LPDWORD tagId,  // NOLINT(readability-non-const-parameter): the platform's
                          LPCSTR dependencies, LPCSTR serviceStartName, LPCSTR password,
                          LPCSTR displayName) {
    // The load order group and the tag are passed on as one flag, since changeServiceConfig
    // refuses both and needs neither value.
    return changeServiceConfig(service, serviceType, startType, errorControl, binaryPathName,
                               loadOrderGroup != nullptr || tagId != nullptr, dependencies,
                               serviceStartName, password, displayName, Op::ChangeServiceConfig,
                               "ChangeServiceConfigA");
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR loadOrderGroup,
                          LPDWORD tagId,  // NOLINT(readability-non-const-parameter): the platform's
                          LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password,
                          LPCWSTR displayName) {
    // The converted texts are named locals because the pointers passed below lead into them. The
    // test on `dependencies` is repeated in the call so that null stays distinct from an empty
    // list.
    const std::string list = dependencies != nullptr ? narrowList(dependencies) : std::string();
    const Narrowed path(binaryPathName);
    const Narrowed account(serviceStartName);
    const Narrowed secret(password);
    const Narrowed display(displayName);
    return changeServiceConfig(service, serviceType, startType, errorControl, path.get(),
                               loadOrderGroup != nullptr || tagId != nullptr,
                               dependencies != nullptr ? list.c_str() : nullptr, account.get(),
                               secret.get(), display.get(), Op::ChangeServiceConfigWide,
                               "ChangeServiceConfigW");
}

namespace {

// Applies one info level to a service's record. `info` must have the A layout that belongs to
// `infoLevel`; the W form converts its texts before it comes here. The rights are worked out from
// the request first, because restart actions raise what the handle must have.
BOOL changeServiceConfig2(SC_HANDLE service, DWORD infoLevel, LPVOID info, Op op,
                          const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, op, function + ("(" + std::to_string(infoLevel) + ")"))) {
        return FALSE;
    }
    // Restart actions need the right to start the service too, and a reboot
    // the caller's SeShutdownPrivilege, enabled.
    const auto* actions = static_cast<const SERVICE_FAILURE_ACTIONSA*>(info);
    bool restarts = false;
    bool reboots = false;
    // `actions` was cast before the level was known, so its fields may be read only after this
    // test on the level; for another level it points to a different structure.
    if (infoLevel == SERVICE_CONFIG_FAILURE_ACTIONS && actions != nullptr &&
        actions->lpsaActions != nullptr) {
        for (DWORD i = 0; i < actions->cActions; ++i) {
            restarts = restarts || actions->lpsaActions[i].Type == SC_ACTION_RESTART;
            reboots = reboots || actions->lpsaActions[i].Type == SC_ACTION_REBOOT;
        }
    }
    // One restart among the actions is enough to demand SERVICE_START as well. A handle with just
    // SERVICE_CHANGE_CONFIG can still set a list that does nothing but run a command.
    emulator::ServiceRecord* record =
        changeableEntry(s, service, SERVICE_CHANGE_CONFIG | (restarts ? SERVICE_START : 0));
    if (record == nullptr) {
        return FALSE;
    }
    if (reboots && !s.security.shutdownEnabled) {
        return fail(ERROR_PRIVILEGE_NOT_HELD, FALSE);
    }
    // Stands after the handle and right checks, so those errors win, and before the switch, whose
    // cases read through `info` without a test of their own.
    if (info == nullptr) {
        return fail(ERROR_INVALID_ADDRESS, FALSE);
    }
    switch (infoLevel) {
        case SERVICE_CONFIG_DESCRIPTION: {
            const char* text = static_cast<const SERVICE_DESCRIPTIONA*>(info)->lpDescription;
            // Null leaves the description as it was; empty deletes it.
            if (text != nullptr) {
                // An empty text is stored as it is; queryServiceConfig2 then reports an empty
                // description as none.
                record->description = text;
            }
            return TRUE;
        }
        case SERVICE_CONFIG_FAILURE_ACTIONS: {
            // The message and the command: null leaves each, "" deletes it.
            const std::pair<LPSTR, std::optional<std::string>*> texts[] = {
                {actions->lpRebootMsg, &record->rebootMessage},
                {actions->lpCommand, &record->failureCommand}};
            // Runs before the early returns below, so the message and the command can be changed
            // by a call that brings no action list.
            for (const auto& [given, kept] : texts) {
                if (given != nullptr && *given == '\0') {
                    kept->reset();
                } else if (given != nullptr) {
                    *kept = given;
                }
            }
            // No action list leaves them as they were; an empty one deletes them.
            if (actions->lpsaActions == nullptr) {
                return TRUE;
            }
            if (actions->cActions == 0) {
                // The reset period is part of the same value and goes with the actions; the one
                // passed in this call is not kept.
                record->failureActions.reset();
                return TRUE;
            }
            emulator::ServiceRecord::FailureActions kept;
            kept.resetPeriod = actions->dwResetPeriod;
            kept.rebootMessageGiven = actions->lpRebootMsg != nullptr;
            kept.commandGiven = actions->lpCommand != nullptr;
            // The array belongs to the caller and may be gone after the call, so its elements are
            // copied.
            kept.actions.assign(actions->lpsaActions, actions->lpsaActions + actions->cActions);
            record->failureActions = kept;
            return TRUE;
        }
        case SERVICE_CONFIG_DELAYED_AUTO_START_INFO:
            // The field is a Windows BOOL, where any nonzero number means true, so it is compared
            // with zero.
            record->delayedAutoStart =
                static_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(info)->fDelayedAutostart != 0;
            return TRUE;
        case SERVICE_CONFIG_PRESHUTDOWN_INFO:
            record->preshutdownTimeout =
                static_cast<const SERVICE_PRESHUTDOWN_INFO*>(info)->dwPreshutdownTimeout;
            return TRUE;
        case SERVICE_CONFIG_SERVICE_SID_INFO:
            record->serviceSidType = static_cast<const SERVICE_SID_INFO*>(info)->dwServiceSidType;
            return TRUE;
        case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO: {
            // The new list replaces the old one whole. A null pointer is read like an empty list
            // and leaves the service with no required privileges on record.
            std::vector<std::string> privileges;
            for (const char* entry = static_cast<const SERVICE_REQUIRED_PRIVILEGES_INFOA*>(info)
                                         ->pmszRequiredPrivileges;
                 entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
                privileges.emplace_back(entry);
            }
            record->requiredPrivileges = privileges;
            return TRUE;
        }
        case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG:
            record->failureActionsOnNonCrashFailures =
                static_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(info)
                    ->fFailureActionsOnNonCrashFailures != 0;
            return TRUE;
        // An unknown level is reported last, so the handle must be good and `info` not null for a
        // caller to see this code.
        default:
            return fail(ERROR_INVALID_LEVEL, FALSE);
    }
}

}  // namespace

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
    return changeServiceConfig2(service, infoLevel, info, Op::ChangeServiceConfig2,
                                "ChangeServiceConfig2A");
}

// The records without text are the same in both forms; the description's
// text, the failure actions' message and command and the privilege list are
// narrowed.
BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
    const auto change = [&](void* narrowed) {
        return changeServiceConfig2(service, infoLevel, narrowed, Op::ChangeServiceConfig2Wide,
                                    "ChangeServiceConfig2W");
    };
    // Passed on so that the shared code enters the call and picks the error. The conversions below
    // would read through the null.
    if (info == nullptr) {
        return change(info);
    }
    // A text that was not given has to stay null, since null means keep and "" means delete. The
    // pointer is taken from data() because the A structures want one to writable text.
    const auto data = [](Narrowed& text) { return text.given ? text.text.data() : nullptr; };
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        Narrowed text(static_cast<const SERVICE_DESCRIPTIONW*>(info)->lpDescription);
        SERVICE_DESCRIPTIONA description{data(text)};
        return change(&description);
    }
    if (infoLevel == SERVICE_CONFIG_FAILURE_ACTIONS) {
        const auto* wide = static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
        Narrowed message(wide->lpRebootMsg);
        Narrowed command(wide->lpCommand);
        // The action array holds no text, so the caller's own is passed along. The structure and
        // the two converted texts live until change() has returned.
        SERVICE_FAILURE_ACTIONSA actions{wide->dwResetPeriod, data(message), data(command),
                                         wide->cActions, wide->lpsaActions};
        return change(&actions);
    }
    if (infoLevel == SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO) {
        const auto* wide = static_cast<const SERVICE_REQUIRED_PRIVILEGES_INFOW*>(info);
        std::string list = wide->pmszRequiredPrivileges != nullptr
                               ? narrowList(wide->pmszRequiredPrivileges)
                               : std::string();
        SERVICE_REQUIRED_PRIVILEGES_INFOA privileges{
            wide->pmszRequiredPrivileges != nullptr ? list.data() : nullptr};
        return change(&privileges);
    }
    // The levels left hold numbers and flags, whose layout does not depend on the text form.
    return change(info);
}

namespace {

// Lays out a query's record and its texts in the caller's buffer, as the
// manager does: the needed size always, the record only when it fits.
class QueryBuffer {
public:
    // With `wide`, the texts are UTF-16, as the W queries give them.
    explicit QueryBuffer(std::size_t recordSize, bool wide = false)
        : size_(recordSize), wide_(wide) {}
    // A text to place behind the record; its offset, for place() to turn
    // into a pointer.
    std::size_t text(const std::string& value, std::size_t terminators = 1) {
        // The offset is the size so far. Behind a 64-byte record, "ab" is placed at 64 and takes
        // three bytes, so the next text starts at 67; in the wide form it takes six and the next
        // starts at 70.
        const std::size_t at = size_;
        // The terminators are added before the widening, so in the wide form each becomes a full
        // two-byte unit.
        std::string bytes = value + std::string(terminators, '\0');
        if (wide_) {
            const std::u16string units = emulator::detail::widen(bytes);
            bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
        }
        size_ += bytes.size();
        texts_.emplace_back(at, std::move(bytes));
        return at;
    }
    // FALSE with ERROR_INSUFFICIENT_BUFFER when it does not fit.
    BOOL fill(const void* record, std::size_t recordSize, LPBYTE buffer, DWORD size,
              LPDWORD needed) const {
        *needed = static_cast<DWORD>(size_);
        // The needed size is already written, so a caller can ask with no buffer, allocate that
        // much and ask again. A buffer of exactly that size is enough. When it is too small
        // nothing is copied, not even the record.
        if (buffer == nullptr || size < size_) {
            return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        // `recordSize` can be less than the size given to the constructor: the failure actions
        // reserve room for their array behind the record and copy it in themselves.
        std::memcpy(buffer, record, recordSize);
        for (const auto& [at, value] : texts_) {
            std::copy(value.begin(), value.end(), buffer + at);
        }
        return TRUE;
    }
    // Null for a query without a buffer, where there is nothing to point into. Otherwise the
    // pointer is an absolute one into the caller's buffer, so the result cannot be moved to
    // another block as plain bytes.
    static LPSTR place(LPBYTE buffer, std::size_t at) {
        return buffer != nullptr ? reinterpret_cast<LPSTR>(buffer + at) : nullptr;
    }

private:
    // The record's size plus that of the texts added so far. Both the next text's offset and the
    // needed size come from it, so every text must be added before fill() is called.
    std::size_t size_;
    bool wide_;
    // Each text as the bytes to copy, already widened where asked for, with its offset from the
    // start of the buffer.
    std::vector<std::pair<std::size_t, std::string>> texts_;
};

// The entry a handle opened with SERVICE_QUERY_CONFIG names; null, with the
// last error set, otherwise.
const emulator::ServiceRecord* queryableEntry(State& s, SC_HANDLE service, const DWORD* needed) {
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return nullptr;
    }
    if ((handle->access & SERVICE_QUERY_CONFIG) == 0) {
        return fail(ERROR_ACCESS_DENIED, nullptr);
    }
    // Tested here for both queries, because QueryBuffer::fill writes through the pointer without a
    // look.
    if (needed == nullptr) {
        return fail(ERROR_INVALID_ADDRESS, nullptr);
    }
    return entryOf(s, *handle);
}

}  // namespace

namespace {

// QueryServiceConfigA, or with `wide` QueryServiceConfigW: the same record,
// its texts UTF-16.
BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size,
                        LPDWORD needed, bool wide) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (wide ? enterCall(s, Op::QueryServiceConfigWide, "QueryServiceConfigW")
             : enterCall(s, Op::QueryServiceConfig, "QueryServiceConfigA")) {
        return FALSE;
    }
    const emulator::ServiceRecord* record = queryableEntry(s, service, needed);
    if (record == nullptr) {
        return FALSE;
    }
    std::string dependencies;
    // The script can make a query leave out dependencies that the record does have.
    if (record->dependencies && !s.script.queryWithoutDependencies) {
        for (const std::string& entry : *record->dependencies) {
            dependencies += entry + '\0';
        }
    }
    // The order of the text() calls fixes the order in the buffer. The pointers are set from the
    // offsets afterwards, and fill() copies the record and the texts together at the end.
    QueryBuffer layout(sizeof(QUERY_SERVICE_CONFIGA), wide);
    const std::size_t path = layout.text(record->binaryPathName);
    // The group is reported as an empty text, not as null; the record does not hold the name of
    // one.
    const std::size_t group = layout.text("");
    // Each entry brings its own NUL and two more follow. A service without dependencies thus reads
    // back as two NULs, a well-formed empty list.
    const std::size_t depends = layout.text(dependencies, 2);
    // The default account reads back as the manager names it.
    const std::size_t account =
        layout.text(record->account.empty() ? "LocalSystem" : record->account);
    const std::size_t display = layout.text(record->displayName);
    auto* buffer = reinterpret_cast<LPBYTE>(config);
    // Zeroed first, so a field that is not set below, such as the tag, reads as zero.
    QUERY_SERVICE_CONFIGA filled{};
    filled.dwServiceType = record->serviceType;
    filled.dwStartType = record->startType;
    filled.dwErrorControl = record->errorControl;
    filled.lpBinaryPathName = QueryBuffer::place(buffer, path);
    filled.lpLoadOrderGroup = QueryBuffer::place(buffer, group);
    filled.lpDependencies = QueryBuffer::place(buffer, depends);
    filled.lpServiceStartName = QueryBuffer::place(buffer, account);
    filled.lpDisplayName = QueryBuffer::place(buffer, display);
    return layout.fill(&filled, sizeof filled, buffer, size, needed);
}

// QueryServiceConfig2A, or with `wide` QueryServiceConfig2W.
BOOL queryServiceConfig2(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD size,
                         LPDWORD needed, bool wide) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string level = "(" + std::to_string(infoLevel) + ")";
    if (wide ? enterCall(s, Op::QueryServiceConfig2Wide, "QueryServiceConfig2W" + level)
             : enterCall(s, Op::QueryServiceConfig2, "QueryServiceConfig2A" + level)) {
        return FALSE;
    }
    const emulator::ServiceRecord* record = queryableEntry(s, service, needed);
    if (record == nullptr) {
        return FALSE;
    }
    switch (infoLevel) {
        case SERVICE_CONFIG_DESCRIPTION: {
            QueryBuffer layout(sizeof(SERVICE_DESCRIPTIONA), wide);
            SERVICE_DESCRIPTIONA filled{};
            // A missing description and an empty one both give a null pointer, and no text is
            // added to the needed size.
            if (record->description && !record->description->empty()) {
                filled.lpDescription =
                    QueryBuffer::place(buffer, layout.text(*record->description));
            }
            return layout.fill(&filled, sizeof filled, buffer, size, needed);
        }
        case SERVICE_CONFIG_FAILURE_ACTIONS: {
            const auto& kept = record->failureActions;
            // Without stored actions the count is zero, the reset period is zero and the array
            // pointer stays null. The message and the command are kept apart from the actions and
            // can be present all the same.
            const std::size_t count = kept ? kept->actions.size() : 0;
            // The actions right behind the record, then the texts.
            QueryBuffer layout(sizeof(SERVICE_FAILURE_ACTIONSA) + count * sizeof(SC_ACTION), wide);
            // With a 40-byte record and two actions of eight bytes each, the array starts at 40
            // and the first text at 56.
            SERVICE_FAILURE_ACTIONSA filled{};
            filled.dwResetPeriod = kept ? kept->resetPeriod : 0;
            if (record->rebootMessage) {
                filled.lpRebootMsg =
                    QueryBuffer::place(buffer, layout.text(*record->rebootMessage));
            }
            if (record->failureCommand) {
                filled.lpCommand = QueryBuffer::place(buffer, layout.text(*record->failureCommand));
            }
            filled.cActions = static_cast<DWORD>(count);
            if (count != 0) {
                filled.lpsaActions =
                    reinterpret_cast<SC_ACTION*>(buffer + sizeof(SERVICE_FAILURE_ACTIONSA));
            }
            const BOOL done = layout.fill(&filled, sizeof filled, buffer, size, needed);
            // fill() knows only the record and the texts, so the actions are copied here, and only
            // once it has found that the buffer can hold them. A nonzero count also means that
            // `kept` has a value.
            if (done && count != 0) {
                std::memcpy(filled.lpsaActions, kept->actions.data(), count * sizeof(SC_ACTION));
            }
            return done;
        }
        case SERVICE_CONFIG_DELAYED_AUTO_START_INFO: {
            // A setting that was never made reads as false. The record has no text, so one
            // QueryBuffer serves both forms of the query.
            SERVICE_DELAYED_AUTO_START_INFO filled{record->delayedAutoStart.value_or(false)};
            return QueryBuffer(sizeof filled).fill(&filled, sizeof filled, buffer, size, needed);
        }
        case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG: {
            SERVICE_FAILURE_ACTIONS_FLAG filled{
                record->failureActionsOnNonCrashFailures.value_or(false)};
            return QueryBuffer(sizeof filled).fill(&filled, sizeof filled, buffer, size, needed);
        }
        case SERVICE_CONFIG_SERVICE_SID_INFO: {
            SERVICE_SID_INFO filled{record->serviceSidType.value_or(0)};
            return QueryBuffer(sizeof filled).fill(&filled, sizeof filled, buffer, size, needed);
        }
        case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO: {
            QueryBuffer layout(sizeof(SERVICE_REQUIRED_PRIVILEGES_INFOA), wide);
            std::string list;
            // value_or returns a copy, and the range-based loop keeps that copy alive until it
            // ends.
            for (const std::string& privilege :
                 record->requiredPrivileges.value_or(std::vector<std::string>{})) {
                list += privilege + '\0';
            }
            SERVICE_REQUIRED_PRIVILEGES_INFOA filled{};
            // With no privileges the pointer leads to an empty list of two NULs and is not null.
            filled.pmszRequiredPrivileges = QueryBuffer::place(buffer, layout.text(list, 2));
            return layout.fill(&filled, sizeof filled, buffer, size, needed);
        }
        case SERVICE_CONFIG_PRESHUTDOWN_INFO: {
            // Windows' default when none was set.
            constexpr DWORD kDefaultPreshutdownMs = 180000;
            SERVICE_PRESHUTDOWN_INFO filled{
                record->preshutdownTimeout.value_or(kDefaultPreshutdownMs)};
            return QueryBuffer(sizeof filled).fill(&filled, sizeof filled, buffer, size, needed);
        }
        default:
            return fail(ERROR_INVALID_LEVEL, FALSE);
    }
}

}  // namespace

BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size,
                         LPDWORD needed) {
    // The last argument decides the text form and also under which name the call is entered.
    return queryServiceConfig(service, config, size, needed, false);
}

BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD size,
                         LPDWORD needed) {
    // The same record with UTF-16 texts: their pointers sit where the A
    // record has its own.
    return queryServiceConfig(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(config), size,
                              needed, true);
}

BOOL QueryServiceConfig2A(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD size,
                          LPDWORD needed) {
    return queryServiceConfig2(service, infoLevel, buffer, size, needed, false);
}

BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD size,
                          LPDWORD needed) {
    return queryServiceConfig2(service, infoLevel, buffer, size, needed, true);
}

BOOL SetServiceObjectSecurity(SC_HANDLE service, SECURITY_INFORMATION parts,
                              PSECURITY_DESCRIPTOR descriptor) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::SetServiceObjectSecurity,
                  "SetServiceObjectSecurity(" + hex(parts) + ")")) {
        return FALSE;
    }
    // Each part needs its own right, as the manager checks them.
    const DWORD access =
        ((parts & DACL_SECURITY_INFORMATION) != 0 ? WRITE_DAC : 0) |
        ((parts & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0 ? WRITE_OWNER
                                                                                  : 0) |
        ((parts & SACL_SECURITY_INFORMATION) != 0 ? ACCESS_SYSTEM_SECURITY : 0);
    // Setting the owner and the DACL together needs WRITE_OWNER and WRITE_DAC both, so a handle
    // with one of them changes neither part.
    emulator::ServiceRecord* record = changeableEntry(s, service, access);
    if (record == nullptr) {
        return FALSE;
    }
    if (descriptor == nullptr || parts == 0) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // The descriptor is read as the NUL-terminated SDDL text that the emulated conversion puts in
    // its block.
    const std::string sddl = static_cast<const char*>(descriptor);
    using emulator::detail::sddlPart;
    // `parts` decides what changes: a part that the text has but the caller did not select is
    // ignored. A selected part that the text lacks is stored as an empty string, so the query no
    // longer falls back on its default.
    if ((parts & OWNER_SECURITY_INFORMATION) != 0) {
        record->owner = sddlPart(sddl, 'O');
    }
    if ((parts & GROUP_SECURITY_INFORMATION) != 0) {
        record->group = sddlPart(sddl, 'G');
    }
    if ((parts & DACL_SECURITY_INFORMATION) != 0) {
        record->dacl = sddlPart(sddl, 'D');
    }
    return TRUE;
}

BOOL QueryServiceObjectSecurity(SC_HANDLE service, SECURITY_INFORMATION parts,
                                PSECURITY_DESCRIPTOR descriptor, DWORD size, LPDWORD needed) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::QueryServiceObjectSecurity,
                  "QueryServiceObjectSecurity(" + hex(parts) + ")")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return FALSE;
    }
    // A query for the SACL is refused whatever the handle's access, even when other parts are
    // asked for with it.
    if ((handle->access & READ_CONTROL) == 0 || (parts & SACL_SECURITY_INFORMATION) != 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    const emulator::ServiceRecord* record = entryOf(s, *handle);
    if (record == nullptr) {
        return FALSE;
    }
    if (needed == nullptr) {
        return fail(ERROR_INVALID_ADDRESS, FALSE);
    }
    // The parts are joined as owner, group, DACL. On a service whose security was never set,
    // asking for owner and group gives "O:SYG:SY", eight letters, so nine bytes are needed.
    std::string sddl;
    if ((parts & OWNER_SECURITY_INFORMATION) != 0) {
        sddl += record->owner.value_or("O:SY");
    }
    if ((parts & GROUP_SECURITY_INFORMATION) != 0) {
        sddl += record->group.value_or("G:SY");
    }
    if ((parts & DACL_SECURITY_INFORMATION) != 0) {
        sddl += record->dacl.value_or(emulator::kDefaultDacl);
    }
    *needed = static_cast<DWORD>(sddl.size() + 1);
    // As in the other queries, the needed size is already out when a missing or short buffer is
    // reported.
    if (descriptor == nullptr || size < *needed) {
        return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    // The NUL is copied too, which makes the buffer a descriptor that the emulated conversion to a
    // string can read.
    std::memcpy(descriptor, sddl.c_str(), sddl.size() + 1);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD size,
                          LPDWORD needed) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::QueryServiceStatusEx, "QueryServiceStatusEx")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return FALSE;
    }
    if ((handle->access & SERVICE_QUERY_STATUS) == 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (infoLevel != SC_STATUS_PROCESS_INFO || needed == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    *needed = sizeof(SERVICE_STATUS_PROCESS);
    // Stands before the lookup of the entry, so a caller asking for the size gets it even for a
    // deleted service.
    if (buffer == nullptr || size < sizeof(SERVICE_STATUS_PROCESS)) {
        return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    const emulator::ServiceRecord* record = entryOf(s, *handle);
    if (record == nullptr) {
        return FALSE;
    }
    // Built from the state as well as the record, then copied bytewise, because a byte buffer need
    // not be aligned for the structure.
    const SERVICE_STATUS_PROCESS status = emulator::detail::processStatusOf(s, *record);
    std::memcpy(buffer, &status, sizeof status);
    return TRUE;
}

// Registers a notice for one service handle. Unlike the calls that return BOOL, it returns the
// error code itself, and ERROR_SUCCESS when the notice is registered.
DWORD notifyServiceStatusChange(SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYW* notify) {
    noteCallFromThisThread();
    State& s = state();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The hook is copied under the lock and run without it. The mutex is not recursive, so a
        // hook that made one of the emulated calls would otherwise block forever. The handle is
        // looked up after the hook, so a hook that closes it is noticed.
        hook = s.hooks.onNoticeRequest;
    }
    if (hook) {
        hook();
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::NotifyServiceStatusChange,
                  "NotifyServiceStatusChangeW(" + hex(notifyMask) + ")")) {
        // enterCall reports just that the call fails, so the code to return is fetched from the
        // last error.
        return emulator::detail::lastError();
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if ((handle->access & SERVICE_QUERY_STATUS) == 0) {
        // The code is given twice: once for the last error, once as the result.
        return fail(ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED);
    }
    if (notify == nullptr || notify->dwVersion != SERVICE_NOTIFY_STATUS_CHANGE ||
        notify->pfnNotifyCallback == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
    }
    // One notice at a time per service handle, as Windows allows.
    for (const auto& waiting : s.notifications) {
        // The comparison is by handle, so two handles to one service can each have a notice
        // waiting.
        if (waiting.handle == service) {
            return fail(ERROR_ALREADY_REGISTERED, ERROR_ALREADY_REGISTERED);
        }
    }
    emulator::detail::Notification notification;
    notification.handle = service;
    notification.service = handle->service;
    notification.mask = notifyMask;
    // The caller's own structure, not a copy, so it has to stay in place while the notice is
    // outstanding.
    notification.buffer = notify;
    // Windows runs the callback on the thread that asked for the notice, so that thread is
    // remembered.
    notification.thread = std::this_thread::get_id();
    s.notifications.push_back(notification);
    // Windows tells at once of a state asked for that the service is in
    // already; Wine only of a change into one.
    if (!s.script.wineNotices) {
        // Has to follow the push_back, or the new notice would not be among those considered for
        // the present state.
        emulator::detail::noteStateChange(s, handle->service);
    }
    return ERROR_SUCCESS;
}

// Not among the calls listed: it asks the system nothing.
BOOL noticeOutlivesClose() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The same switch decides in CloseServiceHandle whether an outstanding notice is kept.
    return s.script.wineNotices ? TRUE : FALSE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looked up before enterCall because the call's record names the kind of handle.
    auto found = s.handles.find(handle);
    const char* kind = found == s.handles.end()  ? "unknown"
                       : found->second.isManager ? "manager"
                                                 : "service";
    // Held back and not acted on at once: a close that is to fail still removes the handle and its
    // notices, as the code below shows.
    const bool failing =
        enterCall(s, Op::CloseServiceHandle, std::string("CloseServiceHandle(") + kind + ")");
    // An unknown handle counts as a bad use even when the call was to fail anyway, and its code
    // replaces the one set before. A second close of the same handle ends here.
    if (found == s.handles.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    s.handles.erase(found);
    // Windows queues no notice through a closed handle, though those queued
    // already stay; Wine answers one outstanding at the close later, at the
    // service's next change into a state it asked for.
    auto& waiting = s.notifications;
    if (s.script.wineNotices) {
        for (auto& notification : waiting) {
            // With its handle cleared, the notice no longer matches the removal below and stays
            // waiting under its service's name.
            if (notification.handle == handle) {
                notification.handle = nullptr;
            }
        }
    }
    // Drops the notices still tied to this handle. After the loop above there are none left to
    // drop.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const emulator::detail::Notification& notification) {
                                     return notification.handle == handle;
                                 }),
                  waiting.end());
    // The last error is left as enterCall set it, which is why the reset below comes after this
    // return.
    if (failing) {
        return FALSE;
    }
    // Windows may leave anything in the last error after a call that
    // succeeds; a caller that wants an earlier failure's code keeps it.
    emulator::detail::setLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace quendle::platform
