// The "Log on as a service" right: what grantLogonRight and the configured
// install ask of the local policy for each kind of account, the right added
// only when missing, and taken back by a failed install only when that
// install granted it.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using Rights = std::vector<std::string>;
using emulator::Op;

// Checks the logon right through two routes: the static grantLogonRight() called directly, and
// install() with a Configuration that asks for it. One table of accounts drives both routes, so
// the install must make the same policy calls as the member, placed between setting the account
// and setting the description. The other tests make single steps fail and look at the code
// reported, the rights left on the account and whether the entry is gone. Accounts, rights and the
// call log live in the emulator, so accounts are added before the code under test runs.
const char kRight[] = "SeServiceLogonRight";

// The policy's calls for a user looked up as `lookedUp`, whose rights are
// read first; the policy's calls name the account as the emulator keeps it,
// in lower case.
Calls grantCalls(const std::string& lookedUp, bool hadRights, bool adds) {
    std::string name;
    for (char letter : lookedUp) {
        // tolower() is undefined for negative values, which a plain char can hold, hence the cast
        // to unsigned char first.
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    }
    // The lookup shows the name as it was passed and the later calls show it lowered: CORP\agent
    // is looked up, then corp\agent has its rights read.
    Calls calls{"LookupAccountNameW(" + lookedUp + ")", "LsaOpenPolicy(0x00000810)",
                "LsaEnumerateAccountRights(" + name + ")"};
    // The policy allocates a list when the account has rights. With none there is nothing to free,
    // and so no such call.
    if (hadRights) {
        calls.emplace_back("LsaFreeMemory");
    }
    if (adds) {
        calls.push_back("LsaAddAccountRights(" + name + ", " + kRight + ")");
    }
    // The policy is closed whether or not the right was added.
    calls.emplace_back("LsaClose");
    return calls;
}

// One account with its rights before and after, and the exact calls expected in between. An empty
// call list means that the account is not even looked up.
struct AccountCase {
    const char* name;
    const char* account;
    const char* known;  // the account the lookup knows, null for none
    Rights before;
    Calls calls;  // what the policy is asked
    Rights after;
};

void PrintTo(const AccountCase& row, std::ostream* out) { *out << row.name; }

// A leading ".\" stands for the local machine and is dropped before the lookup, while the dot of
// ".admin" has no backslash after it and belongs to the name. SeNetworkLogonRight is as long as
// the wanted right, so a comparison by length alone would find it held and skip the add. The last
// four rows are built-in or virtual accounts, which ask the policy nothing.
const AccountCase kAccountCases[] = {
    {"AUserWithNoRightsIsGrantedIt",
     ".\\operator",
     "operator",
     {},
     grantCalls("operator", false, true),
     {kRight}},
    // One of the same length as the right, and one shorter.
    {"AUserWithOtherRightsGetsItBesideThem",
     ".\\operator",
     "operator",
     {"SeNetworkLogonRight", "SeBatchLogonRight"},
     grantCalls("operator", true, true),
     {"SeNetworkLogonRight", "SeBatchLogonRight", kRight}},
    {"AUserHoldingItIsLeftAsItWas",
     ".\\operator",
     "operator",
     {kRight, "SeBatchLogonRight"},
     grantCalls("operator", true, false),
     {kRight, "SeBatchLogonRight"}},
    {"ANameBeginningWithADotIsLookedUpWhole",
     ".admin",
     ".admin",
     {},
     grantCalls(".admin", false, true),
     {kRight}},
    {"ADomainUserIsLookedUpByItsWholeName",
     "CORP\\agent",
     "corp\\agent",
     {},
     grantCalls("CORP\\agent", false, true),
     {kRight}},
    {"AManagedServiceAccountIsAUserToo",
     "CORP\\gmsa$",
     "corp\\gmsa$",
     {},
     grantCalls("CORP\\gmsa$", false, true),
     {kRight}},
    {"LocalSystemAsksNothing", "LocalSystem", nullptr, {}, {}, {}},
    {"LocalServiceAsksNothing", "NT AUTHORITY\\LocalService", nullptr, {}, {}, {}},
    {"NetworkServiceInAnyCaseAsksNothing", "nt authority\\NETWORKSERVICE", nullptr, {}, {}, {}},
    {"AVirtualAccountAsksNothing", "NT SERVICE\\svc", nullptr, {}, {}, {}},
};

class LogonRightForAccount : public EmulatedManager,
                             public ::testing::WithParamInterface<AccountCase> {
protected:
    void SetUp() override {
        // This override hides the base's set-up, so it has to be called explicitly, and it comes
        // first because the account is added to the state it prepares.
        EmulatedManager::SetUp();
        if (GetParam().known != nullptr) {
            emulator::addAccount(GetParam().known, GetParam().before);
        }
    }
    // Rows without a known account give an empty list, which is what they expect afterwards too.
    Rights rightsNow() const {
        return GetParam().known != nullptr ? emulator::accountRights(GetParam().known) : Rights{};
    }
};

TEST_P(LogonRightForAccount, TheMemberAsksThePolicyOnlyWhatIsMissing) {
    const AccountCase& row = GetParam();
    // A stale error code is in place before the call: the result must come from the policy's own
    // answers and not from a leftover code.
    platform::SetLastError(kInjectedError);
    EXPECT_EQ(CService::grantLogonRight(row.account), 0);
    EXPECT_EQ(emulator::calls(), row.calls);
    EXPECT_EQ(rightsNow(), row.after);
    // The list of rights is memory handed out by the policy, so a missing LsaFreeMemory would show
    // here.
    EXPECT_EQ(emulator::liveAllocations(), 0);
}

// Runs the same rows through install() and cuts the policy's calls out of its longer log.
TEST_P(LogonRightForAccount, TheInstallGrantsItRightAfterSettingTheAccount) {
    const AccountCase& row = GetParam();
    CService::Configuration c;
    c.account = row.account;
    c.description = "after the right";
    c.grantLogonRight = 1;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    // The three calls skipped are OpenSCManagerA, GetModuleFileNameW and CreateServiceW.
    const Calls made = callsSince(3);  // after the manager's opening and the creation
    // Four calls remain at least: the account's change, the description and two closes. This also
    // keeps the range below valid. A user granted the right with none before adds five, making
    // nine.
    ASSERT_GE(made.size(), 4u);
    EXPECT_EQ(made.front().rfind("ChangeServiceConfigA(", 0), 0u) << "the account first";
    EXPECT_EQ(Calls(made.begin() + 1, made.end() - 3), row.calls);
    EXPECT_EQ(made[made.size() - 3], "ChangeServiceConfig2A(1)");
    EXPECT_EQ(rightsNow(), row.after);
}

INSTANTIATE_TEST_SUITE_P(LogonRight, LogonRightForAccount, ::testing::ValuesIn(kAccountCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LogonRight : public EmulatedManager {};

TEST_F(LogonRight, IsOffByDefaultAndNeedsAnAccount) {
    emulator::addAccount("operator");
    CService::Configuration c;
    c.account = ".\\operator";
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    c.grantLogonRight = 1;
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not let the loop deduce one.
    for (const char* account : {static_cast<const char*>(nullptr), ""}) {
        c.account = account;
        // Each install needs a name of its own, as the manager refuses one that is already
        // registered.
        ASSERT_EQ(service.install(account == nullptr ? "other" : "third", "Other", c), 0);
    }
    EXPECT_EQ(emulator::callCount(Op::LookupAccountName), 0);
    EXPECT_EQ(emulator::callCount(Op::LsaOpenPolicy), 0);
    EXPECT_TRUE(emulator::accountRights("operator").empty());
}

TEST_F(LogonRight, TheMemberRefusesNullAndTellsAnUnknownAccount) {
    for (const char* account : {static_cast<const char*>(nullptr), ""}) {
        // Cleared on each pass, so that the code checked below was set by this call and not by the
        // one before.
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CService::grantLogonRight(account), -1);
        EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(emulator::calls().empty());
    EXPECT_EQ(CService::grantLogonRight(".\\nobody"), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_NONE_MAPPED);
    // An unknown account ends at the lookup, so no policy is opened and there is none to close.
    EXPECT_EQ(emulator::calls(), Calls{"LookupAccountNameW(nobody)"});
}

// The LSA functions return an NTSTATUS and do not set the last error. The member has to translate
// the status and store it for GetLastError() to show a Windows code.
TEST_F(LogonRight, APolicyRefusalIsToldAsItsWindowsCode) {
    emulator::addAccount("operator");
    emulator::failOperation(Op::LsaOpenPolicy, true, ERROR_ACCESS_DENIED);
    EXPECT_EQ(CService::grantLogonRight(".\\operator"), -1);
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The first refusal is lifted so that the second call gets past the opening and fails at the
    // add.
    emulator::failOperation(Op::LsaOpenPolicy, false);
    emulator::failOperation(Op::LsaAddAccountRights, true, ERROR_ACCESS_DENIED);
    EXPECT_EQ(CService::grantLogonRight(".\\operator"), -1);
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Two grants were tried, but the first never opened a policy, so one close is the right count.
    EXPECT_EQ(emulator::callCount(Op::LsaClose), 1) << "the policy closed after the refusal";
    EXPECT_TRUE(emulator::accountRights("operator").empty());
}

// The right can be absent afterwards or present because it was held before, so takenBack states
// separately whether a removal is expected.
struct RollbackCase {
    const char* name;
    Rights before;
    Op failing;
    Rights after;
    bool takenBack;
};

void PrintTo(const RollbackCase& row, std::ostream* out) { *out << row.name; }

// The first three rows fail at the description, which follows the grant directly. The last fails
// at the event source, the final step, and shows that the right is still taken back from there.
const RollbackCase kRollbackCases[] = {
    {"GrantedHereIsTakenBack", {}, Op::ChangeServiceConfig2, {}, true},
    {"GrantedBesideOthersTakesOnlyItBack",
     {"SeBatchLogonRight"},
     Op::ChangeServiceConfig2,
     {"SeBatchLogonRight"},
     true},
    {"HeldBeforeStays", {kRight}, Op::ChangeServiceConfig2, {kRight}, false},
    {"TakenBackWhenTheEventSourceFailsLast", {}, Op::RegCreateKeyEx, {}, true},
};

class LogonRightRollback : public EmulatedManager,
                           public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(LogonRightRollback, AFailedLaterStepTakesBackOnlyWhatTheInstallGranted) {
    const RollbackCase& row = GetParam();
    emulator::addAccount("operator", row.before);
    CService::Configuration c;
    c.account = ".\\operator";
    c.description = "fails";
    // Without an event source the install would not reach RegCreateKeyEx, and the last row would
    // have nothing to fail.
    c.eventSource = 1;
    c.grantLogonRight = 1;
    TestService service;
    // Fails the first use of the operation. The code it leaves must outlast the clean-up calls
    // made after it.
    emulator::failOperationAt(row.failing, 1, kInjectedError);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed step's code, kept";
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_EQ(emulator::accountRights("operator"), row.after);
    const Calls taking{"LsaOpenPolicy(0x00000800)",
                       std::string("LsaRemoveAccountRights(operator, ") + kRight + ")", "LsaClose"};
    Calls made = emulator::calls();
    const auto deleted = std::find(made.begin(), made.end(), "DeleteService");
    // DeleteService is the fixed point in the log that the next checks count back from, so the
    // test stops if it is absent.
    ASSERT_NE(deleted, made.end());
    if (row.takenBack) {
        // Three calls must come before the deletion, or the range below would start ahead of the
        // log.
        ASSERT_GE(deleted - made.begin(), 3);
        EXPECT_EQ(Calls(deleted - 3, deleted), taking) << "before the entry goes";
    }
    // For an account that held the right before, the count is zero: the install did not add it, so
    // it must not remove it.
    EXPECT_EQ(emulator::callCount(Op::LsaRemoveAccountRights), row.takenBack ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(LogonRight, LogonRightRollback, ::testing::ValuesIn(kRollbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogonRight, ARollbackThePolicyRefusesStillTellsTheStepsCode) {
    emulator::addAccount("operator");
    CService::Configuration c;
    c.account = ".\\operator";
    c.description = "fails";
    c.grantLogonRight = 1;
    TestService service;
    emulator::failOperationAt(Op::ChangeServiceConfig2, 1, kInjectedError);
    // The first opening belongs to the grant and succeeds; the second is the rollback's and is
    // refused.
    emulator::failOperationAt(Op::LsaOpenPolicy, 2, ERROR_ACCESS_DENIED);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    // The rollback's own access-denied code must not replace that of the step that failed first.
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(emulator::serviceCount(), 0u) << "the entry goes all the same";
    EXPECT_EQ(emulator::callCount(Op::LsaRemoveAccountRights), 0);
}

TEST_F(LogonRight, AFailedGrantNamesItsStepAndLeavesNothing) {
    emulator::addAccount("operator");
    CService::Configuration c;
    c.account = ".\\operator";
    c.grantLogonRight = 1;
    TestService service;
    emulator::failOperation(Op::LsaAddAccountRights, true, ERROR_ACCESS_DENIED);
    char arg0[] = "host.exe", arg1[] = "install";
    // Laid out as main() receives it: the count of 2 leaves out the closing null.
    char* argv[] = {arg0, arg1, nullptr};
    // The command line gives 1 for a failure, where install() itself gives -1.
    EXPECT_EQ(service.runCommandLine(2, argv, "svc", "Service", c), 1);
    EXPECT_NE(
        emulator::standardError().find("install: failed at the logon right (grantLogonRight)"),
        std::string::npos)
        << emulator::standardError();
    // The entry had been created before the grant was tried, so its absence shows that the failed
    // install deleted it.
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_TRUE(emulator::accountRights("operator").empty());
    EXPECT_EQ(emulator::callCount(Op::LsaRemoveAccountRights), 0) << "nothing granted to take back";
}

}  // namespace
