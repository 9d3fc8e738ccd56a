// The waits by name on the manager's notices, as Windows gives them and as
// Wine does (no notice at once for the state the service is in already, and a
// request outstanding at its handle's close answered later): the state read
// first, one request, the status read again right after it, the wait ended
// by the answer, and the record left to Wine's late answer.
#include <algorithm>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;
using NoticeWaits = EmulatedManager;

const std::string kNoticeForRunning = "NotifyServiceStatusChangeW(0x00000009)";

// The wait hint the service reports: 2 s for a row that follows progress,
// and otherwise one whose tenth, 10 s between looks, tells a sleep ended by
// an answer from one that ran its time.
DWORD g_waitHint = 100000;

void setState(DWORD state, DWORD checkPoint = 1) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, 0, 0, 0, checkPoint, g_waitHint};
    emulator::setServiceStatus("svc", status);
}

// The manager calls of a wait, without its opening and closing.
Calls middleOf(const Calls& made) {
    EXPECT_GE(made.size(), 4u);
    if (made.size() < 4) {
        return made;
    }
    EXPECT_EQ(Calls(made.begin(), made.begin() + 2),
              (Calls{"OpenSCManagerA(0x00000001)", "OpenServiceA(svc, 0x00000004)"}));
    EXPECT_EQ(Calls(made.end() - 2, made.end()),
              (Calls{"CloseServiceHandle(service)", "CloseServiceHandle(manager)"}));
    return Calls(made.begin() + 2, made.end() - 2);
}

// What the service does in a row's wait: at the request, and at each of the
// wait's sleeps (the first is 1).
enum class Change { None, Runs, Stops, Moves };

struct NoticeCase {
    const char* name;
    bool wine;
    DWORD wanted;
    bool followsProgress;
    Change atRequest;
    Change atSleep;
    int fromSleep;       // the first sleep at which `atSleep` happens
    DWORD requestFails;  // the request's code when it fails: 0 when it works
    int result;
    DWORD lastError;
    Calls between;         // the wait's calls between its opening and closing
    bool endedByNotice;    // no time passed: the answer ended the sleep
    bool leftOutstanding;  // the request still outstanding at the close
};

void PrintTo(const NoticeCase& row, std::ostream* out) { *out << row.name; }

const std::string Q = "QueryServiceStatusEx";

// clang-format off
const NoticeCase kCases[] = {
    {"WineReachedWhileTheNoticeIsOutstanding", true, kRunning, false, Change::None, Change::Runs,
     1, 0, 0, ERROR_SUCCESS, {Q, kNoticeForRunning, Q, Q}, true, false},
    {"WindowsReachedWhileTheNoticeIsOutstanding", false, kRunning, false, Change::None,
     Change::Runs, 1, 0, 0, ERROR_SUCCESS, {Q, kNoticeForRunning, Q, Q}, true, false},
    // Between the first look and the request: Wine never tells of it, the
    // look right after the request sees it.
    {"WineReachedBeforeTheRequest", true, kRunning, false, Change::Runs, Change::None, 1, 0, 0,
     ERROR_SUCCESS, {Q, kNoticeForRunning, Q}, false, true},
    {"WindowsReachedBeforeTheRequest", false, kRunning, false, Change::Runs, Change::None, 1, 0, 0,
     ERROR_SUCCESS, {Q, kNoticeForRunning, Q}, false, false},
    {"WineStoppedWhileWaitingForRunning", true, kRunning, false, Change::None, Change::Stops, 1, 0,
     -1, ERROR_SERVICE_NOT_ACTIVE, {Q, kNoticeForRunning, Q, Q}, true, false},
    {"WineAStopOfAServiceStoppedAlreadyAsksNothing", true, kStopped, false, Change::None,
     Change::None, 1, 0, 0, ERROR_SUCCESS, {Q}, false, false},
    // Progress is followed by the looks at the hinted interval, under the one
    // notice the wait asked for.
    {"WineProgressWithoutTheTargetGoesOnUnderOneNotice", true, kRunning, true, Change::None,
     Change::Moves, 1, 0, 0, ERROR_SUCCESS,
     {Q, kNoticeForRunning, Q, Q, Q, Q, Q, Q, Q}, false, false},
    {"WineNoProgressGivesUp", true, kRunning, true, Change::None, Change::None, 1, 0, -1,
     ERROR_TIMEOUT, {Q, kNoticeForRunning, Q, Q, Q}, false, true},
    {"WineANoticeRefusedFallsBackToThePoll", true, kRunning, false, Change::None, Change::Runs, 3,
     ERROR_ACCESS_DENIED, 0, ERROR_SUCCESS, {Q, kNoticeForRunning, Q, Q, Q}, false, false},
    {"TheExportMissingFallsBackToThePoll", false, kRunning, false, Change::None, Change::Runs, 3,
     ERROR_CALL_NOT_IMPLEMENTED, 0, ERROR_SUCCESS, {Q, kNoticeForRunning, Q, Q, Q}, false, false},
};
// clang-format on

class NoticeTable : public EmulatedManager, public ::testing::WithParamInterface<NoticeCase> {};

void apply(Change change, DWORD& checkPoint) {
    switch (change) {
        case Change::Runs:
            setState(kRunning);
            break;
        case Change::Stops:
            setState(kStopped);
            break;
        case Change::Moves:
            setState(kStartPending, ++checkPoint);
            break;
        case Change::None:
            break;
    }
}

TEST_P(NoticeTable, EndsTheWaitAsTheSystemAnswers) {
    const NoticeCase& row = GetParam();
    emulator::noticesAsWine(row.wine);
    emulator::skipSleeps();
    if (row.requestFails != 0) {
        emulator::failOperation(Op::NotifyServiceStatusChange, true, row.requestFails);
    }
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    g_waitHint = row.followsProgress ? 2000 : 100000;
    DWORD checkPoint = 1;
    if (row.wanted != kStopped) {
        setState(kStartPending);
    }
    emulator::onNoticeRequest([&] { apply(row.atRequest, checkPoint); });
    std::vector<DWORD> sleeps;
    emulator::onSleep([&](DWORD milliseconds) {
        sleeps.push_back(milliseconds);
        // Moving: five steps at the hinted second, past the 2 s hint, then
        // the start is done.
        if (row.atSleep == Change::Moves && sleeps.size() == 6) {
            setState(kRunning);
        } else if (static_cast<int>(sleeps.size()) >= row.fromSleep) {
            apply(row.atSleep, checkPoint);
        }
    });
    const int liveBefore = emulator::liveAllocations();
    const std::size_t before = emulator::calls().size();
    const ULONGLONG begun = platform::GetTickCount64();
    const int result = row.followsProgress ? CService::waitWhileProgressing("svc", row.wanted, 1000)
                                           : CService::waitForState("svc", row.wanted, 100000);
    const DWORD lastError = platform::GetLastError();
    const ULONGLONG waited = platform::GetTickCount64() - begun;
    emulator::onSleep(nullptr);
    emulator::onNoticeRequest(nullptr);
    EXPECT_EQ(result, row.result);
    if (row.result != 0) {
        EXPECT_EQ(lastError, row.lastError);
    }
    EXPECT_EQ(middleOf(callsSince(before)), row.between);
    if (row.endedByNotice) {
        EXPECT_LT(waited, 10000u) << "the answer, not the hinted look, ended the sleep";
    }
    if (row.atRequest == Change::Runs) {
        // None with a time: the only sleep is the end's run of what is queued.
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0u), std::ptrdiff_t(sleeps.size()))
            << "seen by the look right after the request";
    }
    if (row.requestFails != 0) {
        ASSERT_FALSE(sleeps.empty());
        EXPECT_LE(sleeps.front(), 5u) << "polling, a short start is seen promptly";
    }
    EXPECT_EQ(emulator::queuedNotices(), 0) << "an answer left to run in a later wait";
    if (!row.leftOutstanding) {
        EXPECT_EQ(emulator::pendingNotifications(), 0);
        EXPECT_EQ(emulator::liveAllocations(), liveBefore) << "the record is released";
        return;
    }
    // Wine answers the request outstanding at the close at the service's
    // next change, into the record, on this thread: the record is kept for
    // that answer, which releases it, and touches no wait.
    EXPECT_EQ(emulator::pendingNotifications(), 1);
    EXPECT_EQ(emulator::liveAllocations(), liveBefore + 1);
    setState(kStopped);
    EXPECT_EQ(emulator::queuedNotices(), 1);
    EXPECT_EQ(platform::SleepEx(0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
}

INSTANTIATE_TEST_SUITE_P(ByName, NoticeTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoticeWaits, WithoutMemoryForTheNoticesRecordTheWaitPolls) {
    emulator::noticesAsWine();
    emulator::skipSleeps();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    setState(kStartPending);
    emulator::onSleep([](DWORD) { setState(kRunning); });
    const int liveBefore = emulator::liveAllocations();
    const std::size_t before = emulator::calls().size();
    emulator::failAllocation(1);
    EXPECT_EQ(CService::waitForState("svc", kRunning, 100000), 0);
    EXPECT_TRUE(emulator::allocationFailed());
    emulator::failAllocation(0);
    emulator::onSleep(nullptr);
    EXPECT_EQ(middleOf(callsSince(before)), (Calls{Q, Q})) << "no request without its record";
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
}

// The emulated W form itself, as Wine gives it: the caller's record filled,
// the answer run only in an alertable wait of the asking thread, a second
// request on a handle refused while the first is outstanding, and the late
// answer after the close.
void QUENDLE_CALLBACK countAnswer(void* parameter) {
    ++*static_cast<int*>(static_cast<SERVICE_NOTIFYW*>(parameter)->pContext);
}

TEST_F(NoticeWaits, TheEmulatedWineNoticeAnswersAsWineDoes) {
    emulator::noticesAsWine();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = platform::OpenServiceA(manager, "svc", SERVICE_QUERY_STATUS);
    int answers = 0;
    SERVICE_NOTIFYW first{SERVICE_NOTIFY_STATUS_CHANGE, &countAnswer, &answers, 0, {}, 0, nullptr};
    SERVICE_NOTIFYW second = first;
    // Stopped already: no answer at once.
    EXPECT_EQ(platform::notifyServiceStatusChange(handle, SERVICE_NOTIFY_STOPPED, &first),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(platform::notifyServiceStatusChange(handle, SERVICE_NOTIFY_STOPPED, &second),
              static_cast<DWORD>(ERROR_ALREADY_REGISTERED));
    setState(kRunning);
    EXPECT_EQ(emulator::queuedNotices(), 0) << "a state not asked for";
    setState(kStopped);
    std::thread([] { EXPECT_EQ(platform::SleepEx(0, TRUE), 0u); }).join();
    EXPECT_EQ(answers, 0) << "another thread's sleep";
    EXPECT_EQ(platform::SleepEx(0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(first.dwNotificationTriggered, static_cast<DWORD>(SERVICE_NOTIFY_STOPPED));
    EXPECT_EQ(first.ServiceStatus.dwCurrentState, kStopped);
    // Answered, the handle takes a request again; closed, it is still
    // answered at the next change.
    EXPECT_EQ(platform::notifyServiceStatusChange(handle, SERVICE_NOTIFY_RUNNING, &second),
              static_cast<DWORD>(ERROR_SUCCESS));
    platform::CloseServiceHandle(handle);
    platform::CloseServiceHandle(manager);
    setState(kRunning);
    EXPECT_EQ(platform::SleepEx(0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(answers, 2);
}

}  // namespace
