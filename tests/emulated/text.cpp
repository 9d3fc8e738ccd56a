// The emulated platform's text: its ANSI code page is UTF-8, so that any
// name a test gives reaches the wide-character calls, and comes back from
// them, exactly; UTF-16 is the wide form, as on Windows.
#include "emulator_state.h"
#include "platform.h"

namespace quendle::emulator::detail {

// Expects well-formed UTF-8: the lead byte alone decides how many bytes belong to a character, and
// the trailing bytes are not checked.
std::u16string widen(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int trail = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 trailing bytes. For
        // "é", 0xC3 gives 3, and 0xA9 then adds 0x29, making 0xE9.
        char32_t code = trail == 0 ? lead : lead & (0x3F >> trail);
        for (int k = 1; k <= trail && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += static_cast<std::size_t>(trail) + 1;
        if (code >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed. U+1F600 leaves 0xF600, which splits into
            // 0xD83D and 0xDE00.
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

// The inverse of widen for well-formed text. It stops at the first zero unit, and null gives an
// empty string.
std::string narrow(const char16_t* wide) {
    std::string text;
    for (; wide != nullptr && *wide != 0; ++wide) {
        char32_t code = *wide;
        // Looking at wide[1] stays within the string, since the current unit is not the
        // terminator. An unpaired surrogate falls through to the three-byte form.
        if (code >= 0xD800 && code < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            // The increment consumes the second half, so the loop does not meet it again.
            code = 0x10000 + ((code - 0xD800) << 10) + (*++wide - 0xDC00);
        }
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (code >> 12)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (code >> 18)));
            text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

}  // namespace quendle::emulator::detail

namespace quendle::platform {

// Meant to be called twice: with a null buffer and length 0 for the size, then with a buffer of
// that size.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wideLength) {
    using namespace emulator::detail;
    noteCallFromThisThread();
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (enterCall(s, emulator::Op::AnsiToWide, {})) {
            return 0;
        }
    }
    if (codePage != CP_ACP || flags != 0 || text == nullptr || length != -1) {
        return fail(ERROR_INVALID_PARAMETER, 0);
    }
    std::u16string converted = widen(text);
    // A length of -1 means the terminator is part of the text, so it is converted and counted: "é"
    // needs 2 units.
    converted.push_back(0);
    const auto needed = static_cast<int>(converted.size());
    if (wide == nullptr && wideLength == 0) {
        return needed;
    }
    // Nothing is written unless the whole text fits, terminator included.
    if (wideLength < needed) {
        return fail(ERROR_INSUFFICIENT_BUFFER, 0);
    }
    converted.copy(wide, converted.size());
    return needed;
}

}  // namespace quendle::platform
