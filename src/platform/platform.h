// The one door to the platform. Everything above src/platform/ reaches the
// service control manager, the lock and the executable's path through these
// declarations only; the build picks the provider behind them (the Windows
// one, or the emulated manager), and no caller knows which it has.
#pragma once

// Windows' own, or the emulated platform's stand-in.
#include <windows.h>
#if defined(_WIN32)
// The process list and the local security policy, after windows.h, which
// they need.
#include <ntsecapi.h>
#include <tlhelp32.h>
// The security descriptor's text form.
#include <sddl.h>
#endif

#include "operations.h"

namespace quendle::platform {

#define QUENDLE_DECLARE(operation, result, function, parameters, arguments) \
    result function parameters;
QUENDLE_PLATFORM_OPERATIONS(QUENDLE_DECLARE)
#undef QUENDLE_DECLARE

void InitializeCriticalSection(CRITICAL_SECTION* lock);
void EnterCriticalSection(CRITICAL_SECTION* lock);
void LeaveCriticalSection(CRITICAL_SECTION* lock);
void DeleteCriticalSection(CRITICAL_SECTION* lock);

// A condition variable over the lock above. The caller holds `lock`; the wait
// releases it and takes it again before returning, FALSE with the last error
// ERROR_TIMEOUT when the time ran out. It may also return early for no
// reason, so the caller looks again at what it waits for.
BOOL SleepConditionVariableCS(CONDITION_VARIABLE* condition, CRITICAL_SECTION* lock,
                              DWORD milliseconds);
void WakeAllConditionVariable(CONDITION_VARIABLE* condition);

// Milliseconds since a fixed moment, for bounding waits.
ULONGLONG GetTickCount64();

// Values shared between threads without a lock: each is a full barrier.
// The value after adding `delta`; the pointer that was there before.
LONG atomicAdd(LONG volatile* value, LONG delta);
void* atomicExchangePointer(void* volatile* target, void* value);
void* atomicReadPointer(void* volatile* target);

// The library's own module (this DLL, not the executable), for the
// module-path operations.
HMODULE libraryModule();

// Suspends the calling thread.
void Sleep(DWORD milliseconds);
// The same, alertable when `alertable` is TRUE: an asynchronous procedure
// call queued to the thread (a notification of a service's change) then runs
// in it and ends it early, with WAIT_IO_COMPLETION; 0 when the time ran out.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// The calling thread's last error, which every failing call above sets.
DWORD GetLastError();
void SetLastError(DWORD code);

// Heap blocks for the object's strings: the process heap on Windows, where
// the library links no C runtime. Null when out of memory.
void* allocate(SIZE_T size);
void release(void* block);

}  // namespace quendle::platform
