// The object keeps its names as heap strings of its own, so its layout does
// not depend on any C++ runtime's string type: a host built with another
// toolchain still sees the same object.
#pragma once

#include <cstdlib>
#include <cstring>

namespace quendle {

// A heap copy of `text` to be released with std::free; null when out of memory.
inline char* copyText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

// A field that was never set is the empty string, never null, to the platform.
inline const char* textOrEmpty(const char* field) { return field != nullptr ? field : ""; }

// A copy of a field that may be unset: unset stays unset, and `ok` turns false
// when memory ran out.
inline char* copyField(const char* field, bool& ok) {
    if (field == nullptr) {
        return nullptr;
    }
    char* copy = copyText(field);
    ok = ok && copy != nullptr;
    return copy;
}

}  // namespace quendle
