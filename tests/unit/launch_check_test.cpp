// Whether the manager launched this process, told from the process list
// alone: the parent's name, each way it can be other, and a list that cannot
// be read.
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;
using emulator::Process;

constexpr DWORD kSelf = 4000, kParent = 700;

struct LaunchCase {
    const char* name;
    std::vector<Process> processes;
    bool launched;
};

void PrintTo(const LaunchCase& row, std::ostream* out) { *out << row.name; }

std::vector<Process> parentIs(const std::string& executable) {
    return {{4, 0, "System"},
            {kParent, 600, executable},
            {kSelf, kParent, "host.exe"},
            {5000, kSelf, "child.exe"}};
}

const LaunchCase kLaunchCases[] = {
    {"ByTheManager", parentIs("services.exe"), true},
    {"ByTheManagerInAnyCase", parentIs("SERVICES.EXE"), true},
    {"ByTheManagerNamedWithItsFolder", parentIs("C:\\Windows\\system32\\services.exe"), true},
    {"FromACommandPrompt", parentIs("cmd.exe"), false},
    {"ByAProgramWhoseNameEndsLikeTheManagers", parentIs("myservices.exe"), false},
    {"ByAProgramWhoseNameBeginsLikeTheManagers", parentIs("services.exe.old"), false},
    {"ByAProgramWhoseNameIsTheManagersButAccented", parentIs("sërvices.exe"), false},
    // U+0173's low byte is 's': a letter beyond ASCII is never one of the
    // manager's, whatever its low byte.
    {"ByAProgramWhoseNameHasALetterBeyondAsciiOverAnAsciiByte", parentIs("\u0173ervices.exe"),
     false},
    {"ByAProgramWhoseNameEndsInALetterBeyondAscii", parentIs("services.ex\u0165"), false},
    {"ByAParentThatHasEnded", {{kSelf, kParent, "host.exe"}, {1, 0, "services.exe"}}, false},
    {"ByItselfAsListed", {{kSelf, kSelf, "host.exe"}}, false},
};

class LaunchCheck : public EmulatedManager, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchCheck, ReadsTheParentFromTheProcessList) {
    const LaunchCase& row = GetParam();
    emulator::setProcesses(row.processes, kSelf);
    platform::SetLastError(kInjectedError);
    EXPECT_EQ(CService::isLaunchedByManager(), row.launched);
    EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS) << "an answer, not a failure";
    // It asks nothing of the manager or the dispatcher, so it cannot wait on
    // them.
    for (const std::string& call : emulator::calls()) {
        EXPECT_TRUE(call.rfind("CreateToolhelp32Snapshot", 0) == 0 ||
                    call == "CloseHandle(snapshot)")
            << call;
    }
    EXPECT_EQ(emulator::callCount(Op::CloseHandle), 1);
}

INSTANTIATE_TEST_SUITE_P(Launched, LaunchCheck, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list that cannot be read, at each call in turn: false, with that call's
// code, and the snapshot closed.
TEST(LaunchCheckFailures, GiveFalseWithTheCode) {
    for (Op failing : {Op::CreateToolhelp32Snapshot, Op::Process32First, Op::Process32Next}) {
        SCOPED_TRACE(emulator::nameOf(failing));
        emulator::reset();
        emulator::setProcesses(parentIs("services.exe"), kSelf);
        emulator::failOperation(failing, true, kInjectedError);
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CService::isLaunchedByManager());
        EXPECT_EQ(platform::GetLastError(), kInjectedError);
        EXPECT_EQ(emulator::openHandles(), 0);
        EXPECT_EQ(emulator::badHandleUses(), 0);
    }
    emulator::reset();
}

TEST(LaunchCheckFailures, AFailingCloseDoesNotChangeTheAnswer) {
    emulator::reset();
    emulator::setProcesses(parentIs("services.exe"), kSelf);
    emulator::failOperation(Op::CloseHandle, true, kInjectedError);
    EXPECT_TRUE(CService::isLaunchedByManager());
    EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS);
    emulator::reset();
}

// The manager launched the process, and the list that would say so cannot be
// read: with no verb, the host still runs as the service, which start() then
// confirms by connecting.
using UnlistedLaunch = EmulatedManager;

TEST_F(UnlistedLaunch, StillRunsAsTheService) {
    {
        TestService host;
        ASSERT_EQ(host.install("unlisted", "Unlisted"), 0);
        emulator::launchAs("unlisted");
        emulator::failOperation(Op::CreateToolhelp32Snapshot, true, ERROR_ACCESS_DENIED);
        host.setRunMode(TestService::RunMode::ReturnAtOnce);
        char program[] = "C:\\Tools\\host.exe";
        char* argv[] = {program, nullptr};
        EXPECT_EQ(host.runCommandLine(1, argv, "unlisted", "Unlisted", CService::Configuration()),
                  0);
        emulator::joinServiceThread();
        EXPECT_EQ(host.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
        EXPECT_EQ(emulator::findService("unlisted")->status.dwCurrentState, kStopped);
        EXPECT_EQ(emulator::standardOutput() + emulator::standardError(), "");
    }
}

}  // namespace
