// What a service's process starts with beside its command line: the
// environment variables the manager gives it, kept as the Environment value
// of the service's key, and the current directory the host chooses.
#include "CService.h"
#include "by_name.h"
#include "changes.h"
#include "command_line.h"
#include "eventlog/event_source.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

using namespace quendle;

// In the library's namespace, as the changes' records are (configuration.cpp).
namespace quendle {

struct EnvironmentChange {
    const char* serviceName;
    const char* const* variables;
};

}  // namespace quendle

namespace {

constexpr char kEnvironment[] = "Environment";

// The variables as one UTF-16 double-NUL list, a heap block of `bytes`
// bytes; null, with the last error set, when it cannot be made.
WCHAR* wideList(const char* const* variables, DWORD& bytes) {
    SIZE_T length = 1;  // the list's closing NUL
    for (const char* const* variable = variables; *variable != nullptr; ++variable) {
        const int wide = platform::MultiByteToWideChar(CP_ACP, 0, *variable, -1, nullptr, 0);
        if (wide <= 0) {
            return nullptr;
        }
        length += static_cast<SIZE_T>(wide);
    }
    auto* list = static_cast<WCHAR*>(platform::allocate(length * sizeof(WCHAR)));
    if (list == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SIZE_T at = 0;
    for (const char* const* variable = variables; *variable != nullptr; ++variable) {
        const int wide = platform::MultiByteToWideChar(CP_ACP, 0, *variable, -1, list + at,
                                                       static_cast<int>(length - at));
        if (wide <= 0) {
            platform::release(list);
            return nullptr;
        }
        at += static_cast<SIZE_T>(wide);
    }
    list[at] = 0;
    bytes = static_cast<DWORD>(length * sizeof(WCHAR));
    return list;
}

// The same in the UTF-8 mode: the variables' UTF-8, checked already, as one
// list converted whole.
WCHAR* wideListOfUtf8(const char* const* variables, DWORD& bytes) {
    char* joined = dependencyList(variables, nullptr);
    if (joined == nullptr) {
        return nullptr;
    }
    SIZE_T length = 1;  // the list's closing NUL
    while (joined[length - 1] != '\0') {
        length += textLength(joined + length - 1) + 1;
    }
    SIZE_T units = 0;
    WCHAR* list = wideCopy(joined, length, &units);
    releaseKeepingLastError(joined);
    bytes = static_cast<DWORD>(units * sizeof(WCHAR));
    return list;
}

BOOL changeByKey(SC_HANDLE /*service*/, const void* context) {
    const auto* change = static_cast<const EnvironmentChange*>(context);
    return changeEnvironment(change->serviceName, change->variables);
}

}  // namespace

namespace quendle {

bool wellFormedEnvironment(const char* const* variables) {
    for (; variables != nullptr && *variables != nullptr; ++variables) {
        // A name, then '=': the name may itself begin with one, as Windows'
        // own "=C:=C:\dir" entries do.
        const char* entry = *variables;
        if (entry[0] == '\0') {
            return false;
        }
        const char* equals = entry + 1;
        while (*equals != '\0' && *equals != '=') {
            ++equals;
        }
        if (*equals != '=') {
            return false;
        }
    }
    return true;
}

BOOL changeEnvironment(const char* serviceName, const char* const* variables) {
    const bool none = variables == nullptr || *variables == nullptr;
    DWORD bytes = 0;
    WCHAR* list = none         ? nullptr
                  : utf8Mode() ? wideListOfUtf8(variables, bytes)
                               : wideList(variables, bytes);
    char* path = none || list != nullptr ? joinedText(kServicesKey, serviceName) : nullptr;
    auto code = static_cast<LSTATUS>(platform::GetLastError());
    if (path != nullptr) {
        HKEY key = nullptr;
        code = calls::openKey(path, KEY_SET_VALUE, &key);
        if (code == ERROR_SUCCESS) {
            code = none ? absentIsNone(platform::RegDeleteValueA(key, kEnvironment))
                        : setValue(key, kEnvironment, REG_MULTI_SZ, list, bytes);
            platform::RegCloseKey(key);
        }
    }
    platform::release(list);
    releaseText(path);
    if (code != ERROR_SUCCESS) {
        platform::SetLastError(static_cast<DWORD>(code));
        return FALSE;
    }
    return TRUE;
}

}  // namespace quendle

int CService::setEnvironment(const char* serviceName, const char* const* variables) {
    if (!wellFormedEnvironment(variables)) {
        return refuseArgument();
    }
    if (!acceptedList(variables)) {
        return -1;
    }
    // The service opened first: the key is the manager's, and only a caller
    // that may change the service's configuration changes it.
    EnvironmentChange change;
    change.serviceName = serviceName;
    change.variables = variables;
    return useServiceByName(serviceName, SC_MANAGER_CONNECT, SERVICE_CHANGE_CONFIG,
                            CloseFirst::Service, &changeByKey, &change);
}

int CService::useExecutableFolder() {
    WCHAR* path = executablePath();
    if (path == nullptr) {
        return -1;
    }
    // The folder keeps its last backslash when it is a drive's root.
    SIZE_T cut = 0;
    for (SIZE_T i = 0; path[i] != 0; ++i) {
        if (path[i] == static_cast<WCHAR>('\\')) {
            cut = i;
        }
    }
    path[cut > 0 && path[cut - 1] == static_cast<WCHAR>(':') ? cut + 1 : cut] = 0;
    const BOOL changed = platform::SetCurrentDirectoryW(path);
    releaseKeepingLastError(path);
    return changed ? 0 : -1;
}
