// The one door to the platform. Everything above src/platform/ reaches the
// service control manager, the lock and the executable's path through these
// declarations only; the build picks the provider behind them (the Windows
// one, or the emulated manager), and no caller knows which it has.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "emulated/windows_types.h"
#endif

namespace quendle::platform {

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                         DWORD desiredAccess, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                         LPCSTR password);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
BOOL DeleteService(SC_HANDLE service);
BOOL StartServiceA(SC_HANDLE service, DWORD numServiceArgs, LPCSTR* serviceArgVectors);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS serviceStatus);
BOOL CloseServiceHandle(SC_HANDLE handle);
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceStartTable);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS serviceStatus);

void InitializeCriticalSection(CRITICAL_SECTION* lock);
void EnterCriticalSection(CRITICAL_SECTION* lock);
void LeaveCriticalSection(CRITICAL_SECTION* lock);
void DeleteCriticalSection(CRITICAL_SECTION* lock);

// Console control handlers, as SetConsoleCtrlHandler adds (TRUE) and removes
// (FALSE) them. Windows calls a handler on a thread of its own, and ends the
// process once a handler returns from CTRL_CLOSE_EVENT.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Suspends the calling thread.
void Sleep(DWORD milliseconds);

// The path of the module's file, as GetModuleFileNameA gives it: with a null
// module, the running process's executable (the host program, not this
// library). A path longer than the buffer is cut to size - 1 characters and
// terminated, the result is `size` and the last error
// ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The calling thread's last error, which every failing call above sets.
DWORD GetLastError();
void SetLastError(DWORD code);

// Heap blocks for the object's strings: the process heap on Windows, where
// the library links no C runtime. Null when out of memory.
void* allocate(SIZE_T size);
void release(void* block);

}  // namespace quendle::platform
