// The host's whole main: the verbs a service's executable takes, each done
// with the members and told in one line, and the run as the service when the
// manager launched the process.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers): offsetof, from the compiler

#include "CService.h"
#include "output_line.h"
#include "platform/platform.h"
#include "service_verbs.h"
#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

using namespace quendle;

// A type in an anonymous namespace is named in the PDB after a hash of the
// source's path, which would make two checkouts build different bytes.
namespace quendle {

// The verbs, as runCommandLine tells them apart; the names from kHelp on all
// ask for the usage.
enum CommandVerb {
    kInstall,
    kUninstall,
    kStart,
    kStop,
    kRestart,
    kPause,
    kContinue,
    kControl,
    kStatus,
    kConsole,
    kHelp,
    kVerbCount = kHelp + 4
};

}  // namespace quendle

namespace {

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

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Verbs are matched as Windows matches its commands: without regard to case.
bool same(const char* given, const char* verb) {
    for (; *given != '\0' && lowered(*given) == *verb; ++given, ++verb) {
    }
    return *given == '\0' && *verb == '\0';
}

// Lists of names as the registry's REG_MULTI_SZ keeps them: each name ends
// with its NUL, and an empty one ends the list.

// The name at `index` of `names`; the empty one that ends the list for an
// index past its end.
const char* nameAt(const char* names, DWORD index) {
    for (; index > 0 && *names != '\0'; --index) {
        names += textLength(names) + 1;
    }
    return names;
}

constexpr char kVerbNames[] =
    "install\0uninstall\0start\0stop\0restart\0pause\0continue\0control\0status\0console\0"
    "help\0-h\0--help\0/?\0";

// The verb `given` names; kVerbCount for none.
int verbOf(const char* given) {
    int verb = 0;
    while (verb < kVerbCount && !same(given, nameAt(kVerbNames, verb))) {
        ++verb;
    }
    return verb;
}

// The usage: asked for, on standard output and 0; after a verb not known,
// on standard error, naming it first, and 2.
int usage(const char* program, const char* unknown) {
    DWORD which = STD_OUTPUT_HANDLE;
    if (unknown != nullptr) {
        tellLine(program, ": unknown verb \"%s\"", unknown, STD_ERROR_HANDLE);
        which = STD_ERROR_HANDLE;
    }
    tellLine("usage: ",
             "%s [install | uninstall | start [ARGS...] | stop | restart [ARGS...] | pause |"
             " continue | control N | status | console [ARGS...] | help]",
             program, which);
    return unknown != nullptr ? 2 : 0;
}

// Run by hand with no verb: what to type instead.
int explain(const char* program, const char* serviceName) {
    tellLine(serviceName,
             " runs as a service, and the service control manager did not start this process:"
             " type \"%s install\" then \"%s start\" (stop, status, uninstall likewise), or"
             " \"%s console\" to run it here until Ctrl+C.",
             program, STD_ERROR_HANDLE);
    return 2;
}

// The states' names, from SERVICE_STOPPED on.
constexpr char kStates[] =
    "stopped\0start pending\0stop pending\0running\0continue pending\0pause pending\0paused\0";

// The accepted controls' names, by their SERVICE_ACCEPT_* bit from 0 on.
constexpr char kAccepted[] =
    "stop\0pause-continue\0shutdown\0paramchange\0netbindchange\0hardwareprofilechange\0"
    "powerevent\0sessionchange\0preshutdown\0timechange\0triggerevent\0usermodereboot\0";

// How the service is started, as its stored configuration says; nothing when
// that cannot be read (a caller without SERVICE_QUERY_CONFIG, say).
void addStartType(OutputLine& line, const char* serviceName) {
    unsigned long needed = 0;
    CService::queryConfiguration(serviceName, nullptr, 0, &needed);
    auto* stored = needed != 0
                       ? static_cast<CService::StoredConfiguration*>(platform::allocate(needed))
                       : nullptr;
    if (stored != nullptr &&
        CService::queryConfiguration(serviceName, stored, needed, &needed) == 0) {
        switch (stored->startType) {
            case SERVICE_AUTO_START:
                line.add(stored->delayedAutoStart ? ", starts automatically, delayed"
                                                  : ", starts automatically");
                break;
            case SERVICE_DEMAND_START:
                line.add(", starts on demand");
                break;
            case SERVICE_DISABLED:
                line.add(", disabled");
                break;
            default:
                line.add(", start type ").add(static_cast<DWORD>(stored->startType));
                break;
        }
    }
    platform::release(stored);
}

// The state, its process, the controls it takes, how it is started, and
// after a run that ended with a code, both codes.
int tellStatus(const char* serviceName, SERVICE_STATUS_PROCESS& status) {
    if (CService::queryStatus(serviceName, status) != 0) {
        return tell("status", -1);
    }
    OutputLine line;
    line.length = 0;
    line.add("status: ");
    const char* state = nameAt(kStates, status.dwCurrentState - SERVICE_STOPPED);
    if (*state != '\0') {
        line.add(state);
    } else {
        line.add("state ").add(status.dwCurrentState);
    }
    if (status.dwProcessId != 0) {
        line.add(", process ").add(status.dwProcessId);
    }
    if (status.dwControlsAccepted != 0) {
        line.add(", accepts ");
        const char* separator = "";
        DWORD bits = status.dwControlsAccepted;
        for (DWORD bit = 0; bits != 0; ++bit, bits >>= 1) {
            if ((bits & 1) == 0) {
                continue;
            }
            line.add(separator);
            separator = "|";
            const char* accepted = nameAt(kAccepted, bit);
            if (*accepted != '\0') {
                line.add(accepted);
            } else {
                line.add(static_cast<DWORD>(1UL << bit));
            }
        }
    }
    addStartType(line, serviceName);
    // A service never started since boot shows 1077 there: no stop to tell.
    const DWORD code = status.dwWin32ExitCode;
    if (code != 0 && code != ERROR_SERVICE_NEVER_STARTED) {
        line.add(", last stopped with ");
        addCode(line, code, &status);
    }
    line.write(STD_OUTPUT_HANDLE);
    return 0;
}

// "VERB: ok", "VERB: NAME is already STATE" (`already`, with "%s" for the
// name), or the failure's line.
int tellOutcome(const char* verb, Outcome outcome, const char* serviceName, const char* already,
                const SERVICE_STATUS_PROCESS& status) {
    if (outcome == Outcome::Already) {
        tellLine(verb, already, serviceName);
        return 0;
    }
    return tell(verb, outcome == Outcome::Done ? 0 : -1, &status);
}

// A control number in decimal digits, 1000 for any beyond 999 (which the
// member refuses as it refuses 256); false for anything but digits.
bool controlNumber(const char* text, unsigned long& number) {
    number = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        number = number < 100 ? number * 10 + static_cast<unsigned long>(*digit - '0') : 1000;
    }
    return *digit == '\0' && digit != text;
}

// A pause or a continue, and the wait for the state it leads to.
int tellControl(const char* verb, const char* serviceName, bool pause,
                SERVICE_STATUS_PROCESS& status) {
    const int sent =
        pause ? CService::pauseService(serviceName) : CService::continueService(serviceName);
    const int result =
        sent == 0 ? CService::waitWhileProgressing(
                        serviceName, pause ? SERVICE_PAUSED : SERVICE_RUNNING, kVerbWaitMs, &status)
                  : -1;
    return tell(verb, result, &status);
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
    // What follows the verb: start parameters, or the control's number.
    const auto restCount = static_cast<DWORD>(argc > 2 ? argc - 2 : 0);
    const char* const* rest = argv + 2;
    const int named = verbOf(verb);
    if (named >= kHelp) {
        return usage(program, named == kVerbCount ? verb : nullptr);
    }
    // The verb's own name, however it was typed.
    const char* verbName = nameAt(kVerbNames, static_cast<DWORD>(named));
    switch (named) {
        case kInstall: {
            const char* failedStep = nullptr;
            const int installed =
                installNaming(serviceName, displayName, configuration, &failedStep);
            return tell(verbName, installed, nullptr, failedStep);
        }
        case kUninstall: {
            // Stopped first, dependents too, so that the entry goes at once
            // rather than once the service stops; a name not installed goes on
            // to uninstall, which tells it.
            const Outcome stopped = stopWithDependents(verbName, serviceName, status);
            const bool absent = stopped == Outcome::Failed &&
                                platform::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
            return tell(verbName, stopped != Outcome::Failed || absent ? uninstall() : -1, &status);
        }
        case kStart:
            return tellOutcome(verbName, startAndWait(serviceName, restCount, rest, status),
                               serviceName, ": %s is already running", status);
        case kStop:
            return tellOutcome(verbName, stopWithDependents(verbName, serviceName, status),
                               serviceName, ": %s is already stopped", status);
        case kRestart: {
            Outcome outcome = stopWithDependents(verbName, serviceName, status);
            if (outcome != Outcome::Failed) {
                outcome = startAndWait(serviceName, restCount, rest, status) == Outcome::Failed
                              ? Outcome::Failed
                              : Outcome::Done;
            }
            return tellOutcome(verbName, outcome, serviceName, ": %s", status);
        }
        case kPause:
            return tellControl(verbName, serviceName, true, status);
        case kContinue:
            return tellControl(verbName, serviceName, false, status);
        case kControl: {
            unsigned long control = 0;
            if (restCount != 1 || !controlNumber(rest[0], control)) {
                tellLine("usage: ", "%s control N, with N from 128 to 255", program,
                         STD_ERROR_HANDLE);
                return 2;
            }
            return tell(verbName, sendControl(serviceName, control));
        }
        case kConsole: {
            // The body reads the start parameters a start would give it: the
            // service's name in the verb's place, then the rest of the line.
            tellLine(verbName, ": running %s here until Ctrl+C", serviceName);
            argv[1] = const_cast<char*>(serviceName);
            const int result = runInConsole(restCount + 1, argv + 1);
            argv[1] = const_cast<char*>(verb);
            // 1 is runInConsole's own failure, with its code in the last
            // error; another code is the one the body stopped with.
            if (result != 0 && result != 1) {
                platform::SetLastError(static_cast<DWORD>(result));
            }
            tell(verbName, result);
            return result;
        }
        default:  // kStatus, the one left
            return tellStatus(serviceName, status);
    }
}
