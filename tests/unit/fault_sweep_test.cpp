// Every platform operation failing at every member that may call it: the
// member's result, no handle left open, and the object's name as it should be.
#include <map>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

using emulator::Op;

// One enumerator per call the sweep makes. Each needs a row in kMembers, which sets what is
// expected, and a case in the test's switch, which makes the call. The switch has no default, so a
// row whose case is forgotten leaves the result at -2, which no row expects.
enum class Member {
    Install,
    Uninstall,
    StartByName,
    StopByName,
    Start,
    RunInConsole,
    SetDescription,
    SetStartType,
    SetDelayedAutoStart,
    SetRestartOnFailure,
    RemoveFailureActions,
    SetFailureActionsOnError,
    SetAccount,
    RegisterEventSource,
    RemoveEventSource,
    LogEvent,
    IsLaunchedByManager,
    InstallConfigured,
    SetDependencies,
    SetPreshutdownTimeout,
    QueryStatus,
    WaitForState,
    SetFailureActions,
    QueryConfiguration,
    SetExecutable,
    SetDisplayName,
    SetErrorControl,
    SetEnvironment,
    UseExecutableFolder,
    SetServiceSidType,
    SetRequiredPrivileges,
    SetSecurityDescriptor,
    GrantLogonRight,
};

// A configuring member fails with the manager, the service or its one change.
std::map<Op, int> configurationFaults(Op change) {
    // Three entries, so the sweep expects success under any other failing operation. With
    // ChangeServiceConfig2 as the change, a failing ChangeServiceConfig must leave the member
    // returning 0.
    return {{Op::OpenSCManager, -1}, {Op::OpenService, -1}, {change, -1}};
}

// What one member should return under each failing operation. An operation missing from `failures`
// is a claim too: the member must still return `success` while it fails, either because it never
// calls it or because it can do without it.
struct MemberFaults {
    Member member;
    const char* name;
    // Not 0 for every row: isLaunchedByManager answers 1 here, and its failures give 0.
    int success;                 // the result when nothing it relies on fails
    std::map<Op, int> failures;  // what it gives when that operation fails
};

// The order of rows does not matter, as each pairing starts from a reset emulator. When a member
// comes to depend on a further operation, that operation must be added to its row, or the sweep
// will expect success and get the failure.
const MemberFaults kMembers[] = {
    {Member::Install,
     "install",
     0,
     {{Op::OpenSCManager, -1},
      {Op::ModuleFileName, -1},
      {Op::AnsiToWide, -1},
      {Op::CreateService, -1}}},
    {Member::Uninstall,
     "uninstall",
     0,
     {{Op::OpenSCManager, -1}, {Op::OpenService, -1}, {Op::DeleteService, -1}}},
    {Member::StartByName,
     "StartServiceA",
     0,
     {{Op::OpenSCManager, -1}, {Op::OpenService, -1}, {Op::StartService, -1}}},
    {Member::StopByName,
     "StopService",
     0,
     {{Op::OpenSCManager, -1}, {Op::OpenService, -1}, {Op::ControlService, -1}}},
    {Member::Start, "start", 0, {{Op::StartServiceCtrlDispatcher, 1}}},
    {Member::RunInConsole, "runInConsole", 0, {{Op::SetConsoleCtrlHandler, 1}}},
    {Member::SetDescription, "setDescription", 0, configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetStartType, "setStartType", 0, configurationFaults(Op::ChangeServiceConfig)},
    {Member::SetDelayedAutoStart, "setDelayedAutoStart", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetRestartOnFailure, "setRestartOnFailure", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::RemoveFailureActions, "removeFailureActions", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetFailureActionsOnError, "setFailureActionsOnError", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetAccount, "setAccount", 0, configurationFaults(Op::ChangeServiceConfig)},
    {Member::RegisterEventSource,
     "registerEventSource",
     0,
     {{Op::ModuleFileName, -1}, {Op::RegCreateKeyEx, -1}, {Op::RegSetValueEx, -1}}},
    {Member::RemoveEventSource, "removeEventSource", 0, {{Op::RegDeleteKey, -1}}},
    {Member::LogEvent, "logEvent", 0, {{Op::RegisterEventSource, -1}, {Op::ReportEvent, -1}}},
    // 1 when launched by the manager, as the process list is set here.
    {Member::IsLaunchedByManager,
     "isLaunchedByManager",
     1,
     {{Op::CreateToolhelp32Snapshot, 0}, {Op::Process32First, 0}, {Op::Process32Next, 0}}},
    {Member::InstallConfigured,
     "install with a configuration",
     0,
     {{Op::OpenSCManager, -1},
      {Op::ModuleFileName, -1},
      {Op::AnsiToWide, -1},
      {Op::CreateService, -1},
      {Op::ChangeServiceConfig, -1},
      {Op::ChangeServiceConfig2, -1},
      {Op::ConvertStringSecurityDescriptor, -1},
      {Op::SetServiceObjectSecurity, -1},
      {Op::LookupAccountName, -1},
      {Op::LsaOpenPolicy, -1},
      {Op::LsaEnumerateAccountRights, -1},
      {Op::LsaAddAccountRights, -1}}},
    {Member::SetDependencies, "setDependencies", 0, configurationFaults(Op::ChangeServiceConfig)},
    {Member::SetPreshutdownTimeout, "setPreshutdownTimeout", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::QueryStatus, "queryStatus", 0, configurationFaults(Op::QueryServiceStatusEx)},
    // Without the manager's notices it polls instead.
    {Member::WaitForState, "waitForState", 0, configurationFaults(Op::QueryServiceStatusEx)},
    // The reboot among the actions has the token's privilege enabled first.
    {Member::SetFailureActions,
     "setFailureActions",
     0,
     {{Op::OpenSCManager, -1},
      {Op::OpenService, -1},
      {Op::OpenProcessToken, -1},
      {Op::LookupPrivilegeValue, -1},
      {Op::AdjustTokenPrivileges, -1},
      {Op::ChangeServiceConfig2, -1}}},
    {Member::GrantLogonRight,
     "grantLogonRight",
     0,
     {{Op::AnsiToWide, -1},
      {Op::LookupAccountName, -1},
      {Op::LsaOpenPolicy, -1},
      {Op::LsaEnumerateAccountRights, -1},
      {Op::LsaAddAccountRights, -1}}},
    {Member::QueryConfiguration,
     "queryConfiguration",
     0,
     {{Op::OpenSCManager, -1},
      {Op::OpenService, -1},
      {Op::QueryServiceConfig, -1},
      {Op::QueryServiceConfig2, -1},
      {Op::QueryServiceObjectSecurity, -1},
      {Op::ConvertSecurityDescriptorToString, -1},
      {Op::RegOpenKeyEx, -1},
      {Op::RegQueryValueEx, -1}}},
    {Member::SetEnvironment,
     "setEnvironment",
     0,
     {{Op::AnsiToWide, -1},
      {Op::OpenSCManager, -1},
      {Op::OpenService, -1},
      {Op::RegOpenKeyEx, -1},
      {Op::RegSetValueEx, -1}}},
    {Member::UseExecutableFolder,
     "useExecutableFolder",
     0,
     {{Op::ModuleFileName, -1}, {Op::SetCurrentDirectory, -1}}},
    {Member::SetServiceSidType, "setServiceSidType", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetRequiredPrivileges, "setRequiredPrivileges", 0,
     configurationFaults(Op::ChangeServiceConfig2)},
    {Member::SetExecutable,
     "setExecutable",
     0,
     {{Op::AnsiToWide, -1},
      {Op::OpenSCManager, -1},
      {Op::OpenService, -1},
      {Op::ChangeServiceConfigWide, -1}}},
    {Member::SetDisplayName, "setDisplayName", 0, configurationFaults(Op::ChangeServiceConfig)},
    {Member::SetErrorControl, "setErrorControl", 0, configurationFaults(Op::ChangeServiceConfig)},
    {Member::SetSecurityDescriptor,
     "setSecurityDescriptor",
     0,
     {{Op::ConvertStringSecurityDescriptor, -1},
      {Op::OpenSCManager, -1},
      {Op::OpenService, -1},
      {Op::SetServiceObjectSecurity, -1}}},
};

// Shared by the configured install and setSecurityDescriptor, so both rows go through the
// conversion from text and the setting of the object's security.
constexpr const char kSweptSddl[] = "O:BAD:(A;;CCLCSWRPWPLORC;;;BU)";

// Everything a configured install can set.
CService::Configuration everything() {
    // Static because the configuration only points at the array: it must outlive this function,
    // and also the temporaries in calls such as everything().dependOnServices. The null entry ends
    // the list, since no count goes with it.
    static const char* const names[] = {"a", nullptr};
    CService::Configuration c;
    c.account = ".\\user";
    c.password = "pw";
    c.description = "Swept";
    c.dependOnServices = names;
    c.dependOnGroups = names;
    c.arguments = names;
    c.restartOnFailure = true;
    c.preshutdownTimeoutMs = 1000;
    c.securityDescriptor = kSweptSddl;
    // Brings the account lookup and the Lsa operations into the install, which is why the
    // InstallConfigured row lists them as the grantLogonRight row does. The right is what the
    // check on accountRights looks for after a failed install.
    c.grantLogonRight = 1;
    return c;
}

// Pairs each row with each operation and handles one pair at a time: set up with everything
// working, switch the fault on, make the single call, read its error, switch the fault off, wind
// down any run, then check. The setup and the winding down must stay outside the faulty stretch,
// or they would fail in place of the member under test.
TEST(FaultSweep, EveryOperationFailingAtEveryMember) {
    for (const MemberFaults& row : kMembers) {
        for (Op failing : emulator::kAllOps) {
            SCOPED_TRACE(std::string(row.name) + " with " + emulator::nameOf(failing) + " failing");
            // Entries, accounts and event sources of the previous pair must go: a leftover "swept"
            // would upset the next install, and the count of services after a failed install is
            // expected to be zero.
            emulator::reset();
            TestService controller;  // sends the stop to a running service
            TestService service;     // constructed last: the object the dispatcher runs
            // A name that differs from "swept", so that the check on the stored name can tell
            // whether an install got as far as replacing it.
            service.setName("previous");
            // The two installing members must start without an entry, as creating it is their job.
            // The others get one here, which also turns the stored name from "previous" into
            // "swept".
            const bool installs =
                row.member == Member::Install || row.member == Member::InstallConfigured;
            if (!installs) {
                ASSERT_EQ(service.install("swept", "Swept"), 0);
            }
            // Declared after the service it is given, so it is destroyed first, even when an
            // ASSERT below leaves the test early.
            std::unique_ptr<HostThread> host;
            // A stop by name needs a service that is really running, so the run is started and its
            // running report awaited while nothing fails yet.
            if (row.member == Member::StopByName) {
                ASSERT_EQ(service.StartServiceA("swept"), 0);
                host = std::make_unique<HostThread>(service);
                ASSERT_TRUE(emulator::waitForReport(kRunning));
            }
            // Nobody sends a stop to this run, so its body has to return by itself or runInConsole
            // would not come back.
            if (row.member == Member::RunInConsole) {
                service.setRunMode(TestService::RunMode::ReturnAtOnce);
            }
            // Only prepared here: the dispatcher has to be entered with the fault already on, so
            // the host thread is made in the switch.
            if (row.member == Member::Start) {
                service.setRunMode(TestService::RunMode::ReturnAtOnce);
                emulator::launchAs("swept");
            }
            // The source must exist beforehand, as the row expects removal to succeed when some
            // unrelated operation fails.
            if (row.member == Member::RemoveEventSource) {
                ASSERT_EQ(CService::registerEventSource("swept"), 0);
            }
            emulator::addAccount("user");
            // The current process is 2, host.exe, whose parent 1 is services.exe, so the answer is
            // 1 as long as the list can be read. The child, 3, has the host as its parent and
            // should not affect it.
            if (row.member == Member::IsLaunchedByManager) {
                emulator::setProcesses(
                    {{1, 0, "services.exe"}, {2, 1, "host.exe"}, {3, 2, "child.exe"}}, 2);
            }

            emulator::failOperation(failing, true, kInjectedError);
            // Clears what the setup left, so that finding kInjectedError later shows it came from
            // the call under test.
            quendle::platform::SetLastError(ERROR_SUCCESS);
            // Outside the values any row expects (-1, 0 and 1), so a call that was never made
            // cannot pass for a result.
            int result = -2;
            switch (row.member) {
                case Member::Install:
                    result = service.install("swept", "Swept");
                    break;
                case Member::Uninstall:
                    result = service.uninstall();
                    break;
                case Member::StartByName:
                    result = service.StartServiceA("swept");
                    break;
                case Member::StopByName:
                    result = controller.StopService("swept");
                    break;
                case Member::Start:
                    // A working dispatcher call blocks until the run ends, so it needs a thread of
                    // its own, and its result is known only at the join further down. A refused
                    // one returns at once and is made here, because the last error belongs to the
                    // calling thread and is read on this one.
                    if (failing == Op::StartServiceCtrlDispatcher) {
                        result = service.start();  // fails at once, on this thread
                    } else {
                        host = std::make_unique<HostThread>(service);
                        emulator::joinServiceThread();
                    }
                    break;
                case Member::RunInConsole:
                    result = service.runInConsole();
                    break;
                case Member::SetDescription:
                    result = service.setDescription("swept", "Swept");
                    break;
                case Member::SetStartType:
                    result = service.setStartType("swept", SERVICE_DEMAND_START);
                    break;
                case Member::SetDelayedAutoStart:
                    result = service.setDelayedAutoStart("swept", true);
                    break;
                case Member::SetRestartOnFailure:
                    result = service.setRestartOnFailure("swept", 1, 2, 3, 4);
                    break;
                case Member::RemoveFailureActions:
                    result = service.removeFailureActions("swept");
                    break;
                case Member::SetFailureActionsOnError:
                    result = service.setFailureActionsOnError("swept", true);
                    break;
                case Member::SetAccount:
                    result = service.setAccount("swept", ".\\user", "pw");
                    break;
                case Member::RegisterEventSource:
                    result = CService::registerEventSource("swept");
                    break;
                case Member::RemoveEventSource:
                    result = CService::removeEventSource("swept");
                    break;
                case Member::LogEvent:
                    result = service.logEvent(EVENTLOG_ERROR_TYPE, "swept");
                    break;
                case Member::IsLaunchedByManager:
                    result = CService::isLaunchedByManager() ? 1 : 0;
                    break;
                case Member::InstallConfigured:
                    result = service.install("swept", "Swept", everything());
                    break;
                case Member::SetDependencies:
                    result = CService::setDependencies("swept", everything().dependOnServices,
                                                       everything().dependOnGroups);
                    break;
                case Member::SetPreshutdownTimeout:
                    result = CService::setPreshutdownTimeout("swept", 1000);
                    break;
                // The braces are needed: a later case label may not jump past an initialized
                // local.
                case Member::QueryStatus: {
                    SERVICE_STATUS_PROCESS status{};
                    result = CService::queryStatus("swept", status);
                    break;
                }
                case Member::WaitForState:
                    // The entry was installed but never started, so it is already in the state
                    // waited for.
                    result = CService::waitForState("swept", SERVICE_STOPPED, 1000);
                    break;
                case Member::SetFailureActions: {
                    const SC_ACTION actions[] = {{SC_ACTION_REBOOT, 1}, {SC_ACTION_RESTART, 2}};
                    result = CService::setFailureActions("swept", actions, 2, 3, "m", "c");
                    break;
                }
                case Member::SetExecutable:
                    result = CService::setExecutable("swept", "C:\\moved\\host.exe",
                                                     everything().arguments);
                    break;
                case Member::SetDisplayName:
                    result = CService::setDisplayName("swept", "Renamed");
                    break;
                case Member::SetErrorControl:
                    result = CService::setErrorControl("swept", SERVICE_ERROR_IGNORE);
                    break;
                case Member::SetEnvironment: {
                    const char* const variables[] = {"A=1", "B=2", nullptr};
                    result = CService::setEnvironment("swept", variables);
                    break;
                }
                case Member::SetServiceSidType:
                    result = CService::setServiceSidType("swept", 3);
                    break;
                case Member::SetRequiredPrivileges:
                    result = CService::setRequiredPrivileges("swept", everything().arguments);
                    break;
                case Member::SetSecurityDescriptor:
                    result = CService::setSecurityDescriptor("swept", kSweptSddl);
                    break;
                case Member::GrantLogonRight:
                    result = CService::grantLogonRight(".\\user");
                    break;
                case Member::UseExecutableFolder:
                    result = CService::useExecutableFolder();
                    break;
                case Member::QueryConfiguration: {
                    // Words rather than bytes, so the buffer is aligned for the structure laid
                    // over its start. The size is passed in bytes: 512 words make 4096 on a 64-bit
                    // build.
                    std::vector<ULONG_PTR> words(512);
                    result = CService::queryConfiguration(
                        "swept", reinterpret_cast<CService::StoredConfiguration*>(words.data()),
                        static_cast<unsigned long>(words.size() * sizeof(ULONG_PTR)), nullptr);
                    break;
                }
            }
            // Read at once, on the thread that made the call.
            const DWORD lastError = quendle::platform::GetLastError();
            emulator::failOperation(failing, false);
            // When the stop by name was made to fail, the service is still running, and joining
            // its thread would wait for ever. Stopping it directly ends the run whichever way the
            // call went.
            if (row.member == Member::StopByName) {
                service.stop();
                emulator::joinServiceThread();
            }
            if (host) {
                // A run whose final report was refused leaves the dispatcher waiting.
                emulator::endRun();
                const int started = host->join();
                // For StopByName the joined value is dropped, as the result under test is the one
                // StopService gave.
                if (row.member == Member::Start) {
                    result = started;
                }
            }

            // For example, uninstall with DeleteService failing finds -1 in its row; with
            // CreateService failing it finds nothing, and 0 is expected.
            const auto expected = row.failures.find(failing);
            EXPECT_EQ(result, expected == row.failures.end() ? row.success : expected->second);
            // The error code is checked only where a failure is expected, including
            // isLaunchedByManager, whose 0 would not otherwise tell a failed look from a plain no.
            if (expected != row.failures.end()) {
                EXPECT_EQ(lastError, kInjectedError) << "the failed call's code, kept";
            }
            // These hold for every pair, so a member that carries on after a tolerated failure
            // must still close what it opened.
            EXPECT_EQ(emulator::openHandles(), 0);
            EXPECT_EQ(emulator::badHandleUses(), 0);
            EXPECT_EQ(emulator::lockViolations(), 0);
            EXPECT_EQ(emulator::touchesAfterStopped(), 0);
            // Install stores the names once the manager is open; nothing else
            // changes them.
            // The configured install's SDDL is converted before the manager
            // is opened.
            const bool managerOpened =
                failing != Op::OpenSCManager && (row.member != Member::InstallConfigured ||
                                                 failing != Op::ConvertStringSecurityDescriptor);
            // Install with CreateService failing has already stored "swept", though it returns -1;
            // with OpenSCManager failing it keeps "previous". A failing SDDL conversion keeps
            // "previous" only for the configured install, since the plain one still succeeds.
            EXPECT_EQ(storedName(service), installs && !managerOpened ? "previous" : "swept");
            // An install that fails late must undo its earlier steps: neither the entry nor a
            // granted right may remain.
            if (installs && result != 0) {
                EXPECT_EQ(emulator::serviceCount(), 0u) << "all or nothing";
                EXPECT_TRUE(emulator::accountRights("user").empty()) << "no right left behind";
            }
            EXPECT_FALSE(service.isRunning());
        }
    }
    // This test has no fixture to clean up after it, so the last pair's state is cleared here.
    emulator::reset();
}

}  // namespace
