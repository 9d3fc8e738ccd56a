// The emulated provider's lock: a pthread mutex that knows whether it is
// alive, so a lock used before it was made or after it was deleted is counted
// instead of touched. Beside it, the condition variable that waits on it, and
// the atomic operations.
#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::detail::noteCallFromThisThread;
using emulator::detail::noteOperation;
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
    noteOperation("EnterCriticalSection", lock);
    if (usable(lock)) {
        pthread_mutex_lock(&lock->mutex);
    }
}

void LeaveCriticalSection(CRITICAL_SECTION* lock) {
    noteCallFromThisThread(true);
    noteOperation("LeaveCriticalSection", lock);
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

BOOL SleepConditionVariableCS(CONDITION_VARIABLE* condition, CRITICAL_SECTION* lock,
                              DWORD milliseconds) {
    noteCallFromThisThread();
    noteOperation("SleepConditionVariableCS", condition);
    auto& s = state();
    std::function<void(DWORD)> hook;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        hook = s.hooks.onConditionWait;
    }
    if (hook) {
        hook(milliseconds);  // the caller still holds its lock
    }
    auto& conditions = s.conditions;
    conditions.waits++;
    // The wake-up count is read before the caller's lock is let go: a wake-up
    // made once it is free is seen, as Windows guarantees.
    std::unique_lock<std::mutex> guard(conditions.mutex);
    void* const before = condition->Ptr;
    LeaveCriticalSection(lock);
    const auto woken = [&] { return condition->Ptr != before; };
    bool wasWoken = true;
    if (milliseconds == INFINITE) {
        conditions.changed.wait(guard, woken);
    } else {
        wasWoken =
            conditions.changed.wait_for(guard, emulator::detail::realTimeOf(milliseconds), woken);
    }
    guard.unlock();
    EnterCriticalSection(lock);
    if (!wasWoken) {
        emulator::detail::setLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

void WakeAllConditionVariable(CONDITION_VARIABLE* condition) {
    noteCallFromThisThread();
    noteOperation("WakeAllConditionVariable", condition);
    auto& conditions = state().conditions;
    conditions.wakeUps++;
    std::lock_guard<std::mutex> guard(conditions.mutex);
    const auto count = reinterpret_cast<std::uintptr_t>(condition->Ptr);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a count, never dereferenced
    condition->Ptr = reinterpret_cast<void*>(count + 1);
    conditions.changed.notify_all();
}

// NOLINTNEXTLINE(readability-non-const-parameter): the platform's signature
LONG atomicAdd(LONG volatile* value, LONG delta) {
    noteCallFromThisThread();
    noteOperation("atomicAdd", const_cast<LONG*>(value));
    return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
}

void* atomicExchangePointer(void* volatile* target, void* value) {
    noteCallFromThisThread();
    noteOperation("atomicExchangePointer", const_cast<void**>(target));
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void* atomicReadPointer(void* volatile* target) {
    noteCallFromThisThread();
    noteOperation("atomicReadPointer", const_cast<void**>(target));
    return __atomic_load_n(target, __ATOMIC_SEQ_CST);
}

}  // namespace quendle::platform
