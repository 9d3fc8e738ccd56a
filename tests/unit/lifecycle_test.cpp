// Running a service under the dispatcher: the reports of one run, in order,
// for every way a run can end, and the failures of the dispatcher and of
// handler registration.
#include <functional>
#include <utility>

#include "platform.h"

#include "support/emulated_manager.h"
#include "support/object_layout.h"
#include "support/test_service.h"

namespace {

const Row kStartPendingRow{kStartPending, 1, 0, 0};
const Row kRunningRow{kRunning, 1, 0, kStopOrShutdown};
const Row kStopPendingFirst{kStopPending, 1, 0, kStopOrShutdown};
const Row kStopPendingAgain{kStopPending, 0, 0, kStopOrShutdown};
const Row kRunningAgain{kRunning, 0, 0, kStopOrShutdown};
const Row kStoppedRow{kStopped, 1, 0, kStopOrShutdown};

struct RunCase {
    const char* name;
    TestService::RunMode runMode;
    // What happens once the service reports running.
    std::function<void(TestService&)> whileRunning;
    std::vector<Row> reports;
    // How many leading reports come from the service thread; the rest up to
    // the last come from the control handler on the dispatcher's thread.
    std::size_t fromServiceThread;
};

// Test names and failure messages show the row by its name.
void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

void sendAndThenStop(TestService& service, DWORD control) {
    EXPECT_TRUE(emulator::deliverToHandler(control));
    service.stop();
}

const RunCase kRunCases[] = {
    {"StopControl",
     TestService::RunMode::UntilStopped,
     [](TestService&) { EXPECT_TRUE(emulator::deliverToHandler(1)); },
     {kStartPendingRow, kRunningRow, kStopPendingFirst, kStopPendingAgain, kStoppedRow},
     2},
    {"ShutdownControl",
     TestService::RunMode::UntilStopped,
     [](TestService&) { EXPECT_TRUE(emulator::deliverToHandler(5)); },
     {kStartPendingRow, kRunningRow, kStopPendingFirst, kStopPendingAgain, kStoppedRow},
     2},
    {"InterrogateRepeatsTheState",
     TestService::RunMode::UntilStopped,
     [](TestService& service) { sendAndThenStop(service, 4); },
     {kStartPendingRow, kRunningRow, kRunningAgain, kStoppedRow},
     2},
    {"UserControlRepeatsTheState",
     TestService::RunMode::UntilStopped,
     [](TestService& service) { sendAndThenStop(service, 200); },
     {kStartPendingRow, kRunningRow, kRunningAgain, kStoppedRow},
     2},
    {"PauseIsNotAStop",
     TestService::RunMode::UntilStopped,
     [](TestService& service) { sendAndThenStop(service, 2); },
     {kStartPendingRow, kRunningRow, kRunningAgain, kStoppedRow},
     2},
    {"HostStopFromAnotherThread",
     TestService::RunMode::UntilStopped,
     [](TestService& service) { std::thread([&service] { service.stop(); }).join(); },
     {kStartPendingRow, kRunningRow, kStoppedRow},
     3},
    // The flag is already down, the state still running: the stop control
    // is reported as usual.
    {"HostStopThenAStopControlWhileTheBodyFinishes",
     TestService::RunMode::UntilStopped,
     [](TestService& service) {
         service.stop();
         EXPECT_TRUE(emulator::deliverToHandler(1));
     },
     {kStartPendingRow, kRunningRow, kStopPendingFirst, kStopPendingAgain, kStoppedRow},
     2},
    {"RunReturnsOnItsOwn",
     TestService::RunMode::ReturnAtOnce,
     [](TestService&) {},
     {kStartPendingRow, kRunningRow, kStoppedRow},
     3},
};

class ServiceRun : public EmulatedManager, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ServiceRun, ReportsFollowTheLifecycleTable) {
    const RunCase& row = GetParam();
    TestService service;
    service.setName("quendle-test");
    service.setRunMode(row.runMode);
    service.holdRunEnd();
    emulator::launchAs("quendle-test");

    HostThread host(service);
    if (row.runMode == TestService::RunMode::UntilStopped) {
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        row.whileRunning(service);
    }
    ASSERT_TRUE(service.waitUntilHeld());
    service.release();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();

    EXPECT_EQ(reportedRows(), row.reports);
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_FALSE(service.isRunning());

    const auto reports = emulator::reports();
    const std::thread::id dispatcher = emulator::lastDispatcherThread();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const bool serviceThread = i < row.fromServiceThread || i + 1 == reports.size();
        EXPECT_EQ(reports[i].thread != dispatcher, serviceThread) << "report " << i;
        EXPECT_TRUE(reports[i].accepted);
    }
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ServiceRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ServiceStart = EmulatedManager;

TEST_F(ServiceStart, InitRunsStartPendingWithTheFlagUpAndNoControlAccepted) {
    TestService service;
    ASSERT_EQ(service.install("held", "Held in init"), 0);
    ASSERT_EQ(service.StartServiceA("held"), 0);
    service.holdInit();
    HostThread host(service);
    ASSERT_TRUE(service.waitUntilHeld());

    EXPECT_TRUE(service.runningDuringInit());
    EXPECT_EQ(reportedRows(), (std::vector<Row>{kStartPendingRow}));
    // The manager refuses a stop that the service does not accept yet.
    EXPECT_EQ(service.StopService("held"), -1);
    EXPECT_EQ(quendle::platform::GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    // Any other control the handler gets meanwhile repeats start-pending,
    // still accepting nothing.
    EXPECT_TRUE(emulator::deliverToHandler(4));
    EXPECT_EQ(reportedRows(), (std::vector<Row>{kStartPendingRow, Row{kStartPending, 0, 0, 0}}));

    service.release();
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    EXPECT_EQ(service.StopService("held"), 0);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(emulator::findService("held")->status.dwCurrentState, kStopped);
}

TEST_F(ServiceStart, TheFirstStopPendingIsReportedBeforeTheRunningFlagFalls) {
    TestService service;
    service.setName("quendle-test");
    emulator::launchAs("quendle-test");
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    // Each stop-pending report with the flag as it stood: the handler holds
    // the object's lock while it reports, so the flag can be read then.
    std::vector<std::pair<DWORD, bool>> stopPending;
    emulator::onReport([&](const SERVICE_STATUS& status) {
        if (status.dwCurrentState == kStopPending) {
            stopPending.emplace_back(status.dwCheckPoint, runningFlagOf(service));
        }
    });
    EXPECT_TRUE(emulator::deliverToHandler(1));
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(stopPending, (std::vector<std::pair<DWORD, bool>>{{1, true}, {0, false}}));
}

TEST_F(ServiceStart, ProcessNotLaunchedAsAServiceGetsOneAtOnce) {
    TestService service;
    service.setName("quendle-test");
    EXPECT_EQ(service.start(), 1);
    EXPECT_TRUE(emulator::reports().empty());
    EXPECT_TRUE(service.events().empty());
    EXPECT_FALSE(service.isRunning());
}

TEST_F(ServiceStart, DispatcherFailureGivesOne) {
    TestService service;
    service.setName("quendle-test");
    emulator::launchAs("quendle-test");
    emulator::failOperation(emulator::Op::StartServiceCtrlDispatcher);
    EXPECT_EQ(service.start(), 1);
    EXPECT_TRUE(service.events().empty());
}

TEST_F(ServiceStart, TheDispatcherIsGivenTheNameAndTheEntryPoint) {
    TestService service;
    service.setName("Named");
    emulator::launchAs("named");
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    HostThread host(service);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(emulator::calls(),
              (std::vector<std::string>{"StartServiceCtrlDispatcherA(Named)",
                                        "RegisterServiceCtrlHandlerExA(Named)"}));
    // One entry, then the all-null entry that closes the table.
    EXPECT_EQ(emulator::dispatchTableNames(), (std::vector<std::string>{"Named"}));
}

TEST_F(ServiceStart, HandlerRegistrationFailureRunsNothingAndReportsNothing) {
    TestService service;
    service.setName("quendle-test");
    emulator::launchAs("quendle-test");
    emulator::failOperation(emulator::Op::RegisterServiceCtrlHandlerEx);
    HostThread host(service);
    emulator::joinServiceThread();

    EXPECT_EQ(emulator::callCount(emulator::Op::RegisterServiceCtrlHandlerEx), 1);
    EXPECT_TRUE(emulator::reports().empty());
    EXPECT_TRUE(service.events().empty());
    EXPECT_FALSE(service.isRunning());
    // As on Windows, a service that never reports leaves the dispatcher
    // waiting until the process is torn down.
    emulator::endRun();
    EXPECT_EQ(host.join(), 0);
}

TEST_F(ServiceStart, RefusedReportsDoNotStopTheLifecycle) {
    TestService service;
    service.setName("quendle-test");
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    emulator::launchAs("quendle-test");
    emulator::failOperation(emulator::Op::SetServiceStatus);
    HostThread host(service);
    emulator::joinServiceThread();

    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_EQ(emulator::reports().size(), 3u);
    EXPECT_FALSE(service.isRunning());
    emulator::endRun();
    EXPECT_EQ(host.join(), 0);
}

TEST_F(ServiceStart, HostMayDestroyItsObjectAsSoonAsStartReturns) {
    for (int round = 0; round < 50; ++round) {
        auto* service = new TestService;
        service->setName("quendle-test");
        service->setRunMode(TestService::RunMode::ReturnAtOnce);
        emulator::launchAs("quendle-test");
        int result = -2;
        std::thread host([&] {
            result = service->start();
            delete service;
        });
        host.join();
        emulator::joinServiceThread();
        EXPECT_EQ(result, 0);
    }
    // The fixture checks that no service thread used the platform after its
    // final report, and that no deleted lock was taken.
}

// The object the callbacks reach may be one the running object was assigned
// into: it answers with the running object's status handle.
TEST_F(ServiceStart, AnObjectAssignedTheRunningOneAnswersItsControls) {
    TestService service;
    service.setName("quendle-test");
    emulator::launchAs("quendle-test");
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    TestService registered;  // constructed last: the callbacks reach it
    registered = service;
    EXPECT_TRUE(emulator::deliverToHandler(4));
    const auto reports = emulator::reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports.back().accepted) << "the interrogate's report was refused";
    EXPECT_EQ(reportedRows().back(), kRunningAgain);
    service.stop();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

// A control the handler takes once the run's final report is out, as a
// control racing the end of the run is: it makes no report, so that what the
// manager shows, the exit codes its recovery goes by included, stays as the
// run ended. The manager here takes late reports, as one may.
struct LateControl {
    const char* name;
    DWORD control;
    DWORD serviceExitCode;  // 0: the run ended clean
};

void PrintTo(const LateControl& row, std::ostream* out) { *out << row.name; }

const LateControl kLateControls[] = {
    {"StopAfterACleanEnd", kStopControl, 0},
    {"StopAfterAFailure", kStopControl, 42},
    {"ShutdownAfterAFailure", kShutdownControl, 42},
    {"InterrogateAfterAFailure", kInterrogateControl, 42},
};

class LateControls : public EmulatedManager, public ::testing::WithParamInterface<LateControl> {};

TEST_P(LateControls, MakeNoReportOnceTheFinalOneIsOut) {
    const LateControl& row = GetParam();
    emulator::acceptLateReports();
    TestService service;
    ASSERT_EQ(service.install("late", "Late"), 0);
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    if (row.serviceExitCode != 0) {
        service.onRun([&row](TestService& s) { s.stopWithServiceError(row.serviceExitCode); });
    }
    ASSERT_EQ(service.StartServiceA("late"), 0);
    HostThread host(service);
    emulator::joinServiceThread();
    const std::size_t reportsAtTheEnd = emulator::reports().size();

    EXPECT_EQ(emulator::callLastHandler(row.control), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(host.join(), 0);
    EXPECT_EQ(emulator::reports().size(), reportsAtTheEnd);
    const SERVICE_STATUS shown = emulator::findService("late")->status;
    EXPECT_EQ(shown.dwCurrentState, kStopped);
    EXPECT_EQ(shown.dwWin32ExitCode, row.serviceExitCode != 0 ? 1066u : 0u);
    EXPECT_EQ(shown.dwServiceSpecificExitCode, row.serviceExitCode);
    EXPECT_EQ(service.uninstall(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, LateControls, ::testing::ValuesIn(kLateControls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
