// The one-line main's output (see output_line.h).
#include "output_line.h"

namespace quendle {

void OutputLine::add(char c) {
    if (length < kCapacity - 2) {
        text[length++] = c;
    }
}

OutputLine& OutputLine::add(const char* part) {
    for (; *part != '\0'; ++part) {
        add(*part);
    }
    return *this;
}

// From the leading digit on, with no array of digits, which at /Od would
// be initialised through the C runtime's memset.
OutputLine& OutputLine::add(DWORD number) {
    DWORD scale = 1;
    while (number / scale >= 10) {
        scale *= 10;
    }
    for (; scale != 0; scale /= 10) {
        add(static_cast<char>('0' + number / scale % 10));
    }
    return *this;
}

void OutputLine::write(DWORD which) {
    text[length++] = '\r';
    text[length++] = '\n';
    calls::writeLine(which, text, length);
}

OutputLine& OutputLine::fill(const char* text, const char* value) {
    for (; *text != '\0'; ++text) {
        if (*text == '%') {
            add(value);
            ++text;  // past the s
        } else {
            add(*text);
        }
    }
    return *this;
}

void addCode(OutputLine& line, DWORD code, const SERVICE_STATUS_PROCESS* status) {
    line.add("error ").add(code);
    char text[512];
    DWORD length = calls::systemText(code, text, sizeof text);
    // The system's texts end with a line break; a byte of a character beyond
    // ASCII is not one.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= ' ') {
        --length;
    }
    if (length > 0) {
        text[length] = '\0';
        line.add(": ").add(text);
    }
    if (code == ERROR_ACCESS_DENIED) {
        line.add(" Run it again from an elevated prompt (Run as administrator).");
    }
    if (code == ERROR_SERVICE_SPECIFIC_ERROR && status != nullptr) {
        line.add(" The service's own code: ").add(status->dwServiceSpecificExitCode).add(".");
    }
}

namespace {

// What tellLine writes, and after a failure's text its code (addCode).
void writeLine(const char* head, const char* text, const char* value, DWORD which, bool failed,
               DWORD code, const SERVICE_STATUS_PROCESS* status) {
    OutputLine line;
    line.length = 0;
    line.add(head).fill(text, value);
    if (failed) {
        addCode(line, code, status);
    }
    line.write(which);
}

}  // namespace

void tellLine(const char* head, const char* text, const char* value, DWORD which) {
    writeLine(head, text, value, which, false, ERROR_SUCCESS, nullptr);
}

int tell(const char* verb, int result, const SERVICE_STATUS_PROCESS* status, const char* step) {
    if (result == 0) {
        tellLine(verb, ": ok");
        return 0;
    }
    writeLine(verb, step != nullptr ? ": failed at %s, " : ": failed, ", step, STD_ERROR_HANDLE,
              true, platform::GetLastError(), status);
    return 1;
}

}  // namespace quendle
