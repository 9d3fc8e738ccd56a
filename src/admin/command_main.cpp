// The host's whole main: the verbs a service's executable takes, each done
// with the members and told in one line, and the run as the service when the
// manager launched the process.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers): offsetof, from the compiler

#include "../platform/platform.h"
#include "../support.h"
#include "../text/host_text.h"
#include "../text/text_calls.h"
#include "CService.h"

using namespace quendle;

namespace quendle {

// One line of output, built in place: the library has no C runtime to format
// with. What does not fit is cut, leaving room for the line break.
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

}  // namespace quendle

namespace {

// How long start, stop and uninstall wait for the state they asked for.
constexpr DWORD kStateWaitMs = 30000;

// The program's file name, as its folder's name is not needed to type it
// there, and a folder with blanks would need quotes.
const char* fileName(const char* path) {
    const char* name = path;
    for (; *path != '\0'; ++path) {
        if (*path == '\\' || *path == '/') {
            name = path + 1;
        }
    }
    return name;
}

bool same(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// "error N: the system's text", and for a refusal of rights the way out.
void addCode(OutputLine& line, DWORD code) {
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
}

// The outcome of a verb: "VERB: ok" on standard output and 0, or "VERB:
// failed, error N: text" on standard error and 1, with the service's own code
// when it stopped with one.
int tell(const char* verb, int result, const SERVICE_STATUS_PROCESS* status = nullptr) {
    OutputLine line;
    line.length = 0;
    line.add(verb).add(": ");
    if (result == 0) {
        line.add("ok").write(STD_OUTPUT_HANDLE);
        return 0;
    }
    const DWORD code = platform::GetLastError();
    line.add("failed, ");
    addCode(line, code);
    if (code == ERROR_SERVICE_SPECIFIC_ERROR && status != nullptr) {
        line.add(" The service's own code: ").add(status->dwServiceSpecificExitCode).add(".");
    }
    line.write(STD_ERROR_HANDLE);
    return 1;
}

// The state and, while there is one, its process; a stop's code when not 0.
int tellStatus(const char* serviceName) {
    SERVICE_STATUS_PROCESS status;
    status.dwServiceSpecificExitCode = 0;
    if (CService::queryStatus(serviceName, status) != 0) {
        return tell("status", -1);
    }
    static const char* const kStates[] = {"stopped", "start pending",    "stop pending",
                                          "running", "continue pending", "pause pending",
                                          "paused"};
    OutputLine line;
    line.length = 0;
    line.add("status: ");
    if (status.dwCurrentState >= SERVICE_STOPPED && status.dwCurrentState <= SERVICE_PAUSED) {
        line.add(kStates[status.dwCurrentState - SERVICE_STOPPED]);
    } else {
        line.add("state ").add(status.dwCurrentState);
    }
    if (status.dwProcessId != 0) {
        line.add(", process ").add(status.dwProcessId);
    }
    // A service never started since boot shows 1077 there: no stop to tell.
    if (status.dwWin32ExitCode != 0 && status.dwWin32ExitCode != ERROR_SERVICE_NEVER_STARTED) {
        line.add(", last stopped with ");
        addCode(line, status.dwWin32ExitCode);
    }
    line.write(STD_OUTPUT_HANDLE);
    return 0;
}

int usage(const char* program) {
    OutputLine line;
    line.length = 0;
    line.add("usage: ")
        .add(program)
        .add(" [install | uninstall | start | stop | status | console]")
        .write(STD_ERROR_HANDLE);
    return 2;
}

// Run by hand with no verb: what to type instead.
int explain(const char* program, const char* serviceName) {
    OutputLine line;
    line.length = 0;
    line.add(serviceName)
        .add(
            " runs as a service, and the service control manager did not start this process:"
            " type \"")
        .add(program)
        .add(" install\" then \"")
        .add(program)
        .add(" start\" (stop, status, uninstall likewise), or \"")
        .add(program)
        .add(" console\" to run it here until Ctrl+C.")
        .write(STD_ERROR_HANDLE);
    return 2;
}

}  // namespace

int CService::runCommandLine(int argc, char** argv, const char* serviceName,
                             const char* displayName, const Configuration& configuration) {
    const char* program = argc > 0 ? fileName(argv[0]) : "";
    SERVICE_STATUS_PROCESS status;
    status.dwServiceSpecificExitCode = 0;
    if (serviceName == nullptr || displayName == nullptr) {
        refuseArgument();
        return tell(program, -1);
    }
    setName(serviceName);
    const char* verb = argc > 1 ? argv[1] : nullptr;
    // The manager's launch first, whatever the installed command line holds;
    // a process list that cannot be read leaves start() to tell.
    const bool launched = isLaunchedByManager();
    if (launched || (verb == nullptr && platform::GetLastError() != 0)) {
        // The folder is a convenience: a service that cannot have it still runs.
        if (configuration.size > offsetof(Configuration, executableFolder) &&
            configuration.executableFolder) {
            useExecutableFolder();
        }
        if (start() == 0) {
            return 0;
        }
        if (platform::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            return explain(program, serviceName);
        }
        return tell("service", -1);
    }
    if (verb == nullptr) {
        return explain(program, serviceName);
    }
    for (int i = 1; i < argc; ++i) {
        if (!acceptedText(argv[i])) {
            return tell(program, -1);
        }
    }
    if (same(verb, "install")) {
        return tell(verb, install(serviceName, displayName, configuration));
    }
    if (same(verb, "uninstall")) {
        // Stopped first, so that the entry goes at once rather than once the
        // service stops; one that is not running, or not there, goes on to
        // uninstall, which tells the second.
        int stopped = StopService(serviceName);
        if (stopped == 0) {
            stopped = waitForState(serviceName, SERVICE_STOPPED, kStateWaitMs, &status);
        } else if (platform::GetLastError() == ERROR_SERVICE_NOT_ACTIVE ||
                   platform::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            stopped = 0;
        }
        return tell(verb, stopped == 0 ? uninstall() : -1, &status);
    }
    if (same(verb, "start")) {
        const int started = StartServiceA(serviceName) == 0
                                ? waitForState(serviceName, SERVICE_RUNNING, kStateWaitMs, &status)
                                : -1;
        return tell(verb, started, &status);
    }
    if (same(verb, "stop")) {
        const int stopped = StopService(serviceName) == 0
                                ? waitForState(serviceName, SERVICE_STOPPED, kStateWaitMs, &status)
                                : -1;
        return tell(verb, stopped, &status);
    }
    if (same(verb, "status")) {
        return tellStatus(serviceName);
    }
    if (same(verb, "console")) {
        OutputLine line;
        line.length = 0;
        line.add("console: running ")
            .add(serviceName)
            .add(" here until Ctrl+C")
            .write(STD_OUTPUT_HANDLE);
        const int result = runInConsole();
        // 1 is runInConsole's own failure, with its code in the last error;
        // another code is the one the body stopped with.
        if (result != 0) {
            platform::SetLastError(result == 1 ? platform::GetLastError()
                                               : static_cast<DWORD>(result));
        }
        tell(verb, result);
        return result;
    }
    return usage(program);
}
