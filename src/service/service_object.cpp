// The service object: construction, copying, destruction, the name, and the
// running flag that ties the host's thread to the service thread.
#include "CService.h"
#include "platform/platform.h"
#include "run_state.h"
#include "support.h"
#include "text/host_text.h"

using namespace quendle;

namespace {

void recordFailureUnder(CRITICAL_SECTION* lock, const CService* object, ExitCodes codes) {
    platform::EnterCriticalSection(lock);
    recordFailure(object, codes);
    platform::LeaveCriticalSection(lock);
}

// A copy of a field that may be unset: unset stays unset, and null is also
// what running out of memory gives.
char* copyUnlessUnset(const char* field) { return field != nullptr ? copyText(field) : nullptr; }

}  // namespace

CService* CService::m_pService = nullptr;

void CService::setUtf8Mode(bool enabled) { quendle::setUtf8Mode(enabled); }

CService::CService()
    : m_strName(nullptr),
      m_strDisplayName(nullptr),
      m_dwCurrentState(SERVICE_STOPPED),
      m_bRunning(false),
      m_hServiceStatus(nullptr) {
    platform::InitializeCriticalSection(&m_csLock);
    m_pService = this;
}

// A copy gets a lock of its own and does not take over the registration.
CService::CService(const CService& other)
    : m_strName(nullptr),
      m_strDisplayName(nullptr),
      m_dwCurrentState(SERVICE_STOPPED),
      m_bRunning(false),
      m_hServiceStatus(nullptr) {
    platform::InitializeCriticalSection(&m_csLock);
    *this = other;
}

CService& CService::operator=(const CService& other) {
    if (this == &other) {
        return *this;
    }
    // Read the source under its lock, then write the target under its own:
    // never both at once, so two objects assigned to each other cannot deadlock.
    platform::EnterCriticalSection(&other.m_csLock);
    char* name = copyUnlessUnset(other.m_strName);
    char* displayName = copyUnlessUnset(other.m_strDisplayName);
    const bool copied = (name != nullptr || other.m_strName == nullptr) &&
                        (displayName != nullptr || other.m_strDisplayName == nullptr);
    const DWORD currentState = other.m_dwCurrentState;
    const bool running = other.m_bRunning;
    SERVICE_STATUS_HANDLE statusHandle = other.m_hServiceStatus;
    platform::LeaveCriticalSection(&other.m_csLock);

    if (!copied) {
        // Out of memory leaves the target as it was rather than half copied.
        releaseText(name);
        releaseText(displayName);
        return *this;
    }
    platform::EnterCriticalSection(&m_csLock);
    char* previousName = exchangeText(m_strName, name);
    char* previousDisplay = exchangeText(m_strDisplayName, displayName);
    m_dwCurrentState = currentState;
    m_bRunning = running;
    m_hServiceStatus = statusHandle;
    platform::LeaveCriticalSection(&m_csLock);
    releaseText(previousName);
    releaseText(previousDisplay);
    return *this;
}

CService::~CService() {
    // stop() takes the lock: a service thread still making its final report
    // holds it until that report is out, and the lock is deleted only once
    // that thread has let go of it.
    stop();
    platform::DeleteCriticalSection(&m_csLock);
    releaseText(m_strDisplayName);
    releaseText(m_strName);
    // A callback that comes late then finds no object instead of freed memory.
    if (m_pService == this) {
        m_pService = nullptr;
    }
}

void CService::setName(const char* name) {
    // No name at all leaves the one there was.
    if (name == nullptr) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    if (!acceptedText(name)) {
        return;
    }
    char* copy = copyText(name);
    if (copy == nullptr) {
        return;
    }
    platform::EnterCriticalSection(&m_csLock);
    char* previous = exchangeText(m_strName, copy);
    platform::LeaveCriticalSection(&m_csLock);
    releaseText(previous);
}

void CService::stop() {
    platform::EnterCriticalSection(&m_csLock);
    m_bRunning = false;
    platform::LeaveCriticalSection(&m_csLock);
    platform::WakeAllConditionVariable(stopSignal());
}

void CService::stopWithError(unsigned long win32ExitCode) {
    if (win32ExitCode != ERROR_SUCCESS) {
        recordFailureUnder(&m_csLock, this, ExitCodes{static_cast<DWORD>(win32ExitCode), 0});
    }
    stop();
}

void CService::stopWithServiceError(unsigned long serviceExitCode) {
    recordFailureUnder(
        &m_csLock, this,
        ExitCodes{ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(serviceExitCode)});
    stop();
}

bool CService::waitForStop(unsigned long milliseconds) {
    platform::EnterCriticalSection(&m_csLock);
    const bool stopping = waitHolding(&m_csLock, milliseconds, [this] { return !m_bRunning; });
    platform::LeaveCriticalSection(&m_csLock);
    return stopping;
}

bool CService::isRunning() {
    platform::EnterCriticalSection(&m_csLock);
    const bool running = m_bRunning;
    platform::LeaveCriticalSection(&m_csLock);
    return running;
}
