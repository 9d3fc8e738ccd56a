/*
 * Derives a case's service names and paths from its name and the suite's folder, and drives the
 * service by running the host and controller programs. An OwnService brackets a case: it clears
 * leftover host files and installs, then on destruction removes the service and clears the files
 * again, so its Suite must outlive it. Dependencies are read straight from the registry.
 */
#include "suite_case.h"

#include <string.h>

Suite::Suite(const char* caseName, const char* folder)
    : m_folder(folder), m_service("quendle-"), m_display("Quendle ") {
    // The root is all before the last backslash: "C:\a\b c" gives "C:\a". Without a backslash
    // nothing is appended and it stays empty.
    const char* slash = strrchr(folder, '\\');
    m_root.append(folder, slash != nullptr ? static_cast<size_t>(slash - folder) : 0);
    // Case "slow_lifecycle" becomes service "quendle-slow-lifecycle"; the display name keeps the
    // underscore.
    for (const char* at = caseName; *at != '\0'; ++at) {
        m_service.append(*at == '_' ? "-" : at, 1);
    }
    m_display.append(caseName);
}

const char* Suite::flavor() {
#if defined(_MSC_VER) && defined(_WIN64)
    return "msvc-x64";
#elif defined(_MSC_VER)
    return "msvc-x86";
#elif defined(_WIN64)
    return "mingw-x64";
#else
    return "mingw-x86";
#endif
}

void Suite::clearHostFiles() const {
    const char* const files[] = {"record.txt",      "slow.txt",     "fail.txt",    "progress.txt",
                                 "preshutdown.txt", "controls.txt", "launched.txt"};
    for (const char* name : files) {
        removeFile(file(name).str());
    }
}

void Suite::startService() {
    Text result = host("start", service());
    // Error 1056 is ERROR_SERVICE_ALREADY_RUNNING. Any other result, good or bad, ends the retries
    // at once.
    for (int attempt = 0; attempt < 50 && result == "-1 error=1056"; ++attempt) {
        Sleep(100);
        result = host("start", service());
    }
    that("StartServiceA gives 0", result == "0", result.str());
}

void Suite::removeService(const char* name) {
    if (!controller("status", name).contains("SERVICE_STOPPED")) {
        host("stop", name);
        controller("wait", name, "SERVICE_STOPPED", "20");
    }
    host("uninstall", name);
    host("remove-source", name);
}

OwnService::OwnService(Suite& suite, bool install) : m_suite(suite) {
    suite.clearHostFiles();
    if (install) {
        suite.expect("install gives 0", "0",
                     suite.host("install", suite.service(), suite.display()));
    }
}

OwnService::~OwnService() {
    m_suite.removeService(m_suite.service());
    m_suite.clearHostFiles();
}

namespace {

// A REG_MULTI_SZ value's strings joined by a literal "\0", as reg query
// prints them.
Text multiString(HKEY key, const char* value) {
    Text joined;
    char data[1024] = {};
    // Two bytes are held back so the zeroed buffer ends in two nulls even when the stored value
    // lacks them; the loop below stops on the empty string they form.
    DWORD type = 0, size = sizeof data - 2;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ) {
        return joined;
    }
    for (const char* entry = data; *entry != '\0'; entry += strlen(entry) + 1) {
        joined.append(entry == data ? "" : "\\0");
        joined.append(entry);
    }
    return joined;
}

}  // namespace

Text dependenciesOf(const char* service) {
    HKEY key = nullptr;
    const Text path = format("SYSTEM\\CurrentControlSet\\Services\\%s", service);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return Text("no such key");
    }
    // A missing value gives an empty text, so a service without dependencies reads "services=
    // groups=", unlike a missing key.
    const Text services = multiString(key, "DependOnService");
    const Text groups = multiString(key, "DependOnGroup");
    RegCloseKey(key);
    return format("services=%s groups=%s", services.str(), groups.str());
}
