// The UTF-8 mode under Wine, for test_host's "utf8" commands: a service
// installed, started and logged with text in Cyrillic, CJK and an emoji,
// which the commands read back through the system's own W queries and print
// (and the service records) as UTF-8 bytes for the suite to compare. The
// texts are here rather than on the command line, which the C runtime would
// hand over in the ANSI code page.
#pragma once

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CService.h"

namespace utf8_case {

const char kDisplay[] = "Quendle Служба 日本 \xF0\x9F\x98\x80";
const char kDescription[] = "Описание 説明 \xF0\x9F\x98\x80";
const char kDependency[] = "зависимость-依存-\xF0\x9F\x98\x80";
const char kArgument[] = "арг 引数 \xF0\x9F\x98\x80";
const char kParameter[] = "параметр-引数-\xF0\x9F\x98\x80";
const char kEntry[] = "Запуск 開始 \xF0\x9F\x98\x80";

// "label=" and the UTF-16 text as UTF-8, on standard output.
inline void printWide(const char* label, const WCHAR* wide) {
    char text[2048] = {};
    static const WCHAR kEmpty[1] = {0};
    WideCharToMultiByte(CP_UTF8, 0, wide != nullptr ? wide : kEmpty, -1, text, sizeof text - 1,
                        nullptr, nullptr);
    printf("%s=%s\n", label, text);
}

// What the manager keeps for `name`, read with QueryServiceConfigW and
// QueryServiceConfig2W (and the dependency, where Wine's query leaves it
// out, with RegGetValueW).
inline int printConfiguration(const char* name) {
    WCHAR wideName[256] = {};
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 255);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager != nullptr ? OpenServiceW(manager, wideName, SERVICE_QUERY_CONFIG) : nullptr;
    static BYTE buffer[8192];
    DWORD needed = 0;
    if (service == nullptr ||
        !QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer),
                             sizeof buffer, &needed)) {
        printf("query failed: %lu\n", GetLastError());
    } else {
        const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
        printWide("display", config->lpDisplayName);
        printWide("path", config->lpBinaryPathName);
        // Wine's query gives no dependencies: its registry holds them.
        const WCHAR* dependency = config->lpDependencies;
        static WCHAR kept[512];
        if (dependency == nullptr || *dependency == 0) {
            // Built from UTF-8: WCHAR is wchar_t in MinGW's headers and char16_t
            // in Wine's, and no literal suits both.
            char narrowKey[320];
            snprintf(narrowKey, sizeof narrowKey, "SYSTEM\\CurrentControlSet\\Services\\%s", name);
            WCHAR key[320] = {};
            WCHAR value[32] = {};
            MultiByteToWideChar(CP_UTF8, 0, narrowKey, -1, key, 319);
            MultiByteToWideChar(CP_UTF8, 0, "DependOnService", -1, value, 31);
            DWORD size = sizeof kept - sizeof(WCHAR);
            if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_MULTI_SZ, nullptr, kept,
                             &size) == ERROR_SUCCESS) {
                dependency = kept;
            }
        }
        printWide("dependency", dependency);
        if (QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof buffer,
                                 &needed)) {
            printWide("description",
                      reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer)->lpDescription);
        } else {
            printf("description failed: %lu\n", GetLastError());
        }
    }
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    return 0;
}

// The service: init records its start parameter and the command line the
// process was started with, both as UTF-8; then it runs until stopped.
class Service : public CService {
public:
    explicit Service(void (*record)(const char*)) : m_record(record) {}

protected:
    void init() override {
        char line[1024];
        snprintf(line, sizeof line, "utf8 parameter=%s",
                 startArgumentCount() > 1 ? startArgument(1) : "<none>");
        m_record(line);
        char commandLine[1024] = {};
        WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, commandLine, sizeof commandLine - 1,
                            nullptr, nullptr);
        snprintf(line, sizeof line, "utf8 command line=%s", commandLine);
        m_record(line);
    }
    void run() override { waitForStop(INFINITE); }
    void cleanup() override { m_record("utf8 cleanup"); }

private:
    void (*m_record)(const char*);
};

inline void printResult(int result) {
    if (result == 0) {
        printf("0\n");
    } else {
        printf("%d error=%lu\n", result, GetLastError());
    }
}

// What queryConfiguration gives in the mode, a line a text, and whether a
// byte less than the size it told is refused.
inline void printReadBack(const char* name) {
    unsigned long needed = 0;
    CService::queryConfiguration(name, nullptr, 0, &needed);
    auto* stored = static_cast<CService::StoredConfiguration*>(malloc(needed));
    if (stored == nullptr || CService::queryConfiguration(name, stored, needed, &needed) != 0) {
        printResult(-1);
        free(stored);
        return;
    }
    printf("display=%s\ndescription=%s\n", stored->displayName,
           stored->description != nullptr ? stored->description : "(none)");
    for (const char* const* entry = stored->dependOnServices; *entry != nullptr; ++entry) {
        printf("dependency=%s\n", *entry);
    }
    unsigned long again = 0;
    const int shorter = CService::queryConfiguration(name, stored, needed - 1, &again);
    printf("one byte short=%d error=%lu needed-again=%d\n", shorter, GetLastError(),
           again == needed ? 1 : 0);
    free(stored);
}

// utf8 install|check|read-back|clear|start|log|serve|main|install-default
// NAME: each
// in the UTF-8 mode but check, which reads what the manager keeps, and
// install-default.
inline int run(int argc, char** argv, void (*record)(const char*)) {
    if (argc < 4) {
        fprintf(stderr,
                "usage: test_host utf8 "
                "install|check|read-back|clear|start|log|serve|main|install-default NAME\n");
        return 2;
    }
    const char* command = argv[2];
    const char* name = argv[3];
    if (strcmp(command, "check") == 0) {
        return printConfiguration(name);
    }
    if (strcmp(command, "install-default") == 0) {
        // The same display name without the mode: its bytes in the ANSI
        // code page, as every release before it took them.
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        Service service(record);
        printResult(service.install(name, kDisplay, c));
        return 0;
    }
    CService::setUtf8Mode(true);
    Service service(record);
    if (strcmp(command, "install") == 0) {
        const char* const arguments[] = {"utf8", "serve", name, kArgument, nullptr};
        const char* const dependencies[] = {kDependency, nullptr};
        CService::Configuration c;
        c.startType = SERVICE_DEMAND_START;
        c.description = kDescription;
        c.dependOnServices = dependencies;
        c.arguments = arguments;
        printResult(service.install(name, kDisplay, c));
    } else if (strcmp(command, "read-back") == 0) {
        printReadBack(name);
    } else if (strcmp(command, "clear") == 0) {
        // The dependency names no service: without it the service starts.
        printResult(CService::setDependencies(name, nullptr, nullptr));
    } else if (strcmp(command, "start") == 0) {
        const char* const parameters[] = {kParameter};
        int result = CService::StartServiceA(name, 1, parameters);
        if (result == 0) {
            result = CService::waitForState(name, SERVICE_RUNNING, 30000);
        }
        printResult(result);
    } else if (strcmp(command, "log") == 0) {
        service.setName(name);
        printResult(service.logEvent(EVENTLOG_INFORMATION_TYPE, kEntry));
    } else if (strcmp(command, "serve") == 0) {
        service.setName(name);
        return service.start();
    } else if (strcmp(command, "main") == 0) {
        // The one-line main with no verb, by hand, for a name in Cyrillic:
        // its line on standard error, a pipe here, in UTF-8.
        char program[] = "test_host.exe";
        char* mainArgv[] = {program, nullptr};
        char mainName[64];
        snprintf(mainName, sizeof mainName, "%s-служба", name);
        return service.runCommandLine(1, mainArgv, mainName, kDisplay, CService::Configuration());
    } else {
        fprintf(stderr, "unknown utf8 command %s\n", command);
        return 2;
    }
    return 0;
}

}  // namespace utf8_case
