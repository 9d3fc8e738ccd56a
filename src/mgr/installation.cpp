// Registering the host's own executable as a service, configured in the same
// step, and deleting that registration.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers): offsetof, from the compiler

#include "CService.h"
#include "by_name.h"
#include "changes.h"
#include "command_line.h"
#include "eventlog/event_source.h"
#include "logon_right.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"

using namespace quendle;

// In the library's namespace, as the changes' records are.
namespace quendle {

// The descriptor the install applies, made from the record's SDDL before
// the manager is asked; null for none.
struct Security {
    PSECURITY_DESCRIPTOR descriptor;
    SECURITY_INFORMATION parts;
};

}  // namespace quendle

namespace {

// What the two-argument install registers: every field zero. Constant, so
// that the DLL builds no static object for it.
constexpr CService::Configuration kAsBefore{};

// The record of the release before the event source: its fields, padded to
// the record's alignment, as sizeof gave it to a host built then.
constexpr SIZE_T kFirstRecordSize =
    (offsetof(CService::Configuration, eventSource) + alignof(CService::Configuration) - 1) /
    alignof(CService::Configuration) * alignof(CService::Configuration);
static_assert(kFirstRecordSize < sizeof(CService::Configuration),
              "the record grows, so that its size tells the releases apart");

// The record of the release before the full failure actions: up to and
// with the event source, which ends on the record's alignment.
constexpr SIZE_T kSecondRecordSize = offsetof(CService::Configuration, failureActions);
static_assert(kSecondRecordSize % alignof(CService::Configuration) == 0 &&
                  kFirstRecordSize < kSecondRecordSize &&
                  kSecondRecordSize < sizeof(CService::Configuration),
              "each release's record has a size of its own");

bool knownRecordSize(unsigned long size) {
    return size == sizeof(CService::Configuration) || size == kFirstRecordSize ||
           size == kSecondRecordSize;
}

// Whether the host's record holds the field at `offset`: an earlier release's
// ends before the later fields, which are then not read.
bool holds(const CService::Configuration& configuration, SIZE_T offset) {
    return configuration.size > offset;
}

bool wantsEventSource(const CService::Configuration& configuration) {
    return holds(configuration, offsetof(CService::Configuration, eventSource)) &&
           configuration.eventSource != 0;
}

// The full failure actions' count, 0 for a record that ends before them.
DWORD failureActionCount(const CService::Configuration& configuration) {
    return holds(configuration, offsetof(CService::Configuration, failureActionCount))
               ? static_cast<DWORD>(configuration.failureActionCount)
               : 0;
}

// The environment to write, null for none or a record that ends before it.
const char* const* environmentOf(const CService::Configuration& configuration) {
    return holds(configuration, offsetof(CService::Configuration, environment)) &&
                   configuration.environment != nullptr && *configuration.environment != nullptr
               ? configuration.environment
               : nullptr;
}

// The settings refused before the manager is asked.
bool acceptable(const CService::Configuration& c) {
    const DWORD actions = failureActionCount(c);
    return knownRecordSize(c.size) && (c.startType == 0 || ownProcessStartType(c.startType)) &&
           (actions == 0 || (!c.restartOnFailure && knownActions(c.failureActions, actions))) &&
           wellFormedEnvironment(environmentOf(c)) &&
           (!holds(c, offsetof(CService::Configuration, serviceSidType)) ||
            knownSidType(static_cast<DWORD>(c.serviceSidType)));
}

// The program to register, null for the running one or a record that ends
// before it.
const char* executableOf(const CService::Configuration& configuration) {
    return holds(configuration, offsetof(CService::Configuration, executable))
               ? configuration.executable
               : nullptr;
}

// Whether the mode's text takes every string of the install: checked before
// the manager is asked anything. The later records' fields are read where
// they are held, and the failure actions' texts with the actions only.
bool acceptedRecord(const char* serviceName, const char* displayName,
                    const CService::Configuration& c) {
    const bool actions = failureActionCount(c) != 0;
    const char* const texts[] = {serviceName,
                                 displayName,
                                 c.account,
                                 c.password,
                                 c.description,
                                 executableOf(c),
                                 actions ? c.rebootMessage : nullptr,
                                 actions ? c.failureCommand : nullptr};
    const char* const* const lists[] = {
        c.dependOnServices, c.dependOnGroups, c.arguments, environmentOf(c),
        holds(c, offsetof(CService::Configuration, requiredPrivileges)) ? c.requiredPrivileges
                                                                        : nullptr};
    // Up to the first refused.
    bool accepted = true;
    for (const char* text : texts) {
        accepted = accepted && acceptedText(text);
    }
    for (const char* const* list : lists) {
        accepted = accepted && acceptedList(list);
    }
    return accepted;
}

// The SDDL to apply, null for none or a record that ends before it.
const char* securityDescriptorOf(const CService::Configuration& configuration) {
    return holds(configuration, offsetof(CService::Configuration, securityDescriptor))
               ? configuration.securityDescriptor
               : nullptr;
}

// Whether the install is to grant the record's account its logon right.
bool grantsLogonRight(const CService::Configuration& c) {
    return holds(c, offsetof(CService::Configuration, grantLogonRight)) && c.grantLogonRight != 0 &&
           needsLogonRight(c.account);
}

BOOL deleteService(SC_HANDLE service, const void* /*context*/) {
    return platform::DeleteService(service);
}

// The settings beyond what CreateServiceW takes, each one call on the new
// entry, in the order the header gives. The first the manager refuses, as
// the one-line main names it (the step, then the record's field), with its
// code in the last error; null once every one is made. `granted` tells
// whether the logon right was granted here, for the rollback.
const char* configure(SC_HANDLE service, const CService::Configuration& configuration,
                      const Security& security, AccountSid& sid, bool& granted) {
    const CService::Configuration& c = configuration;
    if (c.account != nullptr || c.dependOnServices != nullptr || c.dependOnGroups != nullptr) {
        constexpr const char* kAccountStep =
            "the account and dependencies (account, dependOnServices, dependOnGroups)";
        char* dependencies = nullptr;
        if (c.dependOnServices != nullptr || c.dependOnGroups != nullptr) {
            dependencies = dependencyList(c.dependOnServices, c.dependOnGroups);
            if (dependencies == nullptr) {
                return kAccountStep;
            }
        }
        // The password goes to the manager as the caller gave it, and with
        // the account only.
        const char* password = c.account != nullptr ? passwordFor(c.account, c.password) : nullptr;
        const BOOL changed =
            changeMain(service, SERVICE_NO_CHANGE, dependencies, c.account, password);
        releaseKeepingLastError(dependencies);
        if (!changed) {
            return kAccountStep;
        }
    }
    if (grantsLogonRight(c)) {
        const LogonRight right = grantLogonRightTo(c.account, sid);
        if (right == LogonRight::Failed) {
            return "the logon right (grantLogonRight)";
        }
        granted = right == LogonRight::Granted;
    }
    if (c.description != nullptr && !changeDescription(service, c.description)) {
        return "the description (description)";
    }
    if (c.delayedAutoStart &&
        !changeSetting(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, TRUE)) {
        return "delayed start (delayedAutoStart)";
    }
    if (c.restartOnFailure &&
        !changeRestarts(service, c.firstRestartDelayMs, c.secondRestartDelayMs,
                        c.laterRestartDelayMs, c.resetPeriodSeconds)) {
        return "restart on failure (restartOnFailure)";
    }
    if (failureActionCount(c) != 0 &&
        !changeFailureActions(service, c.failureActions, failureActionCount(c),
                              c.resetPeriodSeconds, c.rebootMessage, c.failureCommand)) {
        return "the failure actions (failureActions)";
    }
    if (c.failureActionsOnError &&
        !changeSetting(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, TRUE)) {
        return "the failure-actions flag (failureActionsOnError)";
    }
    if (c.preshutdownTimeoutMs != 0 &&
        !changeSetting(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, c.preshutdownTimeoutMs)) {
        return "the preshutdown timeout (preshutdownTimeoutMs)";
    }
    const bool leastPrivilege = holds(c, offsetof(CService::Configuration, requiredPrivileges));
    if (leastPrivilege && c.serviceSidType != 0 &&
        !changeSetting(service, SERVICE_CONFIG_SERVICE_SID_INFO,
                       static_cast<DWORD>(c.serviceSidType))) {
        return "the service SID type (serviceSidType)";
    }
    if (leastPrivilege && c.requiredPrivileges != nullptr &&
        !changeRequiredPrivileges(service, c.requiredPrivileges)) {
        return "the required privileges (requiredPrivileges)";
    }
    if (security.descriptor != nullptr &&
        !platform::SetServiceObjectSecurity(service, security.parts, security.descriptor)) {
        return "the security descriptor (securityDescriptor)";
    }
    return nullptr;
}

// Creates the entry as configured and configures the rest; deletes it again
// if any step fails. The manager's handle stays open for the caller to close.
int registerService(SC_HANDLE manager, const char* serviceName, const char* displayName,
                    const CService::Configuration& configuration, const Security& security,
                    const char** failedStep) {
    WCHAR* commandLine = installedCommandLine(executableOf(configuration), configuration.arguments);
    WCHAR* name = commandLine != nullptr ? wideCopy(serviceName) : nullptr;
    WCHAR* display = name != nullptr ? wideCopy(displayName) : nullptr;
    SC_HANDLE service = nullptr;
    if (display != nullptr) {
        // Null account and password: the service runs as LocalSystem until
        // configure sets another.
        const DWORD startType =
            configuration.startType != 0 ? configuration.startType : SERVICE_AUTO_START;
        service =
            platform::CreateServiceW(manager, name, display, GENERIC_WRITE | SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                     commandLine, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    DWORD code = platform::GetLastError();
    releaseText(commandLine);
    releaseWide(name);
    releaseWide(display);
    platform::SetLastError(code);
    if (service == nullptr) {
        return -1;
    }
    // The environment in the entry's own key, which goes with the entry; the
    // event source last: registerEventSource takes away a key it made when
    // it fails, so only the entry is left to delete.
    AccountSid sid;
    bool granted = false;
    const char* failed = configure(service, configuration, security, sid, granted);
    const char* const* environment = environmentOf(configuration);
    if (failed == nullptr && environment != nullptr &&
        !changeEnvironment(serviceName, environment)) {
        failed = "the environment (environment)";
    }
    if (failed == nullptr && wantsEventSource(configuration) &&
        CService::registerEventSource(serviceName) != 0) {
        failed = "the event source (eventSource)";
    }
    if (failed != nullptr) {
        // All or nothing: a right granted here is taken back, the entry goes
        // again, and the failed step's code is the one told.
        if (failedStep != nullptr) {
            *failedStep = failed;
        }
        code = platform::GetLastError();
        if (granted) {
            takeBackLogonRight(sid);
        }
        platform::DeleteService(service);
        closeKeepingLastError(service);
        platform::SetLastError(code);
        return -1;
    }
    // The service handle was opened through the manager's: it is closed
    // first, in the order install and uninstall have always closed them.
    closeKeepingLastError(service);
    return 0;
}

}  // namespace

int CService::install(const char* serviceName, const char* displayName) {
    return install(serviceName, displayName, kAsBefore);
}

int CService::install(const char* serviceName, const char* displayName,
                      const Configuration& configuration) {
    return installNaming(serviceName, displayName, configuration, nullptr);
}

int CService::installNaming(const char* serviceName, const char* displayName,
                            const Configuration& configuration, const char** failedStep) {
    if (serviceName == nullptr || displayName == nullptr || !acceptable(configuration)) {
        return refuseArgument();
    }
    if (!acceptedRecord(serviceName, displayName, configuration)) {
        return -1;
    }
    // The descriptor is made before the manager is asked: a text it refuses
    // leaves nothing behind.
    Security security;
    security.descriptor = nullptr;
    security.parts = 0;
    if (const char* sddl = securityDescriptorOf(configuration); sddl != nullptr) {
        security.descriptor = descriptorFromSddl(sddl, &security.parts);
        if (security.descriptor == nullptr) {
            return -1;
        }
    }
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        releaseDescriptor(security.descriptor);
        return -1;
    }

    char* name = copyText(serviceName);
    char* display = copyText(displayName);
    if (name == nullptr || display == nullptr) {
        releaseText(name);
        releaseText(display);
        closeKeepingLastError(manager);
        releaseDescriptor(security.descriptor);
        return -1;
    }
    platform::EnterCriticalSection(&m_csLock);
    char* previousName = exchangeText(m_strName, name);
    char* previousDisplay = exchangeText(m_strDisplayName, display);
    platform::LeaveCriticalSection(&m_csLock);
    releaseText(previousName);
    releaseText(previousDisplay);

    const int result =
        registerService(manager, serviceName, displayName, configuration, security, failedStep);
    closeKeepingLastError(manager);
    releaseDescriptor(security.descriptor);
    return result;
}

int CService::uninstall() {
    const char* name = textOrEmpty(m_strName);
    // The service handle first, then the manager's, as in install.
    const int result =
        useServiceByName(name, SC_MANAGER_CONNECT, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS,
                         CloseFirst::Service, &deleteService, nullptr);
    // The entry is gone: so goes its event source, if it had one, so that a
    // later install of the name can register it afresh.
    if (result == 0) {
        removeEventSourceQuietly(name);
    }
    return result;
}
