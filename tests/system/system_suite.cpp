// The system suite: one program, a table of cases, each of which installs a
// service of its own name from the suite's folder (whose name has blanks),
// drives it through the real service control manager and removes it however
// the case ends. The same program runs on Windows and under Wine; where the
// two differ, a case states both, and the suite expects the platform it runs
// on, or Windows' behaviour when QUENDLE_EXPECT_WINDOWS is 1.
//   system_suite CASE     runs one case; exits 0 when every check held
//   system_suite list     the cases, one a line
//   system_suite differences   the cases where Wine differs, and how
//   system_suite elevated      exits 0 when this process may install services
#include <stdio.h>
#include <string.h>

#include "suite_case.h"

void installCase(Suite& s);
void startCase(Suite& s);
void stopCase(Suite& s);
void slowLifecycleCase(Suite& s);
void pendingCase(Suite& s);
void hostControlsCase(Suite& s);
void notLaunchedCase(Suite& s);
void uninstallCase(Suite& s);
void exitCodesCase(Suite& s);
void configureCase(Suite& s);
void installConfigCase(Suite& s);
void readBackCase(Suite& s);
void environmentCase(Suite& s);
void logonRightCase(Suite& s);
void utf8Case(Suite& s);
void anyFolderCase(Suite& s);
void argumentsCase(Suite& s);
void statusWaitCase(Suite& s);
void eventLogCase(Suite& s);
void commandMainCase(Suite& s);
void launchCheckCase(Suite& s);
void badInputCase(Suite& s);
void versionCase(Suite& s);
void objectModelCase(Suite& s);
void hardeningCase(Suite& s);
void soakCase(Suite& s);
void consoleFallbackCase(Suite& s);
void verbsCase(Suite& s);

namespace {

struct Case {
    const char* name;
    void (*run)(Suite&);
    // How Wine differs in this case, as its checks name it; "" where not.
    const char* differences;
};

// CTest makes one test of each row, in this order.
const Case kCases[] = {
    {"install", &installCase, ""},
    {"start", &startCase, ""},
    {"stop", &stopCase, ""},
    {"slow_lifecycle", &slowLifecycleCase, "a stop while start-pending"},
    {"pending", &pendingCase, ""},
    {"host_controls", &hostControlsCase, "a control's answer"},
    {"not_launched", &notLaunchedCase, ""},
    {"uninstall", &uninstallCase, ""},
    {"exit_codes", &exitCodesCase, ""},
    {"configure", &configureCase,
     "delayed start, the failure-actions flag, recovery actions, an account that does not exist, "
     "dependencies read back"},
    {"install_config", &installConfigCase,
     "recovery actions, dependencies read back, delayed start"},
    {"read_back", &readBackCase,
     "delayed start, recovery actions, the failure-actions flag, the SID type, the required "
     "privileges, the security descriptor"},
    {"environment", &environmentCase, "the Environment value"},
    {"logon_right", &logonRightCase, "the logon right, delayed start"},
    {"any_folder", &anyFolderCase, ""},
    {"arguments", &argumentsCase, ""},
    {"status_wait", &statusWaitCase, "NotifyServiceStatusChangeA exported"},
    {"event_log", &eventLogCase, "the event log stores entries"},
    {"utf8", &utf8Case, "the event log stores entries"},
    {"command_main", &commandMainCase, "the messages' texts"},
    {"launch_check", &launchCheckCase, "session 0"},
    {"bad_input", &badInputCase, "an over-long name"},
    {"version", &versionCase, ""},
    {"object_model", &objectModelCase, ""},
    {"hardening", &hardeningCase, ""},
    {"soak", &soakCase, ""},
    {"console_fallback", &consoleFallbackCase, ""},
    {"verbs", &verbsCase, "a control's answer, dependents"},
};

// The folder of this executable, in UTF-8.
Text ownFolder() {
    // Static: a frame past a page would need the C runtime's stack probe.
    static WCHAR path[4 * MAX_PATH];
    GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    static char utf8[12 * MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr);
    char* slash = strrchr(utf8, '\\');
    if (slash != nullptr) {
        *slash = '\0';
    }
    return Text(utf8);
}

// Installing a service takes an administrator; without one the suite stops
// before any case begins.
bool mayInstall() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        return GetLastError() != ERROR_ACCESS_DENIED;
    }
    CloseServiceHandle(manager);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (const Case& row : kCases) {
            printf("%s\n", row.name);
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "differences") == 0) {
        for (const Case& row : kCases) {
            if (*row.differences != '\0') {
                printf("%s: %s\n", row.name, row.differences);
            }
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "elevated") == 0) {
        if (!mayInstall()) {
            printf(
                "system suite: installing services needs administrator rights: run it "
                "elevated\n");
            return 1;
        }
        printf("system suite: may install services\n");
        return 0;
    }
    const Case* chosen = nullptr;
    for (const Case& row : kCases) {
        chosen = argc == 2 && strcmp(argv[1], row.name) == 0 ? &row : chosen;
    }
    if (chosen == nullptr) {
        fprintf(stderr, "usage: system_suite CASE | list | differences\n");
        return 2;
    }
    if (!mayInstall()) {
        printf("system suite: installing services needs administrator rights: run it elevated\n");
        return 1;
    }
    const Text folder = ownFolder();
    Suite suite(chosen->name, folder.str());
    printf("%s, %s, expecting %s's behaviour, from %s\n", chosen->name, Suite::flavor(),
           suite.expectsWindows() ? "Windows" : "Wine", folder.str());
    fflush(stdout);
    chosen->run(suite);
    if (suite.expectsWindows() && underWine()) {
        // What tests/system/wine/expect_windows.sh compares: the case fails exactly
        // where Wine differs, and each failure names a difference.
        printf("differences declared: %s\ndifferences named: %s\n", chosen->differences,
               suite.differencesNamed());
    }
    printf("%s: %d failed\n", chosen->name, suite.failures());
    return suite.failures() == 0 ? 0 : 1;
}
