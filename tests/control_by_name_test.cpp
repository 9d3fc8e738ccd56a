// Starting and stopping a service by name.
#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;
using ControlByName = EmulatedManager;

// No host is running here, so nothing answers the start: the request returns 0 once the manager
// has accepted it, and the state stays at start pending rather than moving on to running.
TEST_F(ControlByName, StartRequestLeavesTheServiceStartPending) {
    TestService admin;
    ASSERT_EQ(admin.install("quendle-host", "Quendle Host"), 0);
    // This object was never installed under any name, which shows that the request works from its
    // argument alone and not from what the object knows about itself.
    TestService unnamed;
    // The length of the call log is taken after the install, so that the comparison below holds
    // only the calls of the start request.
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

// Controls a live run from a second object: the start has to come before the host thread, and the
// running report before the stop, because a service that is not running refuses the stop.
TEST_F(ControlByName, StartThenStopOfARealRun) {
    // Constructed first: the object the dispatcher runs is the last one made.
    TestService controller;
    TestService service;
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    ASSERT_EQ(service.StartServiceA("quendle-host"), 0);
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    // A running service refuses a second start just as a starting one does. The refused request
    // logs calls of its own, so the log position is taken only after it.
    EXPECT_EQ(service.StartServiceA("quendle-host"), -1);

    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(controller.StopService("quendle-host"), 0);
    // Start and stop open the same two handles with the same rights and close the manager first;
    // only the call in the middle differs. Control 1 is SERVICE_CONTROL_STOP.
    EXPECT_EQ(
        callsSince(before),
        (std::vector<std::string>{"OpenSCManagerA(0x40000000)",
                                  "OpenServiceA(quendle-host, 0x400F01FF)", "ControlService(1)",
                                  "CloseServiceHandle(manager)", "CloseServiceHandle(service)"}));
    EXPECT_EQ(host.join(), 0);
    // Both the host thread and the service thread are joined before the events and the final state
    // are read, so cleanup and the last report can no longer be under way.
    emulator::joinServiceThread();
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStopped);
    // With the run over, the same request from the same object fails: the name is still installed,
    // but there is nothing left to stop.
    EXPECT_EQ(controller.StopService("quendle-host"), -1);
}

// One row makes a single manager call fail within a start or a stop. The expected calls end the
// request at that point, followed by closes for just the handles opened so far.
struct RequestCase {
    const char* name;
    bool stop;  // StopService, or else StartServiceA
    Op failing;
    std::vector<std::string> calls;  // the manager calls of the request, closes in order
};

const std::string kOpenManager = "OpenSCManagerA(0x40000000)";
// The mask is SERVICE_ALL_ACCESS, 0x000F01FF, together with GENERIC_WRITE, 0x40000000. The static
// control functions tested further down ask for one narrow right instead.
const std::string kOpenService = "OpenServiceA(quendle-host, 0x400F01FF)";
const std::string kCloseManager = "CloseServiceHandle(manager)";
const std::string kCloseService = "CloseServiceHandle(service)";

// Test names and failure messages show the row by its name.
void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.name; }

class RequestFailures : public EmulatedManager,
                        public ::testing::WithParamInterface<RequestCase> {};

// Runs each request against an installed but stopped service. The failure is switched on after the
// install, which needs the manager itself and has to succeed first.
TEST_P(RequestFailures, GiveMinusOneWithEveryHandleClosed) {
    const RequestCase& row = GetParam();
    TestService admin;
    ASSERT_EQ(admin.install("quendle-host", "Quendle Host"), 0);
    const std::size_t before = emulator::calls().size();
    emulator::failOperation(row.failing, true, kInjectedError);
    TestService requester;
    EXPECT_EQ(
        row.stop ? requester.StopService("quendle-host") : requester.StartServiceA("quendle-host"),
        -1);
    // The handles are closed after the failing call, so the code must survive those closes. It
    // also tells the injected failure from the ordinary refusal, since stopping a service that is
    // not running gives -1 anyway.
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed call's code, kept";
    EXPECT_EQ(callsSince(before), row.calls);
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStopped);
}

// The closes follow from how far the request came: no manager handle means nothing to close, no
// service handle means only the manager is closed, and a refused start or stop closes both.
INSTANTIATE_TEST_SUITE_P(
    ControlByName, RequestFailures,
    ::testing::Values(
        RequestCase{"StartManagerUnavailable", false, Op::OpenSCManager, {kOpenManager}},
        RequestCase{"StartServiceUnavailable",
                    false,
                    Op::OpenService,
                    {kOpenManager, kOpenService, kCloseManager}},
        RequestCase{"StartRefused",
                    false,
                    Op::StartService,
                    {kOpenManager, kOpenService, "StartServiceA(0)", kCloseManager, kCloseService}},
        RequestCase{"StopManagerUnavailable", true, Op::OpenSCManager, {kOpenManager}},
        RequestCase{"StopServiceUnavailable",
                    true,
                    Op::OpenService,
                    {kOpenManager, kOpenService, kCloseManager}},
        RequestCase{
            "StopRefused",
            true,
            Op::ControlService,
            {kOpenManager, kOpenService, "ControlService(1)", kCloseManager, kCloseService}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlByName, NamesNotInstalledAndServicesNotRunningGiveMinusOne) {
    TestService service;
    EXPECT_EQ(service.StartServiceA("not-installed"), -1);
    EXPECT_EQ(service.StopService("not-installed"), -1);
    ASSERT_EQ(service.install("quendle-host", "Quendle Host"), 0);
    EXPECT_EQ(service.StopService("quendle-host"), -1);
    // Removing the service makes the name unknown again, so the start below fails as it did for
    // the name that was never installed.
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_EQ(service.StartServiceA("quendle-host"), -1);
}

}  // namespace
