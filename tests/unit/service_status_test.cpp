// Reading a service's status by name, and waiting for a state: the calls and
// rights, and each ending of a wait (the state reached, a stop instead, the
// time run out), with the manager's notices and without them.
#include <atomic>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;
using ServiceStatus = EmulatedManager;

TEST_F(ServiceStatus, QueryReadsEveryFieldWithTheQueryRightOnly) {
    TestService controller;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    const std::size_t before = emulator::calls().size();
    SERVICE_STATUS_PROCESS status{};
    ASSERT_EQ(CService::queryStatus("svc", status), 0);
    EXPECT_EQ(callsSince(before),
              (Calls{"OpenSCManagerA(0x00000001)", "OpenServiceA(svc, 0x00000004)",
                     "QueryServiceStatusEx", "CloseServiceHandle(service)",
                     "CloseServiceHandle(manager)"}));
    EXPECT_EQ(status.dwServiceType, 0x10u);
    EXPECT_EQ(status.dwCurrentState, kRunning);
    EXPECT_EQ(status.dwControlsAccepted, kStopOrShutdown);
    EXPECT_NE(status.dwProcessId, 0u);
    service.stop();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    ASSERT_EQ(CService::queryStatus("svc", status), 0);
    EXPECT_EQ(status.dwCurrentState, kStopped);
    EXPECT_EQ(status.dwProcessId, 0u);
}

TEST_F(ServiceStatus, QueryOfANameNotInstalledGivesItsCode) {
    SERVICE_STATUS_PROCESS status{};
    EXPECT_EQ(CService::queryStatus("absent", status), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(CService::queryStatus(nullptr, status), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
}

// What becomes of the service's start in a wait's scene: it runs; it gives
// up in init (reported running, then stopped, as the library reports it);
// its process ends while it is start-pending, as the manager then reports
// it, with a service code, a Windows code or none; or it stays pending.
enum class Start { Runs, GivesUpInInit, EndsWithService42, EndsWith1450, EndsCleanly, NeverRuns };

struct WaitCase {
    const char* name;
    bool notices;  // the manager sends notices of changes, or the wait polls
    Start start;
    DWORD wanted;
    DWORD milliseconds;
    int result;
    DWORD lastError;  // when it gives -1
    DWORD stateSeen;
};

void PrintTo(const WaitCase& row, std::ostream* out) { *out << row.name; }

constexpr DWORD kLong = 100000;  // emulated milliseconds: far beyond any start here

std::vector<WaitCase> waitCases() {
    std::vector<WaitCase> rows;
    for (bool notices : {true, false}) {
        const std::string mode = notices ? "Notified" : "Polling";
        auto named = [&](const char* what) {
            static std::vector<std::string> names;
            names.push_back(mode + what);
            return names.back().c_str();
        };
        rows.push_back({named("ReachesRunning"), notices, Start::Runs, kRunning, kLong, 0,
                        ERROR_SUCCESS, kRunning});
        rows.push_back({named("StopsWithAServiceCode"), notices, Start::EndsWithService42, kRunning,
                        kLong, -1, ERROR_SERVICE_SPECIFIC_ERROR, kStopped});
        rows.push_back({named("StopsWithAWindowsCode"), notices, Start::EndsWith1450, kRunning,
                        kLong, -1, 1450, kStopped});
        rows.push_back({named("StopsCleanlyBeforeRunning"), notices, Start::EndsCleanly, kRunning,
                        kLong, -1, ERROR_SERVICE_NOT_ACTIVE, kStopped});
        rows.push_back({named("TimesOut"), notices, Start::NeverRuns, kRunning, 300, -1,
                        ERROR_TIMEOUT, kStartPending});
        rows.push_back({named("ReachesRunningWithoutATimeLimit"), notices, Start::Runs, kRunning,
                        INFINITE, 0, ERROR_SUCCESS, kRunning});
        rows.push_back({named("ReachesStoppedAfterTheRun"), notices, Start::GivesUpInInit, kStopped,
                        kLong, 0, ERROR_SUCCESS, kStopped});
    }
    return rows;
}

class Waits : public EmulatedManager, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(Waits, EndAsTheServiceDoes) {
    const WaitCase& row = GetParam();
    if (!row.notices) {
        emulator::failOperation(Op::NotifyServiceStatusChange, true, ERROR_CALL_NOT_IMPLEMENTED);
    }
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    service.onInit([&row](TestService& s) {
        if (row.start == Start::GivesUpInInit) {
            s.stopWithError(1450);
        }
    });
    ASSERT_EQ(service.install("svc", "Service"), 0);
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    std::unique_ptr<HostThread> host;
    if (row.start == Start::Runs || row.start == Start::GivesUpInInit) {
        host = std::make_unique<HostThread>(service);
    }
    // The process that ends while start-pending: the manager's state, once
    // the wait has read the pending one.
    std::thread ending;
    if (row.start == Start::EndsWithService42 || row.start == Start::EndsWith1450 ||
        row.start == Start::EndsCleanly) {
        ending = std::thread([&row] {
            EXPECT_TRUE(
                eventually([] { return emulator::callCount(Op::QueryServiceStatusEx) > 0; }));
            SERVICE_STATUS gone{SERVICE_WIN32_OWN_PROCESS, kStopped, 0, 0, 0, 0, 0};
            gone.dwWin32ExitCode = row.start == Start::EndsWithService42 ? 1066
                                   : row.start == Start::EndsWith1450    ? 1450
                                                                         : 0;
            gone.dwServiceSpecificExitCode = row.start == Start::EndsWithService42 ? 42 : 0;
            emulator::setServiceStatus("svc", gone);
        });
    }
    const std::size_t before = emulator::calls().size();
    SERVICE_STATUS_PROCESS status{};
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CService::waitForState("svc", row.wanted, row.milliseconds, &status), row.result);
    if (row.result != 0) {
        EXPECT_EQ(platform::GetLastError(), row.lastError);
    }
    EXPECT_EQ(status.dwCurrentState, row.stateSeen);
    if (ending.joinable()) {
        ending.join();
    }
    if (row.start == Start::EndsWithService42) {
        EXPECT_EQ(status.dwServiceSpecificExitCode, 42u);
    }
    EXPECT_EQ(emulator::queuedNotices(), 0) << "a notice left to run in a later wait";
    EXPECT_EQ(emulator::pendingNotifications(), 0);
    // The wait's calls, without those the run makes meanwhile on its threads.
    Calls made;
    for (const std::string& call : callsSince(before)) {
        if (call.rfind("StartServiceCtrlDispatcherA", 0) != 0 &&
            call.rfind("RegisterServiceCtrlHandlerExA", 0) != 0) {
            made.push_back(call);
        }
    }
    ASSERT_GE(made.size(), 4u);
    EXPECT_EQ(Calls(made.begin(), made.begin() + 2),
              (Calls{"OpenSCManagerA(0x00000001)", "OpenServiceA(svc, 0x00000004)"}));
    EXPECT_EQ(Calls(made.end() - 2, made.end()),
              (Calls{"CloseServiceHandle(service)", "CloseServiceHandle(manager)"}));
    // Notified, the wait reads the status before each request and right
    // after it, and again after its answer or once its time is up; polling,
    // it asks for a notice at most once and then reads the status alone.
    const auto count = [&](const std::string& call) {
        return std::count(made.begin(), made.end(), call);
    };
    const std::string notice = row.wanted == kRunning ? "NotifyServiceStatusChangeW(0x00000009)"
                                                      : "NotifyServiceStatusChangeW(0x00000001)";
    if (row.notices) {
        EXPECT_LE(count("QueryServiceStatusEx"), 2 * count(notice) + 1);
    } else {
        EXPECT_LE(count(notice), 1);
    }
    if (host) {
        service.stop();
        host->join();
        emulator::joinServiceThread();
    }
}

INSTANTIATE_TEST_SUITE_P(ByName, Waits, ::testing::ValuesIn(waitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceStatus, AWaitOnAnotherThreadSeesTheRunStartAndStop) {
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // Start-pending when the wait begins: a wait for running ends at once on
    // a service that is stopped.
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    std::atomic<int> running{-2}, stopped{-2};
    std::thread waiter([&] {
        running = CService::waitForState("svc", kRunning, kLong);
        stopped = CService::waitForState("svc", kStopped, kLong);
    });
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    ASSERT_TRUE(eventually([&] { return running != -2; }));
    ASSERT_EQ(service.StopService("svc"), 0);
    EXPECT_EQ(host.join(), 0);
    waiter.join();
    EXPECT_EQ(running, 0);
    EXPECT_EQ(stopped, 0);
    emulator::joinServiceThread();
}

// The service start-pending for good, with the wait hint it reported.
void pendingWithHint(DWORD waitHint) {
    SERVICE_STATUS pending{SERVICE_WIN32_OWN_PROCESS, kStartPending, 0, 0, 0, 1, waitHint};
    emulator::setServiceStatus("svc", pending);
}

TEST_F(ServiceStatus, NotifiedTheWaitLooksAgainAtATenthOfTheWaitHintWithinOneToTenSeconds) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // A tenth of either hint is beyond the wait's 2.5 s: one look at the
    // start, one right after the request, one when the time is up, however
    // late the sleep ends.
    for (DWORD hint : {30000u, 200000u}) {
        pendingWithHint(hint);
        const int before = emulator::callCount(Op::QueryServiceStatusEx);
        EXPECT_EQ(CService::waitForState("svc", kRunning, 2500), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_TIMEOUT);
        EXPECT_EQ(emulator::callCount(Op::QueryServiceStatusEx) - before, 3) << hint;
    }
}

TEST_F(ServiceStatus, PollingTheIntervalGrowsWithTheTimeWaitedUpToTheHintedOne) {
    emulator::failOperation(Op::NotifyServiceStatusChange, true, ERROR_CALL_NOT_IMPLEMENTED);
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    pendingWithHint(0);
    // The first poll comes at once; then 100 s pass, and the next would be
    // 5 s on at a twentieth of the time waited: the hinted second bounds it.
    std::vector<DWORD> intervals;
    emulator::onSleep([&intervals](DWORD milliseconds) {
        intervals.push_back(milliseconds);
        if (intervals.size() == 1) {
            emulator::advanceClock(100000);
        } else {
            SERVICE_STATUS running{SERVICE_WIN32_OWN_PROCESS, kRunning, 0, 0, 0, 0, 0};
            emulator::setServiceStatus("svc", running);
        }
    });
    EXPECT_EQ(CService::waitForState("svc", kRunning, INFINITE), 0);
    emulator::onSleep(nullptr);
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_LE(intervals[0], 5u) << "a short start is seen promptly";
    EXPECT_EQ(intervals[1], 1000u);
}

TEST_F(ServiceStatus, ANoticeTheManagerCouldNotKeepUpWithTurnsTheWaitToPolling) {
    emulator::lagNotifications();
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    ASSERT_EQ(service.install("svc", "Service"), 0);
    ASSERT_EQ(service.StartServiceA("svc"), 0);
    HostThread host(service);
    EXPECT_EQ(CService::waitForState("svc", kRunning, kLong), 0);
    service.stop();
    EXPECT_EQ(host.join(), 0);
    // Stopped: the notice comes at once, lagging, and the wait polls on.
    EXPECT_EQ(CService::waitForState("svc", kRunning, 300), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    emulator::joinServiceThread();
}

TEST_F(ServiceStatus, AStateThatIsNoneIsRefusedUnasked) {
    for (unsigned long state : {0UL, 8UL}) {
        EXPECT_EQ(CService::waitForState("svc", state, 0), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(emulator::calls(), Calls{});
}

TEST_F(ServiceStatus, AStateReachedAlreadyEndsTheWaitAtOnceLeavingNoNoticeBehind) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // Notices of a state reached already are queued at once.
    EXPECT_EQ(CService::waitForState("svc", kStopped, 0), 0);
    EXPECT_EQ(emulator::queuedNotices(), 0);
}

// A progress-following wait, polling, with the emulated clock moved on by
// `stepMs` at each of its sleeps: the service start-pending with `waitHint`,
// its checkpoint rising at each look until `movesUntilMs`, running from
// `runsAfterMs` on.
constexpr DWORD kNeverMs = 0xFFFFFFFF;

struct ProgressCase {
    const char* name;
    DWORD waitHint;
    DWORD leastMs;
    DWORD stepMs;
    DWORD movesUntilMs;
    DWORD runsAfterMs;
    int result;
    DWORD givesUpAfterMs;                // the least time waited, when it gives up
    DWORD stopPendingFromMs = kNeverMs;  // then stop-pending, its checkpoint as it was
};

void PrintTo(const ProgressCase& row, std::ostream* out) { *out << row.name; }

constexpr DWORD kNever = 0xFFFFFFFF;

const ProgressCase kProgressCases[] = {
    {"RisingCheckpointsGoOnPastTheHintAndTheLeastWait", 2000, 1000, 1500, kNever, 60000, 0, 0},
    {"ASlowStartThatMovesIsWaitedForPastAnHour", 30000, 1000, 20000, kNever, 4000000, 0, 0},
    {"NoProgressGivesUpAfterTheHint", 8000, 1000, 1500, 0, kNever, -1, 8000},
    {"NoProgressWithAShortHintGivesUpAfterTheLeastWait", 1000, 6000, 1500, 0, kNever, -1, 6000},
    {"ProgressThatStopsGivesUpAHintAfterTheLastStep", 4000, 1000, 1500, 20000, kNever, -1, 24000},
    {"AHintBeyondTenMinutesCountsAsTenMinutes", 0xFFFFFFFE, 1000, 100000, 0, 2000000, -1, 600000},
    {"AStartWithoutProgressWithinTheLeastWaitIsSeen", 2000, 30000, 1000, 0, 5000, 0, 0},
    // A new state is progress too, its checkpoint as it was.
    {"AChangeOfStateIsProgress", 1000, 1000, 400, 0, 1600, 0, 0, 800},
};

class ProgressWaits : public EmulatedManager, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressWaits, GoOnWhileTheServiceMovesAndGiveUpWhenItDoesNot) {
    const ProgressCase& row = GetParam();
    emulator::failOperation(Op::NotifyServiceStatusChange, true, ERROR_CALL_NOT_IMPLEMENTED);
    emulator::skipSleeps();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    pendingWithHint(row.waitHint);
    DWORD moved = 0;
    DWORD checkPoint = 1;
    emulator::onSleep([&](DWORD) {
        emulator::advanceClock(row.stepMs);
        moved += row.stepMs;
        if (moved <= row.movesUntilMs) {
            ++checkPoint;
        }
        SERVICE_STATUS status{
            SERVICE_WIN32_OWN_PROCESS, kStartPending, 0, 0, 0, checkPoint, row.waitHint};
        if (moved >= row.stopPendingFromMs) {
            status.dwCurrentState = kStopPending;
        }
        if (moved >= row.runsAfterMs) {
            status.dwCurrentState = kRunning;
        }
        emulator::setServiceStatus("svc", status);
    });
    const ULONGLONG begun = platform::GetTickCount64();
    SERVICE_STATUS_PROCESS status{};
    EXPECT_EQ(CService::waitWhileProgressing("svc", kRunning, row.leastMs, &status), row.result);
    const ULONGLONG waited = platform::GetTickCount64() - begun;
    emulator::onSleep(nullptr);
    if (row.result != 0) {
        EXPECT_EQ(platform::GetLastError(), ERROR_TIMEOUT);
        EXPECT_GE(waited, row.givesUpAfterMs);
        // Within one step and one poll of it.
        EXPECT_LT(waited, row.givesUpAfterMs + row.stepMs + 10000);
        EXPECT_EQ(status.dwCurrentState, kStartPending);
    } else {
        EXPECT_EQ(status.dwCurrentState, kRunning);
    }
}

INSTANTIATE_TEST_SUITE_P(ByName, ProgressWaits, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceStatus, OnlyAWaitForRunningEndsWhenTheServiceIsStopped) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    for (DWORD wanted : {kStartPending, kStopPending, DWORD{5}, DWORD{6}, DWORD{7}}) {
        SCOPED_TRACE(wanted);
        EXPECT_EQ(CService::waitForState("svc", wanted, 300), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_TIMEOUT) << "not at once, not 87";
    }
    // A wait for a pause is a wait like the others: it ends once paused.
    emulator::onSleep([](DWORD) {
        SERVICE_STATUS paused{SERVICE_WIN32_OWN_PROCESS, SERVICE_PAUSED, 0, 0, 0, 0, 0};
        emulator::setServiceStatus("svc", paused);
    });
    EXPECT_EQ(CService::waitForState("svc", SERVICE_PAUSED, kLong), 0);
    emulator::onSleep(nullptr);
}

TEST_F(ServiceStatus, NoSleepGoesPastTheBoundOrBeyondTheIntervalsLimits) {
    emulator::skipSleeps();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    for (bool notices : {true, false}) {
        SCOPED_TRACE(notices ? "notified" : "polling");
        emulator::failOperation(Op::NotifyServiceStatusChange, !notices,
                                ERROR_CALL_NOT_IMPLEMENTED);
        // A 30 s hint and a 300 ms bound: no sleep ends after the bound.
        pendingWithHint(30000);
        std::vector<DWORD> intervals;
        emulator::onSleep([&intervals](DWORD milliseconds) { intervals.push_back(milliseconds); });
        EXPECT_EQ(CService::waitForState("svc", kRunning, 300), -1);
        DWORD slept = 0;
        for (DWORD interval : intervals) {
            slept += interval;
        }
        EXPECT_LE(slept, 300u);
        // A long hint after a long time waited: every interval within 1 ms
        // to 10 s.
        pendingWithHint(200000);
        intervals.clear();
        emulator::onSleep([&intervals](DWORD milliseconds) {
            intervals.push_back(milliseconds);
            emulator::advanceClock(intervals.size() == 1 ? 1000000 : 0);
            if (intervals.size() == 3) {
                SERVICE_STATUS running{SERVICE_WIN32_OWN_PROCESS, kRunning, 0, 0, 0, 0, 0};
                emulator::setServiceStatus("svc", running);
            }
        });
        EXPECT_EQ(CService::waitForState("svc", kRunning, INFINITE), 0);
        emulator::onSleep(nullptr);
        ASSERT_GE(intervals.size(), 3u);
        for (DWORD interval : intervals) {
            EXPECT_GE(interval, 1u);
            EXPECT_LE(interval, 10000u);
        }
        EXPECT_EQ(intervals[1], 10000u);
    }
}

TEST_F(ServiceStatus, AStopAndStartBeforeTheWaitLooksLeavesTheNoticeRenewed) {
    emulator::skipSleeps();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // Notified, at a tenth of a long hint: 10 s between looks.
    pendingWithHint(200000);
    int sleeps = 0;
    emulator::onSleep([&sleeps](DWORD milliseconds) {
        SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, kStopped, 0, 0, 0, 0, 200000};
        if (milliseconds == 0) {
            return;  // the end's run of what is queued
        }
        if (++sleeps == 1) {
            // Its notice is queued, and the state is pending again when read.
            emulator::setServiceStatus("svc", status);
            status.dwCurrentState = kStartPending;
        } else {
            status.dwCurrentState = kRunning;
        }
        emulator::setServiceStatus("svc", status);
    });
    const ULONGLONG begun = platform::GetTickCount64();
    EXPECT_EQ(CService::waitForState("svc", kRunning, kLong), 0);
    const ULONGLONG waited = platform::GetTickCount64() - begun;
    emulator::onSleep(nullptr);
    EXPECT_EQ(sleeps, 2);
    EXPECT_LT(waited, 5000u) << "the run was seen at its notice, not at the next look";
}

}  // namespace
