// The event log: registering a service's name as an event source of the
// Application log, with this DLL's message table as the source's message
// file, removing it again, and writing entries under the object's name.
#include "CService.h"
#include "event_source.h"
#include "mgr/command_line.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

using namespace quendle;

namespace {

// Where the Application log's sources are registered, below HKEY_LOCAL_MACHINE.
constexpr char kSources[] = R"(SYSTEM\CurrentControlSet\Services\EventLog\Application\)";
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// The message table's events, whose text is the entry's own: information,
// warning, error.
constexpr DWORD kInformationEvent = 1, kWarningEvent = 2, kErrorEvent = 3;
constexpr SIZE_T kLongestValueName = 32;

// The source key of `serviceName`, as a heap string to release; null, with
// the last error set, for a null name (87), for one that is empty or has a
// backslash (123: it would name another key), for one the mode's text does
// not take (1113), or when out of memory.
char* sourceKey(const char* serviceName) {
    if (serviceName == nullptr) {
        refuseArgument();
        return nullptr;
    }
    if (!acceptedText(serviceName)) {
        return nullptr;
    }
    SIZE_T length = 0;
    for (; serviceName[length] != '\0'; ++length) {
        if (serviceName[length] == '\\') {
            length = 0;
            break;
        }
    }
    if (length == 0) {
        platform::SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return joinedText(kSources, serviceName);
}

// The registry tells its code by the result, not the last error: 0, or -1
// with the code put there, as every member tells a failure.
int registryResult(LSTATUS code) {
    if (code == ERROR_SUCCESS) {
        return 0;
    }
    platform::SetLastError(static_cast<DWORD>(code));
    return -1;
}

}  // namespace

namespace quendle {

LSTATUS setValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    // The value names are ASCII: widened character by character.
    WCHAR wide[kLongestValueName];
    SIZE_T i = 0;
    for (; name[i] != '\0'; ++i) {
        wide[i] = static_cast<WCHAR>(name[i]);
    }
    wide[i] = 0;
    return platform::RegSetValueExW(key, wide, 0, type, static_cast<const BYTE*>(data), size);
}

void removeEventSourceQuietly(const char* serviceName) {
    const DWORD code = platform::GetLastError();
    char* key = sourceKey(serviceName);
    if (key != nullptr) {
        calls::deleteKey(key);
        releaseText(key);
    }
    platform::SetLastError(code);
}

LSTATUS eventSourceRegistered(const char* serviceName, bool& registered) {
    registered = false;
    char* key = sourceKey(serviceName);
    if (key == nullptr) {
        return static_cast<LSTATUS>(platform::GetLastError());
    }
    HKEY opened = nullptr;
    const LSTATUS code = calls::openKey(key, KEY_QUERY_VALUE, &opened);
    releaseText(key);
    if (code == ERROR_SUCCESS) {
        registered = true;
        platform::RegCloseKey(opened);
    }
    return absentIsNone(code);
}

}  // namespace quendle

int CService::registerEventSource(const char* serviceName) {
    char* key = sourceKey(serviceName);
    if (key == nullptr) {
        return -1;
    }
    // The path first: a failure to read it leaves the registry untouched.
    WCHAR* path = modulePath(platform::libraryModule());
    if (path == nullptr) {
        releaseText(key);
        return -1;
    }
    HKEY source = nullptr;
    DWORD disposition = 0;
    LSTATUS code = calls::createKey(key, KEY_SET_VALUE, &source, &disposition);
    if (code == ERROR_SUCCESS) {
        // The path with its terminator, as REG_EXPAND_SZ is stored.
        code = setValue(source, "EventMessageFile", REG_EXPAND_SZ, path,
                        static_cast<DWORD>((wideLength(path) + 1) * sizeof(WCHAR)));
        if (code == ERROR_SUCCESS) {
            code = setValue(source, "TypesSupported", REG_DWORD, &kTypesSupported,
                            sizeof kTypesSupported);
        }
        platform::RegCloseKey(source);
        // All or nothing: a key made here and not filled goes again. One
        // that was there before is left, as it was found or as far as it
        // was refreshed.
        if (code != ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY) {
            calls::deleteKey(key);
        }
    }
    platform::release(path);
    releaseText(key);
    return registryResult(code);
}

int CService::removeEventSource(const char* serviceName) {
    char* key = sourceKey(serviceName);
    if (key == nullptr) {
        return -1;
    }
    const LSTATUS code = calls::deleteKey(key);
    releaseText(key);
    return registryResult(code);
}

int CService::logEvent(unsigned long type, const char* text) {
    if (text == nullptr) {
        return refuseArgument();
    }
    if (!acceptedText(text)) {
        return -1;
    }
    DWORD event = 0;
    switch (type) {
        case EVENTLOG_INFORMATION_TYPE:
            event = kInformationEvent;
            break;
        case EVENTLOG_WARNING_TYPE:
            event = kWarningEvent;
            break;
        case EVENTLOG_ERROR_TYPE:
            event = kErrorEvent;
            break;
        default:
            return refuseArgument();
    }
    // The source is opened under the lock, which keeps the name from being
    // replaced meanwhile; the handle lives for this one entry, so no thread
    // shares one.
    platform::EnterCriticalSection(&m_csLock);
    const char* name = textOrEmpty(m_strName);
    HANDLE log = nullptr;
    if (*name == '\0') {
        platform::SetLastError(ERROR_INVALID_NAME);
    } else {
        log = calls::registerEventSource(name);
    }
    platform::LeaveCriticalSection(&m_csLock);
    if (log == nullptr) {
        return -1;
    }
    const BOOL reported = calls::reportEvent(log, static_cast<WORD>(type), event, text);
    const DWORD code = platform::GetLastError();
    platform::DeregisterEventSource(log);
    platform::SetLastError(code);
    return reported ? 0 : -1;
}
