// The host's text and the platform's. By default the host's strings are in
// the ANSI code page and go to the A calls as they are; in the UTF-8 mode
// (CService::setUtf8Mode) they are UTF-8, checked before anything is asked
// of the system, and go to the W calls as UTF-16, and what the system gives
// back comes to the host as UTF-8. Every conversion between the two is made
// here; text_calls.h picks the call.
#pragma once

#include "platform/platform.h"

namespace quendle {

void setUtf8Mode(bool enabled);
bool utf8Mode();

// Whether the library may hand `text` on: always in the default mode; in the
// UTF-8 mode only when it is UTF-8, and otherwise false with the last error
// ERROR_NO_UNICODE_TRANSLATION. Null is taken: null checks are the members'.
bool acceptedText(const char* text);
// The same for each entry of a list closed by a null entry (null: none).
bool acceptedList(const char* const* list);

// A heap UTF-16 copy of the host's text, terminated, to be released with
// releaseWide: from UTF-8 in the UTF-8 mode, from the ANSI code page
// (MultiByteToWideChar) otherwise. Null with the last error set (1113 for
// text that is not UTF-8 in the mode, 8 when out of memory).
WCHAR* wideCopy(const char* text);
// The same for `length` bytes of UTF-8, whatever the mode, for lists whose
// entries are each closed by a NUL and for lines; a terminator is added
// after them, and `units`, when given, gets their count.
WCHAR* wideCopy(const char* text, SIZE_T length, SIZE_T* units = nullptr);
inline void releaseWide(WCHAR* text) { platform::release(text); }

// The units of a NUL-terminated UTF-16 text, the NUL not counted.
SIZE_T wideLength(const WCHAR* wide);

// A heap UTF-8 copy of the system's UTF-16, terminated, to be released with
// releaseText; null, with the last error 8, when out of memory.
char* utf8Copy(const WCHAR* wide);
// The same for `length` units, NULs among them kept.
char* utf8Copy(const WCHAR* wide, SIZE_T length);
// The same for a double-NUL list, closed by its two NULs.
char* utf8ListCopy(const WCHAR* list);
// The UTF-8 of `length` units into `text` of `size` bytes (1 or more), cut
// at a whole character to leave room for the terminator; gives the bytes
// written.
SIZE_T utf8Into(const WCHAR* wide, SIZE_T length, char* text, SIZE_T size);

}  // namespace quendle
