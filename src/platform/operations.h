// The platform operations the library calls, listed once. The seam's
// declarations, the Windows provider's forwards, and the emulated manager's
// operation names and the fault sweep all come from this list:
//   X(operation, result, function, (parameters), (arguments))
//
// GetModuleFileNameW with a null module gives the running process's
// executable (the host program, not this library), in UTF-16 and whole,
// whatever the ANSI code page can hold. A path longer than the buffer is cut
// to size - 1 characters and terminated, the result is `size` and the last
// error ERROR_INSUFFICIENT_BUFFER; 0 on failure.
//
// MultiByteToWideChar turns the caller's ANSI text (CP_ACP) into the UTF-16
// that CreateServiceW and ChangeServiceConfigW (for the command line) take; with a null buffer it
// gives the length needed.
//
// notifyServiceStatusChange is NotifyServiceStatusChangeW, looked up when it
// is called, since a system may lack it: the function's own result, or
// ERROR_CALL_NOT_IMPLEMENTED when it is missing. The W form, never the A:
// Wine 8.0's advapi32 does not export the A form (an import of it would keep
// the DLL from loading there), and sechost's is a stub that ends the process.
// Its callback comes as an asynchronous procedure call to the calling
// thread, run in an alertable wait (platform.h's SleepEx). Windows queues
// none once the service handle is closed, though one queued already still
// runs; Wine answers a request outstanding at the close later, at the
// service's next change, into the same record. noticeOutlivesClose is TRUE
// on such a system: Wine, known by ntdll's wine_get_version export.
//
// The registry calls return their code (ERROR_SUCCESS, 0, on success) and
// leave the thread's last error alone; the others set it on failure as
// usual. The wide-character calls take UTF-16 text.
//
// GetStdHandle, WriteFile and FormatMessageA are the command line's output:
// the library has no C runtime to print with. FormatMessageA is asked only
// for the system's text of an error code, into the caller's buffer.
//
// EnumDependentServicesA fills the caller's buffer with the dependents'
// records, then their names; a buffer too small fails with ERROR_MORE_DATA
// and the size needed. EnumDependentServicesW likewise, its names UTF-16.
//
// The calls that end in W are the UTF-8 mode's (src/text/): the same calls
// as their A forms above, taking and giving UTF-16. GetConsoleMode tells a
// console from a pipe or a file, WriteConsoleW writes UTF-16 to a console,
// and FormatMessageW gives the system's texts in UTF-16.
// QueryServiceConfigA and QueryServiceConfig2A fill the caller's buffer, its
// texts behind the record; a buffer too small gives ERROR_INSUFFICIENT_BUFFER
// with the size needed. RegQueryValueExA gives ERROR_MORE_DATA likewise, and
// ERROR_FILE_NOT_FOUND for a value that is not there.
//
// The two SDDL conversions give blocks of the system's local heap, which
// LocalFree releases (null when it did). QueryServiceObjectSecurity fills the
// caller's buffer with a self-relative descriptor; a buffer too small gives
// ERROR_INSUFFICIENT_BUFFER with the size needed.
//
// The local security policy's calls (LsaOpenPolicy and the account rights)
// return an NTSTATUS and leave the last error alone; LsaNtStatusToWinError
// gives its Windows code. LsaEnumerateAccountRights gives
// STATUS_OBJECT_NAME_NOT_FOUND for an account with no rights at all, and a
// list of them otherwise, which LsaFreeMemory releases.
//
// AdjustTokenPrivileges succeeds with the last error ERROR_NOT_ALL_ASSIGNED
// when the token does not hold a privilege it was asked to enable; the
// previous state it gives back then holds only what it changed.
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
    X(CreateService, SC_HANDLE, CreateServiceW,                                                  \
      (SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,         \
       DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,          \
       LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,   \
       LPCWSTR password),                                                                        \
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
    X(ModuleFileName, DWORD, GetModuleFileNameW, (HMODULE module, LPWSTR fileName, DWORD size),  \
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
      (SC_HANDLE service, DWORD infoLevel, LPVOID info), (service, infoLevel, info))             \
    X(RegCreateKeyEx, LSTATUS, RegCreateKeyExA,                                                  \
      (HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,    \
       LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition),                       \
      (key, subKey, reserved, keyClass, options, access, security, result, disposition))        \
    X(RegSetValueEx, LSTATUS, RegSetValueExW,                                                    \
      (HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size),   \
      (key, valueName, reserved, type, data, size))                                              \
    X(RegCloseKey, LSTATUS, RegCloseKey, (HKEY key), (key))                                      \
    X(RegDeleteKey, LSTATUS, RegDeleteKeyA, (HKEY key, LPCSTR subKey), (key, subKey))            \
    X(RegisterEventSource, HANDLE, RegisterEventSourceA, (LPCSTR serverName, LPCSTR sourceName), \
      (serverName, sourceName))                                                                  \
    X(ReportEvent, BOOL, ReportEventA,                                                           \
      (HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings,     \
       DWORD dataSize, LPCSTR* strings, LPVOID rawData),                                         \
      (eventLog, type, category, eventId, user, numStrings, dataSize, strings, rawData))         \
    X(DeregisterEventSource, BOOL, DeregisterEventSource, (HANDLE eventLog), (eventLog))         \
    X(CurrentProcessId, DWORD, GetCurrentProcessId, (), ())                                      \
    X(CreateToolhelp32Snapshot, HANDLE, CreateToolhelp32Snapshot, (DWORD flags, DWORD processId), \
      (flags, processId))                                                                        \
    X(Process32First, BOOL, Process32FirstW, (HANDLE snapshot, LPPROCESSENTRY32W entry),         \
      (snapshot, entry))                                                                         \
    X(Process32Next, BOOL, Process32NextW, (HANDLE snapshot, LPPROCESSENTRY32W entry),           \
      (snapshot, entry))                                                                         \
    X(CloseHandle, BOOL, CloseHandle, (HANDLE handle), (handle))                                 \
    X(AnsiToWide, int, MultiByteToWideChar,                                                      \
      (UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideLength),        \
      (codePage, flags, text, length, wide, wideLength))                                         \
    X(QueryServiceStatusEx, BOOL, QueryServiceStatusEx,                                          \
      (SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD size, LPDWORD needed),  \
      (service, infoLevel, buffer, size, needed))                                                \
    X(NotifyServiceStatusChange, DWORD, notifyServiceStatusChange,                               \
      (SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYW* notify),                            \
      (service, notifyMask, notify))                                                             \
    X(NoticeOutlivesClose, BOOL, noticeOutlivesClose, (), ())                                    \
    X(StdHandle, HANDLE, GetStdHandle, (DWORD which), (which))                                   \
    X(WriteFile, BOOL, WriteFile,                                                                \
      (HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped),       \
      (file, buffer, size, written, overlapped))                                                 \
    X(FormatMessage, DWORD, FormatMessageA,                                                      \
      (DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,  \
       va_list* arguments),                                                                      \
      (flags, source, messageId, languageId, buffer, size, arguments))                          \
    X(OpenServiceWide, SC_HANDLE, OpenServiceW,                                                  \
      (SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess),                             \
      (manager, serviceName, desiredAccess))                                                     \
    X(StartServiceWide, BOOL, StartServiceW,                                                     \
      (SC_HANDLE service, DWORD numServiceArgs, LPCWSTR* serviceArgVectors),                     \
      (service, numServiceArgs, serviceArgVectors))                                              \
    X(StartServiceCtrlDispatcherWide, BOOL, StartServiceCtrlDispatcherW,                         \
      (const SERVICE_TABLE_ENTRYW* serviceStartTable), (serviceStartTable))                      \
    X(RegisterServiceCtrlHandlerExWide, SERVICE_STATUS_HANDLE, RegisterServiceCtrlHandlerExW,    \
      (LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler, LPVOID context),                      \
      (serviceName, handler, context))                                                           \
    X(QueryServiceConfig, BOOL, QueryServiceConfigA,                                             \
      (SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size, LPDWORD needed),           \
      (service, config, size, needed))                                                           \
    X(QueryServiceConfig2, BOOL, QueryServiceConfig2A,                                           \
      (SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD size, LPDWORD needed),           \
      (service, infoLevel, buffer, size, needed))                                                \
    X(RegOpenKeyEx, LSTATUS, RegOpenKeyExA,                                                      \
      (HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result),                     \
      (key, subKey, options, access, result))                                                    \
    X(RegQueryValueEx, LSTATUS, RegQueryValueExA,                                                \
      (HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size),   \
      (key, valueName, reserved, type, data, size))                                              \
    X(ChangeServiceConfigWide, BOOL, ChangeServiceConfigW,                                       \
      (SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,               \
       LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,      \
       LPCWSTR serviceStartName, LPCWSTR password, LPCWSTR displayName),                         \
      (service, serviceType, startType, errorControl, binaryPathName, loadOrderGroup, tagId,     \
       dependencies, serviceStartName, password, displayName))                                   \
    X(ChangeServiceConfig2Wide, BOOL, ChangeServiceConfig2W,                                     \
      (SC_HANDLE service, DWORD infoLevel, LPVOID info), (service, infoLevel, info))             \
    X(RegOpenKeyExWide, LSTATUS, RegOpenKeyExW,                                                  \
      (HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result),                    \
      (key, subKey, options, access, result))                                                    \
    X(RegCreateKeyExWide, LSTATUS, RegCreateKeyExW,                                              \
      (HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,  \
       LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition),                       \
      (key, subKey, reserved, keyClass, options, access, security, result, disposition))        \
    X(RegDeleteKeyWide, LSTATUS, RegDeleteKeyW, (HKEY key, LPCWSTR subKey), (key, subKey))       \
    X(RegisterEventSourceWide, HANDLE, RegisterEventSourceW,                                     \
      (LPCWSTR serverName, LPCWSTR sourceName), (serverName, sourceName))                        \
    X(ReportEventWide, BOOL, ReportEventW,                                                       \
      (HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings,     \
       DWORD dataSize, LPCWSTR* strings, LPVOID rawData),                                        \
      (eventLog, type, category, eventId, user, numStrings, dataSize, strings, rawData))         \
    X(ConsoleMode, BOOL, GetConsoleMode, (HANDLE console, LPDWORD mode), (console, mode))        \
    X(WriteConsoleWide, BOOL, WriteConsoleW,                                                     \
      (HANDLE console, const void* buffer, DWORD length, LPDWORD written, LPVOID reserved),      \
      (console, buffer, length, written, reserved))                                              \
    X(FormatMessageWide, DWORD, FormatMessageW,                                                  \
      (DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size, \
       va_list* arguments),                                                                      \
      (flags, source, messageId, languageId, buffer, size, arguments))                          \
    X(RegDeleteValue, LSTATUS, RegDeleteValueA, (HKEY key, LPCSTR valueName), (key, valueName))  \
    X(SetCurrentDirectory, BOOL, SetCurrentDirectoryW, (LPCWSTR path), (path)) \
    X(EnumDependentServices, BOOL, EnumDependentServicesA,                                       \
      (SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSA services, DWORD size,       \
       LPDWORD needed, LPDWORD returned),                                                        \
      (service, serviceState, services, size, needed, returned))                               \
    X(ConvertStringSecurityDescriptor, BOOL, ConvertStringSecurityDescriptorToSecurityDescriptorA, \
      (LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor, PULONG size),             \
      (text, revision, descriptor, size))                                                        \
    X(SetServiceObjectSecurity, BOOL, SetServiceObjectSecurity,                                  \
      (SC_HANDLE service, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor),          \
      (service, parts, descriptor))                                                              \
    X(QueryServiceObjectSecurity, BOOL, QueryServiceObjectSecurity,                              \
      (SC_HANDLE service, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor, DWORD size, \
       LPDWORD needed),                                                                          \
      (service, parts, descriptor, size, needed))                                                \
    X(ConvertSecurityDescriptorToString, BOOL, ConvertSecurityDescriptorToStringSecurityDescriptorA, \
      (PSECURITY_DESCRIPTOR descriptor, DWORD revision, SECURITY_INFORMATION parts, LPSTR* text, \
       PULONG length),                                                                           \
      (descriptor, revision, parts, text, length))                                               \
    X(LocalFree, HLOCAL, LocalFree, (HLOCAL block), (block))                                     \
    X(QueryServiceConfigWide, BOOL, QueryServiceConfigW,                                         \
      (SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD size, LPDWORD needed),           \
      (service, config, size, needed))                                                           \
    X(QueryServiceConfig2Wide, BOOL, QueryServiceConfig2W,                                       \
      (SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD size, LPDWORD needed),           \
      (service, infoLevel, buffer, size, needed))                                                \
    X(RegQueryValueExWide, LSTATUS, RegQueryValueExW,                                            \
      (HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size),  \
      (key, valueName, reserved, type, data, size))                                              \
    X(LookupAccountName, BOOL, LookupAccountNameW,                                               \
      (LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domainName,    \
       LPDWORD domainSize, PSID_NAME_USE use),                                                   \
      (systemName, accountName, sid, sidSize, domainName, domainSize, use))                      \
    X(LsaOpenPolicy, NTSTATUS, LsaOpenPolicy,                                                    \
      (PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES attributes, ACCESS_MASK access,    \
       PLSA_HANDLE policy),                                                                      \
      (systemName, attributes, access, policy))                                                  \
    X(LsaEnumerateAccountRights, NTSTATUS, LsaEnumerateAccountRights,                            \
      (LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING* rights, PULONG count),              \
      (policy, account, rights, count))                                                          \
    X(LsaAddAccountRights, NTSTATUS, LsaAddAccountRights,                                        \
      (LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights, ULONG count),                \
      (policy, account, rights, count))                                                          \
    X(LsaRemoveAccountRights, NTSTATUS, LsaRemoveAccountRights,                                  \
      (LSA_HANDLE policy, PSID account, BOOLEAN allRights, PLSA_UNICODE_STRING rights,           \
       ULONG count),                                                                             \
      (policy, account, allRights, rights, count))                                               \
    X(LsaFreeMemory, NTSTATUS, LsaFreeMemory, (PVOID buffer), (buffer))                          \
    X(LsaClose, NTSTATUS, LsaClose, (LSA_HANDLE policy), (policy))                               \
    X(LsaNtStatusToWinError, ULONG, LsaNtStatusToWinError, (NTSTATUS status), (status))          \
    X(CurrentProcess, HANDLE, GetCurrentProcess, (), ())                                         \
    X(OpenProcessToken, BOOL, OpenProcessToken, (HANDLE process, DWORD access, PHANDLE token),   \
      (process, access, token))                                                                  \
    X(LookupPrivilegeValue, BOOL, LookupPrivilegeValueA,                                         \
      (LPCSTR systemName, LPCSTR name, PLUID luid), (systemName, name, luid))                    \
    X(AdjustTokenPrivileges, BOOL, AdjustTokenPrivileges,                                        \
      (HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD size,                    \
       PTOKEN_PRIVILEGES previousState, PDWORD previousSize),                                    \
      (token, disableAll, newState, size, previousState, previousSize))                            \
    X(EnumDependentServicesWide, BOOL, EnumDependentServicesW,                                   \
      (SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSW services, DWORD size,       \
       LPDWORD needed, LPDWORD returned),                                                        \
      (service, serviceState, services, size, needed, returned))
// clang-format on
