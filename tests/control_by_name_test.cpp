// Starting and stopping a service by name.
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

using emulator::Op;
using ControlByName = EmulatedManager;

constexpr DWORD kStopped = 1, kStartPending = 2, kRunning = 4;

TEST_F(ControlByName, StartRequestLeavesTheServiceStartPending) {
    TestService admin;
    ASSERT_EQ(admin.install("quendle-host", "Quendle Host"), 0);
    TestService unnamed;
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(unnamed.StartServiceA("quendle-host"), 0);
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStartPending);
    EXPECT_EQ(
        callsSince(before),
        (std::vector<std::string>{"OpenSCManagerA(0x40000000)",
                                  "OpenServiceA(quendle-host, 0x400F01FF)", "StartServiceA(0)",
                                  "CloseServiceHandle(manager)", "CloseServiceHandle(service)"}));
    // A service that is already starting is refused.
    EXPECT_EQ(unnamed.StartServiceA("quendle-host"), -1);
}

TEST_F(ControlByName, StartThenStopOfARealRun) {
    // Constructed first: the object the dispatcher runs is the last one made.
    TestService controller;
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    ASSERT_EQ(service.StartServiceA("quendle-host"), 0);
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    EXPECT_EQ(service.StartServiceA("quendle-host"), -1);

    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(controller.StopService("quendle-host"), 0);
    EXPECT_EQ(
        callsSince(before),
        (std::vector<std::string>{"OpenSCManagerA(0x40000000)",
                                  "OpenServiceA(quendle-host, 0x400F01FF)", "ControlService(1)",
                                  "CloseServiceHandle(manager)", "CloseServiceHandle(service)"}));
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStopped);
    EXPECT_EQ(controller.StopService("quendle-host"), -1);
}

struct RequestCase {
    const char* name;
    bool stop;  // StopService, or else StartServiceA
    Op failing;
};

// Test names and failure messages show the row by its name.
void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.name; }

class RequestFailures : public EmulatedManager,
                        public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestFailures, GiveMinusOneWithEveryHandleClosed) {
    const RequestCase& row = GetParam();
    TestService admin;
    ASSERT_EQ(admin.install("quendle-host", "Quendle Host"), 0);
    emulator::failOperation(row.failing);
    TestService requester;
    EXPECT_EQ(
        row.stop ? requester.StopService("quendle-host") : requester.StartServiceA("quendle-host"),
        -1);
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStopped);
}

INSTANTIATE_TEST_SUITE_P(
    ControlByName, RequestFailures,
    ::testing::Values(RequestCase{"StartManagerUnavailable", false, Op::OpenSCManager},
                      RequestCase{"StartServiceUnavailable", false, Op::OpenService},
                      RequestCase{"StartRefused", false, Op::StartService},
                      RequestCase{"StopManagerUnavailable", true, Op::OpenSCManager},
                      RequestCase{"StopServiceUnavailable", true, Op::OpenService},
                      RequestCase{"StopRefused", true, Op::ControlService}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlByName, NamesNotInstalledAndServicesNotRunningGiveMinusOne) {
    TestService service;
    EXPECT_EQ(service.StartServiceA("not-installed"), -1);
    EXPECT_EQ(service.StopService("not-installed"), -1);
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    EXPECT_EQ(service.StopService("quendle-host"), -1);
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_EQ(service.StartServiceA("quendle-host"), -1);
}

}  // namespace
