// Controls racing the service thread: the reports stay whole and in the
// table's order, and nothing touches the object after its final report.
#include <atomic>

#include "support/emulated_manager.h"
#include "support/report_sequence.h"
#include "support/test_service.h"

namespace {

using Races = EmulatedManager;

TEST_F(Races, InterrogatesRacingTheHostsOwnStop) {
    TestService service;
    service.setName("racer");
    emulator::launchAs("racer");
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    std::atomic<int> delivered{0};
    std::thread interrogator([&] {
        for (int i = 0; i < 3000; ++i) {
            if (emulator::deliverToHandler(kInterrogateControl)) {
                ++delivered;
            }
        }
    });
    while (delivered < 1000) {
        std::this_thread::yield();
    }
    service.stop();
    interrogator.join();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();

    EXPECT_EQ(sequenceFault(reportedRows()), "");
    EXPECT_GE(delivered, 1000);
}

TEST_F(Races, StopsSentWhileInitRunsAreRefusedUntilTheServiceRuns) {
    TestService service;
    ASSERT_EQ(service.install("racer", "Racer"), 0);
    ASSERT_EQ(service.StartServiceA("racer"), 0);
    service.holdInit();
    HostThread host(service);
    ASSERT_TRUE(service.waitUntilHeld());

    std::atomic<int> refused{0};
    std::thread stopper([&] {
        while (service.StopService("racer") != 0) {
            ++refused;
        }
    });
    while (refused < 100) {
        std::this_thread::yield();
    }
    service.release();
    stopper.join();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();

    const auto rows = reportedRows();
    EXPECT_EQ(sequenceFault(rows), "");
    // The stop got through only once the service said it accepts one.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].state, 3u);
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

TEST_F(Races, StopArrivingAsRunReturnsOnItsOwn) {
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        emulator::reset();
        TestService service;
        service.setName("racer");
        service.setRunMode(TestService::RunMode::ReturnAtOnce);
        emulator::launchAs("racer");
        HostThread host(service);
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        emulator::deliverToHandler(kStopControl);  // may find the run already over
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        ASSERT_EQ(sequenceFault(reportedRows()), "");
        ASSERT_EQ(emulator::touchesAfterStopped(), 0);
        ASSERT_EQ(emulator::overlappingReports(), 0);
    }
}

TEST_F(Races, ObjectDestroyedAsSoonAsStartReturnsWhileControlsArrive) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        emulator::reset();
        auto* service = new TestService;
        service->setName("racer");
        emulator::launchAs("racer");
        std::thread host([service] {
            service->start();
            delete service;
        });
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        std::thread interrogator([] {
            while (emulator::deliverToHandler(kInterrogateControl)) {
            }
        });
        emulator::deliverToHandler(kStopControl);
        host.join();
        interrogator.join();
        emulator::joinServiceThread();
        ASSERT_EQ(sequenceFault(reportedRows()), "");
        ASSERT_EQ(emulator::touchesAfterStopped(), 0);
        ASSERT_EQ(emulator::lockViolations(), 0);
    }
}

// The system may send an interrogate the moment the handler is registered,
// on the dispatcher's thread, while the service thread goes on: the handle,
// the flag and the state are published together, and the repeat says
// start-pending, never the stopped state of an object that has not run.
TEST_F(Races, AnInterrogateTheMomentTheHandlerIsRegistered) {
    for (int round = 0; round < 50; ++round) {
        emulator::reset();
        emulator::deliverOnRegistration(kInterrogateControl);
        TestService service;
        service.setRunMode(TestService::RunMode::WaitForStop);
        emulator::launchAs("racer");
        HostThread host(service);
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        EXPECT_TRUE(emulator::deliverToHandler(kStopControl));
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        EXPECT_TRUE(service.waitResult());

        // The repeats, checkpoint 0: the interrogate's, unless it came before
        // the handle was published, and never a stopped state; then the
        // stop's second report, unless the final one came first. Nothing
        // follows the final report.
        std::vector<Row> rows;
        int repeats = 0;
        bool stopped = false;
        for (const emulator::Report& report : emulator::reports()) {
            const SERVICE_STATUS& status = report.status;
            EXPECT_FALSE(stopped) << "a report after the final one";
            if (status.dwCheckPoint == 0) {
                ++repeats;
                EXPECT_NE(status.dwCurrentState, kStopped) << "a stopped state repeated";
                continue;
            }
            stopped = status.dwCurrentState == kStopped;
            rows.push_back(Row{status.dwCurrentState, status.dwCheckPoint, status.dwWaitHint,
                               status.dwControlsAccepted});
        }
        EXPECT_LE(repeats, 2) << "the interrogate's and the stop's second report";
        EXPECT_EQ(sequenceFault(rows), "") << "round " << round;
    }
}

}  // namespace
