// The library's own UTF-8 (see utf8.h).
#include "utf8.h"

namespace quendle::utf8 {

namespace {

constexpr unsigned kReplacement = 0xFFFD;
constexpr unsigned kFirstSurrogate = 0xD800, kFirstLowSurrogate = 0xDC00, kPastSurrogates = 0xE000;
constexpr unsigned kFirstSupplementary = 0x10000, kPastUnicode = 0x110000;

bool continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// One character from `text`, `length` bytes left: its value and the bytes
// it took in `taken`; false when the bytes there are not UTF-8.
bool decode(const unsigned char* text, SIZE_T length, unsigned& value, SIZE_T& taken) {
    const unsigned lead = text[0];
    // The smallest value each length may carry: below it is an overlong form.
    unsigned smallest = 0;
    if (lead < 0x80U) {
        value = lead;
        taken = 1;
        return true;
    }
    if (lead >= 0xC2U && lead < 0xE0U) {
        value = lead & 0x1FU;
        taken = 2;
        smallest = 0x80U;
    } else if (lead >= 0xE0U && lead < 0xF0U) {
        value = lead & 0x0FU;
        taken = 3;
        smallest = 0x800U;
    } else if (lead >= 0xF0U && lead < 0xF5U) {
        value = lead & 0x07U;
        taken = 4;
        smallest = kFirstSupplementary;
    } else {
        // A continuation byte with no lead, the overlong leads C0 and C1, and
        // the leads of values past U+10FFFF.
        return false;
    }
    if (taken > length) {
        return false;
    }
    for (SIZE_T i = 1; i < taken; ++i) {
        if (!continuation(text[i])) {
            return false;
        }
        value = (value << 6U) | (text[i] & 0x3FU);
    }
    return value >= smallest && value < kPastUnicode &&
           (value < kFirstSurrogate || value >= kPastSurrogates);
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
                wide[units + 1] = static_cast<WCHAR>(kFirstLowSurrogate + (value & 0x3FFU));
            }
            units += 2;
        } else {
            if (wide != nullptr) {
                wide[units] = static_cast<WCHAR>(value);
            }
            ++units;
        }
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
    SIZE_T at = 0;
    for (SIZE_T i = 0; i < length; ++i) {
        unsigned value = wide[i];
        if (characterUnits(wide + i, length - i) == 2) {
            value = kFirstSupplementary + ((value - kFirstSurrogate) << 10U) +
                    (wide[i + 1] - kFirstLowSurrogate);
            ++i;
        } else if (value >= kFirstSurrogate && value < kPastSurrogates) {
            value = kReplacement;
        }
        if (value < 0x80U) {
            at = putByte(text, at, value);
        } else if (value < 0x800U) {
            at = putByte(text, at, 0xC0U | (value >> 6U));
            at = putByte(text, at, 0x80U | (value & 0x3FU));
        } else if (value < kFirstSupplementary) {
            at = putByte(text, at, 0xE0U | (value >> 12U));
            at = putByte(text, at, 0x80U | ((value >> 6U) & 0x3FU));
            at = putByte(text, at, 0x80U | (value & 0x3FU));
        } else {
            at = putByte(text, at, 0xF0U | (value >> 18U));
            at = putByte(text, at, 0x80U | ((value >> 12U) & 0x3FU));
            at = putByte(text, at, 0x80U | ((value >> 6U) & 0x3FU));
            at = putByte(text, at, 0x80U | (value & 0x3FU));
        }
    }
    return at;
}

}  // namespace quendle::utf8
