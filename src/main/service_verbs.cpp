// The one-line main's starts and stops (see service_verbs.h).
#include "service_verbs.h"

#include "CService.h"
#include "mgr/by_name.h"
#include "output_line.h"

namespace quendle {

// One dependent's stop, from the listing's callback.
struct DependentStops {
    const char* verb;
    SERVICE_STATUS_PROCESS* status;
    DWORD failure;
};

namespace {

// Stops one service, its dependents aside, from `state`, the last read.
Outcome stopOne(const char* serviceName, DWORD state, SERVICE_STATUS_PROCESS& status) {
    // A service still in init takes no stop: its start ends first, in a run
    // or in a failure that leaves it stopped.
    if (state == SERVICE_START_PENDING &&
        CService::waitWhileProgressing(serviceName, SERVICE_RUNNING, kVerbWaitMs, &status) != 0) {
        return status.dwCurrentState == SERVICE_STOPPED ? Outcome::Already : Outcome::Failed;
    }
    if (state != SERVICE_STOP_PENDING && sendStopByName(serviceName) != 0) {
        // Stopped meanwhile, on its own.
        return platform::GetLastError() == ERROR_SERVICE_NOT_ACTIVE ? Outcome::Already
                                                                    : Outcome::Failed;
    }
    return CService::waitWhileProgressing(serviceName, SERVICE_STOPPED, kVerbWaitMs, &status) == 0
               ? Outcome::Done
               : Outcome::Failed;
}

BOOL QUENDLE_CALLBACK stopDependent(const ENUM_SERVICE_STATUSA* dependent, void* context) {
    auto* stops = static_cast<DependentStops*>(context);
    tellLine(stops->verb, ": stopping %s, which depends on it", dependent->lpServiceName);
    if (stopOne(dependent->lpServiceName, dependent->ServiceStatus.dwCurrentState,
                *stops->status) == Outcome::Failed) {
        stops->failure = platform::GetLastError();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

Outcome stopWithDependents(const char* verb, const char* serviceName,
                           SERVICE_STATUS_PROCESS& status) {
    if (CService::queryStatus(serviceName, status) != 0) {
        return Outcome::Failed;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        return Outcome::Already;
    }
    DependentStops stops;
    stops.verb = verb;
    stops.status = &status;
    stops.failure = ERROR_SUCCESS;
    if (CService::listDependents(serviceName, SERVICE_ACTIVE, &stopDependent, &stops) < 0) {
        return Outcome::Failed;
    }
    if (stops.failure != ERROR_SUCCESS) {
        platform::SetLastError(stops.failure);
        return Outcome::Failed;
    }
    return stopOne(serviceName, status.dwCurrentState, status);
}

Outcome startAndWait(const char* serviceName, DWORD argumentCount, const char* const* arguments,
                     SERVICE_STATUS_PROCESS& status) {
    if (CService::StartServiceA(serviceName, argumentCount, arguments) == 0) {
        return CService::waitWhileProgressing(serviceName, SERVICE_RUNNING, kVerbWaitMs, &status) ==
                       0
                   ? Outcome::Done
                   : Outcome::Failed;
    }
    if (platform::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING ||
        CService::queryStatus(serviceName, status) != 0) {
        return Outcome::Failed;
    }
    const DWORD state = status.dwCurrentState;
    if (state == SERVICE_STOP_PENDING) {
        // Still stopping: refused, as the manager said.
        platform::SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return Outcome::Failed;
    }
    // Running or paused; a start going on is waited out.
    if (state == SERVICE_START_PENDING &&
        CService::waitWhileProgressing(serviceName, SERVICE_RUNNING, kVerbWaitMs, &status) != 0) {
        return Outcome::Failed;
    }
    return Outcome::Already;
}

}  // namespace quendle
