// Configuring an installed service by name: for each member, what the manager
// receives (every field of the structure or call), the rights the service
// handle is opened with, and the handles closed; then the refusals.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

using Calls = std::vector<std::string>;
using emulator::ServiceRecord;

// The rights the service is opened with, as the manager's calls record them:
// SERVICE_CHANGE_CONFIG, and SERVICE_START beside it.
const char kChangeConfig[] = "0x00000002", kChangeConfigAndStart[] = "0x00000012";
const char kService[] = "configured";
// A restart, a command, a reboot and nothing, each after its delay.
const SC_ACTION kMixedActions[] = {{SC_ACTION_RESTART, 1000},
                                   {SC_ACTION_RUN_COMMAND, 2000},
                                   {SC_ACTION_REBOOT, 3000},
                                   {SC_ACTION_NONE, 0}};
// An action of a type the enumeration does not name, as a host may hand
// over: its 32 bits written as they are.
SC_ACTION actionOfType(DWORD type) {
    // Writing 4 by memcpy avoids a cast to a value the enumeration may not be able to hold, which
    // C++ leaves undefined. The braces zero the structure first, so Delay is 0 and not
    // indeterminate.
    SC_ACTION action{};
    std::memcpy(&action.Type, &type, sizeof type);
    return action;
}
const SC_ACTION kUnknownAction[] = {actionOfType(4)};

// The calls a change makes, as recorded: most are one.
struct Change {
    // The three constructors are implicit so that a table row can give a literal, a built string
    // or a list where a Change is wanted. The one for a literal is needed beside the one for
    // std::string, because going from literal to string to Change would take two user-defined
    // conversions, and only one is applied implicitly.
    Change(const char* call) : calls{call} {}             // NOLINT(google-explicit-constructor)
    Change(std::string call) : calls{std::move(call)} {}  // NOLINT(google-explicit-constructor)
    // Takes the whole list as it is, for a change that records more than one call; the two
    // constructors above wrap their single call in a list of one.
    Change(Calls made) : calls(std::move(made)) {}        // NOLINT(google-explicit-constructor)
    Calls calls;
};

// One row of the table: the test installs the service, runs call, compares the recorded calls with
// access and change, then hands the stored entry to check. The same row therefore covers both what
// was sent and what the manager kept.
struct ConfigCase {
    const char* name;
    // Must return 0. It may make a preparing change of its own first, because the test compares
    // only the calls recorded last.
    std::function<int(TestService&)> call;
    // Text and not a number, since it is spliced into the expected OpenServiceA line exactly as
    // the log spells it.
    const char* access;
    Change change;
    // Runs after the handles are closed, on the entry looked up afresh by name.
    std::function<void(const ServiceRecord&)> check;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failing row would be shown as a dump of the structure's bytes.
void PrintTo(const ConfigCase& row, std::ostream* out) { *out << row.name; }

// Expected text of a change to the start type or the account, with 0xFFFFFFFF for the numeric
// fields left as they are. For example, mainChange("0x00000003", "<null>", "<null>") gives
// ChangeServiceConfigA(0xFFFFFFFF, 0x00000003, 0xFFFFFFFF, <null>, <null>). The log writes the
// word password for one that was given, so the rows with "s3cret" and "pw" expect the same text,
// and the value itself is checked on the entry.
std::string mainChange(const char* startType, const char* account, const char* password) {
    return std::string("ChangeServiceConfigA(0xFFFFFFFF, ") + startType + ", 0xFFFFFFFF, " +
           account + ", " + password + ")";
}

// Expects one restart for each delay, in the same order, and neither text given. An ASSERT here
// leaves only this helper, not the calling test, which is enough to keep the lines after it from
// reading absent actions.
void expectRestarts(const ServiceRecord& entry, std::vector<DWORD> delays, DWORD reset) {
    ASSERT_TRUE(entry.failureActions);
    EXPECT_EQ(entry.failureActions->resetPeriod, reset);
    EXPECT_FALSE(entry.failureActions->rebootMessageGiven);
    EXPECT_FALSE(entry.failureActions->commandGiven);
    // Stops before the loop if the counts differ, as the loop indexes both lists by the same i.
    ASSERT_EQ(entry.failureActions->actions.size(), delays.size());
    for (std::size_t i = 0; i < delays.size(); ++i) {
        EXPECT_EQ(entry.failureActions->actions[i].Type, SC_ACTION_RESTART);
        EXPECT_EQ(entry.failureActions->actions[i].Delay, delays[i]);
    }
}

// A null password means that none may be stored at all; any other value, even an empty string,
// must be stored exactly as given.
void expectAccount(const ServiceRecord& entry, const std::string& account, const char* password) {
    EXPECT_EQ(entry.account, account);
    if (password == nullptr) {
        EXPECT_FALSE(entry.password) << "null, not an empty password";
    } else {
        EXPECT_EQ(entry.password, std::string(password));
    }
}

// Rows run against a service freshly installed as automatic, with no account. The Automatic row
// therefore asks for what the entry already holds, and there it is the recorded call, not the
// check, that shows the change was sent.
const ConfigCase kConfigCases[] = {
    {"Description", [](TestService& s) { return s.setDescription(kService, "Keeps time"); },
     kChangeConfig, "ChangeServiceConfig2A(1)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.description, std::string("Keeps time")); }},
    {"EmptyDescriptionClearsIt", [](TestService& s) { return s.setDescription(kService, ""); },
     kChangeConfig, "ChangeServiceConfig2A(1)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.description, std::string()); }},
    {"OnDemand", [](TestService& s) { return s.setStartType(kService, SERVICE_DEMAND_START); },
     kChangeConfig, mainChange("0x00000003", "<null>", "<null>"),
     [](const ServiceRecord& e) {
         // One field changes and the following three must still hold what install wrote, which
         // shows that the values sent for them were taken as no change and not stored.
         EXPECT_EQ(e.startType, SERVICE_DEMAND_START);
         EXPECT_EQ(e.serviceType, SERVICE_WIN32_OWN_PROCESS) << "the rest unchanged";
         EXPECT_EQ(e.errorControl, SERVICE_ERROR_NORMAL);
         EXPECT_EQ(e.account, "");
     }},
    {"Disabled", [](TestService& s) { return s.setStartType(kService, SERVICE_DISABLED); },
     kChangeConfig, mainChange("0x00000004", "<null>", "<null>"),
     [](const ServiceRecord& e) { EXPECT_EQ(e.startType, SERVICE_DISABLED); }},
    {"Automatic", [](TestService& s) { return s.setStartType(kService, SERVICE_AUTO_START); },
     kChangeConfig, mainChange("0x00000002", "<null>", "<null>"),
     [](const ServiceRecord& e) { EXPECT_EQ(e.startType, SERVICE_AUTO_START); }},
    {"DelayedAutoStart", [](TestService& s) { return s.setDelayedAutoStart(kService, true); },
     kChangeConfig, "ChangeServiceConfig2A(3)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.delayedAutoStart, true); }},
    {"NoDelayedAutoStart", [](TestService& s) { return s.setDelayedAutoStart(kService, false); },
     kChangeConfig, "ChangeServiceConfig2A(3)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.delayedAutoStart, false); }},
    {"RestartOnFailure",
     [](TestService& s) { return s.setRestartOnFailure(kService, 1000, 5000, 60000, 86400); },
     kChangeConfigAndStart, "ChangeServiceConfig2A(2)",
     [](const ServiceRecord& e) {
         // The first three numbers of the call become the delays of three restarts, in
         // milliseconds, and the last becomes the reset period in seconds: 86400 is one day. Since
         // the actions restart the service, this row expects the handle to carry SERVICE_START as
         // well.
         expectRestarts(e, {1000, 5000, 60000}, 86400);
     }},
    {"RemoveFailureActions",
     [](TestService& s) {
         // Stores actions first, so that there is something to remove. EXPECT is used because the
         // lambda returns a value and an ASSERT, which returns nothing, would not compile. The
         // set-up call opens its handle with more rights, but it lies before the part of the log
         // that is compared.
         EXPECT_EQ(s.setRestartOnFailure(kService, 1, 2, 3, 4), 0);
         return s.removeFailureActions(kService);
     },
     kChangeConfig, "ChangeServiceConfig2A(2)",
     [](const ServiceRecord& e) { EXPECT_FALSE(e.failureActions); }},
    {"ActionsOnStopsWithErrors",
     [](TestService& s) { return s.setFailureActionsOnError(kService, true); }, kChangeConfig,
     "ChangeServiceConfig2A(4)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.failureActionsOnNonCrashFailures, true); }},
    {"NoActionsOnStopsWithErrors",
     [](TestService& s) { return s.setFailureActionsOnError(kService, false); }, kChangeConfig,
     "ChangeServiceConfig2A(4)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.failureActionsOnNonCrashFailures, false); }},
    {"LocalServiceDropsThePassword",
     [](TestService& s) { return s.setAccount(kService, "NT AUTHORITY\\LocalService", "x"); },
     kChangeConfig, mainChange("0xFFFFFFFF", "NT AUTHORITY\\LocalService", "<null>"),
     [](const ServiceRecord& e) { expectAccount(e, "NT AUTHORITY\\LocalService", nullptr); }},
    {"NetworkService",
     [](TestService& s) { return s.setAccount(kService, "NT AUTHORITY\\NetworkService", nullptr); },
     kChangeConfig, mainChange("0xFFFFFFFF", "NT AUTHORITY\\NetworkService", "<null>"),
     [](const ServiceRecord& e) { expectAccount(e, "NT AUTHORITY\\NetworkService", nullptr); }},
    {"VirtualAccountInAnyCase",
     [](TestService& s) { return s.setAccount(kService, "nt service\\configured", "x"); },
     kChangeConfig, mainChange("0xFFFFFFFF", "nt service\\configured", "<null>"),
     [](const ServiceRecord& e) { expectAccount(e, "nt service\\configured", nullptr); }},
    {"LocalSystemAgain", [](TestService& s) { return s.setAccount(kService, "LOCALSYSTEM", "x"); },
     kChangeConfig, mainChange("0xFFFFFFFF", "LOCALSYSTEM", "<null>"),
     [](const ServiceRecord& e) { expectAccount(e, "LOCALSYSTEM", nullptr); }},
    {"UserWithItsPassword",
     [](TestService& s) { return s.setAccount(kService, ".\\operator", "s3cret"); }, kChangeConfig,
     mainChange("0xFFFFFFFF", ".\\operator", "password"),
     [](const ServiceRecord& e) { expectAccount(e, ".\\operator", "s3cret"); }},
    // Null for a user keeps the stored password; "" would set an empty one.
    {"UserKeepingItsPassword",
     [](TestService& s) { return s.setAccount(kService, ".\\operator", nullptr); }, kChangeConfig,
     mainChange("0xFFFFFFFF", ".\\operator", "<null>"),
     [](const ServiceRecord& e) { expectAccount(e, ".\\operator", nullptr); }},
    {"PreshutdownTimeout",
     [](TestService&) { return CService::setPreshutdownTimeout(kService, 30000); }, kChangeConfig,
     "ChangeServiceConfig2A(7)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.preshutdownTimeout, 30000u); }},
    {"FailureActionsInFull",
     [](TestService&) {
         // The list holds both a restart and a reboot, so this row needs both extras at once: the
         // right to start on the handle and the shutdown privilege around the change.
         return CService::setFailureActions(kService, kMixedActions, 4, 3600, "Going down",
                                            "notify.exe --failed");
     },
     kChangeConfigAndStart, withShutdownPrivilege("ChangeServiceConfig2A(2)"),
     [](const ServiceRecord& e) {
         EXPECT_FALSE(emulator::shutdownPrivilegeEnabled()) << "put back as it was";
         ASSERT_TRUE(e.failureActions);
         EXPECT_EQ(e.failureActions->resetPeriod, 3600u);
         // Fatal, as the loop below reads four entries.
         ASSERT_EQ(e.failureActions->actions.size(), 4u);
         for (std::size_t i = 0; i < 4; ++i) {
             EXPECT_EQ(e.failureActions->actions[i].Type, kMixedActions[i].Type);
             EXPECT_EQ(e.failureActions->actions[i].Delay, kMixedActions[i].Delay);
         }
         EXPECT_EQ(e.rebootMessage, std::string("Going down"));
         EXPECT_EQ(e.failureCommand, std::string("notify.exe --failed"));
     }},
    // Without a restart among them, the right to start is not asked for.
    {"FailureActionsWithoutARestart",
     [](TestService&) {
         // Starting one element in skips the restart and leaves the command, the reboot and the
         // empty action. The reboot still brings in the shutdown privilege, so the calls stay
         // wrapped while the access falls back to SERVICE_CHANGE_CONFIG alone.
         return CService::setFailureActions(kService, kMixedActions + 1, 3, 60, nullptr, nullptr);
     },
     kChangeConfig, withShutdownPrivilege("ChangeServiceConfig2A(2)"),
     [](const ServiceRecord& e) {
         ASSERT_TRUE(e.failureActions);
         EXPECT_EQ(e.failureActions->actions.size(), 3u);
         EXPECT_FALSE(e.failureActions->rebootMessageGiven) << "null leaves the stored one";
         EXPECT_FALSE(e.failureActions->commandGiven);
     }},
    {"NoFailureActionsRemovesThemAndTheTexts",
     [](TestService&) {
         // Stores four actions and both texts, so that the second call has all three to remove.
         // With a count of 0 the null list is accepted; an empty text removes the stored one,
         // where null would leave it. No reboot is among the actions of the second call, so its
         // change is expected without the privilege calls.
         EXPECT_EQ(CService::setFailureActions(kService, kMixedActions, 4, 60, "m", "c"), 0);
         return CService::setFailureActions(kService, nullptr, 0, 0, "", "");
     },
     kChangeConfig, "ChangeServiceConfig2A(2)",
     [](const ServiceRecord& e) {
         EXPECT_FALSE(e.failureActions);
         // Absent, not present and empty: this differs from a cleared description, which is stored
         // as an empty string.
         EXPECT_FALSE(e.rebootMessage);
         EXPECT_FALSE(e.failureCommand);
     }},
    {"RestrictedServiceSid", [](TestService&) { return CService::setServiceSidType(kService, 3); },
     kChangeConfig, "ChangeServiceConfig2A(5)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.serviceSidType, 3u); }},
    {"UnrestrictedServiceSid",
     [](TestService&) { return CService::setServiceSidType(kService, 1); }, kChangeConfig,
     "ChangeServiceConfig2A(5)", [](const ServiceRecord& e) { EXPECT_EQ(e.serviceSidType, 1u); }},
    {"NoServiceSid", [](TestService&) { return CService::setServiceSidType(kService, 0); },
     kChangeConfig, "ChangeServiceConfig2A(5)",
     [](const ServiceRecord& e) { EXPECT_EQ(e.serviceSidType, 0u); }},
    {"DisplayName", [](TestService&) { return CService::setDisplayName(kService, "Renamed"); },
     kChangeConfig,
     "ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, display=Renamed)",
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.displayName, "Renamed");
         EXPECT_EQ(e.errorControl, SERVICE_ERROR_NORMAL);
     }},
    {"ErrorControl",
     [](TestService&) { return CService::setErrorControl(kService, SERVICE_ERROR_SEVERE); },
     kChangeConfig, "ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0x00000002, <null>, <null>)",
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.errorControl, SERVICE_ERROR_SEVERE);
         // Still the name given at install, as the call sent nothing for it.
         EXPECT_EQ(e.displayName, "Configured");
     }},
    // Only the whole name LocalSystem is built in.
    {"AUserWhoseNameBeginsLikeLocalSystem",
     [](TestService& s) { return s.setAccount(kService, "LocalSystems", "pw"); }, kChangeConfig,
     mainChange("0xFFFFFFFF", "LocalSystems", "password"),
     [](const ServiceRecord& e) { expectAccount(e, "LocalSystems", "pw"); }},
};

class Configuration : public EmulatedManager, public ::testing::WithParamInterface<ConfigCase> {};

// Runs every row of kConfigCases through the same steps: install, make the change, compare the
// log, then check the stored entry.
TEST_P(Configuration, HandsTheManagerExactlyTheChange) {
    const ConfigCase& row = GetParam();
    TestService service;
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    // Marks the end of the log after install, so that install's own calls are left out of the
    // comparison.
    const std::size_t before = emulator::calls().size();
    const int liveBefore = emulator::liveAllocations();
    // Armed only after install, so that an allocation made while configuring is the one to fail
    // and be noticed. The check that follows the call reads whether that happened.
    emulator::failAllocation(1);

    EXPECT_EQ(row.call(service), 0);
    EXPECT_FALSE(emulator::allocationFailed()) << "configuring allocates nothing";
    // Disarmed before the test goes on, so that nothing later in it meets the failure meant for
    // the call.
    emulator::failAllocation(0);
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);

    const std::string open = std::string("OpenServiceA(") + kService + ", " + row.access + ")";
    // The full round for one change: connect to the manager, open the service with the row's
    // rights, make the change, then close the service handle before the manager's.
    Calls once{"OpenSCManagerA(0x00000001)", open};
    once.insert(once.end(), row.change.calls.begin(), row.change.calls.end());
    once.insert(once.end(), {"CloseServiceHandle(service)", "CloseServiceHandle(manager)"});
    const Calls made = callsSince(before);
    // Without this the subtraction below could step back past the start of the log.
    ASSERT_GE(made.size(), once.size());
    // Compares only the end of the log. A plain row records five calls and all five are compared;
    // RemoveFailureActions makes a second round of calls, and only the last five, those of the
    // removal, are compared.
    EXPECT_EQ(Calls(made.end() - static_cast<std::ptrdiff_t>(once.size()), made.end()), once);
    const auto entry = emulator::findService(kService);
    ASSERT_TRUE(entry);
    row.check(*entry);
    // The setters take the name of the service to configure, and must not adopt it as the name the
    // object itself stores.
    EXPECT_EQ(storedName(service), kService) << "the object is left alone";
}

// The row's name becomes the last part of the test's name, as in
// ByName/Configuration.HandsTheManagerExactlyTheChange/Description. GoogleTest accepts only
// letters, digits and underscores there, and each name must be unique within its table.
INSTANTIATE_TEST_SUITE_P(ByName, Configuration, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reboot action's privilege: enabled for the call only, put back as the
// token had it, and a token that lacks it left to the manager's refusal.
struct PrivilegeCase {
    const char* name;
    bool held;
    // Counts only together with held: a token without the privilege ends with it disabled whatever
    // this says.
    bool enabledBefore;
    bool managerRefuses;
    int result;
    // Compared only when result is not 0; the rows that succeed leave it 0.
    DWORD code;
    Calls calls;  // from the token's opening on
};

void PrintTo(const PrivilegeCase& row, std::ostream* out) { *out << row.name; }

// Has to stay above kPrivilegeCases. That table is filled at start-up by enabledAround, which
// copies this list, and objects in one source file are initialised in the order they are written.
const Calls kEnable = {"OpenProcessToken(0x00000028)", "LookupPrivilegeValueA(SeShutdownPrivilege)",
                       "AdjustTokenPrivileges(enable, previous)"};

// Puts the change between the enabling calls and whatever follows it. With {"CloseHandle(token)"}
// the result is five entries: the three of kEnable, the change, and the close.
Calls enabledAround(Calls after) {
    Calls calls = kEnable;
    calls.emplace_back("ChangeServiceConfig2A(2)");
    calls.insert(calls.end(), after.begin(), after.end());
    return calls;
}

// The disabling call is expected only where the privilege was held and not yet enabled, as in the
// first two rows, and also when the change itself failed. The last two rows only close the token:
// one had the privilege enabled before, the other never had it to give back, yet still goes on to
// make the change.
const PrivilegeCase kPrivilegeCases[] = {
    {"EnabledForTheCallAndPutBack", true, false, false, 0, 0,
     enabledAround({"AdjustTokenPrivileges(disable)", "CloseHandle(token)"})},
    {"PutBackWhenTheManagerRefuses", true, false, true, -1, kInjectedError,
     enabledAround({"AdjustTokenPrivileges(disable)", "CloseHandle(token)"})},
    {"EnabledAlreadyStaysEnabled", true, true, false, 0, 0, enabledAround({"CloseHandle(token)"})},
    {"ATokenWithoutItGetsTheManagersRefusal", false, false, false, -1, ERROR_PRIVILEGE_NOT_HELD,
     enabledAround({"CloseHandle(token)"})},
};

class RebootPrivilege : public EmulatedManager,
                        public ::testing::WithParamInterface<PrivilegeCase> {};

TEST_P(RebootPrivilege, IsEnabledForTheCallOnlyAndPutBackAsItWas) {
    const PrivilegeCase& row = GetParam();
    TestService service;
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    emulator::holdShutdownPrivilege(row.held, row.enabledBefore);
    if (row.managerRefuses) {
        // Makes the change itself fail after the privilege has been enabled, so that the put-back
        // runs on the failing path.
        emulator::failOperation(emulator::Op::ChangeServiceConfig2, true, kInjectedError);
    }
    const std::size_t before = emulator::calls().size();
    // Cleared so that a code left over from install cannot pass for the one expected below.
    quendle::platform::SetLastError(ERROR_SUCCESS);
    const SC_ACTION reboot[] = {{SC_ACTION_REBOOT, 1000}};
    EXPECT_EQ(CService::setFailureActions(kService, reboot, 1, 60, "Going down", nullptr),
              row.result);
    if (row.result != 0) {
        // Disabling the privilege and closing three handles all come after the refusal, and none
        // of them may replace its code.
        EXPECT_EQ(quendle::platform::GetLastError(), row.code) << "the manager's code, kept";
    }
    const Calls made = callsSince(before);
    // Two calls are cut from each end below, so at least four must be there.
    ASSERT_GE(made.size(), 4u);
    // Cuts off the opening of the manager and the service in front and the two closes behind. In
    // the first row ten calls leave six. It also fixes the order: the token is opened after the
    // service and closed before it.
    EXPECT_EQ(Calls(made.begin() + 2, made.end() - 2), row.calls);
    // True only for the row where the privilege was held and enabled beforehand; in the other
    // three it must end disabled.
    EXPECT_EQ(emulator::shutdownPrivilegeEnabled(), row.held && row.enabledBefore);
}

INSTANTIATE_TEST_SUITE_P(ByName, RebootPrivilege, ::testing::ValuesIn(kPrivilegeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that must fail on its arguments alone; all rows share the same expected result, so none
// is stored here.
struct Refusal {
    const char* name;
    std::function<int(TestService&)> call;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

// Refused before the manager is asked: -1 with 87, and no call made.
const Refusal kRefusals[] = {
    {"NullNameDescription", [](TestService& s) { return s.setDescription(nullptr, "x"); }},
    {"NullDescription", [](TestService& s) { return s.setDescription(kService, nullptr); }},
    {"NullNameStartType", [](TestService& s) { return s.setStartType(nullptr, 3); }},
    {"BootStart", [](TestService& s) { return s.setStartType(kService, SERVICE_BOOT_START); }},
    {"SystemStart", [](TestService& s) { return s.setStartType(kService, SERVICE_SYSTEM_START); }},
    {"UnknownStartType", [](TestService& s) { return s.setStartType(kService, 5); }},
    {"NoChangeIsNoStartType",
     [](TestService& s) { return s.setStartType(kService, SERVICE_NO_CHANGE); }},
    {"NullNameDelayed", [](TestService& s) { return s.setDelayedAutoStart(nullptr, true); }},
    {"NullNameRestart", [](TestService& s) { return s.setRestartOnFailure(nullptr, 1, 2, 3, 4); }},
    {"NullNameRemove", [](TestService& s) { return s.removeFailureActions(nullptr); }},
    {"NullNameFlag", [](TestService& s) { return s.setFailureActionsOnError(nullptr, true); }},
    {"NullNameAccount",
     [](TestService& s) { return s.setAccount(nullptr, "LocalSystem", nullptr); }},
    {"NullAccount", [](TestService& s) { return s.setAccount(kService, nullptr, "pw"); }},
    {"NullNameDependencies",
     [](TestService&) { return CService::setDependencies(nullptr, nullptr, nullptr); }},
    {"NullNameFailureActions",
     [](TestService&) {
         // The action and the count are valid, which leaves the null name as the reason for the
         // refusal.
         return CService::setFailureActions(nullptr, kMixedActions, 1, 0, nullptr, nullptr);
     }},
    {"AnActionTheManagerDoesNotKnow",
     [](TestService&) {
         return CService::setFailureActions(kService, kUnknownAction, 1, 0, nullptr, nullptr);
     }},
    {"ActionsCountedButNotGiven",
     [](TestService&) {
         // Null is refused here because the count is 2; with a count of 0 the same null pointer is
         // the way to remove the actions.
         return CService::setFailureActions(kService, nullptr, 2, 0, nullptr, nullptr);
     }},
    {"NullNameExecutable",
     [](TestService&) { return CService::setExecutable(nullptr, "C:\\x.exe", nullptr); }},
    {"EmptyExecutable",
     [](TestService&) { return CService::setExecutable(kService, "", nullptr); }},
    {"NullNameDisplayName", [](TestService&) { return CService::setDisplayName(nullptr, "x"); }},
    {"NullDisplayName", [](TestService&) { return CService::setDisplayName(kService, nullptr); }},
    {"NullNameErrorControl",
     [](TestService&) { return CService::setErrorControl(nullptr, SERVICE_ERROR_IGNORE); }},
    {"UnknownErrorControl", [](TestService&) { return CService::setErrorControl(kService, 4); }},
    {"NullNameServiceSid", [](TestService&) { return CService::setServiceSidType(nullptr, 1); }},
    {"AServiceSidTypeWindowsDoesNotHave",
     [](TestService&) { return CService::setServiceSidType(kService, 2); }},
    {"NullNamePrivileges",
     [](TestService&) { return CService::setRequiredPrivileges(nullptr, nullptr); }},
    {"NullNamePreshutdown",
     [](TestService&) { return CService::setPreshutdownTimeout(nullptr, 1000); }},
};

// Several rows sit right beside accepted values. Start type 5 follows SERVICE_DISABLED, which is
// 4, and service SID type 2 lies between 1 and 3, which kConfigCases expects to succeed, so a
// plain range check on the SID type would let it through.
class ConfigurationRefusals : public EmulatedManager,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConfigurationRefusals, AskNothingOfTheManager) {
    TestService service;
    // The service does exist, so a row that uses its name cannot be failing because nothing is
    // installed under it.
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    const std::size_t before = emulator::calls().size();
    // Makes sure that the error code read after the call was set by it.
    quendle::platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetParam().call(service), -1);
    EXPECT_EQ(quendle::platform::GetLastError(), ERROR_INVALID_PARAMETER);
    // Not even the manager may be opened, so the arguments have to be checked before the first
    // call.
    EXPECT_EQ(callsSince(before), Calls{});
    const auto entry = emulator::findService(kService);
    ASSERT_TRUE(entry);
    // The start type is still the one install set, which matters for the rows that try to change
    // it.
    EXPECT_EQ(entry->startType, SERVICE_AUTO_START);
}

INSTANTIATE_TEST_SUITE_P(ByName, ConfigurationRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// One pair of lists handed to setDependencies, with the expected result in two forms: the text in
// the recorded call and the entries the manager keeps.
struct DependencyCase {
    const char* name;
    // The rows leave out the closing null; the test adds it to copies, as the call takes bare
    // pointers without a count.
    std::vector<const char*> services, groups;  // closed by a null entry here
    // When set, both vectors are ignored and null pointers are passed in their place.
    bool nullLists;                             // null rather than empty lists
    // Services come first, then groups with a plus sign in front, which tells the manager a group
    // from a service of the same name. The entries are joined by bars, so database, cache and the
    // group network give database|cache|+network.
    std::string listed;                         // as the manager's call records it
    std::vector<std::string> stored;
};

void PrintTo(const DependencyCase& row, std::ostream* out) { *out << row.name; }

const DependencyCase kDependencyCases[] = {
    {"ServicesAndGroups",
     {"database", "cache"},
     {"network"},
     false,
     "database|cache|+network",
     {"database", "cache", "+network"}},
    {"GroupsOnly",
     {},
     {"network", "storage"},
     false,
     "+network|+storage",
     {"+network", "+storage"}},
    {"EmptyListsRemoveThem", {}, {}, false, "", {}},
    {"NullListsRemoveThem", {}, {}, true, "", {}},
};

class Dependencies : public EmulatedManager,
                     public ::testing::WithParamInterface<DependencyCase> {};

TEST_P(Dependencies, GoToTheManagerAsItsDoubleNulList) {
    const DependencyCase& row = GetParam();
    TestService service;
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    // An earlier dependency is stored first. The removing rows then have something to remove, and
    // the others show that a new list replaces the old one and is not added to it.
    const char* const before[] = {"old", nullptr};
    ASSERT_EQ(CService::setDependencies(kService, before, nullptr), 0);
    const std::size_t from = emulator::calls().size();
    // Copies, because the row is const and each list must end in a null pointer. An empty list
    // thus becomes a valid pointer to a lone null, which is a different argument from a null
    // pointer, though both must remove the dependencies.
    std::vector<const char*> services = row.services, groups = row.groups;
    services.push_back(nullptr);
    groups.push_back(nullptr);
    EXPECT_EQ(CService::setDependencies(kService, row.nullLists ? nullptr : services.data(),
                                        row.nullLists ? nullptr : groups.data()),
              0);
    EXPECT_EQ(callsSince(from),
              (Calls{"OpenSCManagerA(0x00000001)",
                     std::string("OpenServiceA(") + kService + ", " + kChangeConfig + ")",
                     "ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, "
                     "depends=" +
                         row.listed + ")",
                     "CloseServiceHandle(service)", "CloseServiceHandle(manager)"}));
    EXPECT_EQ(emulator::findService(kService)->dependencies, row.stored);
}

INSTANTIATE_TEST_SUITE_P(ByName, Dependencies, ::testing::ValuesIn(kDependencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Executable = EmulatedManager;

// The command line is built as install builds it, in UTF-16, the only
// configuring change that allocates; the rest of the entry is left alone.
TEST_F(Executable, IsRepointedWithItsArgumentsAndNothingElseChanges) {
    TestService service;
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    // One argument with a space and one without, to show that only the first is quoted in the
    // command line. The path is quoted as well.
    const char* const arguments[] = {"--service", "two words", nullptr};
    const char kMoved[] = "\"D:\\New Place\\host.exe\" --service \"two words\"";
    const std::size_t before = emulator::calls().size();
    const int liveBefore = emulator::liveAllocations();
    EXPECT_EQ(CService::setExecutable(kService, "D:\\New Place\\host.exe", arguments), 0);
    // The buffers used to build the command line must all be released by the time the call
    // returns.
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    const Calls made = callsSince(before);
    // Looks at the last five calls only, so whatever the log holds between the mark and the
    // opening of the manager is not compared.
    EXPECT_EQ(
        Calls(made.end() - 5, made.end()),
        (Calls{
            "OpenSCManagerA(0x00000001)",
            std::string("OpenServiceA(") + kService + ", " + kChangeConfig + ")",
            std::string(
                "ChangeServiceConfigW(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, path=") +
                kMoved + ")",
            "CloseServiceHandle(service)", "CloseServiceHandle(manager)"}));
    auto entry = emulator::findService(kService);
    EXPECT_EQ(entry->binaryPathName, kMoved);
    EXPECT_EQ(entry->displayName, "Configured");
    EXPECT_EQ(entry->startType, SERVICE_AUTO_START);

    // Null: the running executable, as install registers it.
    emulator::setExecutablePath("C:\\Here\\host.exe");
    // With no arguments the command line is the path alone, in quotes even though this one has no
    // space in it.
    EXPECT_EQ(CService::setExecutable(kService, nullptr, nullptr), 0);
    EXPECT_EQ(emulator::findService(kService)->binaryPathName, "\"C:\\Here\\host.exe\"");
}

using RequiredPrivileges = EmulatedManager;

TEST_F(RequiredPrivileges, GoToTheManagerAsItsDoubleNulListAndNoneRemovesThem) {
    TestService service;
    ASSERT_EQ(service.install(kService, "Configured"), 0);
    const char* const privileges[] = {"SeBackupPrivilege", "SeRestorePrivilege", nullptr};
    const std::size_t before = emulator::calls().size();
    const int liveBefore = emulator::liveAllocations();
    EXPECT_EQ(CService::setRequiredPrivileges(kService, privileges), 0);
    // The whole log since the mark is compared here, not just its end, so no further call may
    // appear among these five.
    EXPECT_EQ(callsSince(before),
              (Calls{"OpenSCManagerA(0x00000001)",
                     std::string("OpenServiceA(") + kService + ", " + kChangeConfig + ")",
                     "ChangeServiceConfig2A(6)", "CloseServiceHandle(service)",
                     "CloseServiceHandle(manager)"}));
    EXPECT_EQ(emulator::findService(kService)->requiredPrivileges,
              (std::vector<std::string>{"SeBackupPrivilege", "SeRestorePrivilege"}));
    // A null list removes the two privileges stored just before, leaving an empty list on the
    // entry.
    EXPECT_EQ(CService::setRequiredPrivileges(kService, nullptr), 0);
    EXPECT_EQ(emulator::findService(kService)->requiredPrivileges, std::vector<std::string>{});
    // Counted after both calls, so it covers the call with a list and the one without.
    EXPECT_EQ(emulator::liveAllocations(), liveBefore) << "the list is released";
}

using ConfigurationErrors = EmulatedManager;

TEST_F(ConfigurationErrors, ANameNotInstalledClosesTheManager) {
    TestService service;
    // Nothing has been installed in this test, so the manager can be opened but the service
    // cannot.
    EXPECT_EQ(service.setDescription("absent", "x"), -1);
    // The code comes from the failed opening of the service and must survive the closing of the
    // manager's handle.
    EXPECT_EQ(quendle::platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // Counting from 0 takes in the whole log, which works because no install came before. No
    // service handle was obtained, so only the manager's is closed, and no change is attempted.
    EXPECT_EQ(callsSince(0),
              (Calls{"OpenSCManagerA(0x00000001)", "OpenServiceA(absent, 0x00000002)",
                     "CloseServiceHandle(manager)"}));
}

}  // namespace
