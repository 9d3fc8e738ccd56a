// The operations a system may lack, looked up in the module that has them
// when they are called rather than imported: an import that the system does
// not export keeps the DLL from loading at all. In the global namespace, where
// the provider's forwards call the platform's functions.
#pragma once

#include <windows.h>

// NotifyServiceStatusChangeW of advapi32, or ERROR_CALL_NOT_IMPLEMENTED
// where it has none.
DWORD notifyServiceStatusChange(SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYW* notify);
// TRUE under Wine, whose ntdll alone exports wine_get_version.
BOOL noticeOutlivesClose();
