// The Windows provider's lock, a critical section, and the condition variable
// that waits on it.
#include "platform/platform.h"

namespace quendle::platform {

void InitializeCriticalSection(CRITICAL_SECTION* lock) { ::InitializeCriticalSection(lock); }
// The owning thread may enter again without blocking, and each entry needs its own leave.
void EnterCriticalSection(CRITICAL_SECTION* lock) { ::EnterCriticalSection(lock); }
void LeaveCriticalSection(CRITICAL_SECTION* lock) { ::LeaveCriticalSection(lock); }
void DeleteCriticalSection(CRITICAL_SECTION* lock) { ::DeleteCriticalSection(lock); }

BOOL SleepConditionVariableCS(CONDITION_VARIABLE* condition, CRITICAL_SECTION* lock,
                              DWORD milliseconds) {
    return ::SleepConditionVariableCS(condition, lock, milliseconds);
}
void WakeAllConditionVariable(CONDITION_VARIABLE* condition) {
    ::WakeAllConditionVariable(condition);
}

LONG atomicAdd(LONG volatile* value, LONG delta) {
    // The platform call returns the value from before the addition, so delta is added once more: 1
    // with a delta of -1 gives back 1, and 1 + -1 returns 0.
    return ::InterlockedExchangeAdd(value, delta) + delta;
}
void* atomicExchangePointer(void* volatile* target, void* value) {
    return ::InterlockedExchangePointer(target, value);
}
void* atomicReadPointer(void* volatile* target) {
    // Null is stored only where null already stands, so the target keeps its value while it is
    // read.
    return ::InterlockedCompareExchangePointer(target, nullptr, nullptr);
}

}  // namespace quendle::platform
