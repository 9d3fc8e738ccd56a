// Starting an installed service, or sending it a stop, by name. Neither
// touches the object: they act on the service named in the call.
#include "../platform/platform.h"
#include "../support.h"
#include "CService.h"

using namespace quendle;

namespace {

int requestByName(const char* serviceName, BOOL (*request)(SC_HANDLE service)) {
    if (serviceName == nullptr) {
        return refuseArgument();
    }
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, GENERIC_WRITE);
    if (manager == nullptr) {
        return -1;
    }
    SC_HANDLE service =
        platform::OpenServiceA(manager, serviceName, GENERIC_WRITE | SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        closeKeepingLastError(manager);
        return -1;
    }
    const BOOL accepted = request(service);
    // The manager's handle first: a service handle needs no open manager,
    // and starting and stopping by name have always closed them so, unlike
    // install and uninstall.
    closeKeepingLastError(manager, service);
    return accepted ? 0 : -1;
}

BOOL startWithoutArguments(SC_HANDLE service) {
    return platform::StartServiceA(service, 0, nullptr);
}

BOOL sendStop(SC_HANDLE service) {
    SERVICE_STATUS ignored;
    return platform::ControlService(service, SERVICE_CONTROL_STOP, &ignored);
}

}  // namespace

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::StartServiceA(const char* serviceName) {
    return requestByName(serviceName, &startWithoutArguments);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::StopService(const char* serviceName) { return requestByName(serviceName, &sendStop); }
