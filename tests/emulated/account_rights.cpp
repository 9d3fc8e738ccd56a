// The emulated local security policy and process token: accounts looked up
// by name, the rights the policy gives each, and SeShutdownPrivilege in the
// token. The policy's calls return an NTSTATUS and leave the last error as it
// was, as Windows' do; their handles and lists are counted and checked.
#include <algorithm>
#include <cctype>

#include "emulator_state.h"
#include "platform.h"

namespace {

// Emulates Windows' policy and token calls over maps of accounts, open policy handles, tokens and
// rights lists, all kept in one shared state behind a mutex. A platform call locks the state,
// records itself through enterCall, where a test may have it fail, and only then checks its
// arguments. LookupAccountNameW turns a name into a SID holding the account's number, and the
// rights calls turn that number back into the account. Handles keep the access they were opened
// with, and later calls are checked against it. A list from LsaEnumerateAccountRights stays in the
// state until LsaFreeMemory takes it out.
constexpr NTSTATUS kSuccess = 0;
constexpr auto kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr auto kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr auto kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr auto kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
// Marks a status made from an injected Win32 error: the high 16 bits are this tag, the low 16 the
// error code. LsaNtStatusToWinError recognises the tag and gives the code back.
constexpr NTSTATUS kInjected = static_cast<NTSTATUS>(0xE0000000);
// The number LookupPrivilegeValueA hands out and AdjustTokenPrivileges insists on, so both must
// use this one constant.
constexpr DWORD kShutdownLuid = 19;
// Eight bytes of revision, count and authority, then one four-byte sub-authority: 8 + 4 = 12.
constexpr DWORD kSidBytes = 12;

// Makes the keys of the account map, so names match whatever their case. The letter is taken as
// unsigned char because std::tolower is undefined for negative values.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    return text;
}

}  // namespace

namespace quendle::emulator {

using detail::State;
using detail::state;

// Adding an account again replaces its rights but keeps its number, so a SID handed out earlier
// still leads to it.
void addAccount(const std::string& name, const std::vector<std::string>& rights) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& account = s.security.accounts[lowerCase(name)];
    // Zero is read as "not numbered yet", which is the case for an entry the lookup above has just
    // made.
    if (account.relativeId == 0) {
        account.relativeId = s.security.nextRelativeId++;
    }
    account.rights = rights;
}

// Returns a copy taken under the lock. An unknown account and one without rights both give an
// empty list.
std::vector<std::string> accountRights(const std::string& name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.security.accounts.find(lowerCase(name));
    return found != s.security.accounts.end() ? found->second.rights : std::vector<std::string>{};
}

void holdShutdownPrivilege(bool held, bool enabled) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.security.holdsShutdown = held;
    // A privilege that is not held is never enabled, even if the caller asks for both;
    // AdjustTokenPrivileges keeps to the same rule.
    s.security.shutdownEnabled = held && enabled;
}

bool shutdownPrivilegeEnabled() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.security.shutdownEnabled;
}

// Code 5 becomes 0xE0000005. Even code 0 gives a value other than kSuccess, so an injected failure
// can't pass for success; bits above the low 16 are dropped.
NTSTATUS injectedStatus(DWORD code) { return kInjected | static_cast<NTSTATUS>(code & 0xFFFF); }

}  // namespace quendle::emulator

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::hex;
using emulator::detail::lastError;
using emulator::detail::narrow;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::Security;
using emulator::detail::setLastError;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// Records the call; the status the test made it fail with, or success. The
// last error is left as it was.
NTSTATUS enterPolicyCall(State& s, Op op, std::string call) {
    const DWORD before = lastError();
    const bool failing = enterCall(s, op, std::move(call));
    // The injected code arrives through the last error, so it has to be read here, before the
    // caller's own value is put back.
    const DWORD code = lastError();
    setLastError(before);
    return failing ? emulator::injectedStatus(code) : kSuccess;
}

// LsaFreeMemory and LsaClose: the call recorded, and what `erase` takes out
// of the policy's books; `notOpen` for what was never given out or is gone.
template <typename Erase>
NTSTATUS releaseOf(Op op, const char* call, NTSTATUS notOpen, Erase erase) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const NTSTATUS failed = enterPolicyCall(s, op, call);
    // The erase runs whether or not a failure was injected, so the entry leaves the books even
    // when the call reports that failure. For an entry not found, `notOpen` takes precedence over
    // the injected status.
    if (erase(s.security) == 0) {
        s.probes.badHandleUses++;
        return notOpen;
    }
    return failed;
}

// The account whose SID `sid` is, by its name; null for one not known.
const std::string* accountOf(const Security& security, PSID sid) {
    if (sid == nullptr) {
        return nullptr;
    }
    // Bytes 8 to 11 are read, so the SID must be at least kSidBytes long. Only the account's
    // number is compared, not the bytes before it.
    const auto* bytes = static_cast<const BYTE*>(sid);
    DWORD relativeId = 0;
    // The number is stored lowest byte first, so the loop starts at the highest. For E9 03 00 00
    // the value goes 0, 0, 3, then 3 * 256 + 233 = 1001.
    for (int i = 3; i >= 0; --i) {
        relativeId = relativeId << 8 | bytes[8 + i];
    }
    for (const auto& [name, account] : security.accounts) {
        if (account.relativeId == relativeId) {
            // Points at the key inside the account map, so it is for use only while the state is
            // locked.
            return &name;
        }
    }
    return nullptr;
}

// Length counts bytes, not characters: 38 bytes are 19 characters. The text need not end in a
// null, so it is copied into a string that does before narrow reads it.
std::string textOf(const LSA_UNICODE_STRING& text) {
    std::u16string wide(text.Buffer, text.Length / sizeof(WCHAR));
    return narrow(wide.c_str());
}

// The policy handle's access; a status for a handle that is not open.
NTSTATUS policyAccess(State& s, LSA_HANDLE policy, ACCESS_MASK& access) {
    auto found = s.security.policies.find(policy);
    if (found == s.security.policies.end()) {
        // Counted as well as refused, so a test can notice a stale handle even if the caller
        // ignores the status.
        s.probes.badHandleUses++;
        return kInvalidHandle;
    }
    access = found->second;
    return kSuccess;
}

// What the rights calls share: the call recorded, the handle's access
// checked, the account found.
NTSTATUS rightsCall(State& s, Op op, const char* function, LSA_HANDLE policy, PSID sid,
                    const std::string& detail, ACCESS_MASK needed, Security::Account*& account) {
    // The account is looked up first only to name it in the record; an unknown one is refused
    // last. A bad handle or too little access is therefore reported ahead of an unknown SID.
    const std::string* name = accountOf(s.security, sid);
    const NTSTATUS failed = enterPolicyCall(
        s, op,
        std::string(function) + "(" + (name != nullptr ? *name : "<unknown>") + detail + ")");
    if (failed != kSuccess) {
        return failed;
    }
    ACCESS_MASK access = 0;
    if (const NTSTATUS status = policyAccess(s, policy, access); status != kSuccess) {
        return status;
    }
    // Every needed bit must be there; having just some of them is still a denial.
    if ((access & needed) != needed) {
        return kAccessDenied;
    }
    if (name == nullptr) {
        return kInvalidParameter;
    }
    // Set only on success, and it points into the shared state, so callers must check the status
    // first and keep the lock while they use it.
    account = &s.security.accounts[*name];
    return kSuccess;
}

}  // namespace

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                        LPWSTR domainName, LPDWORD domainSize, PSID_NAME_USE use) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null name gets a placeholder so that the call can be recorded before the argument check
    // refuses it.
    const std::string name = accountName != nullptr ? narrow(accountName) : "<null>";
    if (enterCall(s, Op::LookupAccountName, "LookupAccountNameW(" + name + ")")) {
        return FALSE;
    }
    if (systemName != nullptr || accountName == nullptr || sidSize == nullptr ||
        domainSize == nullptr || use == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    auto found = s.security.accounts.find(lowerCase(name));
    if (found == s.security.accounts.end()) {
        return fail(ERROR_NONE_MAPPED, FALSE);
    }
    const std::u16string domain = u"HOST";
    // Also serves the usual size query: a caller passing zero sizes gets 12 and 5 back ("HOST" and
    // its null) with ERROR_INSUFFICIENT_BUFFER, and neither buffer is touched. One short buffer is
    // enough to have both sizes reported.
    if (*sidSize < kSidBytes || sid == nullptr || *domainSize < domain.size() + 1 ||
        domainName == nullptr) {
        *sidSize = kSidBytes;
        *domainSize = static_cast<DWORD>(domain.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    // S-1-5-21-...-RID, in the SID's layout: revision, count, authority, parts.
    const DWORD id = found->second.relativeId;
    // The single sub-authority is the account's number, lowest byte first; accountOf reads it back
    // from the same offset, so the two must change together.
    const BYTE bytes[kSidBytes] = {1,
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   5,
                                   static_cast<BYTE>(id),
                                   static_cast<BYTE>(id >> 8),
                                   static_cast<BYTE>(id >> 16),
                                   static_cast<BYTE>(id >> 24)};
    std::copy(bytes, bytes + kSidBytes, static_cast<BYTE*>(sid));
    *sidSize = kSidBytes;
    // The size stored on success leaves out the terminator: 4 for "HOST", where the size query
    // asked for 5.
    std::copy(domain.begin(), domain.end(), domainName);
    domainName[domain.size()] = u'\0';
    *domainSize = static_cast<DWORD>(domain.size());
    *use = SidTypeUser;
    return TRUE;
}

NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES attributes,
                       ACCESS_MASK access, PLSA_HANDLE policy) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const NTSTATUS failed =
        enterPolicyCall(s, Op::LsaOpenPolicy, "LsaOpenPolicy(" + hex(access) + ")");
    if (failed != kSuccess) {
        return failed;
    }
    // The attributes are reserved: all zero, as the documentation asks.
    if (systemName != nullptr || attributes == nullptr || policy == nullptr ||
        attributes->Length != 0 || attributes->RootDirectory != nullptr ||
        attributes->ObjectName != nullptr || attributes->Attributes != 0 ||
        attributes->SecurityDescriptor != nullptr ||
        attributes->SecurityQualityOfService != nullptr) {
        return kInvalidParameter;
    }
    *policy = emulator::detail::newToken<LSA_HANDLE>(s);
    // The access asked for is granted as it stands; the rights calls test it later, so a handle
    // opened with too little fails there and not here.
    s.security.policies[*policy] = access;
    return kSuccess;
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING* rights,
                                   PULONG count) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Security::Account* found = nullptr;
    const NTSTATUS status =
        rightsCall(s, Op::LsaEnumerateAccountRights, "LsaEnumerateAccountRights", policy, account,
                   "", POLICY_LOOKUP_NAMES, found);
    if (status != kSuccess) {
        return status;
    }
    if (rights == nullptr || count == nullptr) {
        return kInvalidParameter;
    }
    // An account without rights is an error, not an empty list. Callers see it as
    // ERROR_FILE_NOT_FOUND after translation and need to treat it as "none".
    if (found->rights.empty()) {
        return kObjectNameNotFound;
    }
    std::vector<std::u16string> texts;
    for (const std::string& right : found->rights) {
        texts.emplace_back(right.begin(), right.end());
    }
    // Built only once `texts` is complete: the entries point into its strings, and a vector that
    // grew could move short strings, whose characters may lie inside the string object itself.
    std::vector<LSA_UNICODE_STRING> list;
    list.reserve(texts.size());
    for (auto& text : texts) {
        // Both lengths are in bytes without the terminator: "SeShutdownPrivilege" has 19
        // characters, so 38.
        list.push_back({static_cast<USHORT>(text.size() * sizeof(WCHAR)),
                        static_cast<USHORT>(text.size() * sizeof(WCHAR)), text.data()});
    }
    // The vectors' blocks move with them: the list and its texts stay where they are.
    PVOID block = list.data();
    // Texts and list are stored under the list's address, the pointer the caller gets, so
    // LsaFreeMemory can find both from that pointer alone.
    s.security.rightsTexts[block] = std::move(texts);
    s.security.rightsLists[block] = std::move(list);
    *rights = static_cast<PLSA_UNICODE_STRING>(block);
    *count = static_cast<ULONG>(found->rights.size());
    return kSuccess;
}

NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights,
                             ULONG count) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // One right per call is supported; any other shape is recorded as "<list>" and refused after
    // the shared checks.
    const std::string given = rights != nullptr && count == 1 ? textOf(*rights) : "<list>";
    Security::Account* found = nullptr;
    const std::string* name = accountOf(s.security, account);
    // An account the policy has no rights for yet is one it creates.
    const bool creates = name != nullptr && s.security.accounts[*name].rights.empty();
    const NTSTATUS status =
        rightsCall(s, Op::LsaAddAccountRights, "LsaAddAccountRights", policy, account, ", " + given,
                   POLICY_LOOKUP_NAMES | (creates ? POLICY_CREATE_ACCOUNT : 0), found);
    if (status != kSuccess) {
        return status;
    }
    if (rights == nullptr || count != 1) {
        return kInvalidParameter;
    }
    // Adding a right already there succeeds and leaves one copy.
    if (std::find(found->rights.begin(), found->rights.end(), given) == found->rights.end()) {
        found->rights.push_back(given);
    }
    return kSuccess;
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights,
                                PLSA_UNICODE_STRING rights, ULONG count) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A nonzero allRights takes precedence: the list and count are then neither recorded nor
    // checked.
    const std::string given = allRights != 0                    ? "all"
                              : rights != nullptr && count == 1 ? textOf(*rights)
                                                                : "<list>";
    Security::Account* found = nullptr;
    const NTSTATUS status = rightsCall(s, Op::LsaRemoveAccountRights, "LsaRemoveAccountRights",
                                       policy, account, ", " + given, POLICY_LOOKUP_NAMES, found);
    if (status != kSuccess) {
        return status;
    }
    if (allRights != 0) {
        // The account itself stays, with its number. Enumerating it now gives kObjectNameNotFound,
        // and adding a right needs POLICY_CREATE_ACCOUNT again.
        found->rights.clear();
        return kSuccess;
    }
    if (rights == nullptr || count != 1) {
        return kInvalidParameter;
    }
    // Removing a right the account does not have changes nothing and still succeeds.
    found->rights.erase(std::remove(found->rights.begin(), found->rights.end(), given),
                        found->rights.end());
    return kSuccess;
}

NTSTATUS LsaFreeMemory(PVOID buffer) {
    return releaseOf(Op::LsaFreeMemory, "LsaFreeMemory", kInvalidParameter,
                     [buffer](Security& security) {
                         // The texts go together with the list that points into them. The list's
                         // erase count is the one returned, and zero tells releaseOf that this
                         // buffer was not given out or is already freed.
                         security.rightsTexts.erase(buffer);
                         return security.rightsLists.erase(buffer);
                     });
}

// Closing a handle a second time finds no entry, so it returns kInvalidHandle and is counted as a
// bad use.
NTSTATUS LsaClose(LSA_HANDLE policy) {
    return releaseOf(Op::LsaClose, "LsaClose", kInvalidHandle,
                     [policy](Security& security) { return security.policies.erase(policy); });
}

ULONG LsaNtStatusToWinError(NTSTATUS status) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    enterCall(s, Op::LsaNtStatusToWinError, "");
    // Tested before the switch, which would send injected statuses to the default: 0xE0000005
    // gives 5 here, the code the test injected.
    if ((status & static_cast<NTSTATUS>(0xFFFF0000)) == kInjected) {
        return static_cast<ULONG>(status & 0xFFFF);
    }
    switch (status) {
        case kSuccess:
            return ERROR_SUCCESS;
        case kObjectNameNotFound:
            return ERROR_FILE_NOT_FOUND;
        case kAccessDenied:
            return ERROR_ACCESS_DENIED;
        case kInvalidHandle:
            return ERROR_INVALID_HANDLE;
        case kInvalidParameter:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_MR_MID_NOT_FOUND;
    }
}

HANDLE GetCurrentProcess() {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    enterCall(s, Op::CurrentProcess, "");
    // The pseudo-handle Windows gives: no handle to close.
    return INVALID_HANDLE_VALUE;
}

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::OpenProcessToken, "OpenProcessToken(" + hex(access) + ")")) {
        return FALSE;
    }
    // Only the pseudo-handle from GetCurrentProcess is accepted as the process.
    if (process != INVALID_HANDLE_VALUE || token == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    *token = emulator::detail::newToken<HANDLE>(s);
    // The access is kept with the token for AdjustTokenPrivileges to check.
    s.security.tokens[*token] = access;
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(
            s, Op::LookupPrivilegeValue,
            std::string("LookupPrivilegeValueA(") + (name != nullptr ? name : "<null>") + ")")) {
        return FALSE;
    }
    if (systemName != nullptr || name == nullptr || luid == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // The one privilege known here, compared with case.
    if (std::string(name) != "SeShutdownPrivilege") {
        return fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
    }
    luid->LowPart = kShutdownLuid;
    luid->HighPart = 0;
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD size,
                           PTOKEN_PRIVILEGES previousState, PDWORD previousSize) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Worked out ahead of the checks because the record needs it. A null or wrongly sized state
    // counts as "disable" in the record and is refused further down.
    const bool enable = newState != nullptr && newState->PrivilegeCount == 1 &&
                        (newState->Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    if (enterCall(s, Op::AdjustTokenPrivileges,
                  std::string("AdjustTokenPrivileges(") + (enable ? "enable" : "disable") +
                      (previousState != nullptr ? ", previous" : "") + ")")) {
        return FALSE;
    }
    auto found = s.security.tokens.find(token);
    if (found == s.security.tokens.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // Changing the privilege needs TOKEN_ADJUST_PRIVILEGES; asking for the previous state needs
    // TOKEN_QUERY as well.
    const DWORD needed = TOKEN_ADJUST_PRIVILEGES | (previousState != nullptr ? TOKEN_QUERY : 0);
    if ((found->second & needed) != needed) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    // The null and count tests come first so that the privilege is read only from a state that has
    // one. A previous state is accepted only with a place for its size and room for a whole
    // TOKEN_PRIVILEGES.
    if (disableAll != FALSE || newState == nullptr || newState->PrivilegeCount != 1 ||
        newState->Privileges[0].Luid.LowPart != kShutdownLuid ||
        newState->Privileges[0].Luid.HighPart != 0 ||
        (previousState != nullptr &&
         (previousSize == nullptr || size < sizeof(TOKEN_PRIVILEGES)))) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // Enabling a held, disabled privilege is a change: the previous state gets count 1 and
    // attributes 0, and passing it back disables the privilege again. If it was already enabled,
    // the count is 0, and passing that back is refused as a parameter error.
    const bool changes = s.security.holdsShutdown && s.security.shutdownEnabled != enable;
    // Filled in before the assignment below, since it must report the old setting.
    if (previousState != nullptr) {
        previousState->PrivilegeCount = changes ? 1 : 0;
        previousState->Privileges[0].Luid = newState->Privileges[0].Luid;
        previousState->Privileges[0].Attributes =
            s.security.shutdownEnabled ? SE_PRIVILEGE_ENABLED : 0;
        *previousSize = sizeof(TOKEN_PRIVILEGES);
    }
    if (changes) {
        s.security.shutdownEnabled = enable;
    }
    // The call returns TRUE even when the token lacks the privilege, so only the last error tells
    // the two apart. It is set on full success too, or a stale value could be taken for a failure.
    setLastError(s.security.holdsShutdown ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

}  // namespace quendle::platform
