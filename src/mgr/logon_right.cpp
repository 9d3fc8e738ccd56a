// Granting a user the right to log on as a service (see logon_right.h).
#include "logon_right.h"

#include "CService.h"
#include "changes.h"
#include "support.h"
#include "text/host_text.h"

using namespace quendle;

namespace {

// STATUS_OBJECT_NAME_NOT_FOUND: the policy has no rights at all for the account.
constexpr NTSTATUS kNoRights = static_cast<NTSTATUS>(0xC0000034);
constexpr WCHAR kRightName[] = {'S', 'e', 'S', 'e', 'r', 'v', 'i', 'c', 'e', 'L',
                                'o', 'g', 'o', 'n', 'R', 'i', 'g', 'h', 't', 0};
constexpr USHORT kRightBytes = sizeof kRightName - sizeof(WCHAR);
// A domain's or computer's name, as the lookup gives it beside the SID.
constexpr DWORD kDomainLength = 256;

LSA_UNICODE_STRING logonRight() {
    LSA_UNICODE_STRING right;
    right.Length = kRightBytes;
    right.MaximumLength = sizeof kRightName;
    right.Buffer = const_cast<WCHAR*>(kRightName);
    return right;
}

bool isLogonRight(const LSA_UNICODE_STRING& right) {
    if (right.Length != kRightBytes) {
        return false;
    }
    for (SIZE_T i = 0; kRightName[i] != 0; ++i) {
        if (right.Buffer[i] != kRightName[i]) {
            return false;
        }
    }
    return true;
}

// The policy call's failure as a Windows code in the last error.
void tellStatus(NTSTATUS status) {
    platform::SetLastError(platform::LsaNtStatusToWinError(status));
}

BOOL lookUp(const char* account, AccountSid& sid) {
    // ".\name" is the manager's name for an account of this computer; the
    // lookup takes the bare name, which it looks for here first.
    const char* name = account[0] == '.' && account[1] == '\\' ? account + 2 : account;
    WCHAR* wide = wideCopy(name);
    if (wide == nullptr) {
        return FALSE;
    }
    DWORD sidSize = sizeof sid.bytes;
    WCHAR domain[kDomainLength];
    DWORD domainLength = kDomainLength;
    SID_NAME_USE use;
    const BOOL found = platform::LookupAccountNameW(nullptr, wide, sid.bytes, &sidSize, domain,
                                                    &domainLength, &use);
    releaseKeepingLastError(wide);
    return found;
}

// The local policy opened with `access`; null with the code in the last error.
LSA_HANDLE openPolicy(ACCESS_MASK access) {
    // Reserved: zero throughout.
    LSA_OBJECT_ATTRIBUTES attributes;
    attributes.Length = 0;
    attributes.RootDirectory = nullptr;
    attributes.ObjectName = nullptr;
    attributes.Attributes = 0;
    attributes.SecurityDescriptor = nullptr;
    attributes.SecurityQualityOfService = nullptr;
    LSA_HANDLE policy = nullptr;
    const NTSTATUS status = platform::LsaOpenPolicy(nullptr, &attributes, access, &policy);
    if (status != 0) {
        tellStatus(status);
        return nullptr;
    }
    return policy;
}

LogonRight grantWith(LSA_HANDLE policy, AccountSid& sid) {
    PLSA_UNICODE_STRING rights = nullptr;
    ULONG count = 0;
    NTSTATUS status = platform::LsaEnumerateAccountRights(policy, sid.bytes, &rights, &count);
    if (status != 0 && status != kNoRights) {
        tellStatus(status);
        return LogonRight::Failed;
    }
    bool held = false;
    if (status == 0) {
        for (ULONG i = 0; i < count; ++i) {
            held = held || isLogonRight(rights[i]);
        }
        platform::LsaFreeMemory(rights);
    }
    if (held) {
        return LogonRight::Held;
    }
    LSA_UNICODE_STRING right = logonRight();
    status = platform::LsaAddAccountRights(policy, sid.bytes, &right, 1);
    if (status != 0) {
        tellStatus(status);
        return LogonRight::Failed;
    }
    return LogonRight::Granted;
}

}  // namespace

namespace quendle {

bool needsLogonRight(const char* account) {
    return account != nullptr && *account != '\0' && !builtInAccount(account);
}

LogonRight grantLogonRightTo(const char* account, AccountSid& sid) {
    if (!lookUp(account, sid)) {
        return LogonRight::Failed;
    }
    LSA_HANDLE policy = openPolicy(POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT);
    if (policy == nullptr) {
        return LogonRight::Failed;
    }
    const LogonRight result = grantWith(policy, sid);
    const DWORD code = platform::GetLastError();
    platform::LsaClose(policy);
    platform::SetLastError(code);
    return result;
}

void takeBackLogonRight(AccountSid& sid) {
    const DWORD code = platform::GetLastError();
    LSA_HANDLE policy = openPolicy(POLICY_LOOKUP_NAMES);
    if (policy != nullptr) {
        LSA_UNICODE_STRING right = logonRight();
        platform::LsaRemoveAccountRights(policy, sid.bytes, FALSE, &right, 1);
        platform::LsaClose(policy);
    }
    platform::SetLastError(code);
}

}  // namespace quendle

int CService::grantLogonRight(const char* account) {
    // An empty name names no user: the lookup would give the computer's own
    // domain.
    if (account == nullptr || *account == '\0') {
        return refuseArgument();
    }
    if (!acceptedText(account)) {
        return -1;
    }
    AccountSid sid;
    return needsLogonRight(account) && grantLogonRightTo(account, sid) == LogonRight::Failed ? -1
                                                                                             : 0;
}
