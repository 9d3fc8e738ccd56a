// The emulated manager's service database and handles: opening the manager,
// creating, opening, deleting, starting and controlling services by handle.
// It keeps what the library relies on (an entry per name, handles that are
// counted and checked, a state that follows the reports, a control reaching
// the handler only when the last report accepts it) and the codes of those
// failures. The manager's own rules beyond that (name syntax, display-name
// clashes, case, access rights, when a deleted entry goes) are Wine's to check.
#include <algorithm>

#include "../platform.h"
#include "emulator_state.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::Handle;
using emulator::detail::hex;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::PendingControl;
using emulator::detail::State;
using emulator::detail::state;

namespace {

SC_HANDLE newHandle(State& s, Handle handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
    auto* id = reinterpret_cast<SC_HANDLE>(s.nextHandle);
    s.nextHandle += 8;
    s.handles.emplace(id, std::move(handle));
    return id;
}

// The open handle `id` of the kind asked for; null, with the last error and
// the count of bad handle uses set, otherwise.
const Handle* findHandle(State& s, SC_HANDLE id, bool manager) {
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
    auto found = s.services.find(handle.service);
    if (found == s.services.end()) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    return &found->second;
}

// What a service must accept to be sent `control`.
DWORD acceptFlagFor(DWORD control) {
    return control == SERVICE_CONTROL_STOP ? SERVICE_ACCEPT_STOP : 0;
}

}  // namespace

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
    return newHandle(s, Handle{true, {}});
}

SC_HANDLE CreateServiceA(
    SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,
    DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
    LPCSTR loadOrderGroup,
    LPDWORD tagId,  // NOLINT(readability-non-const-parameter): the platform's signature
    LPCSTR dependencies, LPCSTR serviceStartName, LPCSTR password) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::CreateService,
                  std::string("CreateServiceA(") + (serviceName ? serviceName : "<null>") + ")")) {
        return nullptr;
    }
    if (findHandle(s, manager, true) == nullptr) {
        return nullptr;
    }
    if (serviceName == nullptr || displayName == nullptr || binaryPathName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    if (s.services.count(serviceName) != 0) {
        return fail(ERROR_SERVICE_EXISTS, nullptr);
    }
    emulator::ServiceRecord record;
    record.name = serviceName;
    record.displayName = displayName;
    record.desiredAccess = desiredAccess;
    record.serviceType = serviceType;
    record.startType = startType;
    record.errorControl = errorControl;
    record.binaryPathName = binaryPathName;
    record.loadOrderGroupGiven = loadOrderGroup != nullptr;
    record.tagIdGiven = tagId != nullptr;
    record.dependenciesGiven = dependencies != nullptr;
    record.accountGiven = serviceStartName != nullptr;
    record.passwordGiven = password != nullptr;
    record.status.dwServiceType = serviceType;
    record.status.dwCurrentState = SERVICE_STOPPED;
    s.services[serviceName] = record;
    return newHandle(s, Handle{false, serviceName});
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::OpenService,
                  std::string("OpenServiceA(") + (serviceName ? serviceName : "<null>") + ", " +
                      hex(desiredAccess) + ")")) {
        return nullptr;
    }
    if (findHandle(s, manager, true) == nullptr) {
        return nullptr;
    }
    if (serviceName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    if (s.services.count(serviceName) == 0) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    return newHandle(s, Handle{false, serviceName});
}

BOOL DeleteService(SC_HANDLE service) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::DeleteService, "DeleteService")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr || entryOf(s, *handle) == nullptr) {
        return FALSE;
    }
    // Gone at once: a running service's entry outlives its deletion on
    // Windows, which the library does not rely on.
    s.services.erase(handle->service);
    return TRUE;
}

BOOL StartServiceA(SC_HANDLE service, DWORD numServiceArgs, LPCSTR* /*serviceArgVectors*/) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::StartService, "StartServiceA(" + std::to_string(numServiceArgs) + ")")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    emulator::ServiceRecord* record = handle != nullptr ? entryOf(s, *handle) : nullptr;
    if (record == nullptr) {
        return FALSE;
    }
    if (record->status.dwCurrentState != SERVICE_STOPPED) {
        return fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
    }
    record->status.dwCurrentState = SERVICE_START_PENDING;
    record->status.dwControlsAccepted = 0;
    s.script.launchedAs = record->name;
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS serviceStatus) {
    noteCallFromThisThread();
    State& s = state();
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
    if ((record->status.dwControlsAccepted & acceptFlagFor(control)) != acceptFlagFor(control)) {
        return fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    }
    const std::string name = record->name;
    emulator::detail::Run* run = s.dispatch.run;
    if (run == nullptr || run->serviceName != name) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    if (run->dispatcherThread == std::this_thread::get_id()) {
        // The handler's own thread would wait on itself.
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
    }
    PendingControl pending{control};
    run->controls.push_back(&pending);
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return pending.done; });
    auto found = s.services.find(name);
    if (found != s.services.end()) {
        *serviceStatus = found->second.status;
    }
    return pending.delivered ? TRUE : fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.handles.find(handle);
    const char* kind = found == s.handles.end()  ? "unknown"
                       : found->second.isManager ? "manager"
                                                 : "service";
    const bool failing =
        enterCall(s, Op::CloseServiceHandle, std::string("CloseServiceHandle(") + kind + ")");
    if (found == s.handles.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    s.handles.erase(found);
    if (failing) {
        return FALSE;
    }
    // Windows may leave anything in the last error after a call that
    // succeeds; a caller that wants an earlier failure's code keeps it.
    emulator::detail::setLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace quendle::platform
