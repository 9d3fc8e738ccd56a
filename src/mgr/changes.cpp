// The changes to a service held by its handle (see changes.h). The records
// the manager takes are filled field by field: an initializer with padding
// to zero would be a memset call, which the library without a C runtime has
// not.
#include "changes.h"

#include "support.h"
#include "text/text_calls.h"

static_assert(sizeof(SC_ACTION_TYPE) == sizeof(DWORD), "an action's type is 32 bits");

namespace quendle {

namespace {

// The accounts that have no password, lower-case, each closed by its NUL and
// the list by an empty one: LocalSystem itself, LocalService and
// NetworkService (of NT AUTHORITY), and a service's virtual account (of NT
// SERVICE). A name that ends in '\\' is an authority: any account of it.
constexpr char kAccountsWithoutPassword[] = "localsystem\0nt authority\\\0nt service\\\0";

char lowerCase(char letter) {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

}  // namespace

// Windows compares account names without regard to case.
bool builtInAccount(const char* account) {
    for (const char* known = kAccountsWithoutPassword; *known != '\0'; ++known) {
        const char* text = account;
        while (*known != '\0' && *known == lowerCase(*text)) {
            ++known;
            ++text;
        }
        if (*known == '\0' && (known[-1] == '\\' || *text == '\0')) {
            return true;
        }
        while (*known != '\0') {
            ++known;
        }
    }
    return false;
}

namespace {

// Enables SeShutdownPrivilege in the process's token, `previous` getting
// what that changed (nothing when it was enabled already, or when the token
// does not hold it: ERROR_NOT_ALL_ASSIGNED). The token, to put back and
// close; null, with the code in the last error, when it cannot be adjusted.
HANDLE enableShutdownPrivilege(TOKEN_PRIVILEGES& previous) {
    HANDLE token = nullptr;
    if (!platform::OpenProcessToken(platform::GetCurrentProcess(),
                                    TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return nullptr;
    }
    TOKEN_PRIVILEGES enable;
    enable.PrivilegeCount = 1;
    enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    previous.PrivilegeCount = 0;
    DWORD previousSize = 0;
    if (!platform::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege",
                                         &enable.Privileges[0].Luid) ||
        !platform::AdjustTokenPrivileges(token, FALSE, &enable, static_cast<DWORD>(sizeof previous),
                                         &previous, &previousSize)) {
        const DWORD code = platform::GetLastError();
        platform::CloseHandle(token);
        platform::SetLastError(code);
        return nullptr;
    }
    return token;
}

// Writes `text` (null: none), its NUL aside, from `at` on (when `list` is
// not null); gives the end.
SIZE_T putText(char* list, SIZE_T at, const char* text) {
    for (; text != nullptr && *text != '\0'; ++text) {
        if (list != nullptr) {
            list[at] = *text;
        }
        ++at;
    }
    return at;
}

// Writes the entries of `names`, each behind `prefix` (if any) and closed by
// its NUL, from `at` on (when `list` is not null); gives the end.
SIZE_T putNames(char* list, SIZE_T at, const char* const* names, const char* prefix) {
    for (; names != nullptr && *names != nullptr; ++names) {
        at = putText(list, putText(list, at, prefix), *names);
        if (list != nullptr) {
            list[at] = '\0';
        }
        ++at;
    }
    return at;
}

}  // namespace

BOOL changeDescription(SC_HANDLE service, const char* description) {
    return calls::changeDescription(service, description);
}

BOOL changeMain(SC_HANDLE service, DWORD startType, const char* dependencies, const char* account,
                const char* password) {
    return calls::changeConfig(service, startType, dependencies, account, password);
}

BOOL changeErrorControlAndDisplay(SC_HANDLE service, DWORD errorControl, const char* displayName) {
    return calls::changeLook(service, errorControl, displayName);
}

BOOL changeCommandLine(SC_HANDLE service, const WCHAR* commandLine) {
    return platform::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                          SERVICE_NO_CHANGE, commandLine, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
}

static_assert(sizeof(SERVICE_DELAYED_AUTO_START_INFO) == sizeof(DWORD) &&
                  sizeof(SERVICE_FAILURE_ACTIONS_FLAG) == sizeof(DWORD) &&
                  sizeof(SERVICE_PRESHUTDOWN_INFO) == sizeof(DWORD) &&
                  sizeof(SERVICE_SID_INFO) == sizeof(DWORD),
              "each setting's record is its one number");

BOOL changeSetting(SC_HANDLE service, DWORD infoLevel, DWORD value) {
    return calls::changeConfig2(service, infoLevel, &value);
}

BOOL changeFailureActions(SC_HANDLE service, const SC_ACTION* actions, DWORD count,
                          DWORD resetPeriodSeconds, const char* rebootMessage,
                          const char* command) {
    SERVICE_FAILURE_ACTIONSA change;
    change.dwResetPeriod = resetPeriodSeconds;
    change.lpRebootMsg = const_cast<LPSTR>(rebootMessage);
    change.lpCommand = const_cast<LPSTR>(command);
    change.cActions = count;
    change.lpsaActions = const_cast<SC_ACTION*>(actions);
    TOKEN_PRIVILEGES previous;
    HANDLE token = nullptr;
    if (amongActions(actions, count, SC_ACTION_REBOOT)) {
        token = enableShutdownPrivilege(previous);
        if (token == nullptr) {
            return FALSE;
        }
    }
    const BOOL changed = calls::changeFailureActions(service, change);
    if (token != nullptr) {
        const DWORD code = platform::GetLastError();
        if (previous.PrivilegeCount != 0) {
            platform::AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
        }
        platform::CloseHandle(token);
        platform::SetLastError(code);
    }
    return changed;
}

BOOL changeRestarts(SC_HANDLE service, DWORD firstDelayMs, DWORD secondDelayMs, DWORD laterDelayMs,
                    DWORD resetPeriodSeconds) {
    SC_ACTION restarts[kCountedFailures];
    putRestarts(restarts, firstDelayMs, secondDelayMs, laterDelayMs);
    return changeFailureActions(service, restarts, kCountedFailures, resetPeriodSeconds, nullptr,
                                nullptr);
}

void putRestarts(SC_ACTION* restarts, DWORD firstDelayMs, DWORD secondDelayMs, DWORD laterDelayMs) {
    restarts[0].Delay = firstDelayMs;
    restarts[1].Delay = secondDelayMs;
    restarts[2].Delay = laterDelayMs;
    for (DWORD i = 0; i < kCountedFailures; ++i) {
        restarts[i].Type = SC_ACTION_RESTART;
    }
}

bool amongActions(const SC_ACTION* actions, DWORD count, SC_ACTION_TYPE type) {
    for (DWORD i = 0; i < count; ++i) {
        if (actions[i].Type == type) {
            return true;
        }
    }
    return false;
}

bool knownActions(const SC_ACTION* actions, DWORD count) {
    if (count != 0 && actions == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        // Read as the 32 bits it is: the host may have put there a value the
        // enumeration does not name, which C++ does not let it hold.
        const auto* bytes = reinterpret_cast<const BYTE*>(&actions[i].Type);
        const DWORD type = bytes[0] | static_cast<DWORD>(bytes[1]) << 8 |
                           static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
        if (type > SC_ACTION_RUN_COMMAND) {
            return false;
        }
    }
    return true;
}

BOOL changeRequiredPrivileges(SC_HANDLE service, const char* const* privileges) {
    char* list = dependencyList(privileges, nullptr);
    const BOOL changed = list != nullptr && calls::changePrivileges(service, list);
    releaseKeepingLastError(list);
    return changed;
}

void releaseKeepingLastError(void* block) {
    const DWORD code = platform::GetLastError();
    platform::release(block);
    platform::SetLastError(code);
}

bool knownSidType(DWORD sidType) {
    constexpr DWORD kUnrestricted = 1;
    constexpr DWORD kRestricted = 3;
    return sidType == 0 || sidType == kUnrestricted || sidType == kRestricted;
}

const char* passwordFor(const char* account, const char* password) {
    return builtInAccount(account) ? nullptr : password;
}

bool ownProcessStartType(DWORD startType) {
    return startType == SERVICE_AUTO_START || startType == SERVICE_DEMAND_START ||
           startType == SERVICE_DISABLED;
}

char* dependencyList(const char* const* services, const char* const* groups) {
    // The entries, then the NUL that closes the list; an empty list is two
    // NULs, as the manager reads "no dependencies".
    const SIZE_T size = putNames(nullptr, putNames(nullptr, 0, services, nullptr), groups, "+");
    char* list = static_cast<char*>(platform::allocate(size + 2));
    if (list == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const SIZE_T end = putNames(list, putNames(list, 0, services, nullptr), groups, "+");
    list[end] = '\0';
    list[end + 1] = '\0';
    return list;
}

}  // namespace quendle
