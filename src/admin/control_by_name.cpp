// Starting an installed service, or sending it a stop, by name. Neither
// touches the object: they act on the service named in the call.
#include "../platform/platform.h"
#include "CService.h"
#include "by_name.h"

using namespace quendle;

namespace {

// Starting and stopping by name ask for GENERIC_WRITE on the manager and
// GENERIC_WRITE | SERVICE_ALL_ACCESS on the service, and close the manager's
// handle first, as they always have.
int requestByName(const char* serviceName, BOOL (*request)(SC_HANDLE service, const void*)) {
    return useServiceByName(serviceName, GENERIC_WRITE, GENERIC_WRITE | SERVICE_ALL_ACCESS,
                            CloseFirst::Manager, request, nullptr);
}

BOOL startWithoutArguments(SC_HANDLE service, const void* /*context*/) {
    return platform::StartServiceA(service, 0, nullptr);
}

BOOL sendStop(SC_HANDLE service, const void* /*context*/) {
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
