/*
 * Carries the suite's strings, child processes, files and check results. Text collects UTF-8, and
 * Wide turns it into UTF-16 just before a Windows call. runProgram and ConsoleChild quote their
 * command lines the same way, but one gathers the child's output through a pipe while the other
 * sends it to a file. Program output and file contents pass through trimOutput, so the checks
 * compare text without CRs or closing newlines. The checks all end in ok or fail, and fail keeps
 * the count.
 */
#include "suite_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

Text& Text::operator=(Text&& other) noexcept {
    // Without this test a self-move would free the buffer and then keep the freed pointer. The
    // source is left null and empty, so its destructor frees nothing.
    if (this != &other) {
        free(m_text);
        m_text = other.m_text;
        m_size = other.m_size;
        other.m_text = nullptr;
        other.m_size = 0;
    }
    return *this;
}

Text::~Text() { free(m_text); }

void Text::append(const char* text, size_t size) {
    // A null m_text makes realloc act as malloc, so the first append needs no case of its own. The
    // extra byte is the terminator, which m_size leaves out. When memory runs out the old buffer
    // is still valid and the text stays as it was. The appended bytes must not lie in this Text's
    // own buffer, which realloc may move.
    auto* grown = static_cast<char*>(realloc(m_text, m_size + size + 1));
    if (grown == nullptr) {
        return;
    }
    m_text = grown;
    memcpy(m_text + m_size, text, size);
    m_size += size;
    m_text[m_size] = '\0';
}

void Text::append(const char* text) { append(text, strlen(text)); }

bool Text::operator==(const char* other) const { return strcmp(str(), other) == 0; }

bool Text::hasLine(const char* line) const {
    const size_t length = strlen(line);
    for (const char* at = str(); *at != '\0';) {
        const char* end = strchr(at, '\n');
        const size_t size = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        // Lengths are compared first, so "ab" does not match the line "abc". An empty line is
        // found in "a\n\nb", but not after the last newline of "a\n", where the loop has already
        // ended.
        if (size == length && strncmp(at, line, length) == 0) {
            return true;
        }
        if (end == nullptr) {
            break;
        }
        at = end + 1;
    }
    return false;
}

bool Text::contains(const char* part) const { return strstr(str(), part) != nullptr; }

const char* Text::lastLine() const {
    // The result points into this text's buffer and holds only until the next append, move or
    // destruction. "a\nb" gives "b"; a text ending in a newline gives "".
    const char* newline = strrchr(str(), '\n');
    return newline != nullptr ? newline + 1 : str();
}

Text Text::linesStarting(const char* start) const {
    Text lines;
    const size_t length = strlen(start);
    for (const char* at = str(); *at != '\0';) {
        const char* end = strchr(at, '\n');
        const size_t size = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        if (strncmp(at, start, length) == 0) {
            // The newline goes between kept lines, never after the last: "a1\nb\na2" with start
            // "a" gives "a1\na2".
            if (lines.size() != 0) {
                lines.append("\n");
            }
            lines.append(at, size);
        }
        if (end == nullptr) {
            break;
        }
        at = end + 1;
    }
    return lines;
}

void Text::trimOutput() {
    // Compacts in place: kept never passes i, so no unread character is overwritten.
    // "a\r\nb\r\n\r\n" first becomes "a\nb\n\n", then "a\nb".
    size_t kept = 0;
    for (size_t i = 0; i < m_size; ++i) {
        if (m_text[i] != '\r') {
            m_text[kept++] = m_text[i];
        }
    }
    while (kept > 0 && m_text[kept - 1] == '\n') {
        --kept;
    }
    m_size = kept;
    // A text nothing was appended to has no buffer to terminate.
    if (m_text != nullptr) {
        m_text[kept] = '\0';
    }
}

Text format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // The first vsnprintf only measures and uses up its argument list, so the second, which
    // writes, needs a copy taken beforehand. An empty result or a formatting error gives an empty
    // Text.
    va_copy(again, arguments);
    const int size = vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    Text text;
    if (size > 0) {
        auto* buffer = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
        if (buffer != nullptr) {
            vsnprintf(buffer, static_cast<size_t>(size) + 1, pattern, again);
            text.append(buffer, static_cast<size_t>(size));
            free(buffer);
        }
    }
    va_end(again);
    return text;
}

Wide::Wide(const char* utf8) {
    // With length -1 the count includes the terminator. If the conversion fails the count is 0:
    // one unit is still allocated and set to zero, and the second call, given no room, writes
    // nothing, which leaves an empty string.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    m_text = static_cast<WCHAR*>(malloc(sizeof(WCHAR) * static_cast<size_t>(size > 0 ? size : 1)));
    if (m_text != nullptr) {
        m_text[0] = 0;
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, m_text, size);
    }
}

Wide::~Wide() { free(m_text); }

namespace {

// One argument as the C runtime splits a command line: quoted when it is
// empty or holds a blank or a quote; backslashes doubled before a quote.
void appendQuoted(Text& line, const char* argument) {
    if (*argument != '\0' && strpbrk(argument, " \t\"") == nullptr) {
        line.append(argument);
        return;
    }
    line.append("\"");
    size_t backslashes = 0;
    for (const char* at = argument;; ++at) {
        if (*at == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, and before the closing one, each backslash doubles.
        const size_t repeat = *at == '"' || *at == '\0' ? 2 * backslashes : backslashes;
        for (size_t i = 0; i < repeat; ++i) {
            line.append("\\");
        }
        backslashes = 0;
        if (*at == '\0') {
            break;
        }
        if (*at == '"') {
            line.append("\\");
        }
        line.append(at, 1);
    }
    line.append("\"");
}

Text commandLine(const char* program, Arguments arguments) {
    Text line;
    appendQuoted(line, program);
    // A null list counts as no arguments, like a list holding only its end marker.
    for (Arguments at = arguments; at != nullptr && *at != nullptr; ++at) {
        line.append(" ");
        appendQuoted(line, *at);
    }
    return line;
}

Text pathIn(const char* folder, const char* program) { return format("%s\\%s", folder, program); }

// The environment block of this process with NAME=VALUE added (or null for
// none); freed by the caller.
WCHAR* environmentWith(const char* variable) {
    if (variable == nullptr) {
        return nullptr;
    }
    WCHAR* own = GetEnvironmentStringsW();
    size_t ownSize = 0;
    // The block is a run of null-terminated strings closed by one more null, so two nulls in a row
    // mark its end. For "A=1\0B=2\0\0" the loop stops at 7, the end of the last string, and the
    // size becomes 8.
    while (own[ownSize] != 0 || own[ownSize + 1] != 0) {
        ++ownSize;
    }
    ownSize += 1;  // the last string's end
    const Wide added(variable);
    size_t addedSize = 0;
    while (added.get()[addedSize] != 0) {
        ++addedSize;
    }
    // Room for the added string with its null, the old strings, and the block's closing null.
    // Adding "C=3" to the 8 units above takes 13, and the last write lands at index 12.
    auto* block = static_cast<WCHAR*>(malloc(sizeof(WCHAR) * (ownSize + addedSize + 2)));
    if (block != nullptr) {
        memcpy(block, added.get(), sizeof(WCHAR) * (addedSize + 1));
        memcpy(block + addedSize + 1, own, sizeof(WCHAR) * ownSize);
        block[addedSize + 1 + ownSize] = 0;
    }
    FreeEnvironmentStringsW(own);
    return block;
}

// A child's run may never take this long; one that does is ended.
constexpr DWORD kChildLimitMs = 30 * 60 * 1000;

}  // namespace

Text runProgram(const char* folder, const char* program, Arguments arguments, Ended* ended,
                const char* environment, bool withErrors) {
    Text output;
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inheritable, 0)) {
        output = format("cannot make a pipe: %lu", GetLastError());
        return output;
    }
    // The pipe was made with both ends inheritable, but the child is to get only the writer.
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    // INVALID_HANDLE_VALUE doubles as "not opened", so the close further down skips it.
    HANDLE nowhere = withErrors
                         ? INVALID_HANDLE_VALUE
                         : CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writer;
    startup.hStdError = withErrors ? writer : nowhere;
    PROCESS_INFORMATION child{};
    const Wide path(pathIn(folder, program).str());
    // CreateProcessW may write into its command line, so it gets a buffer of its own. The full
    // path goes in separately, which leaves the program's bare name as the child's first argument.
    const Wide line(commandLine(program, arguments).str());
    const Wide directory(folder);
    WCHAR* block = environmentWith(environment);
    const BOOL created = CreateProcessW(path.get(), line.get(), nullptr, nullptr, TRUE,
                                        block != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0, block,
                                        directory.get(), &startup, &child);
    // Taken before the cleanup calls, which may change the last error.
    const DWORD createError = GetLastError();
    free(block);
    // The child has inherited its own copy of the writer; this one would keep the pipe from ever
    // counting as closed.
    CloseHandle(writer);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (nowhere != INVALID_HANDLE_VALUE) {
        CloseHandle(nowhere);
    }
    if (!created) {
        CloseHandle(reader);
        output = format("cannot start %s: %lu", program, createError);
        return output;
    }
    // Read while the child runs, and what is left once it has ended: a
    // process it started may hold the pipe open long after.
    const DWORD deadline = GetTickCount() + kChildLimitMs;
    // The exit test comes before the reading, so the pass that sees the child ended still empties
    // the pipe once more. The 5 ms wait paces the polling.
    for (bool exited = false; !exited;) {
        exited = WaitForSingleObject(child.hProcess, 5) == WAIT_OBJECT_0;
        // The signed difference stays right when the 32-bit tick count wraps: at 0xFFFFFFF0 with a
        // deadline of 0x10 it is -32, so not yet due. Ending the child does not leave the loop; a
        // later wait sees the exit and its last output is still read.
        if (!exited && static_cast<LONG>(GetTickCount() - deadline) > 0) {
            TerminateProcess(child.hProcess, 1);
        }
        DWORD available = 0;
        // ReadFile would block on an empty pipe for as long as some process holds the writer, so
        // it is called only when bytes are waiting.
        while (PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[1024];
            DWORD got = 0;
            if (!ReadFile(reader, buffer, sizeof buffer, &got, nullptr) || got == 0) {
                break;
            }
            output.append(buffer, got);
        }
    }
    // The earlier returns leave this struct untouched, so a child that could not start still reads
    // as not started.
    if (ended != nullptr) {
        ended->started = true;
        GetExitCodeProcess(child.hProcess, &ended->exitCode);
    }
    CloseHandle(reader);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    output.trimOutput();
    return output;
}

ConsoleChild::ConsoleChild(const char* folder, const char* program, Arguments arguments,
                           const char* outputFile) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    const Wide file(outputFile);
    // An existing file is emptied, and sharing lets others read it while the child still writes.
    HANDLE output = CreateFileW(file.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, CREATE_ALWAYS, 0, nullptr);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    // Both streams use one handle and so one file position, which keeps them from overwriting each
    // other.
    startup.hStdError = output;
    const Wide path(pathIn(folder, program).str());
    const Wide line(commandLine(program, arguments).str());
    const Wide directory(folder);
    // A console of its own, which the suite attaches to for the Ctrl+C.
    if (!CreateProcessW(path.get(), line.get(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                        directory.get(), &startup, &m_process)) {
        // All zeros make started() false, which interrupt and the destructor test before they use
        // the handles.
        m_process = PROCESS_INFORMATION{};
    }
    CloseHandle(output);
    CloseHandle(input);
}

namespace {

// The suite's own answer to the Ctrl+C it sends to its child's console.
BOOL WINAPI ignoreControl(DWORD /*event*/) { return TRUE; }

}  // namespace

Ended ConsoleChild::interrupt() {
    Ended ended;
    if (!started()) {
        return ended;
    }
    // A process can be attached to only one console, so the suite gives up its own before it joins
    // the child's.
    FreeConsole();
    // In place before the event is sent, because the Ctrl+C reaches every process on that console,
    // the suite among them.
    SetConsoleCtrlHandler(&ignoreControl, TRUE);
    if (AttachConsole(m_process.dwProcessId)) {
        // Group 0 means all processes that share the console.
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    // A child still running after 30 seconds is ended with exit code 1. The second wait lets that
    // take effect before the exit code is read.
    if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, 5000);
    }
    FreeConsole();
    // Taken out only after the suite has left the child's console.
    SetConsoleCtrlHandler(&ignoreControl, FALSE);
    ended.started = true;
    GetExitCodeProcess(m_process.hProcess, &ended.exitCode);
    return ended;
}

ConsoleChild::~ConsoleChild() {
    if (started()) {
        // A zero timeout merely asks whether the child has ended, so one that interrupt already
        // saw out is not terminated again.
        if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 1);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
}

bool writeFile(const char* path, const char* text) {
    const Wide name(path);
    HANDLE file =
        CreateFileW(name.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

Text readFile(const char* path) {
    Text text;
    const Wide name(path);
    // Sharing for writing lets a file be read while a program still has it open to write. A file
    // that cannot be opened gives an empty text, the same as an empty file.
    HANDLE file = CreateFileW(name.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[1024];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    text.trimOutput();
    return text;
}

void removeFile(const char* path) {
    const Wide name(path);
    DeleteFileW(name.get());
}

bool copyFile(const char* from, const char* to) {
    const Wide source(from);
    const Wide target(to);
    // FALSE lets the copy replace an existing target.
    return CopyFileW(source.get(), target.get(), FALSE) != FALSE;
}

bool makeFolders(const char* path) {
    // Each folder on the way, from the first after the drive.
    Text partial;
    for (const char* at = path;; ++at) {
        if (*at == '\\' || *at == '\0') {
            // Skips the bare drive: "C:\a\b" tries "C:\a" and then "C:\a\b", but not "C:", which
            // is two characters long.
            if (partial.size() > 2) {
                const Wide folder(partial.str());
                // The result is ignored because the folder may well exist already; the attributes
                // of the full path decide the answer at the end.
                CreateDirectoryW(folder.get(), nullptr);
            }
            if (*at == '\0') {
                break;
            }
        }
        partial.append(at, 1);
    }
    const Wide folder(path);
    const DWORD attributes = GetFileAttributesW(folder.get());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void removeFolder(const char* path) {
    const Wide pattern(format("%s\\*", path).str());
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.get(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // One UTF-16 unit takes at most three bytes in UTF-8, so the longest name found fits
            // with its terminator.
            char name[4 * MAX_PATH] = {};
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr,
                                nullptr);
            // Following "." would recurse into the same folder without end, and ".." would delete
            // the parent's contents. The continue still goes through FindNextFileW in the loop's
            // condition.
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
                continue;
            }
            const Text inner = format("%s\\%s", path, name);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeFolder(inner.str());
            } else {
                removeFile(inner.str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    const Wide folder(path);
    // Comes last because RemoveDirectoryW takes only an empty folder; if some entry could not be
    // deleted, the folder stays.
    RemoveDirectoryW(folder.get());
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Checks::Checks() : m_underWine(underWine()) {
    char chosen[8] = {};
    const DWORD length = GetEnvironmentVariableA("QUENDLE_EXPECT_WINDOWS", chosen, sizeof chosen);
    // On Windows the variable changes nothing. Under Wine only the exact value "1" counts, so "0",
    // "10" or an unset variable leaves Wine's behaviour expected.
    m_expectWindows = !m_underWine || (length > 0 && strcmp(chosen, "1") == 0);
}

void Checks::ok(const char* description) { printf("ok: %s\n", description); }

void Checks::fail(const char* description, const char* detail) {
    ++m_failures;
    // A difference is set only while differs runs its Windows variant, so a failure outside that
    // call prints as a plain FAIL even under Wine.
    if (m_difference != nullptr && m_underWine) {
        printf("FAIL (Windows' behaviour expected, Wine differs: %s): %s%s%s\n", m_difference,
               description, *detail != '\0' ? ": " : "", detail);
        // Several checks can fail under one difference, which is listed just once.
        if (!m_named.contains(m_difference)) {
            m_named.append(m_named.size() != 0 ? ", " : "");
            m_named.append(m_difference);
        }
    } else {
        printf("FAIL: %s%s%s\n", description, *detail != '\0' ? ": " : "", detail);
    }
    // Written out at once, so the failure is not lost in the buffer if the process later ends
    // abruptly.
    fflush(stdout);
}

void Checks::that(const char* description, bool holds, const char* detail) {
    if (holds) {
        ok(description);
    } else {
        fail(description, detail);
    }
}

namespace {

// A multi-line text in one line, its newlines shown as |.
Text oneLine(const Text& text) {
    Text line(text.str());
    // The cast is allowed because line owns a writable buffer. Should str() fall back to the
    // literal "", the loop ends before it writes.
    for (char* at = const_cast<char*>(line.str()); *at != '\0'; ++at) {
        *at = *at == '\n' ? '|' : *at;
    }
    return line;
}

}  // namespace

void Checks::expect(const char* description, const char* expected, const Text& actual) {
    // The comparison is on the full text, newlines included; they turn into | only in the failure
    // message, which keeps each check to one printed line.
    if (actual == expected) {
        ok(description);
        return;
    }
    const Text wanted(expected);
    fail(description,
         format("expected '%s', got '%s'", oneLine(wanted).str(), oneLine(actual).str()).str());
}

void Checks::expectLine(const char* description, const char* line, const Text& actual) {
    if (actual.hasLine(line)) {
        ok(description);
        return;
    }
    fail(description, format("no line '%s' in: %s", line, oneLine(actual).str()).str());
}
