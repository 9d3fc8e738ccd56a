// The host's text as the platform takes it (see host_text.h).
#include "host_text.h"

#include "support.h"
#include "utf8.h"

namespace quendle {

namespace {

// Null, or pointing at itself once the UTF-8 mode is on: set by the host
// before anything else, read by every thread.
void* volatile g_utf8Mode;

// `units` must already count the terminator, since nothing is added here: `ansiCopy` passes a
// length that includes it, `wideCopy` passes `needed + 1`.
WCHAR* allocateWide(SIZE_T units) {
    auto* wide = static_cast<WCHAR*>(platform::allocate(units * sizeof(WCHAR)));
    if (wide == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return wide;
}

// Converts in two passes, the first only measuring. The source length of -1 makes both counts
// include the NUL, so "abc" measures 4 and the second pass writes the terminator itself.
WCHAR* ansiCopy(const char* text) {
    const int length = platform::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return nullptr;
    }
    WCHAR* wide = allocateWide(static_cast<SIZE_T>(length));
    if (wide != nullptr &&
        platform::MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length) != length) {
        releaseWide(wide);
        return nullptr;
    }
    return wide;
}

}  // namespace

SIZE_T wideLength(const WCHAR* wide) {
    SIZE_T length = 0;
    while (wide[length] != 0) {
        ++length;
    }
    return length;
}

void setUtf8Mode(bool enabled) {
    // The variable's own address serves as the non-null mark, so the flag needs no other object
    // and changes in one atomic exchange.
    platform::atomicExchangePointer(&g_utf8Mode,
                                    enabled ? const_cast<void**>(&g_utf8Mode) : nullptr);
}

bool utf8Mode() { return platform::atomicReadPointer(&g_utf8Mode) != nullptr; }

bool acceptedText(const char* text) {
    // The order matters: null is let through before `textLength` would read it, and the default
    // mode skips the UTF-8 check. The null target makes `toUtf16` measure without writing.
    if (text == nullptr || !utf8Mode() ||
        utf8::toUtf16(text, textLength(text), nullptr) != utf8::kNotUtf8) {
        return true;
    }
    platform::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

bool acceptedList(const char* const* list) {
    for (; list != nullptr && *list != nullptr; ++list) {
        if (!acceptedText(*list)) {
            return false;
        }
    }
    return true;
}

WCHAR* wideCopy(const char* text) {
    return utf8Mode() ? wideCopy(text, textLength(text)) : ansiCopy(text);
}

WCHAR* wideCopy(const char* text, SIZE_T length, SIZE_T* units) {
    const SIZE_T needed = utf8::toUtf16(text, length, nullptr);
    if (needed == utf8::kNotUtf8) {
        platform::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    // Even a `length` of 0 allocates one unit for the terminator, so empty text gives a non-null
    // copy and null is left to mean failure.
    WCHAR* wide = allocateWide(needed + 1);
    if (wide != nullptr) {
        utf8::toUtf16(text, length, wide);
        wide[needed] = 0;
        if (units != nullptr) {
            *units = needed;
        }
    }
    return wide;
}

char* utf8Copy(const WCHAR* wide) { return utf8Copy(wide, wideLength(wide)); }

char* utf8ListCopy(const WCHAR* list) {
    SIZE_T length = 0;
    // Each step passes one entry and its NUL: for "A", "BC" the length goes 0, 2, 5 and stops at
    // the closing NUL, which `utf8Copy` adds back as its terminator.
    while (list[length] != 0) {
        length += wideLength(list + length) + 1;
    }
    return utf8Copy(list, length);
}

char* utf8Copy(const WCHAR* wide, SIZE_T length) {
    const SIZE_T size = utf8::fromUtf16(wide, length, nullptr) + 1;
    char* text = static_cast<char*>(platform::allocate(size));
    if (text == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    utf8::fromUtf16(wide, length, text);
    text[size - 1] = '\0';
    return text;
}

SIZE_T utf8Into(const WCHAR* wide, SIZE_T length, char* text, SIZE_T size) {
    SIZE_T written = 0;
    for (SIZE_T i = 0; i < length;) {
        const SIZE_T units = utf8::characterUnits(wide + i, length - i);
        const SIZE_T bytes = utf8::fromUtf16(wide + i, units, nullptr);
        // The `>=` keeps a byte free for the NUL. With `size` 4, characters of 1 and 2 bytes fit,
        // giving `written` 3; one more byte would reach 4 and ends the loop.
        if (written + bytes >= size) {
            break;
        }
        utf8::fromUtf16(wide + i, units, text + written);
        written += bytes;
        i += units;
    }
    text[written] = '\0';
    return written;
}

}  // namespace quendle
