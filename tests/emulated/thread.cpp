// The emulated provider's last error, sleeps and clock. Time runs ten times
// faster than real time, so that a bounded wait runs out in a tenth of the
// time it asks for; the library counts the time it asked for.
#include <chrono>
#include <thread>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

DWORD GetLastError() { return emulator::detail::lastError(); }

void SetLastError(DWORD code) { emulator::detail::setLastError(code); }

void Sleep(DWORD milliseconds) {
    emulator::detail::noteCallFromThisThread();
    std::this_thread::sleep_for(emulator::detail::realTimeOf(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    using namespace emulator::detail;
    noteCallFromThisThread();
    std::function<void(DWORD)> hook;
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        hook = state().hooks.onSleep;
    }
    if (hook) {
        hook(milliseconds);
    }
    if (state().skipSleeps && milliseconds != INFINITE) {
        // The time passes at once, unless a notice queued already ends the
        // sleep before any has.
        std::deque<SERVICE_NOTIFYW*> notices;
        if (alertable) {
            std::lock_guard<std::mutex> lock(state().mutex);
            notices.swap(state().queuedNotices[std::this_thread::get_id()]);
        }
        if (notices.empty()) {
            state().clockAdvance += milliseconds;
            return 0;
        }
        for (SERVICE_NOTIFYW* notice : notices) {
            notice->pfnNotifyCallback(notice);
        }
        return WAIT_IO_COMPLETION;
    }
    if (!alertable) {
        std::this_thread::sleep_for(realTimeOf(milliseconds));
        return 0;
    }
    // Alertable: the notices queued to this thread end the sleep, and run in it.
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto self = std::this_thread::get_id();
    const auto queued = [&] {
        auto found = s.queuedNotices.find(self);
        return found != s.queuedNotices.end() && !found->second.empty();
    };
    if (milliseconds == INFINITE) {
        s.changed.wait(lock, queued);
    } else if (!s.changed.wait_for(lock, realTimeOf(milliseconds), queued)) {
        return 0;
    }
    std::deque<SERVICE_NOTIFYW*> notices;
    notices.swap(s.queuedNotices[self]);
    lock.unlock();
    for (SERVICE_NOTIFYW* notice : notices) {
        notice->pfnNotifyCallback(notice);
    }
    return WAIT_IO_COMPLETION;
}

ULONGLONG GetTickCount64() {
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::microseconds>(real).count() /
            emulator::detail::kRealMicrosecondsPerMillisecond +
        emulator::detail::state().clockAdvance.load());
}

}  // namespace quendle::platform
