// The emulated provider's module path. The path is the
// running program's own, read from /proc, unless a test has chosen another;
// it is handed out as Windows does, cut to the buffer when too long.
#include <unistd.h>

#include <string>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::fail;
using emulator::detail::state;

namespace {

std::string ownExecutable() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    emulator::detail::noteCallFromThisThread();
    auto& s = state();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (emulator::detail::enterCall(s, Op::ModuleFileName, "GetModuleFileNameW")) {
            return 0;
        }
        if (s.script.executablePath) {
            path = *s.script.executablePath;
        }
    }
    // Only the process's own executable is known here.
    if (module != nullptr) {
        return fail(ERROR_MOD_NOT_FOUND, DWORD{0});
    }
    if (path.empty()) {
        path = ownExecutable();
    }
    if (path.empty()) {
        return fail(ERROR_FILE_NOT_FOUND, DWORD{0});
    }
    if (size == 0) {
        return fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    }
    // Too long: cut to size - 1 characters, terminated, and the whole size
    // returned with ERROR_INSUFFICIENT_BUFFER.
    const std::u16string wide = emulator::detail::widen(path);
    const bool cut = wide.size() >= size;
    const std::size_t copied = cut ? size - 1 : wide.size();
    wide.copy(fileName, copied);
    fileName[copied] = '\0';
    return cut ? fail(ERROR_INSUFFICIENT_BUFFER, size) : static_cast<DWORD>(copied);
}

}  // namespace quendle::platform
