// Starting, stopping and controlling a service by name, and listing its
// dependents.
#include <algorithm>
#include <functional>
#include <mutex>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;
using ControlByName = EmulatedManager;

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
    std::vector<std::string> calls;  // the manager calls of the request, closes in order
};

const std::string kOpenManager = "OpenSCManagerA(0x40000000)";
const std::string kOpenService = "OpenServiceA(quendle-host, 0x400F01FF)";
const std::string kCloseManager = "CloseServiceHandle(manager)";
const std::string kCloseService = "CloseServiceHandle(service)";

// Test names and failure messages show the row by its name.
void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.name; }

class RequestFailures : public EmulatedManager,
                        public ::testing::WithParamInterface<RequestCase> {};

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
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "the failed call's code, kept";
    EXPECT_EQ(callsSince(before), row.calls);
    EXPECT_EQ(emulator::findService("quendle-host")->status.dwCurrentState, kStopped);
}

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
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_EQ(service.StartServiceA("quendle-host"), -1);
}

// The host's handler for the controls by name: records each, and answers
// 1450 to custom command 201.
struct SeenControls {
    std::mutex mutex;
    std::vector<DWORD> controls;
    static DWORD WINAPI handle(DWORD control, DWORD, LPVOID, LPVOID context) {
        auto* seen = static_cast<SeenControls*>(context);
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->controls.push_back(control);
        return control == 201 ? 1450 : NO_ERROR;
    }
};

struct ControlCase {
    const char* name;
    std::function<int()> send;
    std::string right;  // the service's access, as the call line shows it
    DWORD control;
    int result;
    DWORD lastError;
    DWORD stateAfter;
};

TEST_F(ControlByName, PauseContinueAndCustomCommandsReachTheHandlerWithTheirOwnRight) {
    SeenControls seen;
    CService::setControlHandler(SERVICE_ACCEPT_PAUSE_CONTINUE, &SeenControls::handle, &seen);
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    ASSERT_EQ(service.install("svc", "Service"), 0);
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    const ControlCase rows[] = {
        {"pause", [] { return CService::pauseService("svc"); }, "0x00000040", 2, 0, 0,
         SERVICE_PAUSED},
        {"custom while paused", [] { return CService::sendControl("svc", 128); }, "0x00000100", 128,
         0, 0, SERVICE_PAUSED},
        {"continue", [] { return CService::continueService("svc"); }, "0x00000040", 3, 0, 0,
         kRunning},
        {"custom", [] { return CService::sendControl("svc", 255); }, "0x00000100", 255, 0, 0,
         kRunning},
        {"custom refused", [] { return CService::sendControl("svc", 201); }, "0x00000100", 201, -1,
         1450, kRunning},
    };
    std::vector<DWORD> sent;
    for (const ControlCase& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = emulator::calls().size();
        EXPECT_EQ(row.send(), row.result);
        if (row.result != 0) {
            EXPECT_EQ(platform::GetLastError(), row.lastError) << "the handler's answer";
        }
        sent.push_back(row.control);
        EXPECT_EQ(callsSince(before),
                  (std::vector<std::string>{"OpenSCManagerA(0x00000001)",
                                            "OpenServiceA(svc, " + row.right + ")",
                                            "ControlService(" + std::to_string(row.control) + ")",
                                            kCloseService, kCloseManager}));
        EXPECT_EQ(emulator::findService("svc")->status.dwCurrentState, row.stateAfter);
    }
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.controls, sent);
    }
    service.stop();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    CService::setControlHandler(0, nullptr, nullptr);
}

TEST_F(ControlByName, ControlsThatCannotBeSentGiveMinusOneWithTheirCodes) {
    // Outside the custom range: refused before the manager is asked.
    for (unsigned long control : {0UL, 1UL, 127UL, 256UL}) {
        EXPECT_EQ(CService::sendControl("svc", control), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(emulator::calls(), std::vector<std::string>{});
    for (const auto& send : std::vector<std::function<int(const char*)>>{
             &CService::pauseService, &CService::continueService,
             [](const char* name) { return CService::sendControl(name, 200); }}) {
        EXPECT_EQ(send(nullptr), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(send("absent"), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    }
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    ASSERT_EQ(service.install("svc", "Service"), 0);
    EXPECT_EQ(CService::pauseService("svc"), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // Running without taking pause and continue: the manager refuses them.
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    EXPECT_EQ(CService::pauseService("svc"), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_EQ(CService::continueService("svc"), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    // The platform's failure, with both handles closed (the fixture checks).
    emulator::failOperation(Op::ControlService, true, kInjectedError);
    EXPECT_EQ(CService::sendControl("svc", 200), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    emulator::failOperation(Op::ControlService, false);
    service.stop();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

// Each dependent as the callback saw it: "name (display) state".
struct Listed {
    std::vector<std::string> entries;
    std::size_t stopAfter = 0;  // 0: take them all
    static BOOL WINAPI take(const ENUM_SERVICE_STATUSA* dependent, void* context) {
        auto* listed = static_cast<Listed*>(context);
        listed->entries.push_back(std::string(dependent->lpServiceName) + " (" +
                                  dependent->lpDisplayName + ") " +
                                  std::to_string(dependent->ServiceStatus.dwCurrentState));
        return listed->stopAfter == 0 || listed->entries.size() < listed->stopAfter;
    }
};

// base <- middle <- top, and base <- idle, which is stopped.
void installDependents() {
    for (const char* name : {"base", "middle", "top", "idle"}) {
        TestService installer;
        ASSERT_EQ(installer.install(name, (std::string(name) + " service").c_str()), 0);
    }
    const char* const onBase[] = {"base", nullptr};
    const char* const onMiddle[] = {"middle", nullptr};
    ASSERT_EQ(CService::setDependencies("middle", onBase, nullptr), 0);
    ASSERT_EQ(CService::setDependencies("top", onMiddle, nullptr), 0);
    ASSERT_EQ(CService::setDependencies("idle", onBase, nullptr), 0);
    emulator::runElsewhere("middle");
    emulator::runElsewhere("top");
}

TEST_F(ControlByName, DependentsAreListedInTheOrderToStopThemIn) {
    installDependents();
    Listed active;
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, &Listed::take, &active), 2);
    EXPECT_EQ(active.entries,
              (std::vector<std::string>{"top (top service) 4", "middle (middle service) 4"}));
    EXPECT_EQ(
        callsSince(before),
        (std::vector<std::string>{"OpenSCManagerA(0x00000001)", "OpenServiceA(base, 0x00000008)",
                                  "EnumDependentServicesA(1, 0)",
                                  "EnumDependentServicesA(1, " +
                                      std::to_string(2 * sizeof(ENUM_SERVICE_STATUSA) + 38) + ")",
                                  kCloseService, kCloseManager}));
    EXPECT_EQ(emulator::liveAllocations(), 0);
    Listed all;
    EXPECT_EQ(CService::listDependents("base", SERVICE_STATE_ALL, &Listed::take, &all), 3);
    EXPECT_EQ(all.entries.size(), 3u);
    Listed inactive;
    EXPECT_EQ(CService::listDependents("base", SERVICE_INACTIVE, &Listed::take, &inactive), 1);
    EXPECT_EQ(inactive.entries, (std::vector<std::string>{"idle (idle service) 1"}));
    // The callback ends the listing.
    Listed first;
    first.stopAfter = 1;
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, &Listed::take, &first), 1);
    EXPECT_EQ(first.entries.size(), 1u);
    // None: one call, and nothing allocated.
    Listed none;
    const std::size_t topBefore = emulator::calls().size();
    EXPECT_EQ(CService::listDependents("top", SERVICE_STATE_ALL, &Listed::take, &none), 0);
    EXPECT_EQ(none.entries, std::vector<std::string>{});
    const auto made = callsSince(topBefore);
    EXPECT_EQ(std::count(made.begin(), made.end(), "EnumDependentServicesA(3, 0)"), 1);
}

TEST_F(ControlByName, DependentsThatCannotBeListedGiveMinusOneWithTheirCodes) {
    installDependents();
    Listed listed;
    for (unsigned long states : {0UL, 4UL, 7UL}) {
        EXPECT_EQ(CService::listDependents("base", states, &Listed::take, &listed), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, nullptr, nullptr), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CService::listDependents(nullptr, SERVICE_ACTIVE, &Listed::take, &listed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CService::listDependents("absent", SERVICE_ACTIVE, &Listed::take, &listed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    emulator::failAllocation(1);
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, &Listed::take, &listed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // A list that grows at every read is given up after a few.
    emulator::failOperation(Op::EnumDependentServices, true, ERROR_MORE_DATA);
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, &Listed::take, &listed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_MORE_DATA);
    emulator::failOperation(Op::EnumDependentServices, false);
    emulator::failOperationAt(Op::EnumDependentServices, 2, kInjectedError);
    EXPECT_EQ(CService::listDependents("base", SERVICE_ACTIVE, &Listed::take, &listed), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(listed.entries, std::vector<std::string>{});
    EXPECT_EQ(emulator::liveAllocations(), 0);
}

}  // namespace
