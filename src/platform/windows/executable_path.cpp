// The Windows provider's executable path: GetModuleFileNameA on the process's
// own module, with a buffer that grows until the path fits whole.
#include "../platform.h"

namespace quendle::platform {

namespace {
// The longest path Windows can hand out, \\?\ form included.
constexpr DWORD kLongestPath = 32768;
}  // namespace

char* executablePath() {
    for (DWORD capacity = 256; capacity <= kLongestPath; capacity *= 2) {
        char* buffer = static_cast<char*>(allocate(capacity));
        if (buffer == nullptr) {
            return nullptr;
        }
        // A null module is the executable of the process, not this library.
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer, capacity);
        if (length > 0 && length < capacity) {
            return buffer;
        }
        release(buffer);
        if (length == 0) {
            return nullptr;
        }
        // length == capacity: the path was cut off; try a larger buffer.
    }
    return nullptr;
}

}  // namespace quendle::platform
