// What the library keeps beside the objects, for the one service that runs in
// the process: the object whose run is going on, how that run is to end and
// how far it has got, the signal every stop gives, and what the host chose
// before the run. No field of the object can hold them: the object's layout
// is fixed for hosts built against earlier releases. All of it is
// zero-initialized static data, so nothing is built when the module loads.
#pragma once

#include "platform/platform.h"

namespace quendle {

// The two exit codes of a final SERVICE_STOPPED report.
struct ExitCodes {
    DWORD win32;
    DWORD serviceSpecific;
};

// Where a run reports: to the manager, or nowhere (a console run).
enum class RunKind { Service, Console };

// The run of `owner` begins, with the start parameters it was given (argv[0]
// the service's name; none for a console run given none): from now on its
// failures are recorded, the first one kept, until finishRun. The caller
// holds owner's lock.
void beginRun(const void* owner, RunKind kind, DWORD argc = 0, char** argv = nullptr);
// Records a failure of `owner`'s run, unless another failure came first; a
// call for any other object, or when no run goes on, records nothing. The
// caller holds owner's lock.
void recordFailure(const void* owner, ExitCodes codes);
// Whether `owner`'s run goes on and has a failure recorded. The caller holds
// owner's lock.
bool runFailed(const void* owner);
// `owner`'s body has returned: the run is ending even with the flag still up.
// The caller holds owner's lock.
void noteBodyReturned(const void* owner);
// The run of `owner` is over: the exit codes to report (both 0 for a clean
// end), and nothing is recorded any more. The caller holds owner's lock.
ExitCodes finishRun(const void* owner);

// Progress of `owner`'s run under the manager, for reports the body asks for.
// What a progress report may say now: nothing (0 with the last error set: no
// such run, or none due), or the pending state to report.
struct ProgressReport {
    DWORD state;
    DWORD checkPoint;
};
ProgressReport nextProgress(const void* owner, DWORD recordedState, bool running);
// A pending report of `owner`'s run went out with `checkPoint` (1 or more):
// progress in the same pending state goes on from there. The caller holds
// owner's lock.
void notePendingReport(const void* owner, DWORD state, DWORD checkPoint);

// The start parameters of `owner`'s run: none when no run of it goes on. The
// caller holds owner's lock.
DWORD startArgumentCount(const void* owner);
const char* startArgument(const void* owner, DWORD index);
// Whether `owner`'s run goes on under the manager, reporting to it.
bool reportsToManager(const void* owner);

// The controls beyond the library's own that the host registered for before
// the run, and its handler for them.
struct HostControls {
    DWORD accepted;  // SERVICE_ACCEPT_* flags
    LPHANDLER_FUNCTION_EX handler;
    void* context;
};
void setHostControls(HostControls controls);
HostControls hostControls();

// Whether the host asked, before the run, for preshutdown notifications.
void setPreshutdownAccepted(bool accepted);
bool preshutdownAccepted();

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
