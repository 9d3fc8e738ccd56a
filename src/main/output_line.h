// The one-line main's output: lines built in place and written through
// WriteFile, as the library has no C runtime to format or print with.
#pragma once

#include "platform/platform.h"
#include "text/text_calls.h"

namespace quendle {

// One line of output. What does not fit is cut, leaving room for the line
// break. Start each with `length` 0.
struct OutputLine {
    static constexpr DWORD kCapacity = 1024;
    char text[kCapacity];
    DWORD length;

    void add(char c);
    OutputLine& add(const char* part);
    // `text` with each "%s" in it standing for `value`; the library's texts
    // have no other '%'.
    OutputLine& fill(const char* text, const char* value);
    OutputLine& add(DWORD number);
    // To standard output or standard error (STD_*_HANDLE), with the line
    // break; a process without the handle shows nothing, and that is all.
    void write(DWORD which);
};

// "error N: the system's text", for a refusal of rights the way out, and
// for a service's own failure its code from `status` when there is one.
void addCode(OutputLine& line, DWORD code, const SERVICE_STATUS_PROCESS* status);

// `head` (a verb, the program, a name) and then `text` with each "%s" in it
// standing for `value`, as one line on standard output or, given
// STD_ERROR_HANDLE, standard error.
void tellLine(const char* head, const char* text, const char* value = nullptr,
              DWORD which = STD_OUTPUT_HANDLE);

// The outcome of a verb: "VERB: ok" on standard output and 0, or "VERB:
// failed, error N: text" on standard error and 1 (the code is the last
// error), with the service's own code when it stopped with one, and "failed
// at STEP" when a step of the verb is named.
int tell(const char* verb, int result, const SERVICE_STATUS_PROCESS* status = nullptr,
         const char* step = nullptr);

}  // namespace quendle
