// The emulated provider's heap: the C runtime's, which the sanitizers watch,
// counted, and made to fail at the allocation a test chooses.
#include <cstdlib>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::detail::state;

void* allocate(SIZE_T size) {
    auto& s = state();
    // The allocation a test chose to fail: the one that takes the count to 0.
    int before = s.heap.allocationsBeforeFailure.load();
    while (before > 0 &&
           !s.heap.allocationsBeforeFailure.compare_exchange_weak(before, before - 1)) {
    }
    if (before == 1) {
        s.heap.allocationFailed = true;
        return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr) {
        s.heap.liveAllocations++;
    }
    return block;
}

void release(void* block) {
    if (block != nullptr) {
        state().heap.liveAllocations--;
    }
    std::free(block);
}

}  // namespace quendle::platform
