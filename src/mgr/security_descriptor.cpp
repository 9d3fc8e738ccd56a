// Who may control a service: its security descriptor, set from SDDL.
#include "CService.h"
#include "by_name.h"
#include "changes.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"

using namespace quendle;

// In the library's namespace, as the changes' records are (configuration.cpp
// says why).
namespace quendle {

struct SecurityChange {
    PSECURITY_DESCRIPTOR descriptor;
    SECURITY_INFORMATION parts;
};

}  // namespace quendle

namespace {

BOOL applySecurity(SC_HANDLE service, const void* context) {
    const auto* change = static_cast<const SecurityChange*>(context);
    return platform::SetServiceObjectSecurity(service, change->parts, change->descriptor);
}

// The parts an SDDL text holds, by their markers: a letter and a colon
// outside the ACEs' parentheses, where no SID or flag has a colon.
SECURITY_INFORMATION sddlParts(const char* sddl) {
    SECURITY_INFORMATION parts = 0;
    int depth = 0;
    for (const char* at = sddl; *at != '\0'; ++at) {
        depth += *at == '(' ? 1 : *at == ')' ? -1 : 0;
        if (depth == 0 && at[1] == ':') {
            // 'S', or a part the conversion knows and this does not, is
            // refused as a SACL is.
            parts |= *at == 'O'   ? OWNER_SECURITY_INFORMATION
                     : *at == 'G' ? GROUP_SECURITY_INFORMATION
                     : *at == 'D' ? DACL_SECURITY_INFORMATION
                                  : SACL_SECURITY_INFORMATION;
        }
    }
    return parts;
}

}  // namespace

PSECURITY_DESCRIPTOR quendle::descriptorFromSddl(const char* sddl, SECURITY_INFORMATION* parts) {
    if (!acceptedText(sddl)) {
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!platform::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                        &descriptor, nullptr)) {
        return nullptr;
    }
    *parts = sddlParts(sddl);
    if (*parts == 0 || (*parts & SACL_SECURITY_INFORMATION) != 0) {
        platform::LocalFree(descriptor);
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return descriptor;
}

void quendle::releaseDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) {
        return;
    }
    const DWORD code = platform::GetLastError();
    platform::LocalFree(descriptor);
    platform::SetLastError(code);
}

int CService::setSecurityDescriptor(const char* serviceName, const char* sddl) {
    if (serviceName == nullptr || sddl == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(serviceName)) {
        return -1;
    }
    SecurityChange change;
    change.descriptor = descriptorFromSddl(sddl, &change.parts);
    if (change.descriptor == nullptr) {
        return -1;
    }
    // WRITE_DAC for the DACL, WRITE_OWNER for the owner and the group.
    const DWORD access =
        ((change.parts & DACL_SECURITY_INFORMATION) != 0 ? WRITE_DAC : 0) |
        ((change.parts & DACL_SECURITY_INFORMATION) != change.parts ? WRITE_OWNER : 0);
    const int result = useServiceByName(serviceName, SC_MANAGER_CONNECT, access,
                                        CloseFirst::Service, &applySecurity, &change);
    releaseDescriptor(change.descriptor);
    return result;
}
