// The suite's service host: a CService whose init, run and cleanup write what
// happened to record.txt beside the executable. With no argument it runs as
// the service; with a command it administers one and prints the result code.
//
// It is written on the C runtime alone, so that the same source builds in
// either Windows C++ ABI, including the Visual C++ one with no C++ runtime.
#include <windows.h>

#include <ntsecapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CService.h"
#include "program_support.h"
#include "utf8_case.h"

namespace {

const char kServiceName[] = "quendle-test-host";

using Path = char[MAX_PATH + 32];

void record(const char* line) {
    Path path = {};
    besideExecutable("record.txt", path);
    if (FILE* file = fopen(path, "a")) {
        fprintf(file, "%s\n", line);
        fclose(file);
    }
}

// With slow.txt beside the executable, init and cleanup take a second each,
// long enough for a controller to see the pending states.
bool slow() {
    Path path = {};
    besideExecutable("slow.txt", path);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// With fail.txt beside the executable, the run ends as failed: "init N" gives
// up in init with the service-specific code N, "run N" in run with the
// Windows code N.
struct Failure {
    char where[8];
    unsigned long code;
};

Failure failure() {
    Failure chosen = {};
    Path path = {};
    besideExecutable("fail.txt", path);
    if (FILE* file = fopen(path, "r")) {
        if (fscanf(file, "%7s %lu", chosen.where, &chosen.code) != 2) {
            chosen = Failure{};
        }
        fclose(file);
    }
    return chosen;
}

// With progress.txt beside the executable reading "init", init takes a while
// and reports its progress; reading "cleanup", run returns at once and cleanup
// takes a while, reporting progress.
bool progressIn(const char* where) {
    Path path = {};
    besideExecutable("progress.txt", path);
    char chosen[16] = {};
    if (FILE* file = fopen(path, "r")) {
        if (fscanf(file, "%15s", chosen) != 1) {
            chosen[0] = '\0';
        }
        fclose(file);
    }
    return strcmp(chosen, where) == 0;
}

// With preshutdown.txt beside the executable, the service takes preshutdown.
bool preshutdown() {
    Path path = {};
    besideExecutable("preshutdown.txt", path);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// With controls.txt beside the executable, the service takes pause and
// continue and answers custom commands: 200 with NO_ERROR, any other with a
// code of its own, so that a client sees the answer come back.
bool takesControls() {
    Path path = {};
    besideExecutable("controls.txt", path);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

constexpr DWORD kCustomAnswered = 200;
constexpr DWORD kOwnRefusal = 1235;  // ERROR_REQUEST_ABORTED

DWORD WINAPI handleControl(DWORD control, DWORD /*eventType*/, LPVOID /*eventData*/,
                           LPVOID /*context*/) {
    char line[32];
    snprintf(line, sizeof line, "control %lu", control);
    record(line);
    return control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ||
                   control == kCustomAnswered
               ? NO_ERROR
               : kOwnRefusal;
}

BOOL WINAPI printDependent(const ENUM_SERVICE_STATUSA* dependent, void* /*context*/) {
    printf("dependent %s state=%lu\n", dependent->lpServiceName,
           dependent->ServiceStatus.dwCurrentState);
    return TRUE;
}

constexpr int kProgressSteps = 4;
constexpr DWORD kProgressStepMs = 150;

// Each override records its own name: the order in the record is the order
// in which the library called the slots of this class's virtual table.
class RecordingService : public CService {
public:
    ~RecordingService() override { ++s_destroyed; }
    static int s_destroyed;

protected:
    void cleanup() override {
        Sleep(slow() ? 1000 : 0);
        if (progressIn("cleanup")) {
            reportSteps(4000);
        }
        record("cleanup");
    }
    void init() override {
        Sleep(slow() ? 1000 : 0);
        if (progressIn("init")) {
            reportSteps(3000);
        }
        record(isRunning() ? "init running=1" : "init running=0");
        recordStartArguments();
        if (strcmp(failure().where, "init") == 0) {
            stopWithServiceError(failure().code);
        }
    }
    void run() override {
        record("run");
        if (strcmp(failure().where, "run") == 0) {
            stopWithError(failure().code);
        }
        while (isRunning() && !progressIn("cleanup")) {
            Sleep(10);
        }
    }

private:
    // "args N: first|second|...", as init reads them.
    void recordStartArguments() {
        char line[256];
        int used = snprintf(line, sizeof line, "args %lu:", startArgumentCount());
        for (unsigned long i = 0; i < startArgumentCount() && used < static_cast<int>(sizeof line);
             ++i) {
            used += snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s%s",
                             i == 0 ? " " : "|", startArgument(i));
        }
        record(line);
    }

    void reportSteps(DWORD waitHint) {
        for (int step = 0; step < kProgressSteps; ++step) {
            if (!reportProgress(waitHint)) {
                char line[48];
                snprintf(line, sizeof line, "progress refused: %lu", GetLastError());
                record(line);
            }
            Sleep(kProgressStepMs);
        }
    }
};
int RecordingService::s_destroyed = 0;

// A host deletes its service object through a CService*: the virtual
// destructor in the library's table slot 1 reaches the derived destructor,
// and the memory goes back to the host's own heap.
int deleteThroughBase() {
    CService* service = new RecordingService;
    service->setName(kServiceName);
    const bool wasRunning = service->isRunning();
    delete service;
    printf("deleted: derived destructor ran %d time(s), running before %d\n",
           RecordingService::s_destroyed, wasRunning ? 1 : 0);
    return RecordingService::s_destroyed == 1 && !wasRunning ? 0 : 1;
}

// The arguments the manager started this process with, one line each, so
// that the suite sees what main received from the installed command line.
void recordArguments(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        char line[MAX_PATH + 8];
        snprintf(line, sizeof line, "arg=%s", argv[i]);
        record(line);
    }
}

// A service written straight on the API that gives up while start-pending,
// with a code of its own: what a wait for SERVICE_RUNNING must end early on.
SERVICE_STATUS_HANDLE g_failing = nullptr;
void WINAPI ignoreControls(DWORD /*control*/) {}
void WINAPI failWhileStarting(DWORD /*argc*/, LPSTR* /*argv*/) {
    g_failing = RegisterServiceCtrlHandlerA("failing", &ignoreControls);
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_START_PENDING;
    status.dwWaitHint = 5000;
    SetServiceStatus(g_failing, &status);
    Sleep(500);
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = 42;
    status.dwWaitHint = 0;
    SetServiceStatus(g_failing, &status);
}
int runFailingService() {
    char name[] = "failing";
    SERVICE_TABLE_ENTRYA table[] = {{name, &failWhileStarting}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}

// Everything the configured install sets that Wine keeps.
CService::Configuration configured() {
    static const char* const services[] = {"quendle-dependency", nullptr};
    static const char* const groups[] = {"quendle group", nullptr};
    CService::Configuration c;
    c.startType = SERVICE_DEMAND_START;
    c.account = "NT AUTHORITY\\LocalService";
    c.description = "Configured at install";
    c.dependOnServices = services;
    c.dependOnGroups = groups;
    c.restartOnFailure = true;
    c.firstRestartDelayMs = 1000;
    c.secondRestartDelayMs = 2000;
    c.laterRestartDelayMs = 3000;
    c.resetPeriodSeconds = 60;
    c.preshutdownTimeoutMs = 60000;
    c.eventSource = 1;
    return c;
}

// The stored configuration as queryConfiguration gives it, a line a field:
// "unknown" for one the manager would not give.
int printStored(const char* name) {
    unsigned long needed = 0;
    CService::queryConfiguration(name, nullptr, 0, &needed);
    auto* stored = static_cast<CService::StoredConfiguration*>(malloc(needed));
    if (stored == nullptr || CService::queryConfiguration(name, stored, needed, &needed) != 0) {
        printf("-1 error=%lu\n", GetLastError());
        free(stored);
        return 0;
    }
    const CService::StoredConfiguration& s = *stored;
    const auto known = [&](unsigned long bit) { return (s.unknownFields & bit) == 0; };
    const auto text = [](const char* value) { return value != nullptr ? value : "(none)"; };
    printf("start=%lu error-control=%lu type=0x%lx\n", s.startType, s.errorControl, s.serviceType);
    printf("executable=%s\n", text(s.executable));
    for (const char* const* argument = s.arguments; *argument != nullptr; ++argument) {
        printf("argument=%s\n", *argument);
    }
    printf("display=%s\naccount=%s\ndescription=%s\n", text(s.displayName), text(s.account),
           text(s.description));
    for (const char* const* entry = s.dependOnServices; *entry != nullptr; ++entry) {
        printf("service=%s\n", *entry);
    }
    for (const char* const* entry = s.dependOnGroups; *entry != nullptr; ++entry) {
        printf("group=%s\n", *entry);
    }
    if (known(CService::StoredConfiguration::kUnknownDelayedAutoStart)) {
        printf("delayed=%d\n", s.delayedAutoStart ? 1 : 0);
    } else {
        printf("delayed=unknown\n");
    }
    if (known(CService::StoredConfiguration::kUnknownFailureActions)) {
        printf("actions=%lu reset=%lu reboot=%s command=%s\n", s.failureActionCount,
               s.resetPeriodSeconds, text(s.rebootMessage), text(s.failureCommand));
        for (unsigned long i = 0; i < s.failureActionCount; ++i) {
            printf("action=%d/%lu\n", static_cast<int>(s.failureActions[i].Type),
                   s.failureActions[i].Delay);
        }
    } else {
        printf("actions=unknown\n");
    }
    if (known(CService::StoredConfiguration::kUnknownFailureActionsOnError)) {
        printf("on-error=%d\n", s.failureActionsOnError ? 1 : 0);
    } else {
        printf("on-error=unknown\n");
    }
    if (known(CService::StoredConfiguration::kUnknownPreshutdownTimeout)) {
        printf("preshutdown=%lu\n", s.preshutdownTimeoutMs);
    } else {
        printf("preshutdown=unknown\n");
    }
    printf("source=%d\n", s.eventSource ? 1 : 0);
    for (const char* const* entry = s.environment; *entry != nullptr; ++entry) {
        printf("environment=%s\n", *entry);
    }
    if (known(CService::StoredConfiguration::kUnknownServiceSidType)) {
        printf("sid-type=%lu\n", s.serviceSidType);
    } else {
        printf("sid-type=unknown\n");
    }
    if (known(CService::StoredConfiguration::kUnknownRequiredPrivileges)) {
        for (const char* const* entry = s.requiredPrivileges; *entry != nullptr; ++entry) {
            printf("privilege=%s\n", *entry);
        }
    } else {
        printf("privileges=unknown\n");
    }
    if (known(CService::StoredConfiguration::kUnknownSecurityDescriptor)) {
        printf("security=%s\n", text(s.securityDescriptor));
    } else {
        printf("security=unknown\n");
    }
    // The size told is the size used: a byte less is refused.
    unsigned long again = 0;
    const int shorter = CService::queryConfiguration(name, stored, needed - 1, &again);
    printf("one byte short=%d error=%lu needed-again=%d\n", shorter, GetLastError(),
           again == needed ? 1 : 0);
    free(stored);
    return 0;
}

// Restart, run a command, reboot and nothing, with a message and a command.
int setAllActions(const char* name) {
    SC_ACTION actions[4];
    const SC_ACTION_TYPE types[] = {SC_ACTION_RESTART, SC_ACTION_RUN_COMMAND, SC_ACTION_REBOOT,
                                    SC_ACTION_NONE};
    for (int i = 0; i < 4; ++i) {
        actions[i].Type = types[i];
        actions[i].Delay = 1000u * static_cast<DWORD>(i + 1);
    }
    return CService::setFailureActions(name, actions, 4, 600, "Going down", "notify.exe --failed");
}

// The local policy opened for `account`, its SID in `sid`; null, with the
// lookup's or the policy's code printed, when either fails.
LSA_HANDLE openPolicyFor(const char* account, BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    DWORD sidSize = sizeof sid;
    char domain[256];
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountNameA(nullptr, account, sid, &sidSize, domain, &domainSize, &use)) {
        printf("lookup error=%lu\n", GetLastError());
        return nullptr;
    }
    LSA_OBJECT_ATTRIBUTES attributes = {};
    LSA_HANDLE policy = nullptr;
    const NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES, &policy);
    if (status != 0) {
        printf("policy error=%lu\n", LsaNtStatusToWinError(status));
        return nullptr;
    }
    return policy;
}

// The rights the local policy gives `account`, read straight from it: one
// "right=NAME" line each, "rights=none" for none, or the lookup's or the
// policy's code.
int printRights(const char* account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    LSA_HANDLE policy = openPolicyFor(account, sid);
    if (policy == nullptr) {
        return 0;
    }
    PLSA_UNICODE_STRING rights = nullptr;
    ULONG count = 0;
    const NTSTATUS status = LsaEnumerateAccountRights(policy, sid, &rights, &count);
    if (status != 0 || count == 0) {
        printf("rights=none status=0x%08lX\n", static_cast<unsigned long>(status));
    }
    // The names are ASCII.
    for (ULONG i = 0; status == 0 && i < count; ++i) {
        printf("right=");
        for (size_t at = 0; at < rights[i].Length / sizeof(WCHAR); ++at) {
            printf("%c", static_cast<char>(rights[i].Buffer[at]));
        }
        printf("\n");
    }
    if (rights != nullptr) {
        LsaFreeMemory(rights);
    }
    LsaClose(policy);
    return 0;
}

// Takes the logon right from `account` again, straight through the policy:
// what the suite leaves as it found it.
int dropLogonRight(const char* account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    LSA_HANDLE policy = openPolicyFor(account, sid);
    if (policy == nullptr) {
        return 0;
    }
    const char text[] = "SeServiceLogonRight";
    WCHAR name[sizeof text];
    for (size_t i = 0; i < sizeof text; ++i) {
        name[i] = static_cast<WCHAR>(text[i]);
    }
    LSA_UNICODE_STRING right = {sizeof name - sizeof(WCHAR), sizeof name, name};
    const NTSTATUS status = LsaRemoveAccountRights(policy, sid, FALSE, &right, 1);
    LsaClose(policy);
    printf("%lu\n", LsaNtStatusToWinError(status));
    return 0;
}

// SeShutdownPrivilege in this process's token: "enabled", "disabled", or
// "absent" when the token does not hold it.
const char* shutdownPrivilege() {
    HANDLE token = nullptr;
    LUID shutdown;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
        !LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown)) {
        return "unknown";
    }
    BYTE buffer[1024];  // within a page: no stack probe, which the host has not
    DWORD size = 0;
    const char* state = "unknown";
    if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
        state = "absent";
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
            if (entry.Luid.LowPart == shutdown.LowPart &&
                entry.Luid.HighPart == shutdown.HighPart) {
                state = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0 ? "enabled" : "disabled";
            }
        }
    }
    CloseHandle(token);
    return state;
}

const char* stateName(DWORD state) {
    static const char* const names[] = {"?",
                                        "SERVICE_STOPPED",
                                        "SERVICE_START_PENDING",
                                        "SERVICE_STOP_PENDING",
                                        "SERVICE_RUNNING",
                                        "SERVICE_CONTINUE_PENDING",
                                        "SERVICE_PAUSE_PENDING",
                                        "SERVICE_PAUSED"};
    return state <= SERVICE_PAUSED ? names[state] : "?";
}

int printStatus(const char* name) {
    SERVICE_STATUS_PROCESS status = {};
    if (CService::queryStatus(name, status) != 0) {
        printf("-1 error=%lu\n", GetLastError());
        return 0;
    }
    printf("state=%s accepts=%lu win32=%lu specific=%lu hint=%lu process=%s\n",
           stateName(status.dwCurrentState), status.dwControlsAccepted, status.dwWin32ExitCode,
           status.dwServiceSpecificExitCode, status.dwWaitHint,
           status.dwProcessId != 0 ? "yes" : "none");
    return 0;
}

// Starts the service twice, and stops it after each: seen running first by a
// raw poll of its status every millisecond, then by waitForState. Prints
// both times, in milliseconds, from the start request to the state seen.
int timeStarts(const char* name) {
    ULONGLONG raw = 0;
    ULONGLONG waited = 0;
    for (int round = 0; round < 2; ++round) {
        const ULONGLONG begun = GetTickCount64();
        if (CService::StartServiceA(name, 0, nullptr) != 0) {
            printf("start: -1 error=%lu\n", GetLastError());
            return 0;
        }
        SERVICE_STATUS_PROCESS status = {};
        if (round == 0) {
            while (CService::queryStatus(name, status) == 0 &&
                   status.dwCurrentState != SERVICE_RUNNING && GetTickCount64() - begun < 20000) {
                Sleep(1);
            }
            raw = GetTickCount64() - begun;
        } else {
            CService::waitForState(name, SERVICE_RUNNING, 20000, &status);
            waited = GetTickCount64() - begun;
        }
        RecordingService stopper;
        stopper.StopService(name);
        CService::waitForState(name, SERVICE_STOPPED, 20000, &status);
        // A start just after the process went may find it still running.
        Sleep(200);
    }
    printf("raw=%lu waited=%lu\n", static_cast<unsigned long>(raw),
           static_cast<unsigned long>(waited));
    return 0;
}

// A wait that runs out with its notice outstanding, then a stop and an
// alertable sleep, in which an answer to that notice that came after the
// wait had closed its handle would run, into the record the wait left.
int lateAnswer(const char* name) {
    const int result = CService::waitForState(name, SERVICE_STOPPED, 300);
    const DWORD code = GetLastError();
    RecordingService stopper;
    stopper.StopService(name);
    const ULONGLONG begun = GetTickCount64();
    while (GetTickCount64() - begun < 2000) {
        SleepEx(100, TRUE);
    }
    const int stopped = CService::waitForState(name, SERVICE_STOPPED, 20000);
    printf("%d error=%lu stopped=%d\n", result, code, stopped);
    return 0;
}

int waitFor(const char* name, const char* state, const char* milliseconds) {
    DWORD wanted = 0;
    for (DWORD candidate = SERVICE_STOPPED; candidate <= SERVICE_PAUSED; ++candidate) {
        wanted = strcmp(stateName(candidate), state) == 0 ? candidate : wanted;
    }
    SERVICE_STATUS_PROCESS status = {};
    const int result =
        CService::waitForState(name, wanted, strtoul(milliseconds, nullptr, 10), &status);
    if (result == 0) {
        printf("0 state=%s\n", stateName(status.dwCurrentState));
    } else {
        printf("-1 error=%lu state=%s specific=%lu\n", GetLastError(),
               stateName(status.dwCurrentState), status.dwServiceSpecificExitCode);
    }
    return 0;
}

int usage() {
    fprintf(
        stderr,
        "usage: test_host [install NAME DISPLAY | uninstall NAME | start NAME | "
        "stop NAME | dispatch NAME | reinstall NAME DISPLAY | install-null | delete |\n"
        "  describe NAME TEXT | start-type NAME N | delayed NAME 0|1 |\n"
        "  restart NAME FIRST_MS SECOND_MS LATER_MS RESET_S | no-actions NAME |\n"
        "  error-actions NAME 0|1 | account NAME ACCOUNT [PASSWORD] |\n"
        "  register-source NAME | remove-source NAME | log NAME TYPE TEXT | launched |\n"
        "  install-configured NAME DISPLAY | install-delayed NAME DISPLAY |\n"
        "  install-args NAME DISPLAY ARG... | depend NAME [SERVICE|+GROUP]... |\n"
        "  pause NAME | continue NAME | control NAME N | dependents NAME |\n"
        "  preshutdown NAME MS | status NAME | wait NAME STATE MS | late-answer NAME |\n"
        "  serve ARG... |\n"
        "  read-back NAME | all-actions NAME | repoint NAME PATH|- ARG... |\n"
        "  rename NAME DISPLAY | error-control NAME N | install-env NAME DISPLAY |\n"
        "  environment NAME [NAME=VALUE]... | sid-type NAME N | privileges NAME [PRIVILEGE]... |\n"
        "  security NAME SDDL |\n"
        "  fail-start | time-starts NAME | main NAME [VERB] | utf8 COMMAND NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "delete") == 0) {
        return deleteThroughBase();
    }
    if (argc == 2 && strcmp(argv[1], "fail-start") == 0) {
        return runFailingService();
    }
    if (argc >= 3 && strcmp(argv[1], "status") == 0) {
        return printStatus(argv[2]);
    }
    if (argc == 3 && strcmp(argv[1], "time-starts") == 0) {
        return timeStarts(argv[2]);
    }
    if (argc == 3 && strcmp(argv[1], "late-answer") == 0) {
        return lateAnswer(argv[2]);
    }
    if (argc == 5 && strcmp(argv[1], "wait") == 0) {
        return waitFor(argv[2], argv[3], argv[4]);
    }
    if (argc >= 2 && strcmp(argv[1], "utf8") == 0) {
        return utf8_case::run(argc, argv, &record);
    }
    RecordingService service;
    if (argc >= 3 && strcmp(argv[1], "main") == 0) {
        // The host's whole main, for the service NAME: what follows the name
        // is the command line it sees, and the manager launches "test_host
        // main NAME", which it takes as no verb at all.
        static const char* arguments[] = {"main", nullptr, nullptr};
        const char* name = argv[2];
        arguments[1] = name;
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        c.arguments = arguments;
        c.eventSource = 1;
        argv[2] = argv[0];
        if (takesControls()) {
            CService::setControlHandler(SERVICE_ACCEPT_PAUSE_CONTINUE, &handleControl, nullptr);
        }
        // The name as the display name too, so that two such services can be
        // installed side by side.
        return service.runCommandLine(argc - 2, argv + 2, name, name, c);
    }
    const bool serving = argc >= 2 && strcmp(argv[1], "serve") == 0;
    if (serving) {
        recordArguments(argc, argv);
        // What the process starts with: the manager's environment, and the
        // folder the library makes current when asked.
        if (argc == 3 && strcmp(argv[2], "own-folder") == 0) {
            char line[MAX_PATH + 16];
            snprintf(line, sizeof line, "folder=%d", CService::useExecutableFolder());
            record(line);
            char folder[MAX_PATH] = "";
            GetCurrentDirectoryA(MAX_PATH, folder);
            snprintf(line, sizeof line, "cwd=%s", folder);
            record(line);
            const char* variable = getenv("QUENDLE_CASE");
            snprintf(line, sizeof line, "env=%s", variable != nullptr ? variable : "(none)");
            record(line);
        }
    }
    if (argc == 1 || serving) {
        // What the launch check says in the process the manager launched, in
        // a file of its own: the record keeps the order of the slots called.
        Path path = {};
        besideExecutable("launched.txt", path);
        if (FILE* file = fopen(path, "w")) {
            DWORD session = 0;
            ProcessIdToSessionId(GetCurrentProcessId(), &session);
            fprintf(file, "launched=%d\nsession=%lu\n", CService::isLaunchedByManager() ? 1 : 0,
                    session);
            fclose(file);
        }
        CService::acceptPreshutdown(preshutdown());
        if (takesControls()) {
            CService::setControlHandler(SERVICE_ACCEPT_PAUSE_CONTINUE, &handleControl, nullptr);
        }
        service.setName(kServiceName);
        const int result = service.start();
        char line[32];
        snprintf(line, sizeof line, "start=%d", result);
        record(line);
        return result;
    }
    const char* command = argv[1];
    int result;
    if (strcmp(command, "install") == 0 && argc == 4) {
        result = service.install(argv[2], argv[3]);
    } else if (strcmp(command, "uninstall") == 0 && argc == 3) {
        service.setName(argv[2]);
        result = service.uninstall();
    } else if (strcmp(command, "start") == 0 && argc == 3) {
        result = service.StartServiceA(argv[2]);
    } else if (strcmp(command, "start-with") == 0 && argc >= 3) {
        result = CService::StartServiceA(argv[2], static_cast<unsigned long>(argc - 3),
                                         const_cast<const char* const*>(argv + 3));
    } else if (strcmp(command, "stop") == 0 && argc == 3) {
        result = service.StopService(argv[2]);
    } else if (strcmp(command, "dispatch") == 0 && argc == 3) {
        service.setName(argv[2]);
        result = service.start();
    } else if (strcmp(command, "describe") == 0 && argc == 4) {
        result = service.setDescription(argv[2], argv[3]);
    } else if (strcmp(command, "start-type") == 0 && argc == 4) {
        result = service.setStartType(argv[2], strtoul(argv[3], nullptr, 10));
    } else if (strcmp(command, "delayed") == 0 && argc == 4) {
        result = service.setDelayedAutoStart(argv[2], strcmp(argv[3], "1") == 0);
    } else if (strcmp(command, "restart") == 0 && argc == 7) {
        result = service.setRestartOnFailure(
            argv[2], strtoul(argv[3], nullptr, 10), strtoul(argv[4], nullptr, 10),
            strtoul(argv[5], nullptr, 10), strtoul(argv[6], nullptr, 10));
    } else if (strcmp(command, "no-actions") == 0 && argc == 3) {
        result = service.removeFailureActions(argv[2]);
    } else if (strcmp(command, "error-actions") == 0 && argc == 4) {
        result = service.setFailureActionsOnError(argv[2], strcmp(argv[3], "1") == 0);
    } else if (strcmp(command, "account") == 0 && (argc == 4 || argc == 5)) {
        result = service.setAccount(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    } else if (strcmp(command, "register-source") == 0 && argc == 3) {
        result = CService::registerEventSource(argv[2]);
    } else if (strcmp(command, "remove-source") == 0 && argc == 3) {
        result = CService::removeEventSource(argv[2]);
    } else if (strcmp(command, "log") == 0 && argc == 5) {
        service.setName(argv[2]);
        result = service.logEvent(strtoul(argv[3], nullptr, 10), argv[4]);
    } else if (strcmp(command, "launched") == 0 && argc == 2) {
        const bool launched = CService::isLaunchedByManager();
        printf("launched=%d error=%lu\n", launched ? 1 : 0, GetLastError());
        return 0;
    } else if (strcmp(command, "install-configured") == 0 && argc == 4) {
        result = service.install(argv[2], argv[3], configured());
    } else if (strcmp(command, "install-delayed") == 0 && argc == 4) {
        // Wine refuses delayed starts: the install fails, and leaves nothing.
        CService::Configuration c = configured();
        c.delayedAutoStart = true;
        result = service.install(argv[2], argv[3], c);
    } else if (strcmp(command, "install-args") == 0 && argc >= 4) {
        // What the manager runs: "serve", then the arguments given here.
        const char* arguments[16] = {"serve"};
        for (int i = 4; i < argc && i - 3 < 15; ++i) {
            arguments[i - 3] = argv[i];
        }
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        c.arguments = argc == 5 && strcmp(argv[4], "fail-start") == 0 ? arguments + 1 : arguments;
        result = service.install(argv[2], argv[3], c);
    } else if (strcmp(command, "depend") == 0 && argc >= 3) {
        const char* services[16] = {};
        const char* groups[16] = {};
        int serviceCount = 0, groupCount = 0;
        for (int i = 3; i < argc && i < 18; ++i) {
            if (argv[i][0] == '+') {
                groups[groupCount++] = argv[i] + 1;
            } else {
                services[serviceCount++] = argv[i];
            }
        }
        result = CService::setDependencies(argv[2], services, groups);
    } else if (strcmp(command, "pause") == 0 && argc == 3) {
        result = CService::pauseService(argv[2]);
    } else if (strcmp(command, "continue") == 0 && argc == 3) {
        result = CService::continueService(argv[2]);
    } else if (strcmp(command, "control") == 0 && argc == 4) {
        result = CService::sendControl(argv[2], strtoul(argv[3], nullptr, 10));
    } else if (strcmp(command, "dependents") == 0 && argc == 3) {
        // One line per running dependent, in the order to stop them in.
        result = CService::listDependents(argv[2], SERVICE_ACTIVE, &printDependent, nullptr);
        result = result < 0 ? result : 0;
    } else if (strcmp(command, "preshutdown") == 0 && argc == 4) {
        result = CService::setPreshutdownTimeout(argv[2], strtoul(argv[3], nullptr, 10));
    } else if (strcmp(command, "read-back") == 0 && argc == 3) {
        return printStored(argv[2]);
    } else if (strcmp(command, "repoint") == 0 && argc >= 4) {
        // The program by its path (or "-", the running one), then its arguments.
        const char* arguments[16] = {};
        for (int i = 4; i < argc && i - 4 < 15; ++i) {
            arguments[i - 4] = argv[i];
        }
        result = CService::setExecutable(argv[2], strcmp(argv[3], "-") == 0 ? nullptr : argv[3],
                                         arguments);
    } else if (strcmp(command, "rename") == 0 && argc == 4) {
        result = CService::setDisplayName(argv[2], argv[3]);
    } else if (strcmp(command, "error-control") == 0 && argc == 4) {
        result = CService::setErrorControl(argv[2], strtoul(argv[3], nullptr, 10));
    } else if (strcmp(command, "install-env") == 0 && argc == 4) {
        static const char* const arguments[] = {"serve", "own-folder", nullptr};
        static const char* const environment[] = {"QUENDLE_CASE=set for the service",
                                                  "QUENDLE_SECOND=2", nullptr};
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        c.arguments = arguments;
        c.environment = environment;
        result = service.install(argv[2], argv[3], c);
    } else if (strcmp(command, "environment") == 0 && argc >= 3) {
        result = CService::setEnvironment(argv[2], const_cast<const char* const*>(argv + 3));
    } else if (strcmp(command, "sid-type") == 0 && argc == 4) {
        result = CService::setServiceSidType(argv[2], strtoul(argv[3], nullptr, 10));
    } else if (strcmp(command, "privileges") == 0 && argc >= 3) {
        result = CService::setRequiredPrivileges(argv[2], const_cast<const char* const*>(argv + 3));
    } else if (strcmp(command, "security") == 0 && argc == 4) {
        result = CService::setSecurityDescriptor(argv[2], argv[3]);
    } else if (strcmp(command, "all-actions") == 0 && argc == 3) {
        result = setAllActions(argv[2]);
    } else if (strcmp(command, "reboot-privilege") == 0 && argc == 3) {
        // The token's privilege before and after a change with a reboot.
        const char* before = shutdownPrivilege();
        result = setAllActions(argv[2]);
        printf("before=%s after=%s ", before, shutdownPrivilege());
    } else if (strcmp(command, "logon-right") == 0 && argc == 3) {
        result = CService::grantLogonRight(argv[2]);
    } else if (strcmp(command, "rights") == 0 && argc == 3) {
        return printRights(argv[2]);
    } else if (strcmp(command, "drop-right") == 0 && argc == 3) {
        return dropLogonRight(argv[2]);
    } else if (strcmp(command, "install-logon") == 0 && argc == 6) {
        // A user account granted its logon right at install; the description
        // step after it fails when told to.
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        c.account = argv[4];
        c.password = "";
        c.grantLogonRight = 1;
        c.delayedAutoStart = strcmp(argv[5], "fail-later") == 0;
        result = service.install(argv[2], argv[3], c);
    } else if (strcmp(command, "install-null") == 0 && argc == 2) {
        result = service.install(nullptr, nullptr);
    } else if (strcmp(command, "reinstall") == 0 && argc == 4) {
        // Twice in one process: a handle the library left open would keep
        // the deleted entry alive, and the second install would find it
        // marked for deletion.
        result = service.install(argv[2], argv[3]);
        for (int step = 0; step < 3 && result == 0; ++step) {
            result = step % 2 == 0 ? service.uninstall() : service.install(argv[2], argv[3]);
        }
    } else {
        return usage();
    }
    // A failure also shows the code the library left in the last error.
    if (result == 0) {
        printf("0\n");
    } else {
        printf("%d error=%lu\n", result, GetLastError());
    }
    return 0;
}
