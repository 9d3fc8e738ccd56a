// An example service host on quendle.
//
//   example_service install     register this executable as "quendle-example",
//                               with a description, restarted after a failure,
//                               and its name as a source of the event log
//   example_service start       start it, and wait until it runs
//   example_service stop        stop it, and wait until it has stopped
//   example_service uninstall   remove the registration and the event source
//   example_service             what the manager runs; started by hand, it
//                               runs the same body in the console until Ctrl+C
//
// The body writes a heartbeat line every half second to example.log beside
// the executable (and to the console when run there), its start and stop to
// the Application log, where an administrator looks, and the start
// parameters it was given (sc start quendle-example --verbose). The custom
// command 200 (sc control quendle-example 200) writes a line at once.
// It needs nothing beyond the C runtime, so it builds in either Windows C++
// ABI, the Visual C++ one included.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "CService.h"

namespace {

const char kServiceName[] = "quendle-example";
const char kDisplayName[] = "Quendle Example Service";
const char kDescription[] = "Writes a heartbeat to example.log every half second.";

// example.log in the executable's folder.
void logPath(char (&path)[MAX_PATH + 16]) {
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = length > 0 && length < MAX_PATH ? strrchr(path, '\\') : nullptr;
    if (slash != nullptr) {
        slash[1] = '\0';
    }
    strncat(path, "example.log", sizeof path - strlen(path) - 1);
}

// Each line goes to example.log, and to the console when there is one to see
// it.
void log(const char* line, bool toConsole) {
    char path[MAX_PATH + 16] = {};
    logPath(path);
    if (FILE* file = fopen(path, "a")) {
        fprintf(file, "%s\n", line);
        fclose(file);
    }
    if (toConsole) {
        printf("%s\n", line);
        fflush(stdout);
    }
}

// A custom command of the service's own: its number, from the range 128 to
// 255 that Windows leaves to services.
constexpr DWORD kLogNow = 200;

// One body for both ways of running: as a service, ended by a stop control,
// and in the console (runInConsole), ended by Ctrl+C.
class ExampleService : public CService {
public:
    void echoToConsole() { m_toConsole = true; }

    // Called on the thread that called start(), for the controls registered
    // in main(); its answer is what the manager hands the sender.
    static DWORD WINAPI control(DWORD code, DWORD /*eventType*/, LPVOID /*eventData*/,
                                LPVOID context) {
        if (code != kLogNow) {
            return ERROR_CALL_NOT_IMPLEMENTED;
        }
        log("example: custom command 200", static_cast<ExampleService*>(context)->m_toConsole);
        return NO_ERROR;
    }

protected:
    void init() override {
        // Something worth waiting for: the manager shows SERVICE_START_PENDING.
        Sleep(300);
        log("example: started", m_toConsole);
        // The first argument is the service's name; the rest are the start's.
        for (unsigned long i = 1; i < startArgumentCount(); ++i) {
            char line[300];
            snprintf(line, sizeof line, "example: start parameter %lu: %s", i, startArgument(i));
            log(line, m_toConsole);
        }
        logEvent(EVENTLOG_INFORMATION_TYPE, "The example service started.");
    }
    void run() override {
        // waitForStop returns false each half second, and true the moment a
        // stop arrives.
        for (int beat = 1;; ++beat) {
            char line[48];
            snprintf(line, sizeof line, "example: heartbeat %d", beat);
            log(line, m_toConsole);
            if (waitForStop(500)) {
                return;
            }
        }
    }
    void cleanup() override {
        // The manager shows SERVICE_STOP_PENDING while this runs.
        Sleep(300);
        logEvent(EVENTLOG_INFORMATION_TYPE, "The example service stopped.");
        log("example: stopped", m_toConsole);
    }

private:
    bool m_toConsole = false;
};

int report(const char* what, int result) {
    if (result == 0) {
        printf("%s: ok\n", what);
    } else {
        printf("%s: failed, error %lu\n", what, GetLastError());
    }
    return result == 0 ? 0 : 1;
}

// Registers the service configured in one step: all of it, or nothing.
int install(ExampleService& service) {
    CService::Configuration configuration;
    configuration.description = kDescription;
    // Restarted a second after a first or second failure, ten seconds after
    // any later one; a day without failures starts the count again.
    configuration.restartOnFailure = true;
    configuration.firstRestartDelayMs = 1000;
    configuration.secondRestartDelayMs = 1000;
    configuration.laterRestartDelayMs = 10000;
    configuration.resetPeriodSeconds = 24 * 60 * 60;
    // Also after a stop with an error, not only a crash.
    configuration.failureActionsOnError = true;
    // Its entries in the Application log read as written, with this
    // executable's quendle.dll as their message file.
    configuration.eventSource = 1;
    if (service.install(kServiceName, kDisplayName, configuration) == 0) {
        printf("install: ok\n");
        return 0;
    }
    // Some managers cannot keep that flag (Wine gives 87): the install was
    // undone, and is made again without it.
    const DWORD code = GetLastError();
    if (code != ERROR_INVALID_PARAMETER) {
        return report("install", -1);
    }
    printf("restart after a stop with an error: not kept by this manager (error %lu)\n", code);
    configuration.failureActionsOnError = false;
    return report("install", service.install(kServiceName, kDisplayName, configuration));
}

// Asks for the state change, then waits until the service has made it: a
// start that fails comes back with the service's own exit code.
int change(const char* what, int requested, unsigned long state) {
    if (requested != 0) {
        return report(what, requested);
    }
    return report(what, CService::waitForState(kServiceName, state, 30000));
}

}  // namespace

int main(int argc, char** argv) {
    ExampleService service;
    const char* command = argc > 1 ? argv[1] : "";
    if (strcmp(command, "install") == 0) {
        return install(service);
    }
    if (strcmp(command, "uninstall") == 0) {
        service.setName(kServiceName);
        return report("uninstall", service.uninstall());
    }
    if (strcmp(command, "start") == 0) {
        return change("start", service.StartServiceA(kServiceName), SERVICE_RUNNING);
    }
    if (strcmp(command, "stop") == 0) {
        return change("stop", service.StopService(kServiceName), SERVICE_STOPPED);
    }
    if (command[0] != '\0') {
        fprintf(stderr, "usage: %s [install|uninstall|start|stop]\n", argv[0]);
        return 2;
    }
    service.setName(kServiceName);
    // Custom commands need no accepted-controls flag, only a handler.
    CService::setControlHandler(0, &ExampleService::control, &service);
    // Asked first, so that a run by hand starts at once rather than after
    // start() has waited for a dispatcher that never answers.
    if (CService::isLaunchedByManager() && service.start() == 0) {
        return 0;
    }
    printf(
        "not started by the service control manager: running in the console, "
        "Ctrl+C stops\n");
    service.echoToConsole();
    return service.runInConsole();
}
