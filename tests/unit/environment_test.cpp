// What a service's process starts with: the environment the manager gives
// it, written as the Environment value of the service's key, by name and at
// install (all or nothing), and the executable's folder as the current
// directory, by the member and by the one-line main.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;

const char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\svc";
const char* const kVariables[] = {"MODE=service", "=C:=C:\\data", "EMPTY=", nullptr};

// The Environment value of the service's key, entry by entry; nothing when
// there is no such value.
std::optional<std::vector<std::string>> environmentOf(const char* key = kServiceKey) {
    const auto values = emulator::registryKey(key);
    if (!values || values->count("Environment") == 0) {
        return std::nullopt;
    }
    const emulator::RegistryValue& value = values->at("Environment");
    EXPECT_EQ(value.type, REG_MULTI_SZ);
    std::vector<std::string> entries;
    std::string entry;  // the test's entries are ASCII
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const char16_t letter = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        if (letter != 0) {
            entry.push_back(static_cast<char>(letter));
        } else if (!entry.empty()) {
            entries.push_back(entry);
            entry.clear();
        }
    }
    EXPECT_GE(value.data.size(), 4u);
    EXPECT_EQ(value.data[value.data.size() - 2] | value.data[value.data.size() - 1], 0)
        << "closed by a NUL";
    return entries;
}

using Environment = EmulatedManager;

TEST_F(Environment, IsWrittenInUtf16InTheServicesKeyOnceItIsOpened) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(CService::setEnvironment("svc", kVariables), 0);
    EXPECT_EQ(callsSince(before),
              (Calls{"OpenSCManagerA(0x00000001)", "OpenServiceA(svc, 0x00000002)",
                     "RegOpenKeyExA(HKLM\\" + std::string(kServiceKey) + ", 0x00000002)",
                     "RegSetValueExW(Environment, 7)", "RegCloseKey", "CloseServiceHandle(service)",
                     "CloseServiceHandle(manager)"}));
    EXPECT_EQ(environmentOf(),
              (std::vector<std::string>{"MODE=service", "=C:=C:\\data", "EMPTY="}));

    // None, null or empty, removes the value; removing it again is no failure.
    const char* const none[] = {nullptr};
    EXPECT_EQ(CService::setEnvironment("svc", none), 0);
    EXPECT_FALSE(environmentOf());
    EXPECT_EQ(CService::setEnvironment("svc", nullptr), 0);
    EXPECT_EQ(emulator::callCount(Op::RegDeleteValue), 2);
    EXPECT_EQ(emulator::openHandles(), 0);
}

TEST_F(Environment, AConversionThatFailsWritesNothing) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // Each entry's length, then each entry: the second entry's conversion.
    emulator::failOperationAt(Op::AnsiToWide, 5, kInjectedError);
    EXPECT_EQ(CService::setEnvironment("svc", kVariables), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_FALSE(environmentOf());
    EXPECT_EQ(emulator::callCount(Op::RegOpenKeyEx), 0);
    EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names only";
}

TEST_F(Environment, IsRefusedUnaskedWhenAnEntryIsNoAssignment) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    const std::size_t before = emulator::calls().size();
    for (const char* entry : {"NOEQUALS", "", "="}) {
        SCOPED_TRACE(entry);
        const char* const variables[] = {"A=1", entry, nullptr};
        EXPECT_EQ(CService::setEnvironment("svc", variables), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(callsSince(before), Calls{});
}

TEST_F(Environment, OfANameNotInstalledMakesNoKey) {
    EXPECT_EQ(CService::setEnvironment("absent", kVariables), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(emulator::registryKey("SYSTEM\\CurrentControlSet\\Services\\absent"));
    EXPECT_EQ(emulator::callCount(Op::RegOpenKeyEx), 0);
}

TEST_F(Environment, IsWrittenAtInstallAfterTheManagersStepsAndBeforeTheSource) {
    CService::Configuration c;
    c.description = "Described";
    c.environment = kVariables;
    c.eventSource = 1;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    EXPECT_EQ(environmentOf(),
              (std::vector<std::string>{"MODE=service", "=C:=C:\\data", "EMPTY="}));
    const Calls calls = emulator::calls();
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("ChangeServiceConfig2A(1)"), at("RegSetValueExW(Environment, 7)"));
    EXPECT_LT(at("RegSetValueExW(Environment, 7)"), at("RegSetValueExW(EventMessageFile, 2)"));
}

// Each step of the environment failing: the entry goes, and its key with
// the value; no source is registered.
TEST_F(Environment, AFailedStepAtInstallLeavesNoEntryNoKeyAndNoSource) {
    for (Op op : {Op::AnsiToWide, Op::RegOpenKeyEx, Op::RegSetValueEx}) {
        SCOPED_TRACE(emulator::nameOf(op));
        emulator::reset();
        CService::Configuration c;
        c.environment = kVariables;
        c.eventSource = 1;
        TestService service;
        // The names' conversions come first: the environment's is the third.
        emulator::failOperationAt(op, op == Op::AnsiToWide ? 7 : 1, kInjectedError);
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(service.install("svc", "Service", c), -1);
        EXPECT_EQ(platform::GetLastError(), kInjectedError);
        EXPECT_EQ(emulator::serviceCount(), 0u);
        EXPECT_FALSE(emulator::registryKey(kServiceKey)) << "the entry's key goes with it";
        EXPECT_FALSE(emulator::registryKey(
            "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\svc"));
        EXPECT_EQ(emulator::openHandles(), 0);
    }
}

TEST_F(Environment, AnEmptyListAtInstallWritesNothing) {
    const char* const none[] = {nullptr};
    CService::Configuration c;
    c.environment = none;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    EXPECT_FALSE(environmentOf());
    EXPECT_EQ(emulator::callCount(Op::RegOpenKeyEx), 0);
}

TEST_F(Environment, AnInstallRecordWithABadEntryIsRefusedUnasked) {
    const char* const bad[] = {"NOEQUALS", nullptr};
    CService::Configuration c;
    c.environment = bad;
    TestService service;
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(emulator::calls(), Calls{});
}

using ExecutableFolder = EmulatedManager;

TEST_F(ExecutableFolder, BecomesTheCurrentDirectory) {
    struct Case {
        const char* executable;
        const char* folder;
    };
    for (const Case& row :
         {Case{"C:\\Program Files\\Host\\host.exe", "C:\\Program Files\\Host"},
          Case{"C:\\host.exe", "C:\\"}, Case{"C:\\Сервис\\host.exe", "C:\\Сервис"}}) {
        emulator::setExecutablePath(row.executable);
        EXPECT_EQ(CService::useExecutableFolder(), 0);
        EXPECT_EQ(emulator::currentDirectory(), row.folder);
    }
    EXPECT_EQ(emulator::liveAllocations(), 0);
}

TEST_F(ExecutableFolder, IsChosenByTheRecordForTheManagersLaunchOnly) {
    emulator::setExecutablePath("C:\\Program Files\\Host\\host.exe");
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "chosen" : "not chosen");
        emulator::reset();
        emulator::setExecutablePath("C:\\Program Files\\Host\\host.exe");
        CService::Configuration c;
        c.executableFolder = chosen;
        TestService service;
        service.setRunMode(TestService::RunMode::ReturnAtOnce);
        char program[] = "host.exe";
        char* argv[] = {program, nullptr};
        // By hand first: a verb's run keeps the folder it was started in.
        char install[] = "install";
        char* installing[] = {program, install, nullptr};
        EXPECT_EQ(service.runCommandLine(2, installing, "svc", "Service", c), 0);
        EXPECT_EQ(emulator::currentDirectory(), "");
        emulator::setProcesses({{1, 0, "services.exe"}, {2, 1, "host.exe"}}, 2);
        emulator::launchAs("svc");
        EXPECT_EQ(service.runCommandLine(1, argv, "svc", "Service", c), 0);
        EXPECT_EQ(emulator::currentDirectory(), chosen ? "C:\\Program Files\\Host" : "");
    }
    // A record of the release before the choice ends before it.
    emulator::reset();
    emulator::setExecutablePath("C:\\Program Files\\Host\\host.exe");
    CService::Configuration c;
    c.size = offsetof(CService::Configuration, failureActions);
    c.executableFolder = true;  // past the end of such a record
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    char program[] = "host.exe";
    char* argv[] = {program, nullptr};
    emulator::setProcesses({{1, 0, "services.exe"}, {2, 1, "host.exe"}}, 2);
    emulator::launchAs("svc");
    EXPECT_EQ(service.runCommandLine(1, argv, "svc", "Service", c), 0);
    EXPECT_EQ(emulator::currentDirectory(), "");
}

}  // namespace
