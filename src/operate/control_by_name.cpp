// Starting an installed service, or sending it a stop, by name. Neither
// touches the object: they act on the service named in the call.
#include "CService.h"
#include "mgr/by_name.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

using namespace quendle;

namespace quendle {
// Start parameters for the service's main routine, after its name. In the
// library's namespace rather than an anonymous one, whose types the Visual
// C++ ABI names after a hash of the source's path.
struct StartArguments {
    DWORD count;
    const char* const* values;
};
// The controls beyond the stop ask for the one right each needs, and close
// the service's handle first, as the configuring members do.
struct ControlRequest {
    DWORD control;
};
}  // namespace quendle

namespace {

BOOL startWithArguments(SC_HANDLE service, const void* context) {
    const auto* arguments = static_cast<const StartArguments*>(context);
    return calls::startService(service, arguments->count, arguments->values);
}

BOOL sendRequested(SC_HANDLE service, const void* context) {
    SERVICE_STATUS ignored;
    return platform::ControlService(service, static_cast<const ControlRequest*>(context)->control,
                                    &ignored);
}

// Starting and stopping by name ask for GENERIC_WRITE on the manager and
// GENERIC_WRITE | SERVICE_ALL_ACCESS on the service, and close the manager's
// handle first, as they always have.
int requestByName(const char* serviceName, BOOL (*request)(SC_HANDLE service, const void*),
                  const void* context) {
    return useServiceByName(serviceName, GENERIC_WRITE, GENERIC_WRITE | SERVICE_ALL_ACCESS,
                            CloseFirst::Manager, request, context);
}

}  // namespace

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::StartServiceA(const char* serviceName) {
    return StartServiceA(serviceName, 0, nullptr);
}

int CService::StartServiceA(const char* serviceName, unsigned long argumentCount,
                            const char* const* arguments) {
    if (argumentCount != 0 && arguments == nullptr) {
        return refuseArgument();
    }
    for (unsigned long i = 0; i < argumentCount; ++i) {
        if (arguments[i] == nullptr) {
            return refuseArgument();
        }
    }
    for (unsigned long i = 0; i < argumentCount; ++i) {
        if (!acceptedText(arguments[i])) {
            return -1;
        }
    }
    const StartArguments given{static_cast<DWORD>(argumentCount), arguments};
    return requestByName(serviceName, &startWithArguments, &given);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::StopService(const char* serviceName) { return sendStopByName(serviceName); }

int quendle::sendStopByName(const char* serviceName) {
    static const ControlRequest kStop{SERVICE_CONTROL_STOP};
    return requestByName(serviceName, &sendRequested, &kStop);
}

namespace {

int controlByName(const char* serviceName, DWORD control, DWORD access) {
    const ControlRequest request{control};
    return useServiceByName(serviceName, SC_MANAGER_CONNECT, access, CloseFirst::Service,
                            &sendRequested, &request);
}

constexpr DWORD kFirstCustomControl = 128;
constexpr DWORD kLastCustomControl = 255;

}  // namespace

int CService::pauseService(const char* serviceName) {
    return controlByName(serviceName, SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_CONTINUE);
}

int CService::continueService(const char* serviceName) {
    return controlByName(serviceName, SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_CONTINUE);
}

int CService::sendControl(const char* serviceName, unsigned long control) {
    if (control < kFirstCustomControl || control > kLastCustomControl) {
        return refuseArgument();
    }
    return controlByName(serviceName, static_cast<DWORD>(control), SERVICE_USER_DEFINED_CONTROL);
}
