// The emulated manager's service database and handles: opening the manager,
// creating, opening, deleting, starting and controlling services by handle.
#include <algorithm>
#include <chrono>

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
using emulator::detail::removeIfDeleted;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// The manager's own limit on names, and the characters it refuses in them.
constexpr std::size_t kLongestName = 256;

bool acceptableName(LPCSTR name) {
    if (name == nullptr) {
        return false;
    }
    const std::string text(name);
    return !text.empty() && text.size() <= kLongestName &&
           text.find_first_of("/\\") == std::string::npos;
}

SC_HANDLE newHandle(State& s, Handle handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
    auto* id = reinterpret_cast<SC_HANDLE>(s.nextHandle);
    s.nextHandle += 8;
    if (!handle.isManager) {
        s.services.at(handle.service).openHandles++;
    }
    s.handles.emplace(id, std::move(handle));
    return id;
}

// The open handle `id` of the kind asked for; null, with the last error and
// the count of bad handle uses set, otherwise.
const Handle* findHandle(State& s, SC_HANDLE id, bool manager) {
    auto found = s.handles.find(id);
    if (found == s.handles.end() || found->second.isManager != manager) {
        s.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, nullptr);
    }
    return &found->second;
}

// A display name must differ from every other service's name and display
// name.
bool displayNameTaken(const State& s, const std::string& displayName) {
    using emulator::detail::CaseInsensitiveLess;
    return std::any_of(s.services.begin(), s.services.end(), [&](const auto& entry) {
        return CaseInsensitiveLess::equal(entry.first, displayName) ||
               CaseInsensitiveLess::equal(entry.second.record.displayName, displayName);
    });
}

// The access right a control needs from the caller's handle; 0 for a code
// that no program may send.
DWORD requiredRight(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
            return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE:
            return SERVICE_INTERROGATE;
        default:
            return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
    }
}

// What a service must accept to be sent `control`; interrogation and its own
// codes need nothing.
DWORD acceptFlagFor(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
            return SERVICE_ACCEPT_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            return SERVICE_ACCEPT_PAUSE_CONTINUE;
        default:
            return 0;
    }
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
        return fail(ERROR_INVALID_NAME, nullptr);
    }
    // Connecting is implied by every open of the manager.
    return newHandle(s, Handle{true, desiredAccess | SC_MANAGER_CONNECT, {}});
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
    const Handle* managerHandle = findHandle(s, manager, true);
    if (managerHandle == nullptr) {
        return nullptr;
    }
    if ((managerHandle->access & SC_MANAGER_CREATE_SERVICE) == 0) {
        return fail(ERROR_ACCESS_DENIED, nullptr);
    }
    if (!acceptableName(serviceName) ||
        (displayName != nullptr && std::string(displayName).size() > kLongestName)) {
        return fail(ERROR_INVALID_NAME, nullptr);
    }
    if (binaryPathName == nullptr || *binaryPathName == '\0') {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    auto existing = s.services.find(serviceName);
    if (existing != s.services.end()) {
        return fail(existing->second.record.markedForDeletion ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                              : ERROR_SERVICE_EXISTS,
                    nullptr);
    }
    if (displayNameTaken(s, displayName != nullptr ? displayName : serviceName)) {
        return fail(ERROR_DUPLICATE_SERVICE_NAME, nullptr);
    }
    emulator::ServiceRecord record;
    record.name = serviceName;
    record.displayName = displayName != nullptr ? displayName : serviceName;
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
    s.services[serviceName].record = record;
    return newHandle(s, Handle{false, desiredAccess, serviceName});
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
    if (!acceptableName(serviceName)) {
        return fail(ERROR_INVALID_NAME, nullptr);
    }
    // An entry marked for deletion can still be opened until it goes.
    auto found = s.services.find(serviceName);
    if (found == s.services.end()) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    }
    return newHandle(s, Handle{false, desiredAccess, found->first});
}

BOOL DeleteService(SC_HANDLE service) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::DeleteService, "DeleteService")) {
        return FALSE;
    }
    const Handle* handle = findHandle(s, service, false);
    if (handle == nullptr) {
        return FALSE;
    }
    if ((handle->access & DELETE) == 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    emulator::ServiceRecord& record = s.services.at(handle->service).record;
    if (record.markedForDeletion) {
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    }
    record.markedForDeletion = true;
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
    if (handle == nullptr) {
        return FALSE;
    }
    if ((handle->access & SERVICE_START) == 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    emulator::ServiceRecord& record = s.services.at(handle->service).record;
    if (record.markedForDeletion) {
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    }
    if (record.status.dwCurrentState != SERVICE_STOPPED) {
        return fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
    }
    record.status.dwCurrentState = SERVICE_START_PENDING;
    record.status.dwControlsAccepted = 0;
    s.launchedAs = record.name;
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
    const DWORD right = requiredRight(control);
    if (right == 0) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);  // shutdown is the system's alone
    }
    if ((handle->access & right) == 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    const std::string name = handle->service;
    const SERVICE_STATUS& status = s.services.at(name).record.status;
    // As on Windows: no control reaches a service that is stopped or between
    // states, and a stop, pause or continue only one that accepts it.
    if (status.dwCurrentState == SERVICE_STOPPED) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    if (status.dwCurrentState == SERVICE_START_PENDING ||
        status.dwCurrentState == SERVICE_STOP_PENDING) {
        return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, FALSE);
    }
    if ((status.dwControlsAccepted & acceptFlagFor(control)) != acceptFlagFor(control)) {
        return fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    }
    emulator::detail::Run* run = s.run;
    if (run == nullptr || !emulator::detail::CaseInsensitiveLess::equal(run->serviceName, name)) {
        return fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    }
    if (run->dispatcherThread == std::this_thread::get_id()) {
        // The handler's own thread would wait on itself.
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
    }
    PendingControl pending{control};
    run->controls.push_back(&pending);
    s.changed.notify_all();
    // As on Windows, a control the service does not take up in time fails.
    if (!s.changed.wait_for(lock, std::chrono::seconds(30), [&] { return pending.done; })) {
        auto queued = std::find(run->controls.begin(), run->controls.end(), &pending);
        if (queued != run->controls.end()) {
            run->controls.erase(queued);
            return fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
        }
        // Already in the handler: it will mark this control done, so wait for it.
        s.changed.wait(lock, [&] { return pending.done; });
        return fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
    }
    auto found = s.services.find(name);
    if (found != s.services.end()) {
        *serviceStatus = found->second.record.status;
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
        s.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    const std::string service = found->second.service;
    const bool isManager = found->second.isManager;
    s.handles.erase(found);
    if (!isManager) {
        s.services.at(service).openHandles--;
        removeIfDeleted(s, service);
    }
    if (failing) {
        return FALSE;
    }
    // Windows may leave anything in the last error after a call that
    // succeeds; a caller that wants an earlier failure's code keeps it.
    emulator::detail::setLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace quendle::platform
