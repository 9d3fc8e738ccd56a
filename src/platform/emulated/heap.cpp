// The emulated provider's heap: the C runtime's, which the sanitizers watch,
// counted, and made to fail at the allocation a test chooses.
#include <cstdlib>

#include "../platform.h"
#include "emulator_state.h"

namespace quendle::platform {

using emulator::detail::state;

void* allocate(SIZE_T size) {
    auto& s = state();
    // The allocation a test chose to fail: the one that takes the count to 0.
    int before = s.allocationsBeforeFailure.load();
    while (before > 0 && !s.allocationsBeforeFailure.compare_exchange_weak(before, before - 1)) {
    }
    if (before == 1) {
        s.allocationFailed = true;
        return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr) {
        s.liveAllocations++;
    }
    return block;
}

void release(void* block) {
    if (block != nullptr) {
        state().liveAllocations--;
    }
    std::free(block);
}

}  // namespace quendle::platform
