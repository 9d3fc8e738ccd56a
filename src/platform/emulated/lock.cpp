// The emulated provider's lock: a pthread mutex that knows whether it is
// alive, so a lock used before it was made or after it was deleted is counted
// instead of touched.
#include "../platform.h"
#include "emulator_state.h"

namespace quendle::platform {

using emulator::detail::noteCallFromThisThread;
using emulator::detail::state;

namespace {

constexpr unsigned int kLive = 0x4c4f434bU;

bool usable(CRITICAL_SECTION* lock) {
    if (lock->live == kLive) {
        return true;
    }
    state().probes.lockViolations++;
    return false;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* lock) {
    noteCallFromThisThread();
    pthread_mutex_init(&lock->mutex, nullptr);
    lock->live = kLive;
}

void EnterCriticalSection(CRITICAL_SECTION* lock) {
    noteCallFromThisThread();
    if (usable(lock)) {
        pthread_mutex_lock(&lock->mutex);
    }
}

void LeaveCriticalSection(CRITICAL_SECTION* lock) {
    noteCallFromThisThread(true);
    if (usable(lock)) {
        pthread_mutex_unlock(&lock->mutex);
    }
}

void DeleteCriticalSection(CRITICAL_SECTION* lock) {
    noteCallFromThisThread();
    auto& s = state();
    std::function<void(CRITICAL_SECTION*)> hook;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        hook = s.hooks.onLockDelete;
    }
    if (hook) {
        hook(lock);
    }
    if (usable(lock)) {
        lock->live = 0;
        pthread_mutex_destroy(&lock->mutex);
    }
}

}  // namespace quendle::platform
