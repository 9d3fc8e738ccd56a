// The state the library keeps for the run in progress (see run_state.h).
#include "run_state.h"

namespace quendle {

namespace {

// The object whose run goes on, if any. Any object's member may read it, so
// it is read and written atomically.
void* volatile g_owner;
// Written and read only under the owner's lock.
struct Outcome {
    bool failed;
    ExitCodes codes;
};
Outcome g_outcome;

bool owns(const void* object) { return platform::atomicReadPointer(&g_owner) == object; }

CONDITION_VARIABLE g_stopSignal;

}  // namespace

void beginRun(const void* owner) {
    g_outcome = Outcome{false, ExitCodes{0, 0}};
    platform::atomicExchangePointer(&g_owner, const_cast<void*>(owner));
}

void recordFailure(const void* owner, ExitCodes codes) {
    if (owns(owner) && !g_outcome.failed) {
        g_outcome = Outcome{true, codes};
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
