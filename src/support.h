// The library's own helpers over the platform seam, for the runtime and the
// administration alike.
//
// Owned text. The object keeps its names as heap strings of its own, so its
// layout does not depend on any C++ runtime's string type: a host built with
// another toolchain still sees the same object. The library links no C
// runtime on Windows, so the few string routines it needs are here, over the
// platform's heap.
//
// Handles. A member that fails leaves the failed platform call's error code
// in the calling thread's last error, and a close that succeeds may
// overwrite it there: the code is kept across the closes.
#pragma once

#include "platform/platform.h"

namespace quendle {

inline SIZE_T textLength(const char* text) {
    SIZE_T length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

inline void copyChars(char* target, const char* source, SIZE_T count) {
    for (SIZE_T i = 0; i < count; ++i) {
        target[i] = source[i];
    }
}

// A heap copy of `text` to be released with releaseText; null, with the last
// error ERROR_NOT_ENOUGH_MEMORY, when out of memory.
inline char* copyText(const char* text) {
    const SIZE_T size = textLength(text) + 1;
    char* copy = static_cast<char*>(platform::allocate(size));
    if (copy == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    copyChars(copy, text, size);
    return copy;
}

inline void releaseText(char* text) { platform::release(text); }

// A heap string of `first` then `second`, to be released with releaseText;
// null, with the last error ERROR_NOT_ENOUGH_MEMORY, when out of memory.
inline char* joinedText(const char* first, const char* second) {
    const SIZE_T head = textLength(first);
    const SIZE_T tail = textLength(second) + 1;
    char* joined = static_cast<char*>(platform::allocate(head + tail));
    if (joined == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    copyChars(joined, first, head);
    copyChars(joined + head, second, tail);
    return joined;
}

// Puts `replacement` in `field` and gives back what the field held, for the
// caller to release once it has let go of the lock the field is guarded by.
inline char* exchangeText(char*& field, char* replacement) {
    char* const previous = field;
    field = replacement;
    return previous;
}

// A field that was never set is the empty string, never null, to the platform.
inline const char* textOrEmpty(const char* field) { return field != nullptr ? field : ""; }

inline void closeKeepingLastError(SC_HANDLE first, SC_HANDLE second = nullptr) {
    const DWORD code = platform::GetLastError();
    platform::CloseServiceHandle(first);
    if (second != nullptr) {
        platform::CloseServiceHandle(second);
    }
    platform::SetLastError(code);
}

// The library's own refusal of an argument, told as the platform tells one.
inline int refuseArgument() {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

}  // namespace quendle
