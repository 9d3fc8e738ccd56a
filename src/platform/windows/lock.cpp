// The Windows provider's lock: a critical section.
#include "../platform.h"

namespace quendle::platform {

void InitializeCriticalSection(CRITICAL_SECTION* lock) { ::InitializeCriticalSection(lock); }
void EnterCriticalSection(CRITICAL_SECTION* lock) { ::EnterCriticalSection(lock); }
void LeaveCriticalSection(CRITICAL_SECTION* lock) { ::LeaveCriticalSection(lock); }
void DeleteCriticalSection(CRITICAL_SECTION* lock) { ::DeleteCriticalSection(lock); }

}  // namespace quendle::platform
