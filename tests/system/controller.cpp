// The suite's controller, written straight on the service control manager's
// API: it reads back what the library registered and reported, and looks
// into the loaded module. Written on the C runtime alone, so that it builds
// in either Windows C++ ABI.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_support.h"

namespace {

const char* stateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "SERVICE_STOPPED";
        case SERVICE_START_PENDING:
            return "SERVICE_START_PENDING";
        case SERVICE_STOP_PENDING:
            return "SERVICE_STOP_PENDING";
        case SERVICE_RUNNING:
            return "SERVICE_RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "SERVICE_CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "SERVICE_PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "SERVICE_PAUSED";
        default:
            return "?";
    }
}

DWORD stateNamed(const char* name) {
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state) {
        if (strcmp(stateName(state), name) == 0) {
            return state;
        }
    }
    return 0;
}

// Opens `name` with `access`; prints why not and returns null on failure.
SC_HANDLE openService(SC_HANDLE& manager, const char* name, DWORD access) {
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        printf("error=OpenSCManagerA %lu\n", GetLastError());
        return nullptr;
    }
    SC_HANDLE service = OpenServiceA(manager, name, access);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        printf("error=OpenServiceA %lu\n", error);
        if (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME) {
            printf("no such service\n");
        }
        CloseServiceHandle(manager);
    }
    return service;
}

void printStatus(const SERVICE_STATUS& status) {
    printf("state=%s accepts=%lu checkpoint=%lu exit=%lu\n", stateName(status.dwCurrentState),
           status.dwControlsAccepted, status.dwCheckPoint, status.dwWin32ExitCode);
}

int config(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_CONFIG);
    if (service == nullptr) {
        return 1;
    }
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    auto* config = static_cast<QUERY_SERVICE_CONFIGA*>(malloc(needed != 0 ? needed : 1));
    const BOOL ok = config != nullptr && QueryServiceConfigA(service, config, needed, &needed);
    if (ok) {
        printf("type=0x%lX\nstart=%lu\nerror=%lu\naccount=%s\ndisplay=%s\npath=%s\n",
               config->dwServiceType, config->dwStartType, config->dwErrorControl,
               config->lpServiceStartName ? config->lpServiceStartName : "",
               config->lpDisplayName ? config->lpDisplayName : "",
               config->lpBinaryPathName ? config->lpBinaryPathName : "");
        // The double-NUL list, its entries joined by commas.
        printf("dependencies=");
        for (const char* entry = config->lpDependencies; entry != nullptr && *entry != '\0';
             entry += strlen(entry) + 1) {
            printf("%s%s", entry == config->lpDependencies ? "" : ",", entry);
        }
        printf("\n");
    }
    free(config);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

// The stored image path as the wide-character call reads it, in UTF-8: a
// path the ANSI code page cannot hold reads back whole only here.
int widePath(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_CONFIG);
    if (service == nullptr) {
        return 1;
    }
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    auto* config = static_cast<QUERY_SERVICE_CONFIGW*>(malloc(needed != 0 ? needed : 1));
    const BOOL ok = config != nullptr && QueryServiceConfigW(service, config, needed, &needed);
    if (ok) {
        char path[4 * MAX_PATH] = {};
        WideCharToMultiByte(CP_UTF8, 0, config->lpBinaryPathName, -1, path, sizeof path, nullptr,
                            nullptr);
        printf("path=%s\n", path);
    }
    free(config);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

// Prints the service's status with `print`.
int withStatus(const char* name, void (*print)(const SERVICE_STATUS& status)) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        return 1;
    }
    SERVICE_STATUS current{};
    const BOOL ok = QueryServiceStatus(service, &current);
    if (ok) {
        print(current);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

int status(const char* name) { return withStatus(name, &printStatus); }

// One level of QueryServiceConfig2A, in a buffer of the size it asks for;
// null, with the code printed after `label`, when the manager has none.
void* queryOptional(SC_HANDLE service, DWORD level, const char* label) {
    DWORD needed = 0;
    QueryServiceConfig2A(service, level, nullptr, 0, &needed);
    void* info = malloc(needed != 0 ? needed : 1);
    if (info == nullptr ||
        !QueryServiceConfig2A(service, level, static_cast<BYTE*>(info), needed, &needed)) {
        printf("%s error=%lu\n", label, GetLastError());
        free(info);
        return nullptr;
    }
    return info;
}

// What the manager keeps of the optional configuration, one line each.
int optionalConfig(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_CONFIG);
    if (service == nullptr) {
        return 1;
    }
    if (auto* text = static_cast<SERVICE_DESCRIPTIONA*>(
            queryOptional(service, SERVICE_CONFIG_DESCRIPTION, "description"))) {
        printf("description=%s\n", text->lpDescription ? text->lpDescription : "");
        free(text);
    }
    if (auto* delayed = static_cast<SERVICE_DELAYED_AUTO_START_INFO*>(
            queryOptional(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, "delayed"))) {
        printf("delayed=%d\n", delayed->fDelayedAutostart ? 1 : 0);
        free(delayed);
    }
    if (auto* actions = static_cast<SERVICE_FAILURE_ACTIONSA*>(
            queryOptional(service, SERVICE_CONFIG_FAILURE_ACTIONS, "failure-actions"))) {
        printf("failure-actions reset=%lu", actions->dwResetPeriod);
        for (DWORD i = 0; i < actions->cActions; ++i) {
            printf(" %d/%lu", static_cast<int>(actions->lpsaActions[i].Type),
                   actions->lpsaActions[i].Delay);
        }
        printf("\n");
        free(actions);
    }
    if (auto* preshutdown = static_cast<SERVICE_PRESHUTDOWN_INFO*>(
            queryOptional(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, "preshutdown"))) {
        printf("preshutdown=%lu\n", preshutdown->dwPreshutdownTimeout);
        free(preshutdown);
    }
    if (auto* flag = static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(
            queryOptional(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, "failure-flag"))) {
        printf("failure-flag=%d\n", flag->fFailureActionsOnNonCrashFailures ? 1 : 0);
        free(flag);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}

// Both exit codes of the service's last report, as the manager keeps them.
int exitCodes(const char* name) {
    return withStatus(name, [](const SERVICE_STATUS& status) {
        printf("win32=%lu specific=%lu\n", status.dwWin32ExitCode,
               status.dwServiceSpecificExitCode);
    });
}

// Polls until the service reports `wanted`, printing each new state seen.
int waitFor(const char* name, DWORD wanted, DWORD seconds) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        return 1;
    }
    const bool reached = waitForState(service, wanted, seconds * 1000, 5, &printStatus);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!reached) {
        printf("timeout waiting for %s\n", stateName(wanted));
    }
    return reached ? 0 : 1;
}

// What a client polling every 2 ms sees of a start or a stop: each status
// that differs from the one before, with its wait hint and both exit codes,
// until the service is seen in state `until` (by default: stopped, after
// having been seen otherwise), or the time runs out. With `start`, it starts
// the service first, so as to see the whole start.
int watch(const char* name, DWORD seconds, DWORD until, bool start) {
    SC_HANDLE manager;
    SC_HANDLE service =
        openService(manager, name, SERVICE_QUERY_STATUS | (start ? SERVICE_START : 0));
    if (service == nullptr) {
        return 1;
    }
    // A start just after the last run's process went, which Wine may still
    // take for running, is tried again.
    BOOL started = !start;
    for (int attempt = 0; !started && attempt < 50; ++attempt) {
        started = StartServiceA(service, 0, nullptr);
        if (!started && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
            break;
        }
        if (!started) {
            Sleep(100);
        }
    }
    if (!started) {
        printf("error=StartServiceA %lu\n", GetLastError());
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return 1;
    }
    const DWORD deadline = GetTickCount() + seconds * 1000;
    SERVICE_STATUS last{};
    bool seenActive = false, ended = false;
    SERVICE_STATUS now{};
    while (!ended && GetTickCount() < deadline && QueryServiceStatus(service, &now)) {
        if (memcmp(&now, &last, sizeof now) != 0) {
            printf("state=%s checkpoint=%lu wait=%lu accepts=%lu exit=%lu/%lu\n",
                   stateName(now.dwCurrentState), now.dwCheckPoint, now.dwWaitHint,
                   now.dwControlsAccepted, now.dwWin32ExitCode, now.dwServiceSpecificExitCode);
            last = now;
        }
        seenActive = seenActive || now.dwCurrentState != SERVICE_STOPPED;
        ended = (until == 0 && seenActive && now.dwCurrentState == SERVICE_STOPPED) ||
                now.dwCurrentState == until;
        Sleep(2);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!ended) {
        printf("timeout\n");
    }
    return ended ? 0 : 1;
}

// Sends `control` by ControlService, as `sc control` does, and prints
// whether it was delivered or the code it was refused with.
int sendControl(const char* name, DWORD control) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(
        manager, name, SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | SERVICE_INTERROGATE);
    if (service == nullptr) {
        return 1;
    }
    SERVICE_STATUS current{};
    const BOOL ok = ControlService(service, control, &current);
    if (ok) {
        printf("control=delivered\n");
    } else {
        printf("control=refused error=%lu\n", GetLastError());
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}

int interrogate(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_INTERROGATE);
    if (service == nullptr) {
        return 1;
    }
    SERVICE_STATUS current{};
    const BOOL ok = ControlService(service, SERVICE_CONTROL_INTERROGATE, &current);
    printf("interrogate=%s\n", ok ? "delivered" : "refused");
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

// The module's entry routine must accept being loaded and freed.
int load(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        printf("not loaded: %lu\n", GetLastError());
        return 1;
    }
    const BOOL freed = FreeLibrary(module);
    printf(freed ? "loaded and freed\n" : "loaded, not freed\n");
    return freed ? 0 : 1;
}

// The exported virtual table of CService, as the DLL's own ABI lays it out:
// the destructor entries, then cleanup, init and run, which are pure.
#if defined(_MSC_VER)
const char kVirtualTable[] = "??_7CService@@6B@";
const int kHeaderEntries = 0;      // the symbol is the first entry
const int kDestructorEntries = 1;  // one deleting destructor
const bool kDestructorsFilled = true;
#else
const char kVirtualTable[] = "_ZTV8CService";
const int kHeaderEntries = 2;      // offset to top, type information
const int kDestructorEntries = 2;  // complete and deleting destructors
// g++ leaves an abstract class's own destructor entries empty: no complete
// object ever has this table.
const bool kDestructorsFilled = false;
#endif
const int kPureEntries = 3;

void** exportedTable(HMODULE module) {
    auto** table = reinterpret_cast<void**>(GetProcAddress(module, kVirtualTable));
    return table != nullptr ? table + kHeaderEntries : nullptr;
}

bool insideModule(HMODULE module, const void* address) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* at = static_cast<const unsigned char*>(address);
    return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

// The table's entries: the destructors point into the module (where the ABI
// fills them) and differ from the pure slots, and the pure slots share the
// library's one pure-call handler inside the module.
int virtualTable(const char* path) {
    HMODULE module = LoadLibraryA(path);
    void** table = module != nullptr ? exportedTable(module) : nullptr;
    if (table == nullptr) {
        printf("no exported %s\n", kVirtualTable);
        return 1;
    }
    void* const pureHandler = table[kDestructorEntries];
    bool sound = pureHandler != nullptr && insideModule(module, pureHandler);
    for (int entry = 0; entry < kDestructorEntries; ++entry) {
        sound = sound && (kDestructorsFilled
                              ? insideModule(module, table[entry]) && table[entry] != pureHandler
                              : table[entry] == nullptr);
    }
    for (int entry = kDestructorEntries; entry < kDestructorEntries + kPureEntries; ++entry) {
        sound = sound && table[entry] == pureHandler;
    }
    if (!sound) {
        for (int entry = -kHeaderEntries; entry < kDestructorEntries + kPureEntries; ++entry) {
            printf("entry %d: %p (module at %p)\n", entry, table[entry],
                   static_cast<void*>(module));
        }
    }
    printf("%s: %d %sdestructor entr%s, then %d pure entries at one handler in the module\n",
           sound ? "table" : "table BROKEN", kDestructorEntries, kDestructorsFilled ? "" : "empty ",
           kDestructorEntries == 1 ? "y" : "ies", kPureEntries);
    FreeLibrary(module);
    return sound ? 0 : 1;
}

// The module's version resource, read back as Windows tools read it: the
// fixed file and product versions, then the strings a user sees.
int versionInfo(const char* path) {
    // Looked up at run time, so that every toolchain links the same way.
    HMODULE library = LoadLibraryA("version.dll");
    using SizeOf = DWORD(WINAPI*)(LPCSTR, LPDWORD);
    using ReadInfo = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
    using Query = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
    auto lookUp = [library](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(library, name));
    };
    const auto sizeOf = reinterpret_cast<SizeOf>(lookUp("GetFileVersionInfoSizeA"));
    const auto readInfo = reinterpret_cast<ReadInfo>(lookUp("GetFileVersionInfoA"));
    const auto query = reinterpret_cast<Query>(lookUp("VerQueryValueA"));
    DWORD ignored = 0;
    const DWORD size = sizeOf != nullptr ? sizeOf(path, &ignored) : 0;
    void* info = size != 0 ? malloc(size) : nullptr;
    if (info == nullptr || !readInfo(path, 0, size, info)) {
        printf("no version resource\n");
        free(info);
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (query(info, "\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
        printf("fixed file=%lu.%lu.%lu.%lu product=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
               fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
               fixed->dwFileVersionLS & 0xFFFF, fixed->dwProductVersionMS >> 16,
               fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
               fixed->dwProductVersionLS & 0xFFFF);
    }
    const char* const names[] = {"FileVersion",     "ProductVersion",   "ProductName",
                                 "FileDescription", "OriginalFilename", "LegalCopyright"};
    for (const char* name : names) {
        char key[64];
        snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
        char* value = nullptr;
        if (query(info, key, reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            printf("%s=%s\n", name, value);
        }
    }
    free(info);
    return 0;
}

// Calls the exported table's first pure entry, as a broken object would;
// the library's handler must end this process at once.
int callPureEntry(const char* path) {
    HMODULE module = LoadLibraryA(path);
    void** table = module != nullptr ? exportedTable(module) : nullptr;
    if (table == nullptr) {
        return 1;
    }
    void* object[2] = {table, nullptr};
    reinterpret_cast<void (*)(void*)>(table[kDestructorEntries])(object);
    printf("the pure entry returned\n");
    return 0;
}

// Runs a command line in a child process and waits for it; false when it
// could not be started.
bool runChild(char* commandLine, DWORD& exitCode) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        printf("not started: %lu\n", GetLastError());
        return false;
    }
    WaitForSingleObject(child.hProcess, 30000);
    exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

// Runs callPureEntry in a child process and prints how that process ended.
int pureCall(const char* path) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    char commandLine[MAX_PATH * 3];
    snprintf(commandLine, sizeof commandLine, "\"%s\" pure-call-child \"%s\"", self, path);
    DWORD exitCode = 0;
    if (!runChild(commandLine, exitCode)) {
        return 1;
    }
    printf("pure call: process ended with 0x%08lX\n", exitCode);
    return 0;
}

// Runs a program with one argument and prints how it ended.
int exitCodeOf(const char* program, const char* argument) {
    char commandLine[MAX_PATH * 3];
    snprintf(commandLine, sizeof commandLine, "\"%s\" %s", program, argument);
    DWORD exitCode = 0;
    if (!runChild(commandLine, exitCode)) {
        return 1;
    }
    printf("%s %s: process ended with 0x%08lX\n", program, argument, exitCode);
    return 0;
}

// Runs PROGRAM ARGUMENT as its debugger: a fail-fast reaches the debugger as
// an exception whose first parameter is the fail-fast code. Prints the first
// exception that is not the loader's breakpoint, and the exit code.
int failFastOf(const char* program, const char* argument) {
    char commandLine[MAX_PATH * 3];
    snprintf(commandLine, sizeof commandLine, "\"%s\" %s", program, argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &child)) {
        printf("not started: %lu\n", GetLastError());
        return 1;
    }
    bool reported = false;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 30000)) {
            printf("no debug event: %lu\n", GetLastError());
            TerminateProcess(child.hProcess, 1);
            break;
        }
        DWORD continuation = DBG_CONTINUE;
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const bool loaderBreakpoint = record.ExceptionCode == EXCEPTION_BREAKPOINT ||
                                          record.ExceptionCode == 0x4000001F;  // WOW64's
            if (!loaderBreakpoint) {
                continuation = DBG_EXCEPTION_NOT_HANDLED;
                if (!reported) {
                    printf("exception 0x%08lX, code %llu\n", record.ExceptionCode,
                           record.NumberParameters > 0
                               ? static_cast<unsigned long long>(record.ExceptionInformation[0])
                               : 0ULL);
                    reported = true;
                }
            }
        } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            CloseHandle(event.u.LoadDll.hFile);
        }
        const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        if (exited) {
            printf("process ended with 0x%08lX\n", event.u.ExitProcess.dwExitCode);
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (exited) {
            break;
        }
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}

// The stack cookie of the loaded module, found as the loader finds it:
// through the load configuration record that the image's header names.
int stackCookie(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        printf("not loaded: %lu\n", GetLastError());
        return 1;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.VirtualAddress == 0) {
        printf("no load configuration record\n");
        return 1;
    }
    // The SecurityCookie field's offset in the record, as the PE format gives
    // it for PE32+ and PE32.
    const size_t cookieField = sizeof(void*) == 8 ? 88 : 60;
    const auto* cookieAddress =
        *reinterpret_cast<const UINT_PTR* const*>(base + directory.VirtualAddress + cookieField);
    const UINT_PTR cookie = *cookieAddress;
    const UINT_PTR standard = sizeof(void*) == 8 ? static_cast<UINT_PTR>(0x00002B992DDFA232ULL)
                                                 : static_cast<UINT_PTR>(0xBB40E64EUL);
    printf("cookie=0x%llx %s\n", static_cast<unsigned long long>(cookie),
           cookie == standard ? "default" : "set");
    FreeLibrary(module);
    return 0;
}

}  // namespace

// The event source NAME as the registry holds it: its message file in UTF-8,
// with the value's type, and the types it supports.
int eventSource(const char* name) {
    char key[512];
    snprintf(key, sizeof key, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\%s",
             name);
    HKEY source;
    LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &source);
    if (code != ERROR_SUCCESS) {
        printf("no such source (%ld)\n", static_cast<long>(code));
        return 1;
    }
    // WCHAR is wchar_t or char16_t as the headers choose: no literal serves both.
    const char narrowName[] = "EventMessageFile";
    WCHAR valueName[sizeof narrowName];
    for (size_t i = 0; i < sizeof narrowName; ++i) {
        valueName[i] = static_cast<WCHAR>(narrowName[i]);
    }
    WCHAR path[512] = {};
    DWORD type = 0, size = sizeof path - sizeof path[0];
    code =
        RegQueryValueExW(source, valueName, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    char text[3 * 512] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, nullptr, nullptr);
    printf("EventMessageFile=%s type=%lu bytes=%lu (%ld)\n", text, type, size,
           static_cast<long>(code));
    DWORD types = 0;
    size = sizeof types;
    code = RegQueryValueExA(source, "TypesSupported", nullptr, &type,
                            reinterpret_cast<BYTE*>(&types), &size);
    printf("TypesSupported=%lu type=%lu (%ld)\n", types, type, static_cast<long>(code));
    RegCloseKey(source);
    return 0;
}

// Message ID of the module's message table, formatted with TEXT as its one
// insert, as an event log viewer formats an entry.
int message(const char* path, DWORD id, const char* text) {
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        printf("cannot load %s: %lu\n", path, GetLastError());
        return 1;
    }
    const char* inserts[] = {text};
    char formatted[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        module, id, 0, formatted, sizeof formatted,
                                        reinterpret_cast<va_list*>(const_cast<char**>(inserts)));
    if (length == 0) {
        printf("message %lu: error=%lu\n", id, GetLastError());
    } else {
        printf("message %lu: [%s]\n", id, formatted);
    }
    FreeLibrary(module);
    return 0;
}

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    const bool oneArgument = argc == 3;
    if (oneArgument && strcmp(command, "config") == 0) return config(argv[2]);
    if (oneArgument && strcmp(command, "status") == 0) return status(argv[2]);
    if (oneArgument && strcmp(command, "path-wide") == 0) return widePath(argv[2]);
    if (oneArgument && strcmp(command, "exit-codes") == 0) return exitCodes(argv[2]);
    if (oneArgument && strcmp(command, "config2") == 0) return optionalConfig(argv[2]);
    if (oneArgument && strcmp(command, "interrogate") == 0) return interrogate(argv[2]);
    if (argc == 4 && strcmp(command, "control") == 0)
        return sendControl(argv[2], strtoul(argv[3], nullptr, 10));
    if ((argc == 4 || argc == 5) && strncmp(command, "watch", 5) == 0)
        return watch(argv[2], strtoul(argv[3], nullptr, 10), argc == 5 ? stateNamed(argv[4]) : 0,
                     strcmp(command, "watch-start") == 0);
    if (argc == 5 && strcmp(command, "wait") == 0 && stateNamed(argv[3]) != 0)
        return waitFor(argv[2], stateNamed(argv[3]), static_cast<DWORD>(atoi(argv[4])));
    if (oneArgument && strcmp(command, "load") == 0) return load(argv[2]);
    if (oneArgument && strcmp(command, "source") == 0) return eventSource(argv[2]);
    if (argc == 5 && strcmp(command, "message") == 0)
        return message(argv[2], strtoul(argv[3], nullptr, 10), argv[4]);
    if (oneArgument && strcmp(command, "vtable") == 0) return virtualTable(argv[2]);
    if (oneArgument && strcmp(command, "version") == 0) return versionInfo(argv[2]);
    if (oneArgument && strcmp(command, "pure-call") == 0) return pureCall(argv[2]);
    if (oneArgument && strcmp(command, "pure-call-child") == 0) return callPureEntry(argv[2]);
    if (oneArgument && strcmp(command, "cookie") == 0) return stackCookie(argv[2]);
    if (argc == 4 && strcmp(command, "exit-code") == 0) return exitCodeOf(argv[2], argv[3]);
    if (argc == 4 && strcmp(command, "fail-fast") == 0) return failFastOf(argv[2], argv[3]);
    fprintf(stderr,
            "usage: controller config|config2|path-wide|status|exit-codes|interrogate NAME |\n"
            "  wait NAME STATE SECONDS | "
            "load|vtable|version|pure-call|cookie DLL | exit-code|fail-fast PROGRAM ARGUMENT |\n"
            "  source NAME | message DLL ID TEXT\n");
    return 2;
}
