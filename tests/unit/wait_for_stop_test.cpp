// Waiting for the stop: every cause of a stop releases every waiter at once,
// a wait runs out when its time does and not before, and a stop that comes
// just as a wait begins is not lost.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "support/emulated_manager.h"
#include "support/object_layout.h"
#include "support/test_service.h"

namespace {

// Long enough for any stop to arrive; a wait that runs out this long fails
// the test rather than hanging it.
constexpr DWORD kLongEnough = TestService::kRunWaitBound;

// Threads that wait on one object beside its own run.
class Waiters {
public:
    Waiters(CService& service, int count, DWORD milliseconds = kLongEnough) {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, &service, milliseconds] {
                const bool stopping = service.waitForStop(milliseconds);
                m_released += stopping ? 1 : 0;
            });
        }
    }
    ~Waiters() { join(); }
    int join() {
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        return m_released;
    }

private:
    std::vector<std::thread> m_threads;
    std::atomic<int> m_released{0};
};

// Waits until `count` condition variable waits have begun.
bool waitsBegun(int count) {
    return eventually([count] { return emulator::conditionWaits() >= count; });
}

struct StopCause {
    const char* name;
    bool console;  // the run is a console run
    std::function<void(TestService&)> stop;
};

void PrintTo(const StopCause& row, std::ostream* out) { *out << row.name; }

const StopCause kStopCauses[] = {
    {"HostStop", false, [](TestService& s) { std::thread([&s] { s.stop(); }).join(); }},
    {"StopWithError", false,
     [](TestService& s) { std::thread([&s] { s.stopWithError(5); }).join(); }},
    {"StopControl", false,
     [](TestService&) { EXPECT_TRUE(emulator::deliverToHandler(kStopControl)); }},
    {"ShutdownControl", false,
     [](TestService&) { EXPECT_TRUE(emulator::deliverToHandler(kShutdownControl)); }},
    {"ConsoleCtrlC", true,
     [](TestService&) { EXPECT_TRUE(emulator::deliverConsoleEvent(CTRL_C_EVENT)); }},
    {"ConsoleClosed", true,
     [](TestService&) { EXPECT_TRUE(emulator::deliverConsoleEvent(CTRL_CLOSE_EVENT)); }},
};

class StopCauses : public EmulatedManager, public ::testing::WithParamInterface<StopCause> {};

// run waits in waitForStop, and two other threads wait beside it: the one
// stop releases all three, each told that the service is stopping.
TEST_P(StopCauses, ReleaseEveryWaiterAtOnce) {
    const StopCause& row = GetParam();
    TestService service;
    service.setName("waited");
    service.setRunMode(TestService::RunMode::WaitForStop);
    int result = -2;
    std::thread body;
    std::unique_ptr<HostThread> host;
    if (row.console) {
        body = std::thread([&] { result = service.runInConsole(); });
    } else {
        emulator::launchAs("waited");
        host = std::make_unique<HostThread>(service);
        ASSERT_TRUE(emulator::waitForReport(kRunning));
    }
    ASSERT_TRUE(service.waitForEvent("run"));
    Waiters waiters(service, 2);
    ASSERT_TRUE(waitsBegun(3)) << "run and both threads wait rather than poll";

    const ULONGLONG begun = quendle::platform::GetTickCount64();
    row.stop(service);
    EXPECT_EQ(waiters.join(), 2);
    if (row.console) {
        body.join();
        EXPECT_EQ(result, 0);
    } else {
        EXPECT_EQ(host->join(), 0);
        emulator::joinServiceThread();
    }
    EXPECT_LT(quendle::platform::GetTickCount64() - begun, kLongEnough / 2)
        << "woken by the stop, not by the time running out";
    EXPECT_TRUE(service.waitResult()) << "run's own wait";
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

INSTANTIATE_TEST_SUITE_P(WaitForStop, StopCauses, ::testing::ValuesIn(kStopCauses),
                         [](const auto& info) { return std::string(info.param.name); });

using WaitForStop = EmulatedManager;

// The destructor's stop wakes a waiter, which lets go of the lock before the
// lock is deleted.
TEST_F(WaitForStop, TheDestructorReleasesAWaiterBeforeItDeletesTheLock) {
    TestService service;
    service.setRunMode(TestService::RunMode::UntilStopped);
    std::thread body([&] { service.runInConsole(); });
    ASSERT_TRUE(service.waitForEvent("run"));

    auto* copy = new TestService(service);  // running, as the service is
    Waiters waiters(*copy, 1, INFINITE);
    ASSERT_TRUE(waitsBegun(1));
    int releasedBeforeDelete = -1;
    emulator::onLockDelete([&](CRITICAL_SECTION* lock) {
        if (lock == &reinterpret_cast<PublishedLayout*>(copy)->m_csLock) {
            releasedBeforeDelete = waiters.join();
        }
    });
    const ULONGLONG begun = quendle::platform::GetTickCount64();
    delete copy;
    emulator::onLockDelete(nullptr);
    EXPECT_EQ(releasedBeforeDelete, 1);
    EXPECT_LT(quendle::platform::GetTickCount64() - begun, kLongEnough / 2);
    service.stop();
    body.join();
}

TEST_F(WaitForStop, RunsOutWhenItsTimeDoesAndNotBefore) {
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    std::thread body([&] { service.runInConsole(); });
    ASSERT_TRUE(service.waitForEvent("run"));
    ASSERT_TRUE(waitsBegun(1)) << "run's own wait, which the counts below take as begun";

    const int waitsBefore = emulator::conditionWaits();
    EXPECT_FALSE(service.waitForStop(0));
    EXPECT_EQ(emulator::conditionWaits(), waitsBefore) << "no time, no wait";

    // Stops of another object wake the wait, which goes on for the rest of its time.
    TestService other(service);
    std::atomic<bool> waiting{true};
    std::thread otherStops([&] {
        while (waiting) {
            other.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ULONGLONG begun = quendle::platform::GetTickCount64();
    EXPECT_FALSE(service.waitForStop(300));
    const ULONGLONG waited = quendle::platform::GetTickCount64() - begun;
    waiting = false;
    otherStops.join();
    EXPECT_GE(waited, 300u);
    EXPECT_GT(emulator::conditionWaits(), waitsBefore + 1) << "woken early, it waited again";

    service.stop();
    body.join();
    EXPECT_TRUE(service.waitForStop(0)) << "stopped: true at once";
    EXPECT_TRUE(service.waitForStop(INFINITE));
}

// Woken early by another object's stop, the wait asks for what is left of its
// time, not for the whole of it again.
TEST_F(WaitForStop, AnEarlyWakeUpLeavesTheWaitOnlyWhatIsLeft) {
    TestService service;  // polls isRunning: every wait is the test's own
    std::thread body([&] { service.runInConsole(); });
    ASSERT_TRUE(service.waitForEvent("run"));

    struct Wait {
        ULONGLONG begun;
        DWORD asked;
    };
    std::mutex mutex;
    std::vector<Wait> waits;
    emulator::onConditionWait([&](DWORD milliseconds) {
        std::lock_guard<std::mutex> lock(mutex);
        waits.push_back(Wait{quendle::platform::GetTickCount64(), milliseconds});
    });
    std::atomic<bool> stopping{false};
    std::thread waiter([&] { stopping = service.waitForStop(kLongEnough); });
    ASSERT_TRUE(waitsBegun(1));
    ULONGLONG firstBegun = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        firstBegun = waits.front().begun;
    }
    // A while into the wait, in the manager's time, another object stops.
    constexpr ULONGLONG kInto = 1000;
    while (quendle::platform::GetTickCount64() < firstBegun + kInto) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ULONGLONG wokenAfter = quendle::platform::GetTickCount64() - firstBegun;
    TestService(service).stop();
    ASSERT_TRUE(waitsBegun(2)) << "woken early, it waits again";
    service.stop();
    waiter.join();
    body.join();
    emulator::onConditionWait(nullptr);

    EXPECT_TRUE(stopping);
    ASSERT_GE(waits.size(), 2u);
    EXPECT_LE(waits[1].asked, kLongEnough - wokenAfter) << "the whole time again";
}

TEST_F(WaitForStop, AnObjectThatNeverRanIsStoppingAtOnce) {
    TestService service;
    EXPECT_TRUE(service.waitForStop(kLongEnough));
    EXPECT_EQ(emulator::conditionWaits(), 0);
}

// A stop racing the start of a wait: every wait begins with the flag still
// up, under the lock, and the flag falls before the waiters are woken, so a
// stop is either seen before the wait or wakes it. One stop a round: a
// wake-up lost leaves the waiter waiting out its whole time, which fails.
TEST_F(WaitForStop, AStopAsTheWaitBeginsIsNotLost) {
    TestService service;
    service.setRunMode(TestService::RunMode::UntilStopped);
    std::thread body([&] { service.runInConsole(); });
    ASSERT_TRUE(service.waitForEvent("run"));

    std::atomic<int> waitsBegunAfterTheStop{0};
    int lateReturns = 0;
    for (int round = 0; round < 1000 && lateReturns == 0; ++round) {
        TestService copy(service);  // running, as the service is
        emulator::onConditionWait([&](DWORD) {
            // The waiter holds the copy's lock here: the flag reads true.
            if (!runningFlagOf(copy)) {
                ++waitsBegunAfterTheStop;
            }
        });
        std::atomic<bool> stopping{false};
        std::atomic<ULONGLONG> returnedAt{0};
        std::thread waiter([&] {
            stopping = copy.waitForStop(kLongEnough);
            returnedAt = quendle::platform::GetTickCount64();
        });
        // The stop comes at another moment of the wait's start each round.
        const auto stopAt =
            std::chrono::steady_clock::now() + std::chrono::microseconds(round % 100);
        while (std::chrono::steady_clock::now() < stopAt) {
        }
        const ULONGLONG stoppedAt = quendle::platform::GetTickCount64();
        copy.stop();
        waiter.join();
        emulator::onConditionWait(nullptr);
        EXPECT_TRUE(stopping);
        if (returnedAt - stoppedAt >= kLongEnough / 2) {
            ++lateReturns;
        }
    }
    EXPECT_EQ(lateReturns, 0) << "a waiter the stop did not wake";
    EXPECT_EQ(waitsBegunAfterTheStop, 0);
    service.stop();
    body.join();
}

}  // namespace
