// The one-line main's output: lines built in place and written through
// WriteFile, as the library has no C runtime to format or print with.
#pragma once

#include "../platform/platform.h"
#include "../text/text_calls.h"

namespace quendle {

// One line of output. What does not fit is cut, leaving room for the line
// break. Start each with `length` 0.
struct OutputLine {
    static constexpr DWORD kCapacity = 1024;
    char text[kCapacity];
    DWORD length;

    void add(char c) {
        if (length < kCapacity - 2) {
            text[length++] = c;
        }
    }
    OutputLine& add(const char* part) {
        for (; *part != '\0'; ++part) {
            add(*part);
        }
        return *this;
    }
    // `text` with each "%s" in it standing for `value`.
    OutputLine& fill(const char* text, const char* value);
    // Digit by digit: no array is initialised, which at /Od would call the
    // C runtime's memset.
    OutputLine& add(DWORD number) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) {
            add(digits[--count]);
        }
        return *this;
    }
    // To standard output or standard error (STD_*_HANDLE), with the line
    // break; a process without the handle shows nothing, and that is all.
    void write(DWORD which) {
        text[length++] = '\r';
        text[length++] = '\n';
        calls::writeLine(which, text, length);
    }
};

// "error N: the system's text", and for a refusal of rights the way out.
void addCode(OutputLine& line, DWORD code);

// "VERB: " and then `text` with each "%s" in it standing for `value`, as one
// line on standard output or, given STD_ERROR_HANDLE, standard error.
void tellLine(const char* verb, const char* text, const char* value = nullptr,
              DWORD which = STD_OUTPUT_HANDLE);

// The outcome of a verb: "VERB: ok" on standard output and 0, or "VERB:
// failed, error N: text" on standard error and 1 (the code is the last
// error), with the service's own code when it stopped with one, and "failed
// at STEP" when a step of the verb is named.
int tell(const char* verb, int result, const SERVICE_STATUS_PROCESS* status = nullptr,
         const char* step = nullptr);

}  // namespace quendle
