// What the system suite's cases share: text, the programs of the suite's
// folder run as child processes, files beside them, and the checks, each of
// which prints one line. Written on the C runtime alone, like the programs it
// drives, so that it builds in either Windows C++ ABI.
//
// Text is UTF-8 throughout; the calls that take a path or a command line are
// the wide ones, so that a folder the ANSI code page cannot hold works too.
#pragma once

#include <windows.h>

#include <stddef.h>

// A string the suite owns, grown as it is appended to.
class Text {
public:
    Text() = default;
    explicit Text(const char* text) { append(text); }
    Text(Text&& other) noexcept : m_text(other.m_text), m_size(other.m_size) {
        other.m_text = nullptr;
        other.m_size = 0;
    }
    Text& operator=(Text&& other) noexcept;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();

    void append(const char* text, size_t size);
    void append(const char* text);
    const char* str() const { return m_text != nullptr ? m_text : ""; }
    size_t size() const { return m_size; }
    bool operator==(const char* other) const;
    // Whether one whole line is `line`.
    bool hasLine(const char* line) const;
    bool contains(const char* part) const;
    // The text from its last line on.
    const char* lastLine() const;
    // The lines that begin with `start`, in order.
    Text linesStarting(const char* start) const;
    // Without CRs, and without the newlines it ends with (what a shell's
    // command substitution gives).
    void trimOutput();

private:
    char* m_text = nullptr;
    size_t m_size = 0;
};

// printf into a Text.
Text format(const char* pattern, ...);

// The same text in UTF-16, for the wide calls.
class Wide {
public:
    explicit Wide(const char* utf8);
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    ~Wide();
    WCHAR* get() const { return m_text; }

private:
    WCHAR* m_text = nullptr;
};

// Argument lists, ended by a null pointer.
using Arguments = const char* const*;

// How a child process ended.
struct Ended {
    bool started = false;
    DWORD exitCode = 0;
};

// Runs PROGRAM (a file in FOLDER, which is also its working directory) with
// the arguments, quoted by the rules its C runtime reads them back with;
// its standard output and error, trimmed. `environment` adds NAME=VALUE to
// the child's environment when given; without `withErrors` the child's
// standard error goes nowhere, and the text is its standard output alone.
Text runProgram(const char* folder, const char* program, Arguments arguments,
                Ended* ended = nullptr, const char* environment = nullptr, bool withErrors = true);

// A child process in a console of its own, which runs until it is sent
// Ctrl+C, its output going to a file.
class ConsoleChild {
public:
    ConsoleChild(const char* folder, const char* program, Arguments arguments,
                 const char* outputFile);
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;
    ~ConsoleChild();
    bool started() const { return m_process.hProcess != nullptr; }
    // Sends Ctrl+C to the child's console and waits for the child to end.
    Ended interrupt();

private:
    PROCESS_INFORMATION m_process{};
};

// Files, by UTF-8 path.
bool writeFile(const char* path, const char* text);
Text readFile(const char* path);
void removeFile(const char* path);
bool copyFile(const char* from, const char* to);
bool makeFolders(const char* path);
void removeFolder(const char* path);

// Whether this process runs under Wine: its ntdll exports wine_get_version.
bool underWine();

// The checks of one case. Each prints "ok: ..." or "FAIL: ...". A check
// whose outcome Windows and Wine differ on is given both: `differs` runs
// the one for the platform the suite expects. The suite expects Windows'
// behaviour on Windows, and Wine's under Wine unless QUENDLE_EXPECT_WINDOWS
// is 1; a failure while expecting Windows under Wine names the difference.
class Checks {
public:
    void ok(const char* description);
    void fail(const char* description, const char* detail = "");
    // Whole outputs, lines of them.
    void expect(const char* description, const char* expected, const Text& actual);
    void expectLine(const char* description, const char* line, const Text& actual);
    void that(const char* description, bool holds, const char* detail = "");

    bool expectsWindows() const { return m_expectWindows; }
    template <typename OnWindows, typename OnWine>
    void differs(const char* difference, OnWindows onWindows, OnWine onWine) {
        if (m_expectWindows) {
            m_difference = difference;
            onWindows();
            m_difference = nullptr;
        } else {
            onWine();
        }
    }

    int failures() const { return m_failures; }
    // The differences the failures named, comma-separated.
    const char* differencesNamed() const { return m_named.str(); }

    Checks();

private:
    bool m_expectWindows;
    bool m_underWine;
    const char* m_difference = nullptr;
    int m_failures = 0;
    Text m_named;
};
