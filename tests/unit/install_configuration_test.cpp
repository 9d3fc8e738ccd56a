// Installing with a configuration record: the calls each field adds, in
// order, through the one manager handle; every step failing in turn, the
// entry deleted each time with the failed step's code kept; the records the
// library refuses; and the installed command line's quoting, read back as
// the host's C runtime would read it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;
using emulator::ServiceRecord;

// The path holds a blank, so the installed command line must wrap it in quotes. It has 30
// characters, 32 with the quotes, which the length test below builds on.
const char kHostPath[] = "C:\\Program Files\\Host\\host.exe";
// Name lists carry no count: the nullptr ends them, and a list without it would be read past its
// end.
const char* const kServices[] = {"database", "cache", nullptr};
const char* const kGroups[] = {"network", nullptr};
const char* const kNone[] = {nullptr};
const char* const kArguments[] = {"--service", "two words", nullptr};
// Unlike the name lists, actions have no terminator, so a record that points here must also set
// failureActionCount, 2 for the whole array.
const SC_ACTION kActions[] = {{SC_ACTION_RUN_COMMAND, 100}, {SC_ACTION_REBOOT, 9000}};
// Ends in a backslash so that appending the service name gives the full key, as in kSources +
// "svc".
const char kSources[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Every field set.
CService::Configuration everything() {
    // Leaves out eventSource and the full failureActions. The latter cannot be combined with
    // restartOnFailure, since a record with both is refused. What remains is made of manager calls
    // alone, six of them after the creation.
    CService::Configuration c;
    c.startType = SERVICE_DEMAND_START;
    c.delayedAutoStart = true;
    c.account = ".\\operator";
    c.password = "s3cret";
    c.description = "Keeps time";
    c.dependOnServices = kServices;
    c.dependOnGroups = kGroups;
    c.arguments = kArguments;
    c.restartOnFailure = true;
    // The three delays become three restart actions in this order, so actions[1].Delay is read
    // back as 5000.
    c.firstRestartDelayMs = 1000;
    c.secondRestartDelayMs = 5000;
    c.laterRestartDelayMs = 60000;
    c.resetPeriodSeconds = 86400;
    c.failureActionsOnError = true;
    c.preshutdownTimeoutMs = 30000;
    return c;
}

// How an install of the running program begins. When the record names another executable,
// GetModuleFileNameW is not called and this list does not fit.
const Calls kOpenAndCreate = {"OpenSCManagerA(0x00000002)", "GetModuleFileNameW",
                              "CreateServiceW(svc)"};
// The service handle is closed before the manager handle. The tests compare the order too, and a
// creation that is refused has no service handle to close.
const Calls kCloses = {"CloseServiceHandle(service)", "CloseServiceHandle(manager)"};

// Puts the parts end to end in the order given. An empty part adds nothing, so a row without steps
// expects the closes right after the creation.
Calls joined(std::vector<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One row of the table: a record to install, the calls it must add and what the entry must then
// hold. The record comes from a function, so it is built when the test runs and not when the table
// is set up.
struct ConfiguredCase {
    const char* name;
    std::function<CService::Configuration()> configuration;
    Calls steps;  // the calls between the creation and the closes
    std::function<void(const ServiceRecord&)> check;
};

// GoogleTest finds this by its name and argument type and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ConfiguredCase& row, std::ostream* out) { *out << row.name; }

// The rows cover single fields, fields that affect each other and everything at once. Each name
// becomes part of a test name, so it must be unique and made of letters and digits.
const ConfiguredCase kConfiguredCases[] = {
    {"NothingSetIsTheTwoArgumentInstall",
     [] { return CService::Configuration(); },
     {},
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.startType, SERVICE_AUTO_START);
         // The executable is quoted even when no arguments follow it.
         EXPECT_EQ(e.binaryPathName, std::string("\"") + kHostPath + "\"");
         EXPECT_EQ(e.account, "");
         // These fields are optional values: empty means that no call ever set them, which differs
         // from being set to something empty.
         EXPECT_FALSE(e.description);
         EXPECT_FALSE(e.dependencies);
         EXPECT_FALSE(e.preshutdownTimeout);
     }},
    {"Everything",
     everything,
     {"ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, .\\operator, password, "
      "depends=database|cache|+network)",
      "ChangeServiceConfig2A(1)", "ChangeServiceConfig2A(3)", "ChangeServiceConfig2A(2)",
      "ChangeServiceConfig2A(4)", "ChangeServiceConfig2A(7)"},
     [](const ServiceRecord& e) {
         // The start type travels with the creation. The later ChangeServiceConfigA call passes
         // 0xFFFFFFFF, SERVICE_NO_CHANGE, for the type, start and error control, so what the
         // creation stored must survive it.
         EXPECT_EQ(e.startType, SERVICE_DEMAND_START);
         EXPECT_EQ(e.serviceType, SERVICE_WIN32_OWN_PROCESS);
         EXPECT_EQ(e.binaryPathName, std::string("\"") + kHostPath + "\" --service \"two words\"");
         EXPECT_FALSE(e.accountGiven) << "the account comes with its own call";
         EXPECT_FALSE(e.passwordGiven);
         EXPECT_EQ(e.account, ".\\operator");
         EXPECT_EQ(e.password, std::string("s3cret"));
         EXPECT_EQ(e.description, std::string("Keeps time"));
         // Services come first, then groups. A group is marked by a leading plus sign, which is
         // how the manager tells the group "network" from a service of that name.
         EXPECT_EQ(e.dependencies, (std::vector<std::string>{"database", "cache", "+network"}));
         EXPECT_EQ(e.delayedAutoStart, true);
         // Stops the check here when no actions were stored, because the lines below dereference
         // the optional value.
         ASSERT_TRUE(e.failureActions);
         EXPECT_EQ(e.failureActions->resetPeriod, 86400u);
         ASSERT_EQ(e.failureActions->actions.size(), 3u);
         EXPECT_EQ(e.failureActions->actions[1].Delay, 5000u);
         // The last action also serves every later failure, as the manager repeats it once the
         // count of failures passes the number of actions.
         EXPECT_EQ(e.failureActions->actions[2].Type, SC_ACTION_RESTART);
         EXPECT_EQ(e.failureActionsOnNonCrashFailures, true);
         EXPECT_EQ(e.preshutdownTimeout, 30000u);
     }},
    {"ABuiltInAccountGetsNoPassword",
     [] {
         CService::Configuration c;
         // The password given with this account must be dropped: the expected call shows <null> in
         // its place and the entry keeps none.
         c.account = "NT AUTHORITY\\LocalService";
         c.password = "ignored";
         return c;
     },
     {"ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, NT AUTHORITY\\LocalService, "
      "<null>)"},
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.account, "NT AUTHORITY\\LocalService");
         EXPECT_FALSE(e.password);
     }},
    {"APasswordWithoutAnAccountIsNotHandedOver",
     [] {
         CService::Configuration c;
         // A password alone adds no call at all, hence the empty list of steps.
         c.password = "unused";
         return c;
     },
     {},
     [](const ServiceRecord& e) { EXPECT_FALSE(e.password); }},
    {"APasswordWithDependenciesButNoAccountIsNotHandedOver",
     [] {
         CService::Configuration c;
         // The dependencies make ChangeServiceConfigA necessary, so here the password could slip
         // through with them. Both account and password must still be handed over as <null>.
         c.dependOnServices = kServices;
         c.password = "unused";
         return c;
     },
     {"ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, "
      "depends=database|cache)"},
     [](const ServiceRecord& e) {
         EXPECT_FALSE(e.password);
         EXPECT_EQ(e.account, "");
     }},
    {"GroupsOnly",
     [] {
         CService::Configuration c;
         c.dependOnGroups = kGroups;
         return c;
     },
     {"ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, "
      "depends=+network)"},
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.dependencies, std::vector<std::string>{"+network"});
     }},
    {"EmptyListsAreNoDependencies",
     [] {
         CService::Configuration c;
         // A list that is given but holds only its terminator still causes the call, with nothing
         // after "depends=". The entry then has an empty list, whereas the first row, with no
         // lists given, has no value at all.
         c.dependOnServices = kNone;
         c.dependOnGroups = kNone;
         return c;
     },
     {"ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, depends=)"},
     [](const ServiceRecord& e) { EXPECT_EQ(e.dependencies, std::vector<std::string>{}); }},
    {"Disabled",
     [] {
         CService::Configuration c;
         // Needs no step of its own, because the start type is an argument of the creation.
         c.startType = SERVICE_DISABLED;
         return c;
     },
     {},
     [](const ServiceRecord& e) { EXPECT_EQ(e.startType, SERVICE_DISABLED); }},
    {"EventSource",
     [] {
         CService::Configuration c;
         c.eventSource = 1;
         return c;
     },
     {"GetModuleFileNameW(library)",
      "RegCreateKeyExA(HKLM\\" + std::string(kSources) + "svc, 0x00000002)",
      "RegSetValueExW(EventMessageFile, 2)", "RegSetValueExW(TypesSupported, 4)", "RegCloseKey"},
     [](const ServiceRecord&) {
         // The source is registered under the service's name, and its message file is the
         // library's own path and not the host's. That is why the steps hold a second
         // GetModuleFileNameW call, the one marked "library".
         const auto key = emulator::registryKey(std::string(kSources) + "svc");
         ASSERT_TRUE(key);
         EXPECT_EQ(emulator::textValue(key->at("EventMessageFile")),
                   "C:\\Program Files\\quendle\\quendle.dll");
         EXPECT_EQ(key->count("TypesSupported"), 1u);
     }},
    {"FailureActionsInFull",
     [] {
         CService::Configuration c;
         // A reboot among the actions needs the shutdown privilege in the caller, so the expected
         // calls around ChangeServiceConfig2A(2) include those that switch it on and put it back.
         c.failureActions = kActions;
         c.failureActionCount = 2;
         c.resetPeriodSeconds = 600;
         c.rebootMessage = "Rebooting";
         c.failureCommand = "notify.exe";
         return c;
     },
     withShutdownPrivilege("ChangeServiceConfig2A(2)"),
     [](const ServiceRecord& e) {
         EXPECT_FALSE(emulator::shutdownPrivilegeEnabled()) << "put back as it was";
         ASSERT_TRUE(e.failureActions);
         EXPECT_EQ(e.failureActions->resetPeriod, 600u);
         ASSERT_EQ(e.failureActions->actions.size(), 2u);
         EXPECT_EQ(e.failureActions->actions[1].Type, SC_ACTION_REBOOT);
         EXPECT_EQ(e.failureActions->actions[1].Delay, 9000u);
         EXPECT_EQ(e.rebootMessage, std::string("Rebooting"));
         EXPECT_EQ(e.failureCommand, std::string("notify.exe"));
     }},
    {"LeastPrivilege",
     [] {
         // Static because the record stores just the pointer: a local array would be gone by the
         // time the test passes the returned record to install.
         static const char* const privileges[] = {"SeBackupPrivilege", nullptr};
         CService::Configuration c;
         // The calls follow the library's fixed order and not the numbers of the information
         // levels: 7 for the timeout comes before 5 for the SID type and 6 for the privileges.
         c.preshutdownTimeoutMs = 5000;
         c.serviceSidType = 1;
         c.requiredPrivileges = privileges;
         return c;
     },
     {"ChangeServiceConfig2A(7)", "ChangeServiceConfig2A(5)", "ChangeServiceConfig2A(6)"},
     [](const ServiceRecord& e) {
         EXPECT_EQ(e.serviceSidType, 1u);
         EXPECT_EQ(e.requiredPrivileges, std::vector<std::string>{"SeBackupPrivilege"});
     }},
    {"PreshutdownTimeoutOnly",
     [] {
         CService::Configuration c;
         c.preshutdownTimeoutMs = 5000;
         return c;
     },
     {"ChangeServiceConfig2A(7)"},
     [](const ServiceRecord& e) { EXPECT_EQ(e.preshutdownTimeout, 5000u); }},
};

class ConfiguredInstall : public EmulatedManager,
                          public ::testing::WithParamInterface<ConfiguredCase> {};

// Compares the complete list of calls, so an extra call, a missing one or a second opening of the
// manager fails the row just as a wrong order does.
TEST_P(ConfiguredInstall, MakesEachSetFieldsCallInOrderThroughOneManagerHandle) {
    const ConfiguredCase& row = GetParam();
    emulator::setExecutablePath(kHostPath);
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", row.configuration()), 0);
    EXPECT_EQ(emulator::calls(), joined({kOpenAndCreate, row.steps, kCloses}));
    const auto entry = emulator::findService("svc");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->displayName, "Service");
    EXPECT_EQ(entry->desiredAccess, 0x400F01FFu);
    // Runs after the assertion that the entry exists, since the row's check gets a reference to
    // it.
    row.check(*entry);
    EXPECT_EQ(storedName(service), "svc");
}

INSTANTIATE_TEST_SUITE_P(Installation, ConfiguredInstall, ::testing::ValuesIn(kConfiguredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One injected failure. The operation and its count pick the call to fail; stepsRun tells how much
// of kEverythingSteps must show up before the deletion. The event source rows pass 0 there, as
// their test does not compare the steps.
struct FailingStep {
    const char* name;
    Op op;
    int nth;       // which call of `op` in the install fails
    int stepsRun;  // the steps of everything() made, the failing one included
};

void PrintTo(const FailingStep& row, std::ostream* out) { *out << row.name; }

// Must match the steps of the "Everything" row above. A field added to everything() needs its call
// in both places and a row of its own in the failing steps.
const Calls kEverythingSteps = {
    "ChangeServiceConfigA(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, .\\operator, password, "
    "depends=database|cache|+network)",
    "ChangeServiceConfig2A(1)",
    "ChangeServiceConfig2A(3)",
    "ChangeServiceConfig2A(2)",
    "ChangeServiceConfig2A(4)",
    "ChangeServiceConfig2A(7)"};

// Each row runs with a newly built fixture, so an injected failure has one install to act on.
class AllOrNothing : public EmulatedManager, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(AllOrNothing, AFailedStepDeletesTheEntryAndTellsItsCode) {
    const FailingStep& row = GetParam();
    emulator::setExecutablePath(kHostPath);
    TestService service;
    emulator::failOperationAt(row.op, row.nth, kInjectedError);
    // Clears the last error first, so that the code read after the install cannot be left over
    // from something earlier.
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(service.install("svc", "Service", everything()), -1);
    // DeleteService and two closes run after the failure, so the code has to outlast them to reach
    // the caller.
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed step's code, kept";
    EXPECT_EQ(emulator::serviceCount(), 0u) << "the entry is deleted again";
    // Takes the first stepsRun entries. For "RestartOnFailure" that is 4: the account call, then
    // levels 1, 3 and 2. The third ChangeServiceConfig2 call is the one that fails, and levels 4
    // and 7 must not appear.
    const Calls steps(kEverythingSteps.begin(), kEverythingSteps.begin() + row.stepsRun);
    EXPECT_EQ(emulator::calls(), joined({kOpenAndCreate, steps, {"DeleteService"}, kCloses}));
    // The object keeps the new name although the install failed, unlike a refused record, which
    // leaves the old name in place.
    EXPECT_EQ(storedName(service), "svc");
}

// The account call is the single ChangeServiceConfig, so in the other rows nth counts
// ChangeServiceConfig2 alone and is one less than stepsRun.
INSTANTIATE_TEST_SUITE_P(
    Installation, AllOrNothing,
    ::testing::Values(FailingStep{"AccountAndDependencies", Op::ChangeServiceConfig, 1, 1},
                      FailingStep{"Description", Op::ChangeServiceConfig2, 1, 2},
                      FailingStep{"DelayedStart", Op::ChangeServiceConfig2, 2, 3},
                      FailingStep{"RestartOnFailure", Op::ChangeServiceConfig2, 3, 4},
                      FailingStep{"ActionsOnStopsWithErrors", Op::ChangeServiceConfig2, 4, 5},
                      FailingStep{"PreshutdownTimeout", Op::ChangeServiceConfig2, 5, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// The event source registered last, after every manager step: each of its
// steps failing in turn deletes the entry and leaves no key.
class EventSourceAllOrNothing : public EmulatedManager,
                                public ::testing::WithParamInterface<FailingStep> {};

TEST_P(EventSourceAllOrNothing, AFailedRegistrationDeletesTheEntryAndLeavesNoKey) {
    const FailingStep& row = GetParam();
    emulator::setExecutablePath(kHostPath);
    TestService service;
    CService::Configuration c = everything();
    c.failureActionsOnError = false;
    c.eventSource = 1;
    emulator::failOperationAt(row.op, row.nth, kInjectedError);
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed step's code, kept";
    EXPECT_EQ(emulator::serviceCount(), 0u) << "the entry is deleted again";
    // The two value steps fail when the key has already been created, so the key must be removed
    // again and not merely left unfilled.
    EXPECT_FALSE(emulator::registryKey(std::string(kSources) + "svc")) << "no key left behind";
    const Calls calls = emulator::calls();
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // list.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"DeleteService", kCloses[0], kCloses[1]}));
    EXPECT_EQ(emulator::openHandles(), 0);
}

// The path of the host is the first ModuleFileName call and the library's the second, hence 2 in
// the first row. EventMessageFile is written before TypesSupported, which makes them calls 1 and 2
// of RegSetValueEx.
INSTANTIATE_TEST_SUITE_P(Installation, EventSourceAllOrNothing,
                         ::testing::Values(FailingStep{"LibraryPath", Op::ModuleFileName, 2, 0},
                                           FailingStep{"SourceKey", Op::RegCreateKeyEx, 1, 0},
                                           FailingStep{"MessageFile", Op::RegSetValueEx, 1, 0},
                                           FailingStep{"TypesSupported", Op::RegSetValueEx, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

using ConfiguredInstallErrors = EmulatedManager;

// The record as the release before the event source had it, field for field,
// for the size a host built then still hands over.
struct FirstReleaseRecord {
    unsigned long size;
    unsigned long startType;
    bool delayedAutoStart;
    const char* account;
    const char* password;
    const char* description;
    const char* const* dependOnServices;
    const char* const* dependOnGroups;
    const char* const* arguments;
    bool restartOnFailure;
    unsigned long firstRestartDelayMs;
    unsigned long secondRestartDelayMs;
    unsigned long laterRestartDelayMs;
    unsigned long resetPeriodSeconds;
    bool failureActionsOnError;
    unsigned long preshutdownTimeoutMs;
};

TEST_F(ConfiguredInstallErrors, AnEarlierReleasesRecordIsTakenWithoutReadingPastIt) {
    // The size is all that install can go by. Were padding to make both sizes equal, this test
    // would pass a current record and prove nothing.
    static_assert(sizeof(FirstReleaseRecord) != sizeof(CService::Configuration),
                  "the sizes must tell the releases apart");
    CService::Configuration c;
    // The memory behind c is a full record, but the size claims the shorter one. Fields within it,
    // such as the description, must still count.
    c.size = sizeof(FirstReleaseRecord);
    c.description = "Keeps time";
    c.eventSource = 1;  // past the end of such a record: whatever lay there
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    EXPECT_EQ(emulator::findService("svc")->description, std::string("Keeps time"));
    EXPECT_FALSE(emulator::registryKey(std::string(kSources) + "svc"));
    // Nothing was even tried in the registry, which the absence of the key alone would not show.
    EXPECT_EQ(emulator::callCount(Op::RegCreateKeyEx), 0);
}

// The record as the release before the full failure actions had it: up to
// the event source.
struct SecondReleaseRecord {
    FirstReleaseRecord first;
    ULONG_PTR eventSource;
};

TEST_F(ConfiguredInstallErrors, TheReleaseBeforeTheFullActionsIsTakenWithoutReadingPastIt) {
    static_assert(sizeof(SecondReleaseRecord) != sizeof(CService::Configuration),
                  "the sizes must tell the releases apart");
    CService::Configuration c;
    c.size = sizeof(SecondReleaseRecord);
    c.eventSource = 1;
    c.failureActions = kActions;  // past the end of such a record
    c.failureActionCount = 2;
    // Doubles as the proof that failureActions is not read: if it were, the install would be
    // refused, and if it won, two actions would be stored where three are expected.
    c.restartOnFailure = true;  // which the full actions would refuse
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    ASSERT_TRUE(emulator::findService("svc")->failureActions);
    EXPECT_EQ(emulator::findService("svc")->failureActions->actions.size(), 3u) << "the restarts";
    EXPECT_TRUE(emulator::registryKey(std::string(kSources) + "svc"));
}

TEST_F(ConfiguredInstallErrors, AFailedFullActionsStepDeletesTheEntry) {
    CService::Configuration c;
    c.description = "first";
    c.failureActions = kActions;
    c.failureActionCount = 2;
    TestService service;
    // The description makes the first ChangeServiceConfig2 call, so the second is the one that
    // sets the failure actions.
    emulator::failOperationAt(Op::ChangeServiceConfig2, 2, kInjectedError);
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(emulator::serviceCount(), 0u);
    // Skips the three calls of kOpenAndCreate. The privilege is put back before the entry is
    // deleted, even though the call it was needed for has failed.
    EXPECT_EQ(callsSince(3), joined({{"ChangeServiceConfig2A(1)"},
                                     withShutdownPrivilege("ChangeServiceConfig2A(2)"),
                                     {"DeleteService"},
                                     kCloses}));
    EXPECT_FALSE(emulator::shutdownPrivilegeEnabled()) << "put back after a refusal too";
}

TEST_F(ConfiguredInstallErrors, AnotherProgramIsRegisteredInPlaceOfTheRunningOne) {
    CService::Configuration c;
    // Quoted in the same way as the running program's path, although this one holds no blank.
    c.executable = "D:\\Tools\\agent.exe";
    c.arguments = kArguments;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    EXPECT_EQ(emulator::findService("svc")->binaryPathName,
              "\"D:\\Tools\\agent.exe\" --service \"two words\"");
    EXPECT_EQ(emulator::callCount(Op::ModuleFileName), 0) << "the running one is not asked for";
}

TEST_F(ConfiguredInstallErrors, AFailedLeastPrivilegeStepDeletesTheEntry) {
    static const char* const privileges[] = {"SeBackupPrivilege", nullptr};
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth == 1 ? "the SID type" : "the privileges");
        // Both rounds share one fixture, so the entries, calls and injected failure of the first
        // must be cleared before the second.
        emulator::reset();
        CService::Configuration c;
        c.serviceSidType = 3;
        c.requiredPrivileges = privileges;
        // The event source comes after the manager steps, so a failure in either of them must keep
        // the key from being created.
        c.eventSource = 1;
        TestService service;
        emulator::failOperationAt(Op::ChangeServiceConfig2, nth, kInjectedError);
        EXPECT_EQ(service.install("svc", "Service", c), -1);
        EXPECT_EQ(platform::GetLastError(), kInjectedError);
        EXPECT_EQ(emulator::serviceCount(), 0u);
        EXPECT_FALSE(emulator::registryKey(std::string(kSources) + "svc"));
        EXPECT_EQ(emulator::openHandles(), 0);
        // Counts what is still allocated while the service object is alive. Anything above 2 would
        // be a buffer that the failing path did not free.
        EXPECT_EQ(emulator::liveAllocations(), 2) << "the names the object holds, no more";
    }
}

TEST_F(ConfiguredInstallErrors, ARefusedCreationLeavesNothingToDelete) {
    TestService installed;
    ASSERT_EQ(installed.install("svc", "Service"), 0);
    // Marks where the second install begins, so that the calls of the first are left out of the
    // comparison.
    const std::size_t before = emulator::calls().size();
    TestService service;
    EXPECT_EQ(service.install("svc", "Other", everything()), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_EXISTS);
    // No DeleteService here: the existing entry belongs to the first install, and deleting by name
    // after the refusal would remove it. With no service handle obtained, just the manager's is
    // closed.
    EXPECT_EQ(callsSince(before), (Calls{"OpenSCManagerA(0x00000002)", "GetModuleFileNameW",
                                         "CreateServiceW(svc)", "CloseServiceHandle(manager)"}));
    // Still the first display name and not "Other", so the existing entry was not altered.
    EXPECT_EQ(emulator::findService("svc")->displayName, "Service");
}

TEST_F(ConfiguredInstallErrors, RecordsOfAnotherSizeAndDriverStartTypesAreRefusedUnasked) {
    TestService service;
    service.setName("kept");
    // Seven records start out valid, and each gets one thing wrong. An eighth is added below.
    std::vector<CService::Configuration> refused(7);
    refused[0].size = 0;
    refused[1].size = sizeof(CService::Configuration) + 4;  // a later release's record
    // SERVICE_BOOT_START is 0, so this is 1. Both belong to drivers, and a service program can
    // start as 2, 3 or 4.
    refused[2].startType = SERVICE_BOOT_START + 1;          // system start
    // One above SERVICE_DISABLED, which is 4 and the highest start type.
    refused[3].startType = 5;
    // Restarts and the full actions at once, an action the manager does not
    // know, and actions counted but not given.
    refused[4].restartOnFailure = true;
    refused[4].failureActions = kActions;
    refused[4].failureActionCount = 1;
    SC_ACTION unknown[1] = {};
    const DWORD seven = 7;  // a type the enumeration does not name, its bits as they are
    // Copies the bits in place of casting, because converting a number outside an enumeration's
    // range to it is undefined in C++.
    std::memcpy(&unknown[0].Type, &seven, sizeof seven);
    refused[5].failureActions = unknown;
    refused[5].failureActionCount = 1;
    // A count of 1 with no pointer: it must be refused before anything reads the action.
    refused[6].failureActionCount = 1;
    refused.emplace_back();
    refused.back().serviceSidType = 2;  // no such SID type
    for (const CService::Configuration& configuration : refused) {
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(service.install("svc", "Service", configuration), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The checks come before the manager is opened, so a refused record causes no call and, as the
    // next line shows, does not replace the stored name.
    EXPECT_EQ(emulator::calls(), Calls{});
    EXPECT_EQ(storedName(service), "kept");
}

TEST_F(ConfiguredInstallErrors, APathOutsideTheAnsiCodePageIsRegisteredWhole) {
    // The emulated code page is UTF-8: the path reaches CreateServiceW as
    // UTF-16 and comes back whole.
    emulator::setExecutablePath("C:\\Сервис\\服务\\host.exe");
    TestService service;
    ASSERT_EQ(service.install("svc", "Служба"), 0);
    EXPECT_EQ(emulator::findService("svc")->binaryPathName, "\"C:\\Сервис\\服务\\host.exe\"");
    EXPECT_EQ(emulator::findService("svc")->displayName, "Служба");
}

// The Windows rules by which the C runtime (and CommandLineToArgvW) split a
// command line after the program's name: what the host's main receives.
std::vector<std::string> argumentsOf(const std::string& line) {
    std::vector<std::string> arguments;
    // The first quote followed by a blank is the one that closes the executable, as blanks inside
    // the path have no quote before them. Without arguments the line ends at that quote, nothing
    // is found and the result is empty.
    std::size_t at = line.find("\" ");  // after the quoted executable
    if (at == std::string::npos) {
        return arguments;
    }
    at += 2;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        // Blanks at the end of the line must not produce an additional empty argument.
        if (at >= line.size()) {
            break;
        }
        std::string argument;
        bool quoted = false;
        // A blank or tab ends the argument unless it stands inside quotes, so "two words" in
        // quotes stays one argument.
        for (; at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t')); ++at) {
            std::size_t backslashes = 0;
            // Backslashes are counted before they are used, because their meaning depends on
            // whether a quote follows.
            while (at < line.size() && line[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == '"') {
                // Before a quote, each pair stands for one backslash, and an odd one left over
                // makes the quote literal. Five backslashes and a quote give two backslashes and a
                // quote; four would give two and switch the quoting.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                } else {
                    quoted = !quoted;
                }
            } else {
                // With no quote after them, backslashes are plain characters, so C:\dir\file comes
                // through unchanged.
                argument.append(backslashes, '\\');
                if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
                    argument.push_back(line[at]);
                } else {
                    // Reached when backslashes ran up to a blank outside quotes or to the end of
                    // the line. The loop's own increment would skip that position, so this steps
                    // back and lets the loop condition see it and end the argument.
                    --at;
                }
            }
        }
        // Added even when empty: a pair of quotes with nothing between them is an argument of its
        // own.
        arguments.push_back(argument);
    }
    return arguments;
}

// The arguments are kept without a terminator, which the test adds, and the tail starts with the
// blank that separates it from the executable.
struct QuotingCase {
    const char* name;
    std::vector<const char*> arguments;
    std::string tail;  // what follows the quoted executable
};

void PrintTo(const QuotingCase& row, std::ostream* out) { *out << row.name; }

// Quotes appear just where they are needed: around an empty argument and around one with a blank,
// tab, newline, vertical tab or quote. Backslashes alone do not call for them. Inside quotes a
// trailing backslash is doubled, or it would escape the closing quote.
const QuotingCase kQuotingCases[] = {
    {"Plain", {"--service"}, " --service"},
    {"Several", {"-a", "b", "c"}, " -a b c"},
    {"Blank", {"two words"}, " \"two words\""},
    {"Tab", {"a\tb"}, " \"a\tb\""},
    {"Empty", {""}, " \"\""},
    {"EmptyBetween", {"a", "", "b"}, " a \"\" b"},
    {"EmbeddedQuotes", {"say \"hi\""}, " \"say \\\"hi\\\"\""},
    {"OnlyAQuote", {"\""}, " \"\\\"\""},
    {"BackslashesAloneStayAsTheyAre", {"C:\\dir\\file"}, " C:\\dir\\file"},
    {"TrailingBackslashWithoutBlanks", {"C:\\dir\\"}, " C:\\dir\\"},
    {"TrailingBackslashInQuotesIsDoubled", {"C:\\my dir\\"}, " \"C:\\my dir\\\\\""},
    {"BackslashesBeforeAQuoteAreDoubled", {"a\\\\\"b"}, " \"a\\\\\\\\\\\"b\""},
    {"BackslashesElsewhereInQuotesStay", {"a\\\\ b"}, " \"a\\\\ b\""},
    {"NotAscii", {"Сервис", "两 个"}, " Сервис \"两 个\""},
    {"NewlineAndVerticalTab", {"a\nb", "c\vd"}, " \"a\nb\" \"c\vd\""},
};

class ArgumentQuoting : public EmulatedManager,
                        public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(ArgumentQuoting, TheHostsMainReceivesEachArgumentAsGiven) {
    const QuotingCase& row = GetParam();
    emulator::setExecutablePath(kHostPath);
    // A copy, because the record needs the nullptr at the end while the row's own list is compared
    // with the results without it.
    std::vector<const char*> arguments = row.arguments;
    arguments.push_back(nullptr);
    CService::Configuration c;
    c.arguments = arguments.data();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    const std::string line = emulator::findService("svc")->binaryPathName;
    EXPECT_EQ(line, std::string("\"") + kHostPath + "\"" + row.tail);
    const std::vector<std::string> given(row.arguments.begin(), row.arguments.end());
    // Checks the meaning apart from the exact text: splitting the line must give back what was
    // passed in.
    EXPECT_EQ(argumentsOf(line), given);
    // And the read-back splits the line by the same rules.
    std::vector<ULONG_PTR> buffer(4096);
    // The buffer is made of ULONG_PTR elements so that it is aligned for the pointers in the
    // structure placed at its start. The size passed below is in bytes, not elements.
    auto* stored = reinterpret_cast<CService::StoredConfiguration*>(buffer.data());
    unsigned long needed = 0;
    ASSERT_EQ(CService::queryConfiguration("svc", stored, 4096 * sizeof(ULONG_PTR), &needed), 0);
    // The executable is read back without the quotes that the stored line has around it.
    EXPECT_STREQ(stored->executable, kHostPath);
    std::vector<std::string> readBack;
    for (const char* const* argument = stored->arguments; *argument != nullptr; ++argument) {
        readBack.emplace_back(*argument);
    }
    EXPECT_EQ(readBack, given);
}

INSTANTIATE_TEST_SUITE_P(Installation, ArgumentQuoting, ::testing::ValuesIn(kQuotingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfiguredInstallErrors, AConversionThatFailsHalfWayRegistersNothing) {
    // The name's length is had; its conversion then fails.
    TestService service;
    // The second call is the one that converts, so the failure comes after a buffer size is known.
    // The error must still reach the caller, with no entry created.
    emulator::failOperationAt(Op::AnsiToWide, 2, kInjectedError);
    EXPECT_EQ(service.install("svc", "Service"), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(emulator::serviceCount(), 0u);
}

TEST_F(ConfiguredInstallErrors, ACommandLineTooLongForWindowsIsRefused) {
    emulator::setExecutablePath(kHostPath);
    // The quoted path takes 32 characters and the blank one more, so the line would have 32799.
    // Windows allows 32767 with the terminating null, which the argument alone would just fit.
    const std::string longArgument(32766, 'a');
    const char* const arguments[] = {longArgument.c_str(), nullptr};
    CService::Configuration c;
    c.arguments = arguments;
    TestService service;
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(emulator::serviceCount(), 0u);
}

}  // namespace
