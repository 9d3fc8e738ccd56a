// The library's own UTF-8 (see utf8.h).
#include "utf8.h"

namespace quendle::utf8 {

namespace {

constexpr unsigned kReplacement = 0xFFFD;
constexpr unsigned kFirstSurrogate = 0xD800, kFirstLowSurrogate = 0xDC00, kPastSurrogates = 0xE000;
constexpr unsigned kFirstSupplementary = 0x10000, kPastUnicode = 0x110000;

// The continuation bytes that follow the lead byte of `value`'s UTF-8.
unsigned trailBytes(unsigned value) {
    return value < 0x80U ? 0 : value < 0x800U ? 1 : value < kFirstSupplementary ? 2 : 3;
}

bool surrogate(unsigned value) { return value >= kFirstSurrogate && value < kPastSurrogates; }

// One character from `text`, `length` bytes left: its value and the bytes
// it took in `taken`; false when the bytes there are not UTF-8.
bool decode(const unsigned char* text, SIZE_T length, unsigned& value, SIZE_T& taken) {
    const unsigned lead = text[0];
    value = lead;
    taken = 1;
    if (lead < 0x80U) {
        return true;
    }
    // A continuation byte with no lead, and the leads of values past
    // U+10FFFF; the leads C0 and C1 only start overlong forms, refused below.
    const unsigned trail = lead >= 0xF0U ? 3 : lead >= 0xE0U ? 2 : 1;
    if (lead < 0xC0U || lead > 0xF4U || trail >= length) {
        return false;
    }
    value = lead & (0x3FU >> trail);
    for (; taken <= trail; ++taken) {
        if ((text[taken] & 0xC0U) != 0x80U) {
            return false;
        }
        value = (value << 6U) | (text[taken] & 0x3FU);
    }
    // A value that fewer bytes would carry is an overlong form.
    return trailBytes(value) == trail && value < kPastUnicode && !surrogate(value);
}

SIZE_T putByte(char* text, SIZE_T at, unsigned byte) {
    if (text != nullptr) {
        text[at] = static_cast<char>(byte);
    }
    return at + 1;
}

}  // namespace

SIZE_T toUtf16(const char* text, SIZE_T length, WCHAR* wide) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    SIZE_T units = 0;
    for (SIZE_T at = 0; at < length;) {
        unsigned value = 0;
        SIZE_T taken = 0;
        if (!decode(bytes + at, length - at, value, taken)) {
            return kNotUtf8;
        }
        at += taken;
        if (value >= kFirstSupplementary) {
            value -= kFirstSupplementary;
            if (wide != nullptr) {
                wide[units] = static_cast<WCHAR>(kFirstSurrogate + (value >> 10U));
            }
            ++units;
            value = kFirstLowSurrogate + (value & 0x3FFU);
        }
        if (wide != nullptr) {
            wide[units] = static_cast<WCHAR>(value);
        }
        ++units;
    }
    return units;
}

SIZE_T characterUnits(const WCHAR* wide, SIZE_T length) {
    return length > 1 && wide[0] >= kFirstSurrogate && wide[0] < kFirstLowSurrogate &&
                   wide[1] >= kFirstLowSurrogate && wide[1] < kPastSurrogates
               ? 2
               : 1;
}

SIZE_T fromUtf16(const WCHAR* wide, SIZE_T length, char* text) {
    // The high bits of the lead byte, by the continuation bytes after it.
    static const unsigned char kLeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0};
    SIZE_T at = 0;
    for (SIZE_T i = 0; i < length; ++i) {
        unsigned value = wide[i];
        if (characterUnits(wide + i, length - i) == 2) {
            value = kFirstSupplementary + ((value - kFirstSurrogate) << 10U) +
                    (wide[i + 1] - kFirstLowSurrogate);
            ++i;
        } else if (surrogate(value)) {
            value = kReplacement;
        }
        const unsigned trail = trailBytes(value);
        unsigned shift = 6 * trail;
        at = putByte(text, at, kLeadMarks[trail] | (value >> shift));
        while (shift != 0) {
            shift -= 6;
            at = putByte(text, at, 0x80U | ((value >> shift) & 0x3FU));
        }
    }
    return at;
}

}  // namespace quendle::utf8
