// The emulated provider's module paths. The executable's is the running
// program's own, read from /proc, unless a test has chosen another; the
// library's is the one a test chose, or a default. Each is handed out as
// Windows does, cut to the buffer when too long, in UTF-16.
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

// Too long: cut to size - 1 characters, terminated, and the whole size
// returned with ERROR_INSUFFICIENT_BUFFER.
template <typename Text>
DWORD handOut(const Text& path, typename Text::value_type* fileName, DWORD size) {
    if (path.empty()) {
        return fail(ERROR_FILE_NOT_FOUND, DWORD{0});
    }
    if (size == 0) {
        return fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    }
    const bool cut = path.size() >= size;
    const std::size_t copied = cut ? size - 1 : path.size();
    path.copy(fileName, copied);
    fileName[copied] = 0;
    return cut ? fail(ERROR_INSUFFICIENT_BUFFER, size) : static_cast<DWORD>(copied);
}

// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
HMODULE__* const kLibraryModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x10000000});

}  // namespace

HMODULE libraryModule() { return kLibraryModule; }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    emulator::detail::noteCallFromThisThread();
    auto& s = state();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const char* which = module == nullptr ? "" : module == kLibraryModule ? "(library)" : "(?)";
        if (emulator::detail::enterCall(s, Op::ModuleFileName,
                                        std::string("GetModuleFileNameW") + which)) {
            return 0;
        }
        path = module == nullptr ? s.script.executablePath.value_or("") : s.script.libraryPath;
    }
    if (module != nullptr && module != kLibraryModule) {
        return fail(ERROR_MOD_NOT_FOUND, DWORD{0});
    }
    return handOut(emulator::detail::widen(path.empty() ? ownExecutable() : path), fileName, size);
}

}  // namespace quendle::platform

namespace quendle::platform {

// The process's current directory: only recorded, for a test to read back.
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    emulator::detail::noteCallFromThisThread();
    emulator::detail::State& s = emulator::detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string folder = path != nullptr ? emulator::detail::narrow(path) : "<null>";
    if (emulator::detail::enterCall(s, emulator::Op::SetCurrentDirectory,
                                    "SetCurrentDirectoryW(" + folder + ")")) {
        return FALSE;
    }
    if (path == nullptr) {
        return emulator::detail::fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    s.script.currentDirectory = folder;
    return TRUE;
}

}  // namespace quendle::platform
