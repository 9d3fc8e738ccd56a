// The emulated standard handles: what the library writes to standard output
// and standard error, kept for the test to read, and the system's texts for
// the error codes the library tells, as Windows words them.
#include <map>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// Tokens no other handle has: the others are multiples of 8 from 0x1000.
// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
void* const kOutput = reinterpret_cast<HANDLE>(std::uintptr_t{0x11});
// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
void* const kError = reinterpret_cast<HANDLE>(std::uintptr_t{0x13});

// Windows' own texts, each ending in its line break as the system's do.
const std::map<DWORD, std::string>& systemTexts() {
    // Built once, on first use, and never changed after, so a pointer to one of these texts stays
    // good for the rest of the run. systemText relies on that when it returns an address in the
    // map.
    static const std::map<DWORD, std::string> texts = {
        {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_NOT_ENOUGH_MEMORY,
         "Not enough memory resources are available to process this "
         "command.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {ERROR_INVALID_NAME,
         "The filename, directory name, or volume label syntax is "
         "incorrect.\r\n"},
        {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running.\r\n"},
        {ERROR_SERVICE_DOES_NOT_EXIST,
         "The specified service does not exist as an installed service.\r\n"},
        {ERROR_SERVICE_CANNOT_ACCEPT_CTRL,
         "The service cannot accept control messages at this time.\r\n"},
        {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started.\r\n"},
        {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
         "The service process could not connect to the service controller.\r\n"},
        {ERROR_SERVICE_SPECIFIC_ERROR,
         "The service has returned a service-specific error "
         "code.\r\n"},
        {ERROR_SERVICE_MARKED_FOR_DELETE,
         "The specified service has been marked for deletion.\r\n"},
        {ERROR_SERVICE_EXISTS, "The specified service already exists.\r\n"},
        {ERROR_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
        {ERROR_DEPENDENT_SERVICES_RUNNING,
         "A stop control has been sent to a service that other running services are dependent "
         "on.\r\n"},
        {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service.\r\n"},
        {ERROR_NO_UNICODE_TRANSLATION,
         "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    };
    return texts;
}

}  // namespace

// Gives one of two fixed tokens, the same on each successful call, which the write and console
// calls below compare against. Any other value of `which`, standard input's included, fails with
// ERROR_INVALID_HANDLE.
HANDLE GetStdHandle(DWORD which) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // When enterCall returns true the call ends with its failing value before its argument is
    // looked at. Each platform call here follows this order, so such a failure leaves the captured
    // streams and the caller's buffers as they were.
    if (enterCall(s, Op::StdHandle, "GetStdHandle(" + std::to_string(which) + ")")) {
        return INVALID_HANDLE_VALUE;
    }
    if (which == STD_OUTPUT_HANDLE) {
        return kOutput;
    }
    if (which == STD_ERROR_HANDLE) {
        return kError;
    }
    return fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
}

// Appends the bytes to the captured stream that `file` stands for. It works with or without a
// console, since s.system.console is not consulted here.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The label is chosen before the handle is checked, so a handle that is neither token goes by
    // the stdout label.
    if (enterCall(s, Op::WriteFile, file == kError ? "WriteFile(stderr)" : "WriteFile(stdout)")) {
        return FALSE;
    }
    if (file != kOutput && file != kError) {
        // Counted apart from the last error, so the misuse stays on record even if the caller
        // ignores the failure.
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // A console write needs no overlapped record, and Windows wants the count.
    if ((buffer == nullptr && size != 0) || written == nullptr || overlapped != nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // A reference, not a copy: the append must reach the shared state that standardOutput and
    // standardError read later.
    std::string& stream = file == kOutput ? s.system.standardOutput : s.system.standardError;
    // The bytes go in by count and unconverted, so zero bytes and line ends are kept as given. A
    // write that gets this far is never partial, hence the full size in `written`.
    stream.append(static_cast<const char*>(buffer), size);
    *written = size;
    return TRUE;
}

// Succeeds only while the emulated output is a console, which lets a caller choose between
// WriteConsoleW and WriteFile.
BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::ConsoleMode,
                  console == kError ? "GetConsoleMode(stderr)" : "GetConsoleMode(stdout)")) {
        return FALSE;
    }
    if (console != kOutput && console != kError) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // One of our own handles without a console gives the same error as an unknown handle but adds
    // nothing to badHandleUses, because asking is a legitimate way to find out.
    if (!s.system.console) {
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (mode == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    *mode = 3;  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
    return TRUE;
}

// Takes UTF-16 and stores UTF-8 in the same streams as WriteFile, so text from both calls ends up
// in one string in the order written.
BOOL WriteConsoleW(HANDLE console, const void* buffer, DWORD length, LPDWORD written,
                   LPVOID reserved) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::WriteConsoleWide,
                  console == kError ? "WriteConsoleW(stderr)" : "WriteConsoleW(stdout)")) {
        return FALSE;
    }
    // Unlike GetConsoleMode, a write to a handle that is no console counts as a bad use: the
    // caller could have asked first.
    if ((console != kOutput && console != kError) || !s.system.console) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if ((buffer == nullptr && length != 0) || reserved != nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // The caller's text is counted and need not end in a zero, but narrow reads up to one. The
    // copy supplies it.
    const std::u16string text(static_cast<const char16_t*>(buffer), length);
    std::string& stream = console == kOutput ? s.system.standardOutput : s.system.standardError;
    stream += emulator::detail::narrow(text.c_str());
    // The count is optional here, unlike in WriteFile, and is in UTF-16 units, not stored bytes:
    // "é" reports 1 and adds two bytes to the stream.
    if (written != nullptr) {
        *written = length;
    }
    return TRUE;
}

namespace {

// The system's text for `messageId` as FormatMessage gives it: its length,
// or 0 with the last error set.
const std::string* systemText(const State& s, DWORD flags, LPCVOID source, DWORD messageId,
                              DWORD languageId, const void* buffer, va_list* arguments) {
    // Only the system's texts, without inserts, into the caller's buffer.
    if (flags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) ||
        source != nullptr || languageId != 0 || buffer == nullptr || arguments != nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    // A text set by the test comes first, so it can replace a built-in one or add a code the table
    // lacks. The pointer returned leads into the shared state, so the caller must hold s.mutex
    // until it has finished reading; both FormatMessage calls do.
    const auto given = s.system.systemTexts.find(messageId);
    if (given != s.system.systemTexts.end()) {
        return &given->second;
    }
    const auto found = systemTexts().find(messageId);
    if (found == systemTexts().end()) {
        return fail(ERROR_MR_MID_NOT_FOUND, nullptr);
    }
    return &found->second;
}

}  // namespace

// Looks the text up as UTF-8 through systemText, then widens it, so size and result are both in
// UTF-16 units.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::FormatMessageWide, "FormatMessageW(" + std::to_string(messageId) + ")")) {
        return 0;
    }
    const std::string* text =
        systemText(s, flags, source, messageId, languageId, buffer, arguments);
    if (text == nullptr) {
        return 0;
    }
    const std::u16string wide = emulator::detail::widen(*text);
    // The result leaves out the terminator but the buffer must have room for it. "Access is
    // denied.\r\n" has 19 units, so a size of 19 fails, while 20 succeeds and returns 19. On
    // failure the buffer is untouched.
    if (wide.size() + 1 > size) {
        return fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    }
    // copy writes no terminator, so the zero is stored separately.
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

// Same lookup and limits as FormatMessageW, but counted in bytes of UTF-8. A text with characters
// beyond ASCII therefore needs a larger size here: "é" takes two bytes against one wide unit.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::FormatMessage, "FormatMessageA(" + std::to_string(messageId) + ")")) {
        return 0;
    }
    const std::string* found =
        systemText(s, flags, source, messageId, languageId, buffer, arguments);
    if (found == nullptr) {
        return 0;
    }
    const std::string& text = *found;
    if (text.size() + 1 > size) {
        return fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
}

}  // namespace quendle::platform

namespace quendle::emulator {

// Returns a copy made while the lock is held, so later writes do not change what the test already
// has. Reading does not empty the stream; each call gives everything captured so far.
std::string standardOutput() {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.system.standardOutput;
}

std::string standardError() {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.system.standardError;
}

// Stores the text exactly as given, replacing an earlier one for the same code. No line break is
// added, so a test that wants the system's usual ending must include it.
void setSystemText(DWORD code, const std::string& text) {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.system.systemTexts[code] = text;
}

// Decides whether GetConsoleMode and WriteConsoleW accept the two standard handles. It applies
// from the next call on and leaves text already captured alone.
void setConsoleOutput(bool console) {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.system.console = console;
}

}  // namespace quendle::emulator
