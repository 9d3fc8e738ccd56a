// UTF-8 and UTF-16, converted by the library itself, so that every system
// (and the emulated one) reads the same bytes the same way: as Windows'
// MultiByteToWideChar with MB_ERR_INVALID_CHARS reads UTF-8, and as its
// WideCharToMultiByte writes it.
#pragma once

#include "platform/platform.h"

namespace quendle::utf8 {

// What toUtf16 gives for bytes that are not UTF-8.
constexpr SIZE_T kNotUtf8 = ~static_cast<SIZE_T>(0);

// The UTF-16 units that `length` bytes of UTF-8 at `text` make, written from
// `wide` on when it is not null (the caller sized it with a first call
// without). kNotUtf8 when the bytes are not UTF-8: a stray or missing
// continuation byte, a sequence cut short, an overlong form, an encoded
// surrogate, or a value past U+10FFFF; Windows refuses each of those.
SIZE_T toUtf16(const char* text, SIZE_T length, WCHAR* wide);

// The UTF-8 bytes that `length` units of UTF-16 at `wide` make, written from
// `text` on when it is not null. A surrogate without its partner becomes
// U+FFFD, the replacement character, as Windows writes it.
SIZE_T fromUtf16(const WCHAR* wide, SIZE_T length, char* text);

// The units of the character that starts `wide`: 2 for a surrogate pair, 1
// otherwise (a surrogate without its partner too). `length` is at least 1.
SIZE_T characterUnits(const WCHAR* wide, SIZE_T length);

}  // namespace quendle::utf8
