// The emulated provider's last error, sleep and clock. Time runs ten times
// faster than real time, so that a bounded wait runs out in a tenth of the
// time it asks for; the library counts the time it asked for.
#include <chrono>
#include <thread>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

DWORD GetLastError() { return emulator::detail::lastError(); }

void SetLastError(DWORD code) { emulator::detail::setLastError(code); }

void Sleep(DWORD milliseconds) {
    emulator::detail::noteCallFromThisThread();
    std::this_thread::sleep_for(emulator::detail::realTimeOf(milliseconds));
}

ULONGLONG GetTickCount64() {
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::microseconds>(real).count() /
        emulator::detail::kRealMicrosecondsPerMillisecond);
}

}  // namespace quendle::platform
