// The state the library keeps for the run in progress (see run_state.h).
#include "run_state.h"

namespace quendle {

// How the run in progress is to end, and how far it has got. Written and read
// only under the owner's lock. In the library's namespace rather than an
// anonymous one, whose types the Visual C++ ABI names after a hash of the
// source's path.
struct RunOutcome {
    RunKind kind;
    bool failed;
    bool bodyReturned;
    ExitCodes codes;
    // The pending state last reported, and its highest checkpoint.
    DWORD pendingState;
    DWORD checkPoint;
    // The start parameters, owned by whoever started the run, valid while it
    // goes on.
    DWORD argc;
    char** argv;
};

namespace {

// The object whose run goes on, if any. Any object's member may read it, so
// it is read and written atomically.
void* volatile g_owner;
RunOutcome g_outcome;
// Set by the host before start(), read by the handler and the reports.
HostControls g_hostControls;
// Set by the host before start(), read by the reports on other threads: null,
// or pointing at itself once preshutdown is accepted.
void* volatile g_preshutdownAccepted;

bool owns(const void* object) { return platform::atomicReadPointer(&g_owner) == object; }

CONDITION_VARIABLE g_stopSignal;

}  // namespace

void beginRun(const void* owner, RunKind kind, DWORD argc, char** argv) {
    g_outcome.kind = kind;
    g_outcome.argc = argv != nullptr ? argc : 0;
    g_outcome.argv = argv;
    g_outcome.failed = false;
    g_outcome.bodyReturned = false;
    g_outcome.codes = ExitCodes{0, 0};
    g_outcome.pendingState = 0;
    g_outcome.checkPoint = 0;
    platform::atomicExchangePointer(&g_owner, const_cast<void*>(owner));
}

void recordFailure(const void* owner, ExitCodes codes) {
    if (owns(owner) && !g_outcome.failed) {
        g_outcome.failed = true;
        g_outcome.codes = codes;
    }
}

bool runFailed(const void* owner) { return owns(owner) && g_outcome.failed; }

void noteBodyReturned(const void* owner) {
    if (owns(owner)) {
        g_outcome.bodyReturned = true;
    }
}

ExitCodes finishRun(const void* owner) {
    if (!owns(owner)) {
        return ExitCodes{0, 0};
    }
    platform::atomicExchangePointer(&g_owner, nullptr);
    g_outcome.argc = 0;
    g_outcome.argv = nullptr;
    return g_outcome.codes;
}

DWORD startArgumentCount(const void* owner) { return owns(owner) ? g_outcome.argc : 0; }

const char* startArgument(const void* owner, DWORD index) {
    return owns(owner) && index < g_outcome.argc ? g_outcome.argv[index] : nullptr;
}

bool reportsToManager(const void* owner) {
    return owns(owner) && g_outcome.kind == RunKind::Service;
}

void setHostControls(HostControls controls) { g_hostControls = controls; }

HostControls hostControls() { return g_hostControls; }

ProgressReport nextProgress(const void* owner, DWORD recordedState, bool running) {
    if (!owns(owner)) {
        platform::SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return ProgressReport{0, 0};
    }
    DWORD state = 0;
    if (g_outcome.kind == RunKind::Service) {
        if (recordedState == SERVICE_START_PENDING) {
            // init goes on: whatever it has decided, the start is what it shows.
            state = SERVICE_START_PENDING;
        } else if (!running || g_outcome.bodyReturned) {
            state = SERVICE_STOP_PENDING;
        }
    }
    if (state == 0) {
        // A console run, or one running with nothing pending: nothing is due.
        platform::SetLastError(ERROR_SUCCESS);
        return ProgressReport{0, 0};
    }
    const DWORD reached = g_outcome.pendingState == state ? g_outcome.checkPoint : 0;
    return ProgressReport{state, reached + 1};
}

void notePendingReport(const void* owner, DWORD state, DWORD checkPoint) {
    if (!owns(owner)) {
        return;
    }
    if (g_outcome.pendingState != state) {
        g_outcome.pendingState = state;
        g_outcome.checkPoint = 0;
    }
    if (checkPoint > g_outcome.checkPoint) {
        g_outcome.checkPoint = checkPoint;
    }
}

void setPreshutdownAccepted(bool accepted) {
    platform::atomicExchangePointer(
        &g_preshutdownAccepted, accepted ? const_cast<void**>(&g_preshutdownAccepted) : nullptr);
}

bool preshutdownAccepted() {
    return platform::atomicReadPointer(&g_preshutdownAccepted) != nullptr;
}

CONDITION_VARIABLE* stopSignal() { return &g_stopSignal; }

}  // namespace quendle
