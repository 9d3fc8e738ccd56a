// Ending a run as failed: the exit codes of the final report, for each way a
// host tells a failure, under the dispatcher and in a console.
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/emulated_manager.h"
#include "support/marks.h"
#include "support/test_service.h"

namespace {

constexpr DWORD kFileNotFound = 2, kAccessDenied = 5, kQuotaExceeded = 1450;
constexpr DWORD kServiceSpecific = 1066;

using Action = TestService::Action;

struct FailureCase {
    const char* name;
    Action inInit, inRun, inCleanup;
    DWORD win32ExitCode;
    DWORD serviceSpecificExitCode;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

const FailureCase kFailureCases[] = {
    {"StopInInitIsClean", [](TestService& s) { s.stop(); }, nullptr, nullptr, 0, 0},
    {"ErrorInInit", [](TestService& s) { s.stopWithError(kFileNotFound); }, nullptr, nullptr,
     kFileNotFound, 0},
    {"ServiceErrorInInit", [](TestService& s) { s.stopWithServiceError(42); }, nullptr, nullptr,
     kServiceSpecific, 42},
    {"ErrorInRun", nullptr, [](TestService& s) { s.stopWithError(kQuotaExceeded); }, nullptr,
     kQuotaExceeded, 0},
    {"ServiceErrorFromAnotherThread", nullptr,
     [](TestService& s) { std::thread([&s] { s.stopWithServiceError(7); }).join(); }, nullptr,
     kServiceSpecific, 7},
    {"TheFirstFailureIsTheOneReported", [](TestService& s) { s.stopWithError(kAccessDenied); },
     [](TestService& s) { s.stopWithServiceError(9); }, nullptr, kAccessDenied, 0},
    {"ErrorZeroIsACleanStop", nullptr, [](TestService& s) { s.stopWithError(0); }, nullptr, 0, 0},
    {"AnErrorAfterErrorZeroIsTheFirstFailure", nullptr,
     [](TestService& s) {
         s.stopWithError(0);
         s.stopWithError(kAccessDenied);
     },
     nullptr, kAccessDenied, 0},
    {"ServiceErrorZeroIsStillAFailure", nullptr, [](TestService& s) { s.stopWithServiceError(0); },
     nullptr, kServiceSpecific, 0},
    {"AFailureInCleanupAfterACleanStopCounts", nullptr, [](TestService& s) { s.stop(); },
     [](TestService& s) { s.stopWithError(kAccessDenied); }, kAccessDenied, 0},
    {"AFailureOfAnotherObjectIsNotThisRuns", nullptr,
     [](TestService& s) {
         TestService copy(s);  // not registered: the run is not its own
         copy.stopWithError(kAccessDenied);
         EXPECT_FALSE(copy.isRunning());
         EXPECT_TRUE(s.isRunning());
         s.stop();
     },
     nullptr, 0, 0},
};

enum class Mode { Dispatcher, Console };

void PrintTo(Mode mode, std::ostream* out) {
    *out << (mode == Mode::Dispatcher ? "Dispatcher" : "Console");
}

class FailedRuns : public EmulatedManager,
                   public ::testing::WithParamInterface<std::tuple<Mode, FailureCase>> {
protected:
    void prepare(TestService& service) {
        const FailureCase& row = std::get<1>(GetParam());
        service.onInit(row.inInit);
        service.onRun(row.inRun);
        service.onCleanup(row.inCleanup);
        // A body that would not end on its own unless the row ended it.
        service.setRunMode(row.inInit || row.inRun ? TestService::RunMode::UntilStopped
                                                   : TestService::RunMode::ReturnAtOnce);
    }
};

TEST_P(FailedRuns, TheFinalReportCarriesTheFirstFailure) {
    const Mode mode = std::get<0>(GetParam());
    const FailureCase& row = std::get<1>(GetParam());
    TestService service;
    prepare(service);

    if (mode == Mode::Console) {
        EXPECT_EQ(service.runInConsole(), static_cast<int>(row.win32ExitCode))
            << "a console run returns the Windows exit code";
        EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
        return;
    }
    service.setName("failing");
    emulator::launchAs("failing");
    HostThread host(service);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();

    const auto reports = emulator::reports();
    ASSERT_EQ(reports.size(), 3u) << "start-pending, running, stopped";
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].status.dwWin32ExitCode, 0u) << "report " << i;
        EXPECT_EQ(reports[i].status.dwServiceSpecificExitCode, 0u) << "report " << i;
    }
    const SERVICE_STATUS& last = reports.back().status;
    EXPECT_EQ(last.dwCurrentState, kStopped);
    EXPECT_EQ(last.dwWin32ExitCode, row.win32ExitCode);
    EXPECT_EQ(last.dwServiceSpecificExitCode, row.serviceSpecificExitCode);
    EXPECT_EQ(last.dwCheckPoint, 1u);
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, FailedRuns,
                         ::testing::Combine(::testing::Values(Mode::Dispatcher, Mode::Console),
                                            ::testing::ValuesIn(kFailureCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Mode::Dispatcher
                                                    ? "Dispatcher_"
                                                    : "Console_") +
                                    std::get<1>(info.param).name;
                         });

using ExitCodes = EmulatedManager;

TEST_F(ExitCodes, EachRunStartsClean) {
    TestService service;
    service.setName("again");
    bool fail = true;
    service.onRun([&fail](TestService& s) {
        if (fail) {
            s.stopWithServiceError(3);
        }
    });
    service.setRunMode(TestService::RunMode::ReturnAtOnce);

    EXPECT_EQ(service.runInConsole(), static_cast<int>(kServiceSpecific));
    fail = false;
    EXPECT_EQ(service.runInConsole(), 0);

    for (const bool failing : {true, false}) {
        fail = failing;
        emulator::launchAs("again");
        HostThread host(service);
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        const SERVICE_STATUS last = emulator::reports().back().status;
        EXPECT_EQ(last.dwWin32ExitCode, failing ? kServiceSpecific : 0u);
        EXPECT_EQ(last.dwServiceSpecificExitCode, failing ? 3u : 0u);
    }
}

// Before or after its run, a failure is only a stop: the next run is clean.
TEST_F(ExitCodes, AFailureOutsideARunRecordsNothing) {
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.stopWithError(kAccessDenied);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.runInConsole(), 0);
    service.stopWithServiceError(5);
    EXPECT_EQ(service.runInConsole(), 0);
    EXPECT_TRUE(emulator::reports().empty());
}

// A run under the dispatcher or in a console, which is to end clean.
class InEitherRun : public EmulatedManager, public ::testing::WithParamInterface<Mode> {
protected:
    // Runs `service` as the row's mode does and expects it to end clean.
    void expectCleanEnd(TestService& service) {
        if (GetParam() == Mode::Console) {
            EXPECT_EQ(service.runInConsole(), 0);
            return;
        }
        service.setName("ended");
        emulator::launchAs("ended");
        HostThread host(service);
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        const SERVICE_STATUS last = emulator::reports().back().status;
        EXPECT_EQ(last.dwCurrentState, kStopped);
        EXPECT_EQ(last.dwWin32ExitCode, 0u);
        EXPECT_EQ(last.dwServiceSpecificExitCode, 0u);
    }
};

// One service per process, and one record for its run: a second object's
// run, begun while the first one goes on, takes the record over and ends with
// its own failure; the first one's end then reports clean, not the second's
// codes.
TEST_P(InEitherRun, ASecondObjectsRunTakesTheRecordOver) {
    TestService first;
    first.onRun([](TestService& s) {
        s.stopWithError(kAccessDenied);
        TestService second;  // registered now
        second.setRunMode(TestService::RunMode::ReturnAtOnce);
        second.onRun([](TestService& own) { own.stopWithServiceError(3); });
        EXPECT_EQ(second.runInConsole(), static_cast<int>(kServiceSpecific));
    });
    expectCleanEnd(first);
}

// Which part a thread plays in the race below.
enum class Part { None, Finishing, Failing };
thread_local Part t_part = Part::None;
thread_local const char* t_lastOperation = "";

// A failure that another thread makes just as the run finishes its record:
// the run does that under the object's lock, and the failure, recorded under
// it too, waits and comes after, recording nothing. Recorded without the lock,
// or the record finished outside it, the failure would be read as it is
// written: the run would end with it, and ThreadSanitizer would see the two
// accesses unordered.
TEST_P(InEitherRun, AFailureAsTheRunFinishesItsRecordComesAfterIt) {
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.onCleanup([](TestService&) { t_part = Part::Finishing; });
    Mark letGo, ownerRead;
    emulator::onOperation([&](const char* operation, const void*) {
        if (t_part == Part::Failing) {
            // Its first step once it has read whose run goes on.
            if (std::strcmp(t_lastOperation, "atomicReadPointer") == 0) {
                ownerRead.set();
            }
            t_lastOperation = operation;
        } else if (t_part == Part::Finishing &&
                   std::strcmp(operation, "atomicExchangePointer") == 0) {
            // The run lets go of its record: the failure comes now.
            t_part = Part::None;
            letGo.set();
            ownerRead.waitFor();
        }
    });
    std::thread failing([&] {
        if (letGo.waitFor(std::chrono::seconds(5))) {
            t_part = Part::Failing;
            service.stopWithServiceError(3);
        }
    });

    expectCleanEnd(service);
    failing.join();
    emulator::onOperation(nullptr);
    EXPECT_TRUE(letGo.isSet());
    EXPECT_FALSE(service.isRunning());
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, InEitherRun, ::testing::Values(Mode::Dispatcher, Mode::Console),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// The entry the manager keeps shows how the service ended.
TEST_F(ExitCodes, TheManagersEntryShowsTheFailure) {
    TestService service;
    ASSERT_EQ(service.install("entry", "Entry"), 0);
    service.onInit([](TestService& s) { s.stopWithServiceError(12); });
    ASSERT_EQ(service.StartServiceA("entry"), 0);
    HostThread host(service);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    const auto entry = emulator::findService("entry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status.dwCurrentState, kStopped);
    EXPECT_EQ(entry->status.dwWin32ExitCode, kServiceSpecific);
    EXPECT_EQ(entry->status.dwServiceSpecificExitCode, 12u);
    EXPECT_EQ(service.uninstall(), 0);
}

}  // namespace
