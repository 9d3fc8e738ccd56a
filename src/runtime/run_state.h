// What the library keeps beside the objects, for the one service that runs in
// the process: the object whose run is going on and how that run is to end,
// and the signal every stop gives. No field of the object can hold them: the
// object's layout is fixed for hosts built against earlier releases. All of
// it is zero-initialized static data, so nothing is built when the module
// loads.
#pragma once

#include "../platform/platform.h"

namespace quendle {

// The two exit codes of a final SERVICE_STOPPED report.
struct ExitCodes {
    DWORD win32;
    DWORD serviceSpecific;
};

// The run of `owner` begins: from now on its failures are recorded, the first
// one kept, until finishRun. The caller holds owner's lock.
void beginRun(const void* owner);
// Records a failure of `owner`'s run, unless another failure came first; a
// call for any other object, or when no run goes on, records nothing. The
// caller holds owner's lock.
void recordFailure(const void* owner, ExitCodes codes);
// The run of `owner` is over: the exit codes to report (both 0 for a clean
// end), and nothing is recorded any more. The caller holds owner's lock.
ExitCodes finishRun(const void* owner);

// Woken by every stop of every object; waiters wait on their own object's lock.
CONDITION_VARIABLE* stopSignal();

// Waits on stopSignal(), holding `lock` as the caller did, until `done()`
// reads true (true) or `milliseconds` have gone by (false; INFINITE waits for
// good).
template <typename Done>
bool waitHolding(CRITICAL_SECTION* lock, DWORD milliseconds, Done done) {
    const ULONGLONG begun = platform::GetTickCount64();
    while (!done()) {
        DWORD remaining = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG waited = platform::GetTickCount64() - begun;
            if (waited >= milliseconds) {
                return false;
            }
            remaining = static_cast<DWORD>(milliseconds - waited);
        }
        platform::SleepConditionVariableCS(stopSignal(), lock, remaining);
    }
    return true;
}

}  // namespace quendle
