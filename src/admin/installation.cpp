// Registering the host's own executable as an automatically started service,
// and deleting that registration.
#include "../platform/platform.h"
#include "../runtime/owned_text.h"
#include "CService.h"

using namespace quendle;

namespace {

// The executable's full path in double quotes, so that a path with blanks is
// one image path to the manager; null when the path cannot be had whole.
char* quotedExecutablePath() {
    char* path = platform::executablePath();
    if (path == nullptr) {
        return nullptr;
    }
    const SIZE_T length = textLength(path);
    char* quoted = static_cast<char*>(platform::allocate(length + 3));
    if (quoted != nullptr) {
        quoted[0] = '"';
        copyChars(quoted + 1, path, length);
        quoted[length + 1] = '"';
        quoted[length + 2] = '\0';
    }
    releaseText(path);
    return quoted;
}

}  // namespace

int CService::install(const char* serviceName, const char* displayName) {
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        return -1;
    }

    char* name = copyText(serviceName);
    char* display = copyText(displayName);
    if (name == nullptr || display == nullptr) {
        releaseText(name);
        releaseText(display);
        platform::CloseServiceHandle(manager);
        return -1;
    }
    platform::EnterCriticalSection(&m_csLock);
    swapText(m_strName, name);
    swapText(m_strDisplayName, display);
    platform::LeaveCriticalSection(&m_csLock);
    releaseText(name);
    releaseText(display);

    // A cut-off path would register a service that can never start.
    char* imagePath = quotedExecutablePath();
    if (imagePath == nullptr) {
        platform::CloseServiceHandle(manager);
        return -1;
    }
    // Null account and password: the service runs as LocalSystem.
    SC_HANDLE service = platform::CreateServiceA(
        manager, serviceName, displayName, GENERIC_WRITE | SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, imagePath, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    releaseText(imagePath);
    if (service == nullptr) {
        platform::CloseServiceHandle(manager);
        return -1;
    }
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    return 0;
}

int CService::uninstall() {
    SC_HANDLE manager = platform::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return -1;
    }
    SC_HANDLE service = platform::OpenServiceA(manager, textOrEmpty(m_strName),
                                               DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        platform::CloseServiceHandle(manager);
        return -1;
    }
    const BOOL deleted = platform::DeleteService(service);
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    return deleted ? 0 : -1;
}
