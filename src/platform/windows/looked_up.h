// The operations a system may lack, looked up in the module that has them
// when they are called rather than imported: an import that the system does
// not export keeps the DLL from loading at all. In the global namespace, where
// the provider's forwards call the platform's functions.
#pragma once

#include <windows.h>

// NotifyServiceStatusChangeA of advapi32, or ERROR_CALL_NOT_IMPLEMENTED
// where it has none (Wine 8.0).
DWORD notifyServiceStatusChange(SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYA* notify);
