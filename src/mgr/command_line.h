// What install registers as the service's image path: the running
// executable's full path, read whole in UTF-16, in double quotes, then the
// arguments given, each quoted by the rules that the C runtime's and
// CommandLineToArgvW's parsing undo, so that the host's main receives them
// exactly as given.
#pragma once

#include "platform/platform.h"

namespace quendle {

// A heap block to be released with releaseText; null, with the last error
// saying why, when the path cannot be read whole or the line would be longer
// than Windows takes (ERROR_FILENAME_EXCED_RANGE), or memory ran out.
// `executable` is the program's full path, null for the running one;
// `arguments` is closed by a null entry, null is no arguments.
WCHAR* installedCommandLine(const char* executable, const char* const* arguments);

// The full path of `module`, in UTF-16 and whole, as a heap block to be
// released with releaseText; null, with the last error saying why, when it
// cannot be had.
WCHAR* modulePath(HMODULE module);

// The running executable's: a null module is the process's, not this
// library.
inline WCHAR* executablePath() { return modulePath(nullptr); }

inline void releaseText(WCHAR* text) { platform::release(text); }

}  // namespace quendle
