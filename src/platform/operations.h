// The platform operations the library calls, listed once. The seam's
// declarations, the Windows provider's forwards, and the emulated manager's
// operation names and the fault sweep all come from this list:
//   X(operation, result, function, (parameters), (arguments))
//
// GetModuleFileNameA with a null module gives the running process's
// executable (the host program, not this library). A path longer than the
// buffer is cut to size - 1 characters and terminated, the result is `size`
// and the last error ERROR_INSUFFICIENT_BUFFER; 0 on failure.
//
// SetConsoleCtrlHandler adds (TRUE) or removes (FALSE) a console control
// handler. Windows calls a handler on a thread of its own, and ends the
// process once a handler returns from CTRL_CLOSE_EVENT.
#pragma once

// clang-format off
#define QUENDLE_PLATFORM_OPERATIONS(X)                                                           \
    X(OpenSCManager, SC_HANDLE, OpenSCManagerA,                                                  \
      (LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess),                            \
      (machineName, databaseName, desiredAccess))                                                \
    X(CreateService, SC_HANDLE, CreateServiceA,                                                  \
      (SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,           \
       DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,            \
       LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,       \
       LPCSTR password),                                                                         \
      (manager, serviceName, displayName, desiredAccess, serviceType, startType, errorControl,  \
       binaryPathName, loadOrderGroup, tagId, dependencies, serviceStartName, password))         \
    X(OpenService, SC_HANDLE, OpenServiceA,                                                      \
      (SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess),                              \
      (manager, serviceName, desiredAccess))                                                     \
    X(DeleteService, BOOL, DeleteService, (SC_HANDLE service), (service))                        \
    X(StartService, BOOL, StartServiceA,                                                         \
      (SC_HANDLE service, DWORD numServiceArgs, LPCSTR* serviceArgVectors),                      \
      (service, numServiceArgs, serviceArgVectors))                                              \
    X(ControlService, BOOL, ControlService,                                                      \
      (SC_HANDLE service, DWORD control, LPSERVICE_STATUS serviceStatus),                        \
      (service, control, serviceStatus))                                                         \
    X(CloseServiceHandle, BOOL, CloseServiceHandle, (SC_HANDLE handle), (handle))                \
    X(StartServiceCtrlDispatcher, BOOL, StartServiceCtrlDispatcherA,                             \
      (const SERVICE_TABLE_ENTRYA* serviceStartTable), (serviceStartTable))                      \
    X(RegisterServiceCtrlHandlerEx, SERVICE_STATUS_HANDLE, RegisterServiceCtrlHandlerExA,        \
      (LPCSTR serviceName, LPHANDLER_FUNCTION_EX handler, LPVOID context),                       \
      (serviceName, handler, context))                                                           \
    X(SetServiceStatus, BOOL, SetServiceStatus,                                                  \
      (SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS serviceStatus),                      \
      (statusHandle, serviceStatus))                                                             \
    X(ModuleFileName, DWORD, GetModuleFileNameA, (HMODULE module, LPSTR fileName, DWORD size),   \
      (module, fileName, size))                                                                  \
    X(SetConsoleCtrlHandler, BOOL, SetConsoleCtrlHandler, (PHANDLER_ROUTINE handler, BOOL add),  \
      (handler, add))                                                                            \
    X(ChangeServiceConfig, BOOL, ChangeServiceConfigA,                                           \
      (SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,               \
       LPCSTR binaryPathName, LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,         \
       LPCSTR serviceStartName, LPCSTR password, LPCSTR displayName),                            \
      (service, serviceType, startType, errorControl, binaryPathName, loadOrderGroup, tagId,     \
       dependencies, serviceStartName, password, displayName))                                   \
    X(ChangeServiceConfig2, BOOL, ChangeServiceConfig2A,                                         \
      (SC_HANDLE service, DWORD infoLevel, LPVOID info), (service, infoLevel, info))
// clang-format on
