// Installing the host's executable as a service, and removing it.
#include <unistd.h>

#include <climits>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;
using Installation = EmulatedManager;

// Runs install() and uninstall() of a TestService against an emulated service manager, then
// compares the return value, the entry left behind, the last error and the exact log of manager
// calls. The emulator is reached through free functions, so its executable path, entries, log and
// switched-on failures are shared by the objects of a test. The failure suites take one row per
// manager call that can fail, and the row lists the calls expected up to that point with the
// closes that follow.
const char* const kHostPath = "C:\\Program Files\\My Host\\host.exe";

TEST_F(Installation, RegistersTheHostAsAnAutoStartOwnProcessServiceUnderLocalSystem) {
    emulator::setExecutablePath(kHostPath);
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);

    const auto entry = emulator::findService("quendle-host");
    // Stops the test here when there is no entry, since the lines below dereference it.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "quendle-host");
    EXPECT_EQ(entry->displayName, "Quendle Host");
    EXPECT_EQ(entry->desiredAccess, 0x400F01FFu);
    // The test's name gives the meaning of the next two values: own process is 0x10 and auto start
    // is 2.
    EXPECT_EQ(entry->serviceType, 0x10u);
    EXPECT_EQ(entry->startType, 2u);
    EXPECT_EQ(entry->errorControl, 1u);
    // The quotes are part of the registered text. The path has spaces, and Windows could otherwise
    // take C:\Program as the executable and the rest as arguments.
    EXPECT_EQ(entry->binaryPathName, std::string("\"") + kHostPath + "\"");
    EXPECT_FALSE(entry->loadOrderGroupGiven);
    EXPECT_FALSE(entry->tagIdGiven);
    EXPECT_FALSE(entry->dependenciesGiven);
    // Giving no account is what makes the manager run the service as LocalSystem.
    EXPECT_FALSE(entry->accountGiven);
    EXPECT_FALSE(entry->passwordGiven);
    // The order matters: the path is read with the manager already open, and the service handle is
    // closed before the manager's.
    EXPECT_EQ(emulator::calls(), (std::vector<std::string>{
                                     "OpenSCManagerA(0x00000002)", "GetModuleFileNameW",
                                     "CreateServiceW(quendle-host)", "CloseServiceHandle(service)",
                                     "CloseServiceHandle(manager)"}));
    EXPECT_EQ(storedName(service), "quendle-host");
}

TEST_F(Installation, RecordsTheRunningProgramByDefault) {
    char own[PATH_MAX] = {};
    // readlink() writes no terminator. The zeroed buffer and the one byte held back supply it, and
    // a result of -1 ends the test.
    ASSERT_GT(readlink("/proc/self/exe", own, sizeof own - 1), 0);
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    EXPECT_EQ(emulator::findService("quendle-host")->binaryPathName,
              std::string("\"") + own + "\"");
}

TEST_F(Installation, APathOfAnyLengthIsRegisteredWhole) {
    // Around the first buffer's size, then far beyond it, up to the longest
    // that fits a command line in its quotes.
    for (std::size_t length : {254u, 255u, 256u, 300u, 4000u, 20000u, 32764u}) {
        // Each length installs under the same name, which the manager would refuse as a duplicate
        // if the entry of the previous round were still there.
        emulator::reset();
        // The prefix has three characters, so 254 gives 251 letters after it. At 32764 the quotes
        // make 32766, and the terminator 32767, the limit of a Windows command line.
        const std::string path = "C:\\" + std::string(length - 3, 'd');
        emulator::setExecutablePath(path);
        TestService service;
        ASSERT_EQ(service.install("long", "Long"), 0) << length;
        EXPECT_EQ(emulator::findService("long")->binaryPathName, "\"" + path + "\"") << length;
    }
}

struct InstallFailure {
    const char* name;
    Op failing;
    bool managerOpened;              // the names are stored once the manager is open
    std::vector<std::string> calls;  // every manager call, closes in order
};

// Test names and failure messages show the row by its name.
void PrintTo(const InstallFailure& row, std::ostream* out) { *out << row.name; }

class InstallFailures : public EmulatedManager,
                        public ::testing::WithParamInterface<InstallFailure> {};

// The failing call is the last one before the closes, so a row's log shows both where install()
// stopped and what it still had to release.
TEST_P(InstallFailures, GiveMinusOneRegisterNothingAndCloseTheManager) {
    const InstallFailure& row = GetParam();
    TestService service;
    // A name set beforehand shows whether the failed install replaced it: it survives only in the
    // row where the manager did not open.
    service.setName("previous");
    emulator::failOperation(row.failing, true, kInjectedError);
    EXPECT_EQ(service.install("quendle-host", "Quendle Host"), -1);
    // In two of the rows the manager is closed after the failure, and that close must not
    // overwrite the code.
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed call's code, kept";
    EXPECT_EQ(emulator::calls(), row.calls);
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_EQ(emulator::openHandles(), 0);
    emulator::failOperation(row.failing, false);
    EXPECT_EQ(storedName(service), row.managerOpened ? "quendle-host" : "previous");
}

// Each row fails one call later than the row before. A refused creation yields no service handle,
// so even the last row closes just the manager.
INSTANTIATE_TEST_SUITE_P(
    Installation, InstallFailures,
    ::testing::Values(
        InstallFailure{
            "ManagerUnavailable", Op::OpenSCManager, false, {"OpenSCManagerA(0x00000002)"}},
        InstallFailure{
            "PathUnavailable",
            Op::ModuleFileName,
            true,
            {"OpenSCManagerA(0x00000002)", "GetModuleFileNameW", "CloseServiceHandle(manager)"}},
        InstallFailure{"CreationRefused",
                       Op::CreateService,
                       true,
                       {"OpenSCManagerA(0x00000002)", "GetModuleFileNameW",
                        "CreateServiceW(quendle-host)", "CloseServiceHandle(manager)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The manager keeps one entry per name and the first one stays unchanged. The refused object still
// holds the name, which is the one its uninstall() would open.
TEST_F(Installation, ASecondInstallOfTheSameNameIsRefusedAndStoresTheNamesGiven) {
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    TestService other;
    EXPECT_EQ(other.install("quendle-host", "Another"), -1);
    EXPECT_EQ(emulator::serviceCount(), 1u);
    EXPECT_EQ(emulator::findService("quendle-host")->displayName, "Quendle Host");
    EXPECT_EQ(storedName(other), "quendle-host");
}

TEST_F(Installation, AFailingCloseDoesNotTurnSuccessIntoFailure) {
    // The closes come after the entry is created, so a result of -1 here would report a service as
    // missing that is in fact installed.
    emulator::failOperation(Op::CloseServiceHandle);
    TestService service;
    EXPECT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    EXPECT_TRUE(emulator::findService("quendle-host"));
}

TEST_F(Installation, UninstallDeletesTheEntryThatInstallStored) {
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    // The log already holds the calls of install(). Its length at this point lets callsSince()
    // show those of uninstall() alone.
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_FALSE(emulator::findService("quendle-host"));
    // The event source's key is deleted last, after both handles are closed, and the deletion is
    // tried although this install asked for no source.
    EXPECT_EQ(callsSince(before),
              (std::vector<std::string>{
                  "OpenSCManagerA(0x00000001)", "OpenServiceA(quendle-host, 0x00010024)",
                  "DeleteService", "CloseServiceHandle(service)", "CloseServiceHandle(manager)",
                  // and its event source, had it one
                  "RegDeleteKeyA(HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\"
                  "Application\\quendle-host)"}));
    // The entry is gone by now, so a second uninstall has nothing to open and fails.
    EXPECT_EQ(service.uninstall(), -1);
}

struct UninstallFailure {
    const char* name;
    Op failing;
    std::vector<std::string> calls;  // the manager calls of the uninstall, closes in order
};

// Test names and failure messages show the row by its name.
void PrintTo(const UninstallFailure& row, std::ostream* out) { *out << row.name; }

class UninstallFailures : public EmulatedManager,
                          public ::testing::WithParamInterface<UninstallFailure> {};

TEST_P(UninstallFailures, GiveMinusOneAndLeaveTheEntry) {
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    const std::size_t before = emulator::calls().size();
    // Switched on after install(), which opens the manager too and would fail in the first row.
    emulator::failOperation(GetParam().failing, true, kInjectedError);
    EXPECT_EQ(service.uninstall(), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed call's code, kept";
    // No row lists RegDeleteKeyA: while the entry stays, its event source is left alone as well.
    EXPECT_EQ(callsSince(before), GetParam().calls);
    EXPECT_EQ(emulator::openHandles(), 0);
    EXPECT_TRUE(emulator::findService("quendle-host"));
}

// The closes match what was opened: none without a manager, the manager alone without a service,
// and both once the deletion itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Installation, UninstallFailures,
    ::testing::Values(
        UninstallFailure{"ManagerUnavailable", Op::OpenSCManager, {"OpenSCManagerA(0x00000001)"}},
        UninstallFailure{"ServiceUnavailable",
                         Op::OpenService,
                         {"OpenSCManagerA(0x00000001)", "OpenServiceA(quendle-host, 0x00010024)",
                          "CloseServiceHandle(manager)"}},
        UninstallFailure{
            "DeletionRefused",
            Op::DeleteService,
            {"OpenSCManagerA(0x00000001)", "OpenServiceA(quendle-host, 0x00010024)",
             "DeleteService", "CloseServiceHandle(service)", "CloseServiceHandle(manager)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// uninstall() goes by the name its own object holds, so a wrong name fails without touching the
// entry another object installed.
TEST_F(Installation, UninstallOfANameNotInstalledGivesMinusOne) {
    TestService installed;
    ASSERT_EQ(installed.install("quendle-host", "Quendle Host"), 0);
    TestService other;
    other.setName("not-installed");
    EXPECT_EQ(other.uninstall(), -1);
    EXPECT_TRUE(emulator::findService("quendle-host"));
}

}  // namespace
