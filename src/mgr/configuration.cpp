// Changing what the manager keeps for an installed service: its description,
// start type, delayed start, recovery, account, dependencies and preshutdown
// timeout. Each member acts on the service named in the call, not on an
// object, and holds the manager's and the service's handles for that one
// change (changes.h makes it).
#include "CService.h"
#include "by_name.h"
#include "changes.h"
#include "command_line.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"

using namespace quendle;

// The changes' records are in the library's namespace, not an anonymous one:
// the Visual C++ ABI names an anonymous namespace's types after a hash of the
// source's path, and the PDB would then differ from one build folder to the
// next. Filled field by field: an initializer with padding to zero would be a
// memset call, which the library without a C runtime has not.
namespace quendle {

struct MainChange {
    DWORD startType;
    const char* dependencies;
    const char* account;
    const char* password;
};

struct LookChange {
    DWORD errorControl;
    const char* displayName;
};

struct SettingChange {
    DWORD infoLevel;
    DWORD value;
};

struct ActionsChange {
    const SC_ACTION* actions;
    DWORD count;
    DWORD resetPeriodSeconds;
    const char* rebootMessage;
    const char* command;
};

// Beside the records, not in the anonymous namespace: the change's closure
// is a type too.
int changeMainByName(const char* serviceName, DWORD startType, const char* dependencies,
                     const char* account, const char* password);
int changeLookByName(const char* serviceName, DWORD errorControl, const char* displayName);
int changeSettingByName(const char* serviceName, DWORD infoLevel, DWORD value);

}  // namespace quendle

namespace {

// Opens `serviceName` with `access`, the least the change needs, makes the
// change, and closes both handles, the service's first.
int changeByName(const char* serviceName, DWORD access,
                 BOOL (*change)(SC_HANDLE service, const void* context), const void* context) {
    return useServiceByName(serviceName, SC_MANAGER_CONNECT, access, CloseFirst::Service, change,
                            context);
}

}  // namespace

int quendle::changeMainByName(const char* serviceName, DWORD startType, const char* dependencies,
                              const char* account, const char* password) {
    MainChange change;
    change.startType = startType;
    change.dependencies = dependencies;
    change.account = account;
    change.password = password;
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            const auto* main = static_cast<const MainChange*>(context);
            return changeMain(service, main->startType, main->dependencies, main->account,
                              main->password);
        },
        &change);
}

int CService::setDescription(const char* serviceName, const char* description) {
    if (description == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(description)) {
        return -1;
    }
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            return changeDescription(service, static_cast<const char*>(context));
        },
        description);
}

int CService::setStartType(const char* serviceName, unsigned long startType) {
    if (!ownProcessStartType(static_cast<DWORD>(startType))) {
        return refuseArgument();
    }
    return changeMainByName(serviceName, static_cast<DWORD>(startType), nullptr, nullptr, nullptr);
}

int quendle::changeSettingByName(const char* serviceName, DWORD infoLevel, DWORD value) {
    SettingChange change;
    change.infoLevel = infoLevel;
    change.value = value;
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            const auto* setting = static_cast<const SettingChange*>(context);
            return changeSetting(service, setting->infoLevel, setting->value);
        },
        &change);
}

int CService::setDelayedAutoStart(const char* serviceName, bool delayed) {
    return changeSettingByName(serviceName, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                               delayed ? TRUE : FALSE);
}

int CService::setFailureActions(const char* serviceName, const SC_ACTION* actions,
                                unsigned long actionCount, unsigned long resetPeriodSeconds,
                                const char* rebootMessage, const char* command) {
    const auto count = static_cast<DWORD>(actionCount);
    if (!knownActions(actions, count)) {
        return refuseArgument();
    }
    if (!acceptedText(rebootMessage) || !acceptedText(command)) {
        return -1;
    }
    // No actions, from a list that is there: the manager deletes them.
    SC_ACTION none;
    none.Type = SC_ACTION_NONE;
    none.Delay = 0;
    ActionsChange change;
    change.actions = count != 0 ? actions : &none;
    change.count = count;
    change.resetPeriodSeconds = static_cast<DWORD>(resetPeriodSeconds);
    change.rebootMessage = rebootMessage;
    change.command = command;
    // A restart action needs the right to start the service beside the one
    // to change it.
    const DWORD start = amongActions(actions, count, SC_ACTION_RESTART) ? SERVICE_START : 0;
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG | start,
        [](SC_HANDLE service, const void* context) {
            const auto* c = static_cast<const ActionsChange*>(context);
            return changeFailureActions(service, c->actions, c->count, c->resetPeriodSeconds,
                                        c->rebootMessage, c->command);
        },
        &change);
}

int CService::setRestartOnFailure(const char* serviceName, unsigned long firstDelayMs,
                                  unsigned long secondDelayMs, unsigned long laterDelayMs,
                                  unsigned long resetPeriodSeconds) {
    SC_ACTION restarts[kCountedFailures];
    putRestarts(restarts, static_cast<DWORD>(firstDelayMs), static_cast<DWORD>(secondDelayMs),
                static_cast<DWORD>(laterDelayMs));
    return setFailureActions(serviceName, restarts, kCountedFailures, resetPeriodSeconds, nullptr,
                             nullptr);
}

int CService::removeFailureActions(const char* serviceName) {
    // No actions: the manager deletes them, and their reset period with them.
    constexpr unsigned long kSecondsPerDay = 24UL * 60 * 60;
    return setFailureActions(serviceName, nullptr, 0, kSecondsPerDay, nullptr, nullptr);
}

int CService::setExecutable(const char* serviceName, const char* executable,
                            const char* const* arguments) {
    if (serviceName == nullptr || (executable != nullptr && *executable == '\0')) {
        return refuseArgument();
    }
    if (!acceptedText(executable) || !acceptedList(arguments)) {
        return -1;
    }
    WCHAR* line = installedCommandLine(executable, arguments);
    if (line == nullptr) {
        return -1;
    }
    const int result = changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            return changeCommandLine(service, static_cast<const WCHAR*>(context));
        },
        line);
    releaseKeepingLastError(line);
    return result;
}

int quendle::changeLookByName(const char* serviceName, DWORD errorControl,
                              const char* displayName) {
    LookChange change;
    change.errorControl = errorControl;
    change.displayName = displayName;
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            const auto* look = static_cast<const LookChange*>(context);
            return changeErrorControlAndDisplay(service, look->errorControl, look->displayName);
        },
        &change);
}

int CService::setDisplayName(const char* serviceName, const char* displayName) {
    if (displayName == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(displayName)) {
        return -1;
    }
    return changeLookByName(serviceName, SERVICE_NO_CHANGE, displayName);
}

int CService::setErrorControl(const char* serviceName, unsigned long errorControl) {
    if (errorControl > SERVICE_ERROR_CRITICAL) {
        return refuseArgument();
    }
    return changeLookByName(serviceName, static_cast<DWORD>(errorControl), nullptr);
}

int CService::setFailureActionsOnError(const char* serviceName, bool enabled) {
    return changeSettingByName(serviceName, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                               enabled ? TRUE : FALSE);
}

int CService::setAccount(const char* serviceName, const char* account, const char* password) {
    if (account == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(account) || !acceptedText(password)) {
        return -1;
    }
    // The password goes to the manager as the caller gave it: the library
    // keeps no copy of it.
    return changeMainByName(serviceName, SERVICE_NO_CHANGE, nullptr, account,
                            passwordFor(account, password));
}

int CService::setDependencies(const char* serviceName, const char* const* services,
                              const char* const* groups) {
    if (serviceName == nullptr) {
        return refuseArgument();
    }
    if (!acceptedList(services) || !acceptedList(groups)) {
        return -1;
    }
    char* list = dependencyList(services, groups);
    if (list == nullptr) {
        return -1;
    }
    const int result = changeMainByName(serviceName, SERVICE_NO_CHANGE, list, nullptr, nullptr);
    releaseKeepingLastError(list);
    return result;
}

int CService::setServiceSidType(const char* serviceName, unsigned long sidType) {
    const auto type = static_cast<DWORD>(sidType);
    if (!knownSidType(type)) {
        return refuseArgument();
    }
    return changeSettingByName(serviceName, SERVICE_CONFIG_SERVICE_SID_INFO, type);
}

int CService::setRequiredPrivileges(const char* serviceName, const char* const* privileges) {
    if (!acceptedList(privileges)) {
        return -1;
    }
    return changeByName(
        serviceName, SERVICE_CHANGE_CONFIG,
        [](SC_HANDLE service, const void* context) {
            return changeRequiredPrivileges(service, static_cast<const char* const*>(context));
        },
        privileges);
}

int CService::setPreshutdownTimeout(const char* serviceName, unsigned long milliseconds) {
    return changeSettingByName(serviceName, SERVICE_CONFIG_PRESHUTDOWN_INFO,
                               static_cast<DWORD>(milliseconds));
}
