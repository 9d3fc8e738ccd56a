// The controls a host registers for: pause and continue reported around its
// handler, custom commands and events handed to it with their answers, what
// it did not register for refused; and the start parameters and status
// handle the body reads during its run.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

constexpr DWORD kPause = 2, kContinue = 3, kParamChange = 6, kDeviceEvent = 11, kPowerEvent = 13,
                kSessionChange = 14, kCustom = 200;
constexpr DWORD kAcceptPauseContinue = 0x2, kAcceptParamChange = 0x8, kAcceptPowerEvent = 0x40,
                kAcceptSessionChange = 0x80;
constexpr DWORD kPausePending = 6, kContinuePending = 5, kPaused = 7;
constexpr DWORD kNoError = 0, kCallNotImplemented = 120, kCannotAcceptControl = 1061,
                kBroadcastQueryDeny = 0x424D5144;
constexpr DWORD kPowerQuerySuspend = 0, kSessionLogon = 5;
constexpr DWORD kRegistered = kAcceptPauseContinue | kAcceptSessionChange | kAcceptPowerEvent;
constexpr DWORD kAccepted = kStopOrShutdown | kRegistered;

// What the host's handler saw of one control, its event data copied.
struct Seen {
    DWORD control, eventType;
    std::string data;
    bool operator==(const Seen& other) const {
        return control == other.control && eventType == other.eventType && data == other.data;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << '{' << seen.control << ", " << seen.eventType << ", \"" << seen.data << "\"}";
}

// The host's side: records each control, answers what the test set, and
// may hold a pause until released.
class HostHandler {
public:
    static DWORD WINAPI handle(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
        return static_cast<HostHandler*>(context)->take(control, eventType, eventData);
    }
    void answer(DWORD code) { m_answer = code; }
    void holdPauses() { m_hold = true; }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    DWORD take(DWORD control, DWORD eventType, LPVOID eventData) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The data is valid only now: a handler that keeps it copies it.
        m_seen.push_back(
            Seen{control, eventType, eventData ? static_cast<const char*>(eventData) : ""});
        if (control == kPause && m_hold) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
        }
        return m_answer;
    }

    std::atomic<DWORD> m_answer{kNoError};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_held = false;
    std::vector<Seen> m_seen;
};

// One control after the service reports running, or two.
struct ControlCase {
    const char* name;
    DWORD registered;
    std::vector<DWORD> controls;
    DWORD hostAnswer;
    std::vector<DWORD> answers;
    std::vector<Row> reportsAfterRunning;  // up to the host's stop
    std::vector<DWORD> handed;             // the controls the host's handler saw
};

void PrintTo(const ControlCase& row, std::ostream* out) { *out << row.name; }

Row report(DWORD state, DWORD checkPoint, DWORD accepted = kAccepted) {
    return Row{state, checkPoint, 0, accepted};
}

const ControlCase kControlCases[] = {
    {"Pause",
     kRegistered,
     {kPause},
     kNoError,
     {kNoError},
     {report(kPausePending, 1), report(kPaused, 1)},
     {kPause}},
    {"PauseRefusedByTheHost",
     kRegistered,
     {kPause},
     1234,
     {1234},
     {report(kPausePending, 1), report(kRunning, 1)},
     {kPause}},
    {"PauseThenContinue",
     kRegistered,
     {kPause, kContinue},
     kNoError,
     {kNoError, kNoError},
     {report(kPausePending, 1), report(kPaused, 1), report(kContinuePending, 1),
      report(kRunning, 1)},
     {kPause, kContinue}},
    {"PauseFromPaused",
     kRegistered,
     {kPause, kPause},
     kNoError,
     {kNoError, kNoError},
     {report(kPausePending, 1), report(kPaused, 1), report(kPaused, 0)},
     {kPause}},
    {"ContinueWhileRunning",
     kRegistered,
     {kContinue},
     kNoError,
     {kNoError},
     {report(kRunning, 0)},
     {}},
    {"CustomCommand",
     kRegistered,
     {kCustom},
     kNoError,
     {kNoError},
     {report(kRunning, 0)},
     {kCustom}},
    {"CustomCommandTheHostDoesNotKnow",
     kRegistered,
     {kCustom},
     kCallNotImplemented,
     {kCallNotImplemented},
     {report(kRunning, 0)},
     {kCustom}},
    {"DeviceEvent",
     kRegistered,
     {kDeviceEvent},
     kNoError,
     {kNoError},
     {report(kRunning, 0)},
     {kDeviceEvent}},
    {"NotRegisteredFor",
     kAcceptPauseContinue,
     {kParamChange, kSessionChange},
     kNoError,
     {kCallNotImplemented, kCallNotImplemented},
     {report(kRunning, 0, kStopOrShutdown | kAcceptPauseContinue),
      report(kRunning, 0, kStopOrShutdown | kAcceptPauseContinue)},
     {}},
    {"ParamChangeRegistered",
     kAcceptParamChange,
     {kParamChange, kPause},
     kNoError,
     {kNoError, kCallNotImplemented},
     {report(kRunning, 0, kStopOrShutdown | kAcceptParamChange),
      report(kRunning, 0, kStopOrShutdown | kAcceptParamChange)},
     {kParamChange}},
};

class HostControls : public EmulatedManager {
protected:
    void TearDown() override {
        CService::setControlHandler(0, nullptr, nullptr);
        EmulatedManager::TearDown();
    }
};

class HostCommands : public HostControls, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(HostCommands, AreReportedAndAnswered) {
    const ControlCase& row = GetParam();
    HostHandler host;
    host.answer(row.hostAnswer);
    CService::setControlHandler(row.registered, &HostHandler::handle, &host);
    TestService service;
    service.setName("controlled");
    emulator::launchAs("controlled");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    std::vector<DWORD> answers;
    for (const DWORD control : row.controls) {
        DWORD answer = 0xFFFF;
        EXPECT_TRUE(emulator::deliverToHandler(control, &answer));
        answers.push_back(answer);
    }
    EXPECT_EQ(answers, row.answers);
    EXPECT_TRUE(service.isRunning()) << "none of these stops the service";
    service.stop();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();

    std::vector<Row> rows = reportedRows();
    ASSERT_GE(rows.size(), 3u);
    const DWORD accepted = row.registered | kStopOrShutdown;
    EXPECT_EQ(rows[0], (Row{kStartPending, 1, 0, 0}));
    EXPECT_EQ(rows[1], (Row{kRunning, 1, 0, accepted}));
    EXPECT_EQ(rows.back(), (Row{kStopped, 1, 0, kStopOrShutdown}));
    EXPECT_EQ(std::vector<Row>(rows.begin() + 2, rows.end() - 1), row.reportsAfterRunning);
    std::vector<DWORD> handed;
    for (const Seen& seen : host.seen()) {
        handed.push_back(seen.control);
    }
    EXPECT_EQ(handed, row.handed);
    const auto reports = emulator::reports();
    for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].thread, emulator::lastDispatcherThread())
            << "report " << i << " comes from the handler";
    }
}

INSTANTIATE_TEST_SUITE_P(HostControls, HostCommands, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the host must register for to be handed each control: its flag, or
// none (device events, custom commands), or never (codes Windows does not
// send to a service's handler for it).
struct ControlFlag {
    DWORD control;
    DWORD flag;
};

constexpr DWORD kNever = 0xFFFFFFFF;
constexpr DWORD kEveryFlag = 0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800;

void PrintTo(const ControlFlag& row, std::ostream* out) { *out << "control " << row.control; }

const ControlFlag kControlFlags[] = {
    {kParamChange, 0x8},
    {7, 0x10},
    {10, 0x10},
    {kDeviceEvent, 0},
    {12, 0x20},
    {kPowerEvent, 0x40},
    {kSessionChange, 0x80},
    {16, 0x200},
    {32, 0x400},
    {64, 0x800},
    {128, 0},
    {255, 0},
    {99, kNever},
    {256, kNever},
};

class ControlFlags : public HostControls, public ::testing::WithParamInterface<ControlFlag> {
protected:
    // Whether a run registered for `registered` hands the row's control on.
    bool handedWith(DWORD registered) {
        HostHandler host;
        CService::setControlHandler(registered, &HostHandler::handle, &host);
        TestService service;
        service.setName("flags");
        emulator::launchAs("flags");
        HostThread dispatcher(service);
        EXPECT_TRUE(emulator::waitForReport(kRunning));
        DWORD answer = 0xFFFF;
        EXPECT_TRUE(emulator::deliverToHandler(GetParam().control, &answer));
        service.stop();
        EXPECT_EQ(dispatcher.join(), 0);
        emulator::joinServiceThread();
        emulator::reset();
        const bool handed = !host.seen().empty();
        EXPECT_EQ(answer, handed ? kNoError : kCallNotImplemented);
        return handed;
    }
};

TEST_P(ControlFlags, AreHandedOnlyWhenRegisteredFor) {
    const ControlFlag& row = GetParam();
    EXPECT_EQ(handedWith(kEveryFlag & ~(row.flag == kNever ? 0 : row.flag)), row.flag == 0)
        << "registered for everything else";
    EXPECT_EQ(handedWith(row.flag == kNever ? kEveryFlag : row.flag), row.flag != kNever)
        << "registered for its own flag";
}

INSTANTIATE_TEST_SUITE_P(HostControls, ControlFlags, ::testing::ValuesIn(kControlFlags));

// Without a registration nothing changes: pause is not accepted, and every
// control but stop, shutdown and interrogate is refused as not implemented.
TEST_F(HostControls, NoneRegisteredAcceptsWhatItAlwaysDid) {
    TestService service;
    service.setName("plain");
    emulator::launchAs("plain");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    for (const DWORD control : {kPause, kContinue, kCustom, kSessionChange, kDeviceEvent}) {
        DWORD answer = 0;
        EXPECT_TRUE(emulator::deliverToHandler(control, &answer));
        EXPECT_EQ(answer, kCallNotImplemented) << control;
    }
    service.stop();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    const std::vector<Row> rows = reportedRows();
    EXPECT_EQ(rows[1], (Row{kRunning, 1, 0, kStopOrShutdown}));
    EXPECT_EQ(rows.size(), 2u + 5u + 1u) << "each control repeats the state";
}

// Events reach the handler with their type and data, which the handler
// copies while it may; its answer is the manager's, a refused power query
// included.
TEST_F(HostControls, EventsCarryTheirTypeAndDataAndTheHostsAnswer) {
    HostHandler host;
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    service.setName("events");
    emulator::launchAs("events");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    char session[] = "session 3";
    DWORD answer = 0xFFFF;
    EXPECT_TRUE(emulator::deliverToHandler(kSessionChange, &answer, kSessionLogon, session));
    EXPECT_EQ(answer, kNoError);
    std::memset(session, 'x', sizeof session - 1);  // gone once the handler returned

    host.answer(kBroadcastQueryDeny);
    EXPECT_TRUE(emulator::deliverToHandler(kPowerEvent, &answer, kPowerQuerySuspend, nullptr));
    EXPECT_EQ(answer, kBroadcastQueryDeny) << "the query is refused";
    service.stop();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(host.seen(), (std::vector<Seen>{{kSessionChange, kSessionLogon, "session 3"},
                                              {kPowerEvent, kPowerQuerySuspend, ""}}));
}

// A stop control while the host's pause handler is slow: the system hands
// the handler one control at a time, so the stop follows the pause and ends
// the run from the paused state.
TEST_F(HostControls, AStopControlDuringASlowPauseStopsThePausedService) {
    HostHandler host;
    host.holdPauses();
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    ASSERT_EQ(service.install("paused", "Paused"), 0);
    ASSERT_EQ(service.StartServiceA("paused"), 0);
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    std::thread pause([] { EXPECT_TRUE(emulator::deliverToHandler(kPause)); });
    ASSERT_TRUE(host.waitUntilHeld());
    EXPECT_FALSE(service.isPaused()) << "pause-pending is not paused yet";
    std::thread stop([&] { EXPECT_EQ(service.StopService("paused"), 0); });
    ASSERT_TRUE(eventually([] { return emulator::callCount(emulator::Op::ControlService) == 1; }));
    host.release();
    pause.join();
    stop.join();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(reportedRows(), (std::vector<Row>{{kStartPending, 1, 0, 0},
                                                report(kRunning, 1),
                                                report(kPausePending, 1),
                                                report(kPaused, 1),
                                                report(kStopPending, 1, kStopOrShutdown),
                                                report(kStopPending, 0, kStopOrShutdown),
                                                report(kStopped, 1, kStopOrShutdown)}));
    EXPECT_EQ(service.uninstall(), 0);
}

// The host stops the service itself while its pause handler is slow: the run
// ends, and the pause's outcome is not reported after the final report.
TEST_F(HostControls, AHostStopDuringASlowPauseIsNotUndone) {
    HostHandler host;
    host.holdPauses();
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    service.setName("ending");
    emulator::launchAs("ending");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    DWORD answer = 0xFFFF;
    std::thread pause([&] { EXPECT_TRUE(emulator::deliverToHandler(kPause, &answer)); });
    ASSERT_TRUE(host.waitUntilHeld());
    service.stop();
    ASSERT_TRUE(emulator::waitForReport(kStopped));
    host.release();
    pause.join();
    EXPECT_EQ(answer, kNoError);
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(reportedRows(), (std::vector<Row>{{kStartPending, 1, 0, 0},
                                                report(kRunning, 1),
                                                report(kPausePending, 1),
                                                report(kStopped, 1, kStopOrShutdown)}));
    EXPECT_FALSE(service.isPaused());
}

// Only the host's own flags are taken from its mask: the library's
// (preshutdown, which the host asks for with acceptPreshutdown) and values
// Windows does not define are left out, so that the manager never sends a
// control the library would then refuse.
TEST_F(HostControls, FlagsThatAreNotTheHostsAreLeftOut) {
    constexpr DWORD kAcceptPreshutdown = 0x100, kUndefined = 0x1000 | 0x80000000;
    constexpr DWORD kPreshutdown = 15;
    HostHandler host;
    CService::setControlHandler(kAcceptPauseContinue | kAcceptPreshutdown | kUndefined,
                                &HostHandler::handle, &host);
    TestService service;
    service.setName("masked");
    emulator::launchAs("masked");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    DWORD answer = 0xFFFF;
    EXPECT_TRUE(emulator::deliverToHandler(kPreshutdown, &answer));
    EXPECT_EQ(answer, kCallNotImplemented) << "never offered, so never taken";
    EXPECT_TRUE(service.isRunning());
    service.stop();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    const std::vector<Row> rows = reportedRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], report(kRunning, 1, kStopOrShutdown | kAcceptPauseContinue));
    EXPECT_TRUE(host.seen().empty());
}

// run() watching isPaused() while pauses and continues come one after the
// other: what it reads is the state the handler thread last wrote, under the
// object's lock (ThreadSanitizer tells a read without it).
TEST_F(HostControls, IsPausedIsReadUnderTheLock) {
    HostHandler host;
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    service.setName("watched");
    std::atomic<int> pausedReads{0};
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.onRun([&](TestService& s) {
        while (s.isRunning()) {
            if (s.isPaused()) {
                ++pausedReads;
            }
            std::this_thread::yield();
        }
    });
    emulator::launchAs("watched");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    for (int pair = 0; pair < 200; ++pair) {
        DWORD paused = 0xFFFF, continued = 0xFFFF;
        EXPECT_TRUE(emulator::deliverToHandler(kPause, &paused));
        EXPECT_TRUE(emulator::deliverToHandler(kContinue, &continued));
        ASSERT_EQ(paused, kNoError);
        ASSERT_EQ(continued, kNoError);
    }
    EXPECT_FALSE(service.isPaused()) << "continued last";
    service.stop();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(host.seen().size(), 400u);
}

// The host stops and reports the stop's progress while its pause handler is
// slow: the pause's end reports nothing over the stop, and the service is
// never paused in the middle of stopping.
TEST_F(HostControls, AStopWithProgressDuringASlowPauseStaysStopping) {
    HostHandler host;
    host.holdPauses();
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    service.setName("slowpause");
    service.holdRunEnd();
    emulator::launchAs("slowpause");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));

    DWORD answer = 0xFFFF;
    std::thread pause([&] { EXPECT_TRUE(emulator::deliverToHandler(kPause, &answer)); });
    ASSERT_TRUE(host.waitUntilHeld());
    service.stop();
    EXPECT_TRUE(service.reportProgress(2000));
    ASSERT_TRUE(service.waitUntilHeld());
    host.release();
    pause.join();
    EXPECT_EQ(answer, kNoError);
    EXPECT_FALSE(service.isPaused()) << "stopping, not paused";
    const std::vector<Row> whileStopping = reportedRows();
    service.release();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(whileStopping, (std::vector<Row>{{kStartPending, 1, 0, 0},
                                               report(kRunning, 1),
                                               report(kPausePending, 1),
                                               {kStopPending, 1, 2000, kStopOrShutdown}}));
    EXPECT_EQ(reportedRows().back(), report(kStopped, 1, kStopOrShutdown));
}

// Once the host's stop has reported progress, every control that repeats the
// state repeats the stop: the manager never shows a stopping service running.
TEST_F(HostControls, ControlsAfterStopProgressRepeatTheStop) {
    for (const DWORD control : {kInterrogateControl, kPause, kCustom}) {
        SCOPED_TRACE(control);
        emulator::reset();
        HostHandler host;
        CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
        TestService service;
        service.setName("stopping");
        service.holdRunEnd();
        emulator::launchAs("stopping");
        HostThread dispatcher(service);
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        service.stop();
        ASSERT_TRUE(service.waitUntilHeld());
        EXPECT_TRUE(service.reportProgress(1000));
        DWORD answer = 0xFFFF;
        EXPECT_TRUE(emulator::deliverToHandler(control, &answer));
        EXPECT_EQ(answer, control == kPause ? kCannotAcceptControl : kNoError);
        const std::vector<Row> rows = reportedRows();
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[2], (Row{kStopPending, 1, 1000, kStopOrShutdown}));
        EXPECT_EQ(rows[3], (Row{kStopPending, 0, 0, kStopOrShutdown})) << "the repeat";
        EXPECT_FALSE(service.isPaused());
        service.release();
        EXPECT_EQ(dispatcher.join(), 0);
        emulator::joinServiceThread();
        CService::setControlHandler(0, nullptr, nullptr);
    }
}

// A pause or continue while the run ends, whatever ended it, is refused
// while the body finishes, and nothing more is handed to the host.
struct RunEnding {
    const char* name;
    bool pausedFirst;
    bool byControl;  // a stop control; otherwise the host's stop()
};

void PrintTo(const RunEnding& row, std::ostream* out) { *out << row.name; }

const RunEnding kRunEndings[] = {
    {"AfterAStopControl", false, true},
    {"AfterTheHostStopped", false, false},
    {"PausedThenTheHostStopped", true, false},
    {"PausedThenAStopControl", true, true},
};

class WhileTheRunEnds : public HostControls, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(WhileTheRunEnds, PauseAndContinueAreRefused) {
    const RunEnding& row = GetParam();
    HostHandler host;
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    TestService service;
    service.setName("finishing");
    service.holdRunEnd();
    emulator::launchAs("finishing");
    HostThread dispatcher(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    if (row.pausedFirst) {
        EXPECT_TRUE(emulator::deliverToHandler(kPause));
        EXPECT_TRUE(service.isPaused());
    }
    if (row.byControl) {
        EXPECT_TRUE(emulator::deliverToHandler(kStopControl));
    } else {
        service.stop();
    }
    ASSERT_TRUE(service.waitUntilHeld());
    const std::size_t reportsBefore = emulator::reports().size();
    for (const DWORD control : {kPause, kContinue}) {
        DWORD answer = 0;
        EXPECT_TRUE(emulator::deliverToHandler(control, &answer));
        EXPECT_EQ(answer, kCannotAcceptControl) << control;
    }
    const std::vector<Row> rows = reportedRows();
    ASSERT_EQ(rows.size(), reportsBefore + 2) << "each repeats the state";
    EXPECT_EQ(rows.back().checkPoint, 0u);
    service.release();
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(host.seen().size(), row.pausedFirst ? 1u : 0u) << "only the first pause";
}

INSTANTIATE_TEST_SUITE_P(HostControls, WhileTheRunEnds, ::testing::ValuesIn(kRunEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// A pause that still reaches the handler once a failed run's final report
// is out is refused and makes no report: the manager, taking late reports
// here, keeps showing the failure.
TEST_F(HostControls, APauseAfterTheFinalReportLeavesTheFailureShown) {
    HostHandler host;
    CService::setControlHandler(kRegistered, &HostHandler::handle, &host);
    emulator::acceptLateReports();
    TestService service;
    ASSERT_EQ(service.install("late", "Late"), 0);
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.onRun([](TestService& s) { s.stopWithServiceError(42); });
    ASSERT_EQ(service.StartServiceA("late"), 0);
    HostThread dispatcher(service);
    emulator::joinServiceThread();
    const std::size_t reportsAtTheEnd = emulator::reports().size();

    EXPECT_EQ(emulator::callLastHandler(kPause), kCannotAcceptControl);
    EXPECT_EQ(dispatcher.join(), 0);
    EXPECT_EQ(emulator::reports().size(), reportsAtTheEnd);
    const SERVICE_STATUS shown = emulator::findService("late")->status;
    EXPECT_EQ(shown.dwCurrentState, kStopped);
    EXPECT_EQ(shown.dwWin32ExitCode, 1066u);
    EXPECT_EQ(shown.dwServiceSpecificExitCode, 42u);
    EXPECT_TRUE(host.seen().empty());
    EXPECT_EQ(service.uninstall(), 0);
}

// The start parameters: the service's name, then what the start was given,
// from init until cleanup has returned, under the manager and in a console;
// none outside the run, and none for another object.
TEST_F(HostControls, StartParametersAreReadDuringTheRun) {
    using Arguments = std::vector<std::string>;
    auto read = [](TestService& s) {
        Arguments arguments;
        for (unsigned long i = 0; i < s.startArgumentCount(); ++i) {
            arguments.emplace_back(s.startArgument(i));
        }
        EXPECT_EQ(s.startArgument(s.startArgumentCount()), nullptr) << "past the end";
        return arguments;
    };
    const Arguments expected{"params", "--verbose", "a b"};
    Arguments inInit, inCleanup, ofAnother{"unread"};
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.onInit([&](TestService& s) { inInit = read(s); });
    service.onRun([&](TestService& s) {
        TestService other(s);
        ofAnother = read(other);
    });
    service.onCleanup([&](TestService& s) { inCleanup = read(s); });

    ASSERT_EQ(service.install("params", "Params"), 0);
    const char* given[] = {"--verbose", "a b"};
    ASSERT_EQ(CService::StartServiceA("params", 2, given), 0);
    HostThread dispatcher(service);
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(inInit, expected);
    EXPECT_EQ(inCleanup, expected);
    EXPECT_EQ(ofAnother, Arguments{});
    EXPECT_EQ(read(service), Arguments{}) << "after the run";

    char name[] = "console", flag[] = "-x";
    char* argv[] = {name, flag, nullptr};
    EXPECT_EQ(service.runInConsole(2, argv), 0);
    EXPECT_EQ(inInit, (Arguments{"console", "-x"}));
    EXPECT_EQ(service.runInConsole(), 0);
    EXPECT_EQ(inInit, Arguments{});
    EXPECT_EQ(service.uninstall(), 0);
}

// The start with parameters asks what the start without them does, and
// refuses a list it cannot hand over before the manager is asked.
TEST_F(HostControls, StartingWithParametersByName) {
    TestService service;
    ASSERT_EQ(service.install("started", "Started"), 0);
    EXPECT_EQ(CService::StartServiceA("started", 0, nullptr), 0) << "no parameters at all";
    ASSERT_TRUE(emulator::waitForReport(kStartPending, std::chrono::milliseconds(0)) ||
                emulator::findService("started")->status.dwCurrentState == kStartPending);
    emulator::reset();
    ASSERT_EQ(service.install("started", "Started"), 0);
    const std::size_t before = emulator::calls().size();
    const char* given[] = {"one"};
    EXPECT_EQ(CService::StartServiceA("started", 1, given), 0);
    EXPECT_EQ(
        callsSince(before),
        (std::vector<std::string>{"OpenSCManagerA(0x40000000)", "OpenServiceA(started, 0x400F01FF)",
                                  "StartServiceA(1)", "CloseServiceHandle(manager)",
                                  "CloseServiceHandle(service)"}));
    emulator::reset();
    const char* withNull[] = {"one", nullptr};
    EXPECT_EQ(CService::StartServiceA("started", 2, withNull), -1);
    EXPECT_EQ(quendle::platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CService::StartServiceA("started", 1, nullptr), -1);
    EXPECT_EQ(quendle::platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(emulator::calls().empty()) << "refused before the manager is asked";
}

// The status handle, for the host's device notifications: the one the
// handler registration gave, while the run goes on under the manager only.
TEST_F(HostControls, TheStatusHandleDuringTheRunOnly) {
    TestService service;
    service.setName("handle");
    SERVICE_STATUS_HANDLE inInit = nullptr;
    SERVICE_STATUS_HANDLE inConsole = reinterpret_cast<SERVICE_STATUS_HANDLE>(1);
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    service.onInit([&](TestService& s) { inInit = s.serviceStatusHandle(); });
    EXPECT_EQ(service.serviceStatusHandle(), nullptr) << "before the run";
    emulator::launchAs("handle");
    HostThread dispatcher(service);
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    EXPECT_NE(inInit, nullptr);
    EXPECT_EQ(service.serviceStatusHandle(), nullptr) << "after the run";
    service.onInit([&](TestService& s) { inConsole = s.serviceStatusHandle(); });
    EXPECT_EQ(service.runInConsole(), 0);
    EXPECT_EQ(inConsole, nullptr);
}

}  // namespace
