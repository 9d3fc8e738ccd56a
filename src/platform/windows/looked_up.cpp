// The operations looked up when called (see looked_up.h).
#include "looked_up.h"

namespace {

using NotifyFunction = DWORD(WINAPI*)(SC_HANDLE, DWORD, SERVICE_NOTIFYW*);

}  // namespace

DWORD notifyServiceStatusChange(SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYW* notify) {
    // advapi32 is loaded already: the DLL imports it.
    HMODULE advapi32 = ::GetModuleHandleA("advapi32.dll");
    FARPROC found =
        advapi32 != nullptr ? ::GetProcAddress(advapi32, "NotifyServiceStatusChangeW") : nullptr;
    if (found == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    // Through a pointer to a function of no parameters, the one cast between
    // function types that GCC does not warn about.
    const auto notifyFunction =
        reinterpret_cast<NotifyFunction>(reinterpret_cast<void (*)()>(found));
    return notifyFunction(service, notifyMask, notify);
}

BOOL noticeOutlivesClose() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr ? TRUE
                                                                                      : FALSE;
}
