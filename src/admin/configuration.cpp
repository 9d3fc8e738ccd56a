// Changing what the manager keeps for an installed service: its description,
// start type, delayed start, recovery and account. Each member acts on the
// service named in the call, not on the object, and holds the manager's and
// the service's handles for that one change.
#include "../platform/platform.h"
#include "../support.h"
#include "CService.h"
#include "by_name.h"

using namespace quendle;

// The changes' records are in the library's namespace, not an anonymous one:
// the Visual C++ ABI names an anonymous namespace's types after a hash of the
// source's path, and the PDB would then differ from one build folder to the
// next.
namespace quendle {

// What ChangeServiceConfigA changes here; SERVICE_NO_CHANGE and null leave
// the rest as it is. Filled field by field: an initializer with padding to
// zero would be a memset call, which the library without a C runtime has not.
struct MainChange {
    DWORD startType;
    const char* account;
    const char* password;
};

// What ChangeServiceConfig2A changes: one of its levels.
struct OptionalChange {
    DWORD infoLevel;
    void* info;
};

}  // namespace quendle

namespace {

// The three failures Windows counts: the first, the second, and every later one.
constexpr DWORD kCountedFailures = 3;
constexpr DWORD kSecondsPerDay = 24 * 60 * 60;

MainChange mainChange(DWORD startType, const char* account, const char* password) {
    MainChange change;
    change.startType = startType;
    change.account = account;
    change.password = password;
    return change;
}

BOOL changeMain(SC_HANDLE service, const void* context) {
    const auto* change = static_cast<const MainChange*>(context);
    return platform::ChangeServiceConfigA(service, SERVICE_NO_CHANGE, change->startType,
                                          SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                          change->account, change->password, nullptr);
}

BOOL changeOptional(SC_HANDLE service, const void* context) {
    const auto* change = static_cast<const OptionalChange*>(context);
    return platform::ChangeServiceConfig2A(service, change->infoLevel, change->info);
}

// Opens `serviceName` with `access`, the least the change needs, makes the
// change, and closes both handles, the service's first.
int changeByName(const char* serviceName, DWORD access,
                 BOOL (*change)(SC_HANDLE service, const void* context), const void* context) {
    return useServiceByName(serviceName, SC_MANAGER_CONNECT, access, CloseFirst::Service, change,
                            context);
}

int changeOptionalByName(const char* serviceName, DWORD access, DWORD infoLevel, void* info) {
    OptionalChange change;
    change.infoLevel = infoLevel;
    change.info = info;
    return changeByName(serviceName, access, &changeOptional, &change);
}

// The accounts that have no password, lower-case, each closed by its NUL and
// the list by an empty one: LocalSystem itself, LocalService and
// NetworkService (of NT AUTHORITY), and a service's virtual account (of NT
// SERVICE). A name that ends in '\\' is an authority: any account of it.
constexpr char kAccountsWithoutPassword[] = "localsystem\0nt authority\\\0nt service\\\0";

char lowerCase(char letter) {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// Windows compares account names without regard to case.
bool takesNoPassword(const char* account) {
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

}  // namespace

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setDescription(const char* serviceName, const char* description) {
    if (description == nullptr) {
        return refuseArgument();
    }
    SERVICE_DESCRIPTIONA text;
    text.lpDescription = const_cast<LPSTR>(description);
    return changeOptionalByName(serviceName, SERVICE_CHANGE_CONFIG, SERVICE_CONFIG_DESCRIPTION,
                                &text);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setStartType(const char* serviceName, unsigned long startType) {
    // A service in its own process starts automatically, on demand or never;
    // boot and system starts are for drivers.
    if (startType != SERVICE_AUTO_START && startType != SERVICE_DEMAND_START &&
        startType != SERVICE_DISABLED) {
        return refuseArgument();
    }
    const MainChange change = mainChange(static_cast<DWORD>(startType), nullptr, nullptr);
    return changeByName(serviceName, SERVICE_CHANGE_CONFIG, &changeMain, &change);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setDelayedAutoStart(const char* serviceName, bool delayed) {
    SERVICE_DELAYED_AUTO_START_INFO info;
    info.fDelayedAutostart = delayed ? TRUE : FALSE;
    return changeOptionalByName(serviceName, SERVICE_CHANGE_CONFIG,
                                SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setRestartOnFailure(const char* serviceName, unsigned long firstDelayMs,
                                  unsigned long secondDelayMs, unsigned long laterDelayMs,
                                  unsigned long resetPeriodSeconds) {
    SC_ACTION restarts[kCountedFailures];
    restarts[0].Delay = static_cast<DWORD>(firstDelayMs);
    restarts[1].Delay = static_cast<DWORD>(secondDelayMs);
    restarts[2].Delay = static_cast<DWORD>(laterDelayMs);
    for (SC_ACTION& restart : restarts) {
        restart.Type = SC_ACTION_RESTART;
    }
    SERVICE_FAILURE_ACTIONSA actions;
    actions.dwResetPeriod = static_cast<DWORD>(resetPeriodSeconds);
    actions.lpRebootMsg = nullptr;
    actions.lpCommand = nullptr;
    actions.cActions = kCountedFailures;
    actions.lpsaActions = restarts;
    // A restart action needs the right to start the service beside the one
    // to change it.
    return changeOptionalByName(serviceName, SERVICE_CHANGE_CONFIG | SERVICE_START,
                                SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::removeFailureActions(const char* serviceName) {
    // No actions, from a list that is there: the manager deletes them and
    // their reset period.
    SC_ACTION none;
    none.Type = SC_ACTION_NONE;
    none.Delay = 0;
    SERVICE_FAILURE_ACTIONSA actions;
    actions.dwResetPeriod = kSecondsPerDay;
    actions.lpRebootMsg = nullptr;
    actions.lpCommand = nullptr;
    actions.cActions = 0;
    actions.lpsaActions = &none;
    return changeOptionalByName(serviceName, SERVICE_CHANGE_CONFIG, SERVICE_CONFIG_FAILURE_ACTIONS,
                                &actions);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setFailureActionsOnError(const char* serviceName, bool enabled) {
    SERVICE_FAILURE_ACTIONS_FLAG flag;
    flag.fFailureActionsOnNonCrashFailures = enabled ? TRUE : FALSE;
    return changeOptionalByName(serviceName, SERVICE_CHANGE_CONFIG,
                                SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member of the exported class
int CService::setAccount(const char* serviceName, const char* account, const char* password) {
    if (account == nullptr) {
        return refuseArgument();
    }
    // The password goes to the manager as the caller gave it: the library
    // keeps no copy of it.
    const char* const given = takesNoPassword(account) ? nullptr : password;
    const MainChange change = mainChange(SERVICE_NO_CHANGE, account, given);
    return changeByName(serviceName, SERVICE_CHANGE_CONFIG, &changeMain, &change);
}
