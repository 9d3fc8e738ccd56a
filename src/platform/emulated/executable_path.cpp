// The emulated provider's executable path: the running program's own, read
// whole from /proc, unless a test has chosen another.
#include <unistd.h>

#include <cstring>

#include "../platform.h"
#include "emulator_state.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::state;

namespace {

// The block comes from allocate(), so it counts as live until the caller hands it to release().
char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(allocate(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

char* linkTarget(const char* link) {
    for (std::size_t capacity = 256; capacity <= (1U << 20); capacity *= 2) {
        char* buffer = static_cast<char*>(allocate(capacity));
        if (buffer == nullptr) {
            return nullptr;
        }
        const ssize_t length = ::readlink(link, buffer, capacity);
        // readlink cuts a long target silently and adds no terminator, so a full buffer may hold
        // only part of it: a 256-byte target fills the first buffer and is read again into 512.
        // The last try is 1 MiB, then null.
        if (length >= 0 && static_cast<std::size_t>(length) < capacity) {
            buffer[length] = '\0';
            return buffer;
        }
        release(buffer);
        if (length < 0) {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

char* executablePath() {
    emulator::detail::noteCallFromThisThread();
    auto& s = state();
    std::optional<std::string> chosen;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (emulator::detail::enterCall(s, Op::ExecutablePath, "GetModuleFileNameA")) {
            return nullptr;
        }
        // Copied out under the mutex, so the allocation and the link read below run without
        // holding it.
        chosen = s.executablePath;
    }
    return chosen ? copyOf(*chosen) : linkTarget("/proc/self/exe");
}

}  // namespace quendle::platform
