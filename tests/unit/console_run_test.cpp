// Running the service body in a console: the order of one run for every
// console event, the close event waiting for cleanup, and the refusals.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "support/emulated_manager.h"
#include "support/marks.h"
#include "support/object_layout.h"
#include "support/test_service.h"

namespace {

using Events = std::vector<std::string>;

// Runs the console body on a thread of its own, as a host's main thread would.
class ConsoleThread {
public:
    explicit ConsoleThread(TestService& service)
        : m_thread([this, &service] { m_result = service.runInConsole(); }) {}
    ~ConsoleThread() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int join() {
        m_thread.join();
        return m_result;
    }

private:
    int m_result = -2;
    std::thread m_thread;
};

struct EventCase {
    const char* name;
    DWORD event;
    bool endsTheBody;
};

void PrintTo(const EventCase& row, std::ostream* out) { *out << row.name; }

const EventCase kEventCases[] = {
    {"CtrlC", CTRL_C_EVENT, true},
    {"CtrlBreak", CTRL_BREAK_EVENT, true},
    {"ConsoleClosed", CTRL_CLOSE_EVENT, true},
    {"LogOff", CTRL_LOGOFF_EVENT, false},
    {"Shutdown", CTRL_SHUTDOWN_EVENT, false},
};

class ConsoleEvents : public EmulatedManager, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ConsoleEvents, EndTheBodyOrPassItOn) {
    const EventCase& row = GetParam();
    TestService service;
    ConsoleThread console(service);
    ASSERT_TRUE(service.waitForEvent("run"));
    ASSERT_EQ(emulator::consoleHandlers(), 1);

    EXPECT_EQ(emulator::deliverConsoleEvent(row.event), row.endsTheBody);
    if (!row.endsTheBody) {
        // Passed on to the next handler; the body goes on until the host stops it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(service.isRunning());
        EXPECT_EQ(service.events(), (Events{"init", "run"}));
        service.stop();
    }
    EXPECT_EQ(console.join(), 0);

    EXPECT_TRUE(service.runningDuringInit());
    EXPECT_EQ(service.events(), (Events{"init", "run", "cleanup"}));
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(emulator::consoleHandlers(), 0) << "the handler is removed";
    EXPECT_TRUE(emulator::reports().empty()) << "a console run reports nothing";
    EXPECT_EQ(emulator::calls(),
              (Events{"SetConsoleCtrlHandler(add)", "SetConsoleCtrlHandler(remove)"}));
}

INSTANTIATE_TEST_SUITE_P(ConsoleRun, ConsoleEvents, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ConsoleRun = EmulatedManager;

// How long the close event's handler waits for cleanup at most, in the
// manager's time.
constexpr ULONGLONG kCloseBound = 5000;

// Windows ends the process as soon as the close event's handler returns: a
// close while init, the end of run or cleanup is still going returns only
// once cleanup has, and then at once, woken by the run's end rather than by
// its bound running out.
struct HeldCase {
    const char* name;
    void (TestService::*hold)();
};

void PrintTo(const HeldCase& row, std::ostream* out) { *out << row.name; }

class CloseWhileHeld : public EmulatedManager, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(CloseWhileHeld, ReturnsOnlyOnceCleanupHas) {
    TestService service;
    (service.*GetParam().hold)();
    ConsoleThread console(service);
    ASSERT_TRUE(eventually([] { return emulator::consoleHandlers() == 1; }));

    std::atomic<bool> handlerReturned{false};
    ULONGLONG handled = 0;
    std::thread closing([&] {
        const ULONGLONG begun = quendle::platform::GetTickCount64();
        EXPECT_TRUE(emulator::deliverConsoleEvent(CTRL_CLOSE_EVENT));
        handled = quendle::platform::GetTickCount64() - begun;
        service.note("close handled");
        handlerReturned = true;
    });
    // Held in init, or in the cleanup that the close's stop leads to.
    EXPECT_TRUE(service.waitUntilHeld());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handlerReturned) << "returned before cleanup";
    service.release();
    closing.join();
    EXPECT_EQ(console.join(), 0);
    EXPECT_EQ(service.events(), (Events{"init", "run", "cleanup", "close handled"}));
    EXPECT_LT(handled, kCloseBound) << "woken by the run's end";
}

INSTANTIATE_TEST_SUITE_P(ConsoleRun, CloseWhileHeld,
                         ::testing::Values(HeldCase{"InInit", &TestService::holdInit},
                                           HeldCase{"AtRunsEnd", &TestService::holdRunEnd},
                                           HeldCase{"InCleanup", &TestService::holdCleanup}),
                         [](const auto& info) { return std::string(info.param.name); });

// Windows ends the process soon after a close all the same: the handler
// waits for a cleanup that does not finish five seconds, and no longer.
TEST_F(ConsoleRun, TheCloseEventWaitsForCleanupOnlyAsLongAsWindowsWould) {
    TestService service;
    service.holdCleanup();
    ConsoleThread console(service);
    ASSERT_TRUE(service.waitForEvent("run"));
    const ULONGLONG begun = quendle::platform::GetTickCount64();
    EXPECT_TRUE(emulator::deliverConsoleEvent(CTRL_CLOSE_EVENT));
    const ULONGLONG waited = quendle::platform::GetTickCount64() - begun;
    service.note("close handled");
    service.release();
    EXPECT_EQ(console.join(), 0);
    EXPECT_EQ(service.events(), (Events{"init", "run", "close handled", "cleanup"}));
    EXPECT_GE(waited, kCloseBound);
    EXPECT_LT(waited, 2 * kCloseBound);
}

// An event Windows had begun to deliver as the run removed its handler: once
// runInConsole has returned, the host destroys the object at once, and the
// late handler must not reach it.
TEST_F(ConsoleRun, NoHandlerTouchesTheObjectOnceTheRunHasReturned) {
    for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_C_EVENT}) {
        emulator::deliverConsoleEventOnRemoval(event);
        for (int round = 0; round < 50; ++round) {
            auto* service = new TestService;
            service->setRunMode(TestService::RunMode::ReturnAtOnce);
            EXPECT_EQ(service->runInConsole(), 0);
            delete service;
            emulator::joinConsoleDeliveries();
        }
    }
    EXPECT_EQ(emulator::lockViolations(), 0);
}

// The two moments at the run's end where a handler could still reach the
// object after runInConsole has returned, each held open: an event delivered
// once the run has seen no handler inside, and a handler held between its
// read of the object and its count-in. Either way the handler finds no object,
// or the run waits for it: the object it touches is never one whose run has
// returned, which the host may destroy at once.
struct WindowCase {
    const char* name;
    bool onceTheRunSawNoHandlerInside;  // or held between its read and its count-in
};

void PrintTo(const WindowCase& row, std::ostream* out) { *out << row.name; }

class HandlerWindows : public EmulatedManager, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(HandlerWindows, NoHandlerReachesTheObjectOnceTheRunHasReturned) {
    const bool onceTheRunLooked = GetParam().onceTheRunSawNoHandlerInside;
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    const void* const objectLock = &reinterpret_cast<PublishedLayout*>(&service)->m_csLock;
    const std::thread::id consoleThread = std::this_thread::get_id();
    std::atomic<bool> cleanedUp{false};
    service.onCleanup([&](TestService&) { cleanedUp = true; });

    Mark looked, handlerRead, returned;
    std::atomic<int> touchesAfterReturn{0};
    // Each written only by the thread whose steps it follows.
    bool removed = false, runHeld = false, handlerBegun = false;
    const char* runLast = "";
    const char* handlerLast = "";
    emulator::deliverConsoleEventOnRemoval(CTRL_C_EVENT);
    emulator::onOperation([&](const char* operation, const void* subject) {
        if (std::this_thread::get_id() == consoleThread) {
            if (!cleanedUp || (!removed && emulator::consoleHandlers() != 0)) {
                return;
            }
            // Its steps once its handler is removed.
            const bool firstStep = !removed;
            removed = true;
            const bool afterALook = std::strcmp(runLast, "atomicAdd") == 0;
            runLast = operation;
            if (afterALook) {
                looked.set();
            }
            if (!runHeld && (onceTheRunLooked ? afterALook : firstStep)) {
                runHeld = true;
                handlerRead.waitFor();
            }
            return;
        }
        // The handler's thread, which the removal started.
        if (!handlerBegun) {
            handlerBegun = true;
            if (onceTheRunLooked) {
                looked.waitFor();
            }
        }
        if (std::strcmp(handlerLast, "atomicReadPointer") == 0) {
            handlerRead.set();
            returned.waitFor();
        }
        handlerLast = operation;
        if (subject == objectLock && returned.isSet()) {
            ++touchesAfterReturn;
        }
    });

    EXPECT_EQ(service.runInConsole(), 0);
    returned.set();
    looked.set();
    emulator::joinConsoleDeliveries();
    emulator::onOperation(nullptr);
    EXPECT_TRUE(handlerRead.isSet()) << "the handler ran";
    EXPECT_EQ(touchesAfterReturn, 0);
}

INSTANTIATE_TEST_SUITE_P(ConsoleRun, HandlerWindows,
                         ::testing::Values(WindowCase{"AnEventOnceTheRunSawNoHandlerInside", true},
                                           WindowCase{"AHandlerHeldBetweenItsReadAndItsCountIn",
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that cannot install its handler ends as every run does: a thread that
// began to wait on the object once the run had claimed it is released.
TEST_F(ConsoleRun, ARunThatCannotInstallItsHandlerReleasesItsWaiters) {
    TestService service;
    const void* const objectLock = &reinterpret_cast<PublishedLayout*>(&service)->m_csLock;
    const std::thread::id consoleThread = std::this_thread::get_id();
    std::atomic<bool> stopping{false};
    std::atomic<ULONGLONG> returnedAt{0};
    std::thread waiter;
    bool claimed = false;
    emulator::onOperation([&](const char* operation, const void* subject) {
        if (std::this_thread::get_id() != consoleThread || waiter.joinable()) {
            return;
        }
        if (claimed) {
            // The object's lock let go of: the waiter comes now, and the run
            // goes on once it waits.
            waiter = std::thread([&] {
                stopping = service.waitForStop(TestService::kRunWaitBound);
                returnedAt = quendle::platform::GetTickCount64();
            });
            eventually([] { return emulator::conditionWaits() >= 1; });
        }
        claimed = std::strcmp(operation, "LeaveCriticalSection") == 0 && subject == objectLock;
    });
    emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, true, kInjectedError);
    EXPECT_EQ(service.runInConsole(), 1);
    const ULONGLONG ended = quendle::platform::GetTickCount64();
    ASSERT_TRUE(waiter.joinable()) << "the run claimed the object";
    waiter.join();
    emulator::onOperation(nullptr);
    emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, false);
    EXPECT_EQ(emulator::conditionWaits(), 1) << "it waited";
    EXPECT_TRUE(stopping);
    EXPECT_LT(returnedAt - ended, TestService::kRunWaitBound / 2) << "woken by the run's end";
    EXPECT_EQ(service.events(), Events{});
}

// The helper-object trap: an object made and destroyed during the run leaves
// no registered object, and the console's events go on to the next handler.
TEST_F(ConsoleRun, AHelperObjectDestroyedDuringTheRunLeavesTheConsoleToOthers) {
    TestService service;
    ConsoleThread console(service);
    ASSERT_TRUE(service.waitForEvent("run"));
    { TestService helper; }
    EXPECT_FALSE(emulator::deliverConsoleEvent(CTRL_C_EVENT));
    EXPECT_TRUE(service.isRunning());
    service.stop();
    EXPECT_EQ(console.join(), 0);
}

TEST_F(ConsoleRun, ARunEndedByTheHostRunsAgain) {
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    EXPECT_EQ(service.runInConsole(), 0);
    EXPECT_EQ(service.runInConsole(), 0);
    EXPECT_EQ(service.events(), (Events{"init", "run", "cleanup", "init", "run", "cleanup"}));
}

// A count with no list is no parameters at all: the body reads none, rather
// than the count's worth of arguments that are not there.
TEST_F(ConsoleRun, ACountWithoutAListGivesNoParameters) {
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    unsigned long count = 99;
    const char* first = "unread";
    service.onInit([&](TestService& s) {
        count = s.startArgumentCount();
        first = s.startArgument(0);
    });
    EXPECT_EQ(service.runInConsole(3, nullptr), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(service.events(), (Events{"init", "run", "cleanup"}));
}

struct Refusal {
    const char* name;
    DWORD lastError;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class ConsoleRefusals : public EmulatedManager, public ::testing::WithParamInterface<Refusal> {};

// Each refusal returns 1 with the code, runs nothing and leaves the object as
// it was: a later run of the registered object goes ahead.
TEST_P(ConsoleRefusals, RunNothingAndLeaveTheObjectAsItWas) {
    const std::string name = GetParam().name;
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    quendle::platform::SetLastError(ERROR_SUCCESS);
    int result = -2;

    if (name == "NotTheRegisteredObject") {
        TestService registered;
        result = service.runInConsole();
    } else if (name == "RunningUnderTheDispatcher") {
        service.setRunMode(TestService::RunMode::UntilStopped);
        emulator::launchAs("svc");
        HostThread host(service);
        ASSERT_TRUE(service.waitForEvent("run"));
        // A console body that did start would now end at once, not hang.
        service.setRunMode(TestService::RunMode::ReturnAtOnce);
        result = service.runInConsole();
        const DWORD lastError = quendle::platform::GetLastError();
        EXPECT_TRUE(service.isRunning()) << "the service run goes on";
        EXPECT_TRUE(emulator::deliverToHandler(SERVICE_CONTROL_STOP));
        EXPECT_EQ(host.join(), 0);
        quendle::platform::SetLastError(lastError);
    } else if (name == "UnderTheDispatcherAfterTheHostsStop") {
        // The flag is down, the run not over: still refused.
        service.setRunMode(TestService::RunMode::UntilStopped);
        service.holdRunEnd();
        emulator::launchAs("svc");
        HostThread host(service);
        ASSERT_TRUE(service.waitForEvent("run"));
        service.stop();
        ASSERT_TRUE(service.waitUntilHeld());
        result = service.runInConsole();
        const DWORD lastError = quendle::platform::GetLastError();
        service.setRunMode(TestService::RunMode::ReturnAtOnce);
        service.release();
        EXPECT_EQ(host.join(), 0);
        emulator::joinServiceThread();
        quendle::platform::SetLastError(lastError);
    } else if (name == "HandlerCannotBeInstalled") {
        emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, true, kInjectedError);
        result = service.runInConsole();
        emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, false);
    }

    EXPECT_EQ(result, 1);
    EXPECT_EQ(quendle::platform::GetLastError(), GetParam().lastError);
    EXPECT_EQ(emulator::consoleHandlers(), 0);
    EXPECT_FALSE(service.isRunning());
    const Events ranUnderTheDispatcher{"init", "run", "cleanup"};
    const bool ranFirst =
        name == "RunningUnderTheDispatcher" || name == "UnderTheDispatcherAfterTheHostsStop";
    EXPECT_EQ(service.events(), ranFirst ? ranUnderTheDispatcher : Events{});

    if (name != "NotTheRegisteredObject") {
        EXPECT_EQ(service.runInConsole(), 0) << "refused once, the object runs later";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleRun, ConsoleRefusals,
    ::testing::Values(Refusal{"NotTheRegisteredObject", ERROR_INVALID_STATE},
                      Refusal{"RunningUnderTheDispatcher", ERROR_SERVICE_ALREADY_RUNNING},
                      Refusal{"UnderTheDispatcherAfterTheHostsStop", ERROR_SERVICE_ALREADY_RUNNING},
                      Refusal{"HandlerCannotBeInstalled", kInjectedError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
