// Reading a service's status by name, and waiting until it reaches a state.
// Neither uses an object: they act on the service named in the call.
#include "CService.h"
#include "mgr/by_name.h"
#include "platform/platform.h"
#include "support.h"

using namespace quendle;

// In the library's namespace, not an anonymous one, for the reason
// configuration.cpp gives.
namespace quendle {

// What one wait is for, and what it has seen.
struct Wait {
    DWORD wanted;
    DWORD milliseconds;
    SERVICE_STATUS_PROCESS* status;
    // The manager's notice of a change, asked for and not yet delivered:
    // null when none is.
    SERVICE_NOTIFYW* notice;
    bool noticeWorks;
    // Following progress: `milliseconds` is then the least time allowed
    // without any, and the wait's end moves on with each change seen.
    bool followsProgress;
    DWORD lastState;
    DWORD lastCheckPoint;
};

}  // namespace quendle

namespace {

// Windows' guidance for a client that polls: a tenth of the wait hint, but
// not less than a second nor more than ten.
constexpr DWORD kShortestHintedPoll = 1000;
constexpr DWORD kLongestHintedPoll = 10000;
// A start of a few tens of milliseconds would be seen late at a second's
// interval: the interval is also kept within a twentieth of the time waited
// so far, so that the state is seen within about 5 % of the time it took.
constexpr DWORD kPromptnessDivisor = 20;
// The longest wait hint a progress-following wait trusts: a service that
// claims more and then stops moving is given up after this much.
constexpr DWORD kLongestTrustedHint = 600000;

BOOL queryProcessStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
    DWORD needed = 0;
    return platform::QueryServiceStatusEx(
        service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(status), sizeof *status, &needed);
}

DWORD hintedPoll(DWORD waitHint) {
    const DWORD tenth = waitHint / 10;
    return tenth < kShortestHintedPoll  ? kShortestHintedPoll
           : tenth > kLongestHintedPoll ? kLongestHintedPoll
                                        : tenth;
}

DWORD notifyFlagOf(DWORD state) { return 1U << (state - SERVICE_STOPPED); }

// Runs on the waiting thread, in an alertable sleep of it: its wait's, or,
// for a record its wait left behind (no context then), a later one. Each
// record is released here, by its answer.
void QUENDLE_CALLBACK noticeDelivered(void* parameter) {
    auto* notice = static_cast<SERVICE_NOTIFYW*>(parameter);
    auto* wait = static_cast<Wait*>(notice->pContext);
    if (wait != nullptr) {
        wait->notice = nullptr;
        // A notice the manager could not keep up with says nothing of the
        // state: polling goes on from here.
        if (notice->dwNotificationStatus != ERROR_SUCCESS) {
            wait->noticeWorks = false;
        }
    }
    platform::release(notice);
}

// Asks the manager to tell of the next change into the state waited for,
// or into STOPPED while waiting for RUNNING; false where it cannot. The
// record is on the heap, not in the wait: Wine answers a request still
// outstanding when its handle is closed later, into the record, after the
// wait has returned.
bool registerNotice(SC_HANDLE service, Wait& wait) {
    auto* notice = static_cast<SERVICE_NOTIFYW*>(platform::allocate(sizeof(SERVICE_NOTIFYW)));
    if (notice == nullptr) {
        return false;
    }
    notice->dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    notice->pfnNotifyCallback = &noticeDelivered;
    notice->pContext = &wait;
    notice->dwNotificationStatus = ERROR_SUCCESS;
    notice->dwNotificationTriggered = 0;
    notice->pszServiceNames = nullptr;
    DWORD mask = notifyFlagOf(wait.wanted);
    if (wait.wanted == SERVICE_RUNNING) {
        mask |= SERVICE_NOTIFY_STOPPED;
    }
    if (platform::notifyServiceStatusChange(service, mask, notice) != ERROR_SUCCESS) {
        platform::release(notice);
        return false;
    }
    wait.notice = notice;
    return true;
}

// How long a progress-following wait allows from the last change seen.
DWORD progressAllowance(const Wait& wait) {
    const DWORD hint = wait.status->dwWaitHint < kLongestTrustedHint ? wait.status->dwWaitHint
                                                                     : kLongestTrustedHint;
    return hint > wait.milliseconds ? hint : wait.milliseconds;
}

BOOL waitOnService(SC_HANDLE service, const void* context) {
    Wait& wait = *static_cast<Wait*>(const_cast<void*>(context));
    const auto begun = static_cast<DWORD>(platform::GetTickCount64());
    DWORD progressed = begun;
    bool looked = false;
    for (;;) {
        if (!queryProcessStatus(service, wait.status)) {
            return FALSE;
        }
        const DWORD state = wait.status->dwCurrentState;
        if (state == wait.wanted) {
            return TRUE;
        }
        if (wait.wanted == SERVICE_RUNNING && state == SERVICE_STOPPED) {
            // A start that failed: the service's own code tells why.
            const DWORD code = wait.status->dwWin32ExitCode;
            platform::SetLastError(code != ERROR_SUCCESS ? code : ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        // In 32 bits, which an x86 build divides without a C runtime's
        // helper: a finite wait ends within them, and one for good only polls
        // more often again after 49 days.
        const auto now = static_cast<DWORD>(platform::GetTickCount64());
        const DWORD waited = now - begun;
        DWORD allowed = wait.milliseconds;
        DWORD used = waited;
        if (wait.followsProgress) {
            if (!looked || state != wait.lastState ||
                wait.status->dwCheckPoint != wait.lastCheckPoint) {
                progressed = now;
                wait.lastState = state;
                wait.lastCheckPoint = wait.status->dwCheckPoint;
            }
            allowed = progressAllowance(wait);
            used = now - progressed;
        }
        looked = true;
        if (allowed != INFINITE && used >= allowed) {
            platform::SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        // Asked for once the state is known not to be reached already, and
        // the status read again at once: a change between the look and the
        // request is then not missed. One is asked again only after its
        // answer.
        if (wait.noticeWorks && wait.notice == nullptr) {
            if (registerNotice(service, wait)) {
                continue;
            }
            wait.noticeWorks = false;
        }
        DWORD interval = hintedPoll(wait.status->dwWaitHint);
        if (wait.notice == nullptr) {
            const DWORD prompt = waited / kPromptnessDivisor;
            interval = prompt < 1 ? 1 : prompt < interval ? prompt : interval;
        }
        if (allowed != INFINITE && allowed - used < interval) {
            interval = allowed - used;
        }
        // With a notice registered, its delivery ends the sleep; the hinted
        // interval only guards against one the manager never sends.
        platform::SleepEx(interval, wait.notice != nullptr ? TRUE : FALSE);
    }
}

bool knownState(unsigned long state) { return state >= SERVICE_STOPPED && state <= SERVICE_PAUSED; }

}  // namespace

int CService::queryStatus(const char* serviceName, SERVICE_STATUS_PROCESS& status) {
    return useServiceByName(
        serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, CloseFirst::Service,
        [](SC_HANDLE service, const void* context) {
            return queryProcessStatus(
                service, static_cast<SERVICE_STATUS_PROCESS*>(const_cast<void*>(context)));
        },
        &status);
}

namespace {

int waitByName(const char* serviceName, unsigned long state, unsigned long milliseconds,
               bool followsProgress, SERVICE_STATUS_PROCESS* status) {
    if (!knownState(state)) {
        return refuseArgument();
    }
    SERVICE_STATUS_PROCESS last;
    Wait wait;
    wait.wanted = static_cast<DWORD>(state);
    wait.milliseconds = static_cast<DWORD>(milliseconds);
    wait.status = status != nullptr ? status : &last;
    wait.notice = nullptr;
    wait.noticeWorks = true;
    wait.followsProgress = followsProgress;
    wait.lastState = 0;
    wait.lastCheckPoint = 0;
    const int result = useServiceByName(serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS,
                                        CloseFirst::Service, &waitOnService, &wait);
    if (wait.notice != nullptr) {
        // The handle is closed. An answer queued already would run in this
        // thread's next alertable wait, into this frame once it is gone: it
        // runs here instead.
        const DWORD code = platform::GetLastError();
        platform::SleepEx(0, TRUE);
        if (wait.notice != nullptr) {
            // Still unanswered. Windows queues no answer once the handle is
            // closed: the record is released. Wine still answers, at the
            // service's next change, into the record and on this thread: the
            // record is left to that answer, which releases it, and no
            // longer names this wait (if the thread ends first, it stays
            // until the process does).
            if (platform::noticeOutlivesClose()) {
                wait.notice->pContext = nullptr;
            } else {
                platform::release(wait.notice);
            }
        }
        platform::SetLastError(code);
    }
    return result;
}

}  // namespace

int CService::waitForState(const char* serviceName, unsigned long state, unsigned long milliseconds,
                           SERVICE_STATUS_PROCESS* status) {
    return waitByName(serviceName, state, milliseconds, false, status);
}

int CService::waitWhileProgressing(const char* serviceName, unsigned long state,
                                   unsigned long leastMilliseconds,
                                   SERVICE_STATUS_PROCESS* status) {
    return waitByName(serviceName, state, leastMilliseconds, true, status);
}
