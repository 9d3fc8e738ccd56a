// Registering the host's own executable as an automatically started service,
// and deleting that registration.
#include "../platform/platform.h"
#include "../support.h"
#include "CService.h"
#include "by_name.h"
#include "event_source.h"

using namespace quendle;

namespace {

// The longest path Windows hands out, \\?\ form included.
constexpr DWORD kLongestPath = 32768;

// The executable's full path in double quotes, so that a path with blanks is
// one image path to the manager. A cut-off path would register a service that
// can never start, so the buffer grows until the path fits whole; null, with
// the last error saying why, when it cannot be had.
char* quotedExecutablePath() {
    for (DWORD capacity = 256; capacity <= kLongestPath; capacity *= 2) {
        // The path goes between the quotes: one before it, one and the
        // terminator after it.
        char* quoted = static_cast<char*>(platform::allocate(capacity + 2));
        if (quoted == nullptr) {
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // A null module is the executable of the process, not this library.
        const DWORD length = platform::GetModuleFileNameA(nullptr, quoted + 1, capacity);
        if (length > 0 && length < capacity) {
            quoted[0] = '"';
            quoted[length + 1] = '"';
            quoted[length + 2] = '\0';
            return quoted;
        }
        releaseText(quoted);
        if (length == 0) {
            return nullptr;
        }
        // length == capacity: the path was cut off; try a larger buffer.
    }
    platform::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
}

BOOL deleteService(SC_HANDLE service, const void* /*context*/) {
    return platform::DeleteService(service);
}

}  // namespace

int CService::install(const char* serviceName, const char* displayName) {
    if (serviceName == nullptr || displayName == nullptr) {
        return refuseArgument();
    }
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        return -1;
    }

    char* name = copyText(serviceName);
    char* display = copyText(displayName);
    if (name == nullptr || display == nullptr) {
        releaseText(name);
        releaseText(display);
        closeKeepingLastError(manager);
        return -1;
    }
    platform::EnterCriticalSection(&m_csLock);
    char* previousName = exchangeText(m_strName, name);
    char* previousDisplay = exchangeText(m_strDisplayName, display);
    platform::LeaveCriticalSection(&m_csLock);
    releaseText(previousName);
    releaseText(previousDisplay);

    char* imagePath = quotedExecutablePath();
    if (imagePath == nullptr) {
        closeKeepingLastError(manager);
        return -1;
    }
    // Null account and password: the service runs as LocalSystem.
    SC_HANDLE service = platform::CreateServiceA(
        manager, serviceName, displayName, GENERIC_WRITE | SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, imagePath, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    const DWORD code = platform::GetLastError();
    releaseText(imagePath);
    platform::SetLastError(code);
    if (service == nullptr) {
        closeKeepingLastError(manager);
        return -1;
    }
    // The service handle was opened through the manager's: it is closed
    // first, in the order install and uninstall have always closed them.
    closeKeepingLastError(service, manager);
    return 0;
}

int CService::uninstall() {
    const char* name = textOrEmpty(m_strName);
    // The service handle first, then the manager's, as in install.
    const int result =
        useServiceByName(name, SC_MANAGER_CONNECT, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS,
                         CloseFirst::Service, &deleteService, nullptr);
    // The entry is gone: so goes its event source, if it had one, so that a
    // later install of the name can register it afresh.
    if (result == 0) {
        removeEventSourceQuietly(name);
    }
    return result;
}
