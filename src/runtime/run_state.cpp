// The state the library keeps for the run in progress (see run_state.h).
#include "run_state.h"

namespace quendle {

// How the run in progress is to end. Written and read only under the owner's
// lock. In the library's namespace rather than an anonymous one, whose types
// the Visual C++ ABI names after a hash of the source's path.
struct RunOutcome {
    bool failed;
    ExitCodes codes;
};

namespace {

// The object whose run goes on, if any. Any object's member may read it, so
// it is read and written atomically.
void* volatile g_owner;
RunOutcome g_outcome;

bool owns(const void* object) { return platform::atomicReadPointer(&g_owner) == object; }

CONDITION_VARIABLE g_stopSignal;

}  // namespace

void beginRun(const void* owner) {
    g_outcome = RunOutcome{false, ExitCodes{0, 0}};
    platform::atomicExchangePointer(&g_owner, const_cast<void*>(owner));
}

void recordFailure(const void* owner, ExitCodes codes) {
    if (owns(owner) && !g_outcome.failed) {
        g_outcome = RunOutcome{true, codes};
    }
}

ExitCodes finishRun(const void* owner) {
    if (!owns(owner)) {
        return ExitCodes{0, 0};
    }
    platform::atomicExchangePointer(&g_owner, nullptr);
    return g_outcome.codes;
}

CONDITION_VARIABLE* stopSignal() { return &g_stopSignal; }

}  // namespace quendle
