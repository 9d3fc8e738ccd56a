// Long starts and stops that Windows can follow: a start that init gave up on
// is never reported running, the body reports progress in each pending phase,
// and a host that asks for it takes preshutdown, answered by the extended
// handler.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

constexpr DWORD kPreshutdownControl = 15, kPauseControl = 2, kCustomControl = 200;
constexpr DWORD kAcceptsPreshutdown = 0x100;
constexpr DWORD kWithPreshutdown = kStopOrShutdown | kAcceptsPreshutdown;
constexpr DWORD kNoError = 0, kCallNotImplemented = 120, kServiceNotActive = 1062;
constexpr DWORD kServiceSpecific = 1066;

using Action = TestService::Action;
using Events = std::vector<std::string>;

// One status report, its exit codes included.
struct Shown {
    DWORD state, checkPoint, waitHint, accepted, win32, serviceSpecific;
    bool operator==(const Shown& other) const {
        return state == other.state && checkPoint == other.checkPoint &&
               waitHint == other.waitHint && accepted == other.accepted && win32 == other.win32 &&
               serviceSpecific == other.serviceSpecific;
    }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << Row{shown.state, shown.checkPoint, shown.waitHint, shown.accepted}
               << " exit=" << shown.win32 << '/' << shown.serviceSpecific;
}

std::vector<Shown> shownReports() {
    std::vector<Shown> shown;
    for (const emulator::Report& report : emulator::reports()) {
        const SERVICE_STATUS& s = report.status;
        EXPECT_TRUE(report.accepted);
        shown.push_back(Shown{s.dwCurrentState, s.dwCheckPoint, s.dwWaitHint, s.dwControlsAccepted,
                              s.dwWin32ExitCode, s.dwServiceSpecificExitCode});
    }
    return shown;
}

// The reports of the table rows below, by the moment they are made.
Shown startPending(DWORD checkPoint = 1, DWORD waitHint = 0) {
    return {kStartPending, checkPoint, waitHint, 0, 0, 0};
}
Shown running(DWORD accepted = kStopOrShutdown) { return {kRunning, 1, 0, accepted, 0, 0}; }
Shown runningAgain(DWORD accepted = kStopOrShutdown) { return {kRunning, 0, 0, accepted, 0, 0}; }
Shown stopPending(DWORD checkPoint = 1, DWORD waitHint = 0, DWORD accepted = kStopOrShutdown) {
    return {kStopPending, checkPoint, waitHint, accepted, 0, 0};
}
Shown stopPendingAgain(DWORD accepted = kStopOrShutdown) {
    return {kStopPending, 0, 0, accepted, 0, 0};
}
Shown stopped(DWORD win32 = 0, DWORD serviceSpecific = 0) {
    return {kStopped, 1, 0, kStopOrShutdown, win32, serviceSpecific};
}

// One run under the dispatcher: the body's actions, and what the test does
// once the service reports running (nothing, when the body ends by itself).
struct RunCase {
    const char* name;
    Action inInit, inRun, inCleanup;
    std::function<void(TestService&)> whileRunning;
    std::vector<Shown> reports;
};

void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

void stopControl(TestService&) { EXPECT_TRUE(emulator::deliverToHandler(kStopControl)); }

void progress(TestService& s, DWORD waitHint) {
    EXPECT_TRUE(s.reportProgress(waitHint)) << "a report was due";
}

class PendingReports : public EmulatedManager, public ::testing::WithParamInterface<RunCase> {
protected:
    void TearDown() override {
        CService::acceptPreshutdown(false);
        EmulatedManager::TearDown();
    }

    // Runs `row` to its end and checks the order of the body's calls.
    void runThrough(const RunCase& row) {
        TestService service;
        service.setName("pending");
        service.onInit(row.inInit);
        service.onRun(row.inRun);
        service.onCleanup(row.inCleanup);
        service.setRunMode(row.whileRunning ? TestService::RunMode::UntilStopped
                                            : TestService::RunMode::ReturnAtOnce);
        emulator::launchAs("pending");
        HostThread host(service);
        if (row.whileRunning) {
            ASSERT_TRUE(emulator::waitForReport(kRunning));
            row.whileRunning(service);
        }
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        EXPECT_EQ(service.events(), (Events{"init", "run", "cleanup"}));
    }
};

// A start that init gives up on goes from start-pending to stop-pending: run
// and cleanup still follow, and the final report carries the failure. A
// plain stop in init is not a failure, and keeps today's running report.
const RunCase kStartCases[] = {
    {"ServiceErrorInInit",
     [](TestService& s) { s.stopWithServiceError(42); },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), stopPending(), stopped(kServiceSpecific, 42)}},
    {"ErrorInInit",
     [](TestService& s) { s.stopWithError(5); },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), stopPending(), stopped(5)}},
    {"PlainStopInInit",
     [](TestService& s) { s.stop(); },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), running(), stopped()}},
    {"ErrorZeroInInitIsClean",
     [](TestService& s) { s.stopWithError(0); },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), running(), stopped()}},
    {"FailureInRunWasRunning",
     nullptr,
     [](TestService& s) { s.stopWithError(5); },
     nullptr,
     nullptr,
     {startPending(), running(), stopped(5)}},
    // Another object's console run, begun and failed while init runs, is not
    // this start's failure.
    {"AnotherObjectsFailureInInit",
     [](TestService&) {
         TestService other;
         other.setRunMode(TestService::RunMode::ReturnAtOnce);
         other.onRun([](TestService& o) { o.stopWithServiceError(3); });
         EXPECT_EQ(other.runInConsole(), static_cast<int>(kServiceSpecific));
     },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), running(), stopped()}},
};

TEST_P(PendingReports, FollowTheTable) {
    runThrough(GetParam());
    EXPECT_EQ(shownReports(), GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(FailedStart, PendingReports, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Progress: the next checkpoint of the pending phase the run is in, with the
// wait hint given; nothing while it runs.
const RunCase kProgressCases[] = {
    {"InInit",
     [](TestService& s) {
         progress(s, 3000);
         progress(s, 2500);
     },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), startPending(2, 3000), startPending(3, 2500), running(), stopped()}},
    {"InInitAfterAPlainStopStillStarting",
     [](TestService& s) {
         s.stop();
         progress(s, 1000);
     },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), startPending(2, 1000), running(), stopped()}},
    {"InInitThenAFailure",
     [](TestService& s) {
         progress(s, 2000);
         s.stopWithServiceError(7);
         progress(s, 2000);
     },
     nullptr,
     nullptr,
     nullptr,
     {startPending(), startPending(2, 2000), startPending(3, 2000), stopPending(),
      stopped(kServiceSpecific, 7)}},
    {"NothingWhileRunning",
     nullptr,
     [](TestService& s) {
         quendle::platform::SetLastError(kInjectedError);
         EXPECT_FALSE(s.reportProgress(1000));
         EXPECT_EQ(quendle::platform::GetLastError(), 0u) << "nothing was due";
     },
     nullptr,
     nullptr,
     {startPending(), running(), stopped()}},
    {"InRunOnceStopped",
     nullptr,
     [](TestService& s) {
         s.stop();
         progress(s, 100);
     },
     nullptr,
     nullptr,
     {startPending(), running(), stopPending(1, 100), stopped()}},
    {"InCleanupAfterRunReturnedByItself",
     nullptr,
     nullptr,
     [](TestService& s) {
         progress(s, 4000);
         progress(s, 4000);
     },
     nullptr,
     {startPending(), running(), stopPending(1, 4000), stopPending(2, 4000), stopped()}},
    {"AStopControlDuringCleanupsProgress",
     nullptr,
     nullptr,
     [](TestService& s) {
         progress(s, 4000);
         progress(s, 4000);
         EXPECT_TRUE(emulator::deliverToHandler(kStopControl));
         progress(s, 4000);
     },
     nullptr,
     {startPending(), running(), stopPending(1, 4000), stopPending(2, 4000), stopPending(),
      stopPendingAgain(), stopPending(3, 4000), stopped()}},
    {"InCleanupAfterAStopControl",
     nullptr,
     nullptr,
     [](TestService& s) {
         progress(s, 5000);
         progress(s, 6000);
     },
     stopControl,
     {startPending(), running(), stopPending(), stopPendingAgain(), stopPending(2, 5000),
      stopPending(3, 6000), stopped()}},
    // The stop is a phase of its own: its progress goes on from the stop
    // control's checkpoint, not from where init's progress had got to.
    {"InInitThenInCleanupAfterAStopControl",
     [](TestService& s) {
         progress(s, 3000);
         progress(s, 3000);
         progress(s, 3000);
     },
     nullptr,
     [](TestService& s) { progress(s, 5000); },
     stopControl,
     {startPending(), startPending(2, 3000), startPending(3, 3000), startPending(4, 3000),
      running(), stopPending(), stopPendingAgain(), stopPending(2, 5000), stopped()}},
    {"InCleanupAfterAFailedStart",
     [](TestService& s) { s.stopWithError(5); },
     nullptr,
     [](TestService& s) { progress(s, 3000); },
     nullptr,
     {startPending(), stopPending(), stopPending(2, 3000), stopped(5)}},
};

INSTANTIATE_TEST_SUITE_P(Progress, PendingReports, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The controls the extended handler answers, and the reports they make; a
// host that asked for preshutdown takes it as a shutdown. The rows that do
// not stop the service are stopped by the host afterwards.
struct ControlCase {
    const char* name;
    bool preshutdown;  // the host asked for it before start()
    DWORD control;
    DWORD answer;
    std::vector<Shown> reports;
};

void PrintTo(const ControlCase& row, std::ostream* out) { *out << row.name; }

const ControlCase kControlCases[] = {
    {"Stop",
     false,
     kStopControl,
     kNoError,
     {startPending(), running(), stopPending(), stopPendingAgain(), stopped()}},
    {"Shutdown",
     false,
     kShutdownControl,
     kNoError,
     {startPending(), running(), stopPending(), stopPendingAgain(), stopped()}},
    {"Interrogate",
     false,
     kInterrogateControl,
     kNoError,
     {startPending(), running(), runningAgain(), stopped()}},
    {"Pause",
     false,
     kPauseControl,
     kCallNotImplemented,
     {startPending(), running(), runningAgain(), stopped()}},
    {"Custom",
     false,
     kCustomControl,
     kCallNotImplemented,
     {startPending(), running(), runningAgain(), stopped()}},
    {"PreshutdownNotAskedFor",
     false,
     kPreshutdownControl,
     kCallNotImplemented,
     {startPending(), running(), runningAgain(), stopped()}},
    {"Preshutdown",
     true,
     kPreshutdownControl,
     kNoError,
     {startPending(), running(kWithPreshutdown), stopPending(1, 0, kWithPreshutdown),
      stopPendingAgain(kWithPreshutdown), stopped()}},
    {"ShutdownWithPreshutdownAskedFor",
     true,
     kShutdownControl,
     kNoError,
     {startPending(), running(kWithPreshutdown), stopPending(1, 0, kWithPreshutdown),
      stopPendingAgain(kWithPreshutdown), stopped()}},
    {"InterrogateWithPreshutdownAskedFor",
     true,
     kInterrogateControl,
     kNoError,
     {startPending(), running(kWithPreshutdown), runningAgain(kWithPreshutdown), stopped()}},
};

class Controls : public EmulatedManager, public ::testing::WithParamInterface<ControlCase> {
protected:
    void TearDown() override {
        CService::acceptPreshutdown(false);
        EmulatedManager::TearDown();
    }
};

TEST_P(Controls, AreAnsweredAndReported) {
    const ControlCase& row = GetParam();
    CService::acceptPreshutdown(row.preshutdown);
    TestService service;
    service.setName("controlled");
    emulator::launchAs("controlled");
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    DWORD answer = 0xFFFF;
    EXPECT_TRUE(emulator::deliverToHandler(row.control, &answer));
    EXPECT_EQ(answer, row.answer);
    const bool stops = row.answer == kNoError && row.control != kInterrogateControl;
    EXPECT_EQ(service.isRunning(), !stops);
    service.stop();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(shownReports(), row.reports);
}

INSTANTIATE_TEST_SUITE_P(HandlerEx, Controls, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Progress = EmulatedManager;

// Where no run of the object goes on under the manager, nothing is reported.
TEST_F(Progress, OutsideItsRunReportsNothing) {
    TestService service;
    EXPECT_FALSE(service.reportProgress(1000)) << "never ran";
    EXPECT_EQ(quendle::platform::GetLastError(), kServiceNotActive);

    // A console run reports nothing, and says nothing was due.
    service.onInit([](TestService& s) {
        quendle::platform::SetLastError(kInjectedError);
        EXPECT_FALSE(s.reportProgress(1000));
        EXPECT_EQ(quendle::platform::GetLastError(), 0u);
    });
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    EXPECT_EQ(service.runInConsole(), 0);

    // Another object than the one whose run goes on, and the object itself
    // once its final report is out.
    service.onInit(nullptr);
    service.setName("alone");
    service.onRun([](TestService& s) {
        TestService other(s);
        EXPECT_FALSE(other.reportProgress(1000));
        EXPECT_EQ(quendle::platform::GetLastError(), kServiceNotActive);
    });
    emulator::launchAs("alone");
    HostThread host(service);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_FALSE(service.reportProgress(1000)) << "after the run";
    EXPECT_EQ(quendle::platform::GetLastError(), kServiceNotActive);
    EXPECT_EQ(shownReports(), (std::vector<Shown>{startPending(), running(), stopped()}));
}

// Progress from a thread of the host's while a stop control comes: every
// report whole, the states never going back, and the stop's checkpoints
// rising from the control's first report on.
TEST_F(Progress, FromAnotherThreadRacingAStopControl) {
    for (int round = 0; round < 20; ++round) {
        emulator::reset();
        TestService service;
        service.setName("racing");
        service.setRunMode(TestService::RunMode::WaitForStop);
        emulator::launchAs("racing");
        HostThread host(service);
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        std::atomic<bool> done{false};
        std::thread reporter([&] {
            while (!done) {
                service.reportProgress(1000);
            }
        });
        EXPECT_TRUE(emulator::deliverToHandler(kStopControl));
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        done = true;
        reporter.join();

        const std::vector<Shown> shown = shownReports();
        ASSERT_GE(shown.size(), 4u);
        EXPECT_EQ(shown[0], startPending());
        EXPECT_EQ(shown[1], running());
        EXPECT_EQ(shown[2], stopPending()) << "nothing before the stop, while running";
        EXPECT_EQ(shown.back(), stopped());
        DWORD lastCheckPoint = 1;
        for (std::size_t i = 3; i + 1 < shown.size(); ++i) {
            EXPECT_EQ(shown[i].state, kStopPending) << "report " << i << " goes back";
            if (shown[i].checkPoint == 0) {
                EXPECT_EQ(shown[i], stopPendingAgain()) << "the control's repeat";
                continue;
            }
            EXPECT_EQ(shown[i].checkPoint, lastCheckPoint + 1) << "report " << i;
            EXPECT_EQ(shown[i].waitHint, 1000u);
            lastCheckPoint = shown[i].checkPoint;
        }
    }
}

}  // namespace
