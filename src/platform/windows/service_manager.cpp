// The Windows provider: the service control manager's own calls, unchanged.
#include "../platform.h"

namespace quendle::platform {

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    // The leading :: picks the platform's function; without it the name would resolve to this
    // wrapper, which would call itself without end.
    return ::OpenSCManagerA(machineName, databaseName, desiredAccess);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                         DWORD desiredAccess, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                         LPCSTR password) {
    // dependencies is a list of names closed by an empty one, so it ends in two null characters. A
    // null serviceStartName means the LocalSystem account.
    return ::CreateServiceA(manager, serviceName, displayName, desiredAccess, serviceType,
                            startType, errorControl, binaryPathName, loadOrderGroup, tagId,
                            dependencies, serviceStartName, password);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    return ::OpenServiceA(manager, serviceName, desiredAccess);
}

// The service is only marked for deletion; its entry goes once it has stopped and every open
// handle to it is closed.
BOOL DeleteService(SC_HANDLE service) { return ::DeleteService(service); }

BOOL StartServiceA(SC_HANDLE service, DWORD numServiceArgs, LPCSTR* serviceArgVectors) {
    return ::StartServiceA(service, numServiceArgs, serviceArgVectors);
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS serviceStatus) {
    return ::ControlService(service, control, serviceStatus);
}

BOOL CloseServiceHandle(SC_HANDLE handle) { return ::CloseServiceHandle(handle); }

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceStartTable) {
    // Blocks the calling thread until the process's services have stopped; the table must end with
    // an entry of null members.
    return ::StartServiceCtrlDispatcherA(serviceStartTable);
}

// The returned status handle is not one to pass to CloseServiceHandle.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler) {
    return ::RegisterServiceCtrlHandlerA(serviceName, handler);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS serviceStatus) {
    return ::SetServiceStatus(statusHandle, serviceStatus);
}

}  // namespace quendle::platform
