// The installed command line (see command_line.h).
#include "command_line.h"

#include "support.h"
#include "text/host_text.h"

namespace quendle {

namespace {

// The longest path Windows hands out, \\?\ form included, and the longest
// command line it starts a process with, its terminator aside.
constexpr DWORD kLongestPath = 32768;
constexpr SIZE_T kLongestCommandLine = 32766;

constexpr WCHAR kQuote = static_cast<WCHAR>('"');
constexpr WCHAR kBackslash = static_cast<WCHAR>('\\');
constexpr WCHAR kBlank = static_cast<WCHAR>(' ');

bool splitsOrQuotes(WCHAR letter) {
    return letter == kBlank || letter == static_cast<WCHAR>('\t') ||
           letter == static_cast<WCHAR>('\n') || letter == static_cast<WCHAR>('\v') ||
           letter == kQuote;
}

// Writes `count` copies of `letter` from `at` on (when `line` is not null);
// gives the end.
SIZE_T put(WCHAR* line, SIZE_T at, WCHAR letter, SIZE_T count = 1) {
    for (SIZE_T i = 0; i < count; ++i) {
        if (line != nullptr) {
            line[at] = letter;
        }
        ++at;
    }
    return at;
}

// One argument as the parser reads it back: as it is when nothing in it
// splits or quotes; otherwise in quotes, with each quote behind a backslash,
// and the backslashes before a quote (the closing one included) doubled,
// since only there are backslashes read as escapes.
SIZE_T putArgument(WCHAR* line, SIZE_T at, const WCHAR* argument) {
    bool quoted = argument[0] == 0;
    for (const WCHAR* letter = argument; *letter != 0; ++letter) {
        quoted = quoted || splitsOrQuotes(*letter);
    }
    if (quoted) {
        at = put(line, at, kQuote);
    }
    // The backslashes are held back until what follows them tells how they
    // are read; the terminator stands for the closing quote.
    SIZE_T backslashes = 0;
    for (const WCHAR* letter = argument;; ++letter) {
        if (*letter == kBackslash) {
            ++backslashes;
            continue;
        }
        const bool escapes = quoted && (*letter == kQuote || *letter == 0);
        at = put(line, at, kBackslash,
                 escapes ? backslashes * 2 + (*letter == kQuote ? 1 : 0) : backslashes);
        if (*letter == 0) {
            break;
        }
        at = put(line, at, *letter);
        backslashes = 0;
    }
    return quoted ? put(line, at, kQuote) : at;
}

// The whole line, written from 0 (when `line` is not null), with the
// arguments already in UTF-16; gives its length.
SIZE_T putLine(WCHAR* line, const WCHAR* path, WCHAR* const* arguments, SIZE_T count) {
    SIZE_T at = put(line, 0, kQuote);
    for (const WCHAR* letter = path; *letter != 0; ++letter) {
        at = put(line, at, *letter);
    }
    at = put(line, at, kQuote);
    for (SIZE_T i = 0; i < count; ++i) {
        at = putArgument(line, put(line, at, kBlank), arguments[i]);
    }
    return at;
}

void releaseAll(WCHAR** texts, SIZE_T count) {
    for (SIZE_T i = 0; i < count; ++i) {
        releaseText(texts[i]);
    }
    platform::release(static_cast<void*>(texts));
}

}  // namespace

// A cut-off path would register a service that can never start, so the
// buffer grows until the path fits whole.
WCHAR* modulePath(HMODULE module) {
    for (DWORD capacity = 256; capacity <= kLongestPath; capacity *= 2) {
        auto* path = static_cast<WCHAR*>(platform::allocate(capacity * sizeof(WCHAR)));
        if (path == nullptr) {
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        const DWORD length = platform::GetModuleFileNameW(module, path, capacity);
        if (length > 0 && length < capacity) {
            return path;
        }
        releaseText(path);
        if (length == 0) {
            return nullptr;
        }
        // length == capacity: the path was cut off; try a larger buffer.
    }
    platform::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
}

WCHAR* installedCommandLine(const char* executable, const char* const* arguments) {
    SIZE_T count = 0;
    while (arguments != nullptr && arguments[count] != nullptr) {
        ++count;
    }
    // The arguments in UTF-16 first (from the host's text: host_text.h): the
    // quoting rules are about the characters, and in a double-byte code page
    // a backslash's byte may be the second half of another character.
    auto* wide = static_cast<WCHAR**>(platform::allocate((count + 1) * sizeof(WCHAR*)));
    if (wide == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SIZE_T converted = 0;
    for (; converted < count; ++converted) {
        wide[converted] = wideCopy(arguments[converted]);
        if (wide[converted] == nullptr) {
            break;
        }
    }
    WCHAR* path = nullptr;
    if (converted == count) {
        path = executable != nullptr ? wideCopy(executable) : executablePath();
    }
    WCHAR* line = nullptr;
    if (path != nullptr) {
        const SIZE_T length = putLine(nullptr, path, wide, count);
        if (length > kLongestCommandLine) {
            platform::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        } else {
            line = static_cast<WCHAR*>(platform::allocate((length + 1) * sizeof(WCHAR)));
            if (line == nullptr) {
                platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            } else {
                line[putLine(line, path, wide, count)] = 0;
            }
        }
    }
    const DWORD code = platform::GetLastError();
    releaseText(path);
    releaseAll(wide, converted);
    platform::SetLastError(code);
    return line;
}

}  // namespace quendle
