// What a host reads from GetLastError after a member fails: the code of the
// platform call that failed, as Windows sets it, kept across the closes that
// follow; or the library's own code where it refuses an argument.
#include <functional>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;

struct ErrorCase {
    const char* name;
    std::function<void(TestService& admin)> scene;
    std::function<int(TestService& service)> call;
    int result;
    DWORD lastError;
};

// Test names and failure messages show the row by its name.
void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

void installed(TestService& admin) { ASSERT_EQ(admin.install("svc", "Service"), 0); }
void startPending(TestService& admin) {
    installed(admin);
    ASSERT_EQ(admin.StartServiceA("svc"), 0);  // and never dispatched
}
void nothing(TestService&) {}

const ErrorCase kErrorCases[] = {
    {"InstallOfANameTaken", installed, [](TestService& s) { return s.install("svc", "Other"); }, -1,
     ERROR_SERVICE_EXISTS},
    {"InstallWithoutRights",
     [](TestService&) { emulator::failOperation(Op::OpenSCManager, true, ERROR_ACCESS_DENIED); },
     [](TestService& s) { return s.install("svc", "Service"); }, -1, ERROR_ACCESS_DENIED},
    {"InstallFromAPathTooLongForWindows",
     [](TestService&) { emulator::setExecutablePath("C:\\" + std::string(40000, 'p')); },
     [](TestService& s) { return s.install("svc", "Service"); }, -1, ERROR_FILENAME_EXCED_RANGE},
    // Its quotes and terminator do not fit a command line Windows starts.
    {"InstallFromAPathTooLongForACommandLine",
     [](TestService&) { emulator::setExecutablePath("C:\\" + std::string(32762, 'p')); },
     [](TestService& s) { return s.install("svc", "Service"); }, -1, ERROR_FILENAME_EXCED_RANGE},
    {"InstallWithoutAName", nothing, [](TestService& s) { return s.install(nullptr, "Service"); },
     -1, ERROR_INVALID_PARAMETER},
    {"InstallWithoutADisplayName", nothing,
     [](TestService& s) { return s.install("svc", nullptr); }, -1, ERROR_INVALID_PARAMETER},
    // setName has no result: the code is all the host has.
    {"SetNameWithoutAName", nothing,
     [](TestService& s) {
         s.setName(nullptr);
         return 0;
     },
     0, ERROR_INVALID_PARAMETER},
    {"UninstallOfANameNotInstalled", nothing,
     [](TestService& s) {
         s.setName("svc");
         return s.uninstall();
     },
     -1, ERROR_SERVICE_DOES_NOT_EXIST},
    {"StartOfANameNotInstalled", nothing, [](TestService& s) { return s.StartServiceA("svc"); }, -1,
     ERROR_SERVICE_DOES_NOT_EXIST},
    {"StartOfAServiceAlreadyStarting", startPending,
     [](TestService& s) { return s.StartServiceA("svc"); }, -1, ERROR_SERVICE_ALREADY_RUNNING},
    {"StartWithoutAName", nothing, [](TestService& s) { return s.StartServiceA(nullptr); }, -1,
     ERROR_INVALID_PARAMETER},
    {"StopOfAServiceNotRunning", installed, [](TestService& s) { return s.StopService("svc"); }, -1,
     ERROR_SERVICE_NOT_ACTIVE},
    {"StopOfAServiceStillStarting", startPending,
     [](TestService& s) { return s.StopService("svc"); }, -1, ERROR_INVALID_SERVICE_CONTROL},
    {"StopWithoutAName", nothing, [](TestService& s) { return s.StopService(nullptr); }, -1,
     ERROR_INVALID_PARAMETER},
    {"StartInAProcessTheManagerDidNotLaunch", nothing,
     [](TestService& s) {
         s.setName("svc");
         return s.start();
     },
     1, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT},
};

class ErrorCodes : public EmulatedManager, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorCodes, TheFailedCallsCodeIsLeftForTheHost) {
    const ErrorCase& row = GetParam();
    TestService admin;
    row.scene(admin);
    TestService service;
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(row.call(service), row.result);
    EXPECT_EQ(platform::GetLastError(), row.lastError);
}

INSTANTIATE_TEST_SUITE_P(Administration, ErrorCodes, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

using NullArguments = EmulatedManager;

TEST_F(NullArguments, AreRefusedBeforeAnythingIsTouched) {
    TestService service;
    service.setName("kept");
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(service.install(nullptr, "Display"), -1);
    EXPECT_EQ(service.install("name", nullptr), -1);
    EXPECT_EQ(service.install(nullptr, nullptr), -1);
    EXPECT_EQ(service.StartServiceA(nullptr), -1);
    EXPECT_EQ(service.StopService(nullptr), -1);
    service.setName(nullptr);
    EXPECT_EQ(callsSince(before), std::vector<std::string>{}) << "no manager was opened";
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_EQ(storedName(service), "kept");
}

}  // namespace
