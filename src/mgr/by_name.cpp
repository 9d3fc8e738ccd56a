// Opening, using and closing one installed service by its name (see
// by_name.h).
#include "by_name.h"

#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

namespace quendle {

int useServiceByName(const char* serviceName, DWORD managerAccess, DWORD serviceAccess,
                     CloseFirst first, BOOL (*use)(SC_HANDLE service, const void* context),
                     const void* context) {
    if (serviceName == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(serviceName)) {
        return -1;
    }
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, managerAccess);
    if (manager == nullptr) {
        return -1;
    }
    SC_HANDLE service = calls::openService(manager, serviceName, serviceAccess);
    if (service == nullptr) {
        closeKeepingLastError(manager);
        return -1;
    }
    const BOOL used = use(service, context);
    if (first == CloseFirst::Service) {
        closeKeepingLastError(service, manager);
    } else {
        closeKeepingLastError(manager, service);
    }
    return used ? 0 : -1;
}

}  // namespace quendle
