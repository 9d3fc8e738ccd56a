// The emulated platform's stand-in for windows.h: the slice of the Windows
// API that the public header and the library speak, for builds that run over
// the emulated service control manager, so that the header reads the same in
// every build. Values are the platform's own; the lock is a pthread mutex
// that knows whether it is alive.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define WINAPI

using DWORD = std::uint32_t;
using SIZE_T = std::size_t;
using BOOL = int;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LSTATUS = LONG;
using ULONG_PTR = std::uintptr_t;
// Windows' WCHAR is 16 bits wide, as char16_t is everywhere; wchar_t is not.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HANDLE = void*;
using PSID = void*;

// Typed BOOL rather than bool, so that fail(code, FALSE) deduces BOOL as its result.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct QuendleLock {
    pthread_mutex_t mutex;
    // Kept beside the mutex because pthreads has no call that tells whether a mutex is
    // initialized.
    unsigned int live;
};
using CRITICAL_SECTION = QuendleLock;

// As Windows' own: one pointer-sized word, zero when initialized.
struct CONDITION_VARIABLE {
    void* Ptr;
};
// Has to be tested for before a timeout is converted: realTimeOf would take it for a number and
// give a finite wait of about 119 hours.
constexpr DWORD INFINITE = 0xFFFFFFFF;

using SC_HANDLE = struct SC_HANDLE__*;
using SERVICE_STATUS_HANDLE = struct SERVICE_STATUS_HANDLE__*;
using HMODULE = struct HMODULE__*;
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
// Only declared, so code can pass a pointer to one, such as null, but cannot build one.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Windows' predefined key and invalid handle: values no open key or handle has.
// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
inline HKEY__* const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
// NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
inline void* const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Counts the terminator, so the longest text that fits is 259 characters.
constexpr DWORD MAX_PATH = 260;

// The process list's record, as tlhelp32.h has it.
struct PROCESSENTRY32W {
    // The caller sets this to sizeof the record before the first read. On a 64-bit build the
    // pointer-sized heap id starts at offset 16, after 4 bytes of padding, so adding up the
    // members gives the wrong size.
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    // Windows reuses process ids, and a parent may have ended, so an entry with this id need not
    // be the real parent.
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// These tell what a successful create call did; neither is an error.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_DWORD = 4;

// WORD, as the reporting calls take it. The call record shows the type in decimal, so a warning
// appears as 2.
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    // Has meaning only while dwWin32ExitCode is ERROR_SERVICE_SPECIFIC_ERROR.
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

using LPSERVICE_MAIN_FUNCTIONA = void (*)(unsigned long argc, char** argv);
using LPHANDLER_FUNCTION = void (*)(unsigned long control);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, LPVOID eventData,
                                        LPVOID context);
using PHANDLER_ROUTINE = BOOL (*)(unsigned long event);

// A dispatch table ends with an entry whose two members are null.
struct SERVICE_TABLE_ENTRYA {
    LPSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};
using LPSERVICE_MAIN_FUNCTIONW = void (*)(unsigned long argc, WCHAR** argv);
struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// The error codes the emulated manager sets, as Windows does for the same
// failures.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
// The usual first answer to a size query: the caller passes too little room, reads the size
// needed, and calls again.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
// What Windows gives a process that was not started as a service. It is also the emulator's
// default when a test makes the dispatcher call fail.
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
constexpr DWORD ERROR_SERVICE_NOT_IN_EXE = 1083;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_INVALID_STATE = 5023;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

// Zero is a real event, so "no event" needs a separate mark, as the optional in
// Script::consoleEventOnRemoval provides. The values 3 and 4 are not console events.
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// The seven states must stay consecutive from here to SERVICE_PAUSED: noteStateChange checks that
// range and shifts by the distance from SERVICE_STOPPED.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

// Control codes are compared whole and are numbered apart from the SERVICE_ACCEPT_ bits: shutdown
// is code 5 but bit 4, and preshutdown is code 15 but bit 0x100.
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr DWORD SERVICE_CONTROL_PRESHUTDOWN = 15;

// Bits to be combined in dwControlsAccepted. Stop and shutdown together give 5, which must not be
// read as a control code.
constexpr DWORD SERVICE_ACCEPT_STOP = 1;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 4;
constexpr DWORD SERVICE_ACCEPT_PRESHUTDOWN = 0x100;

constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
// Needed because 0 is taken: it would mean SERVICE_BOOT_START as a start type and
// SERVICE_ERROR_IGNORE as an error control.
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// The level tells which structure the untyped pointer beside it leads to, so a mismatched pair
// still compiles.
constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;
constexpr DWORD SERVICE_CONFIG_DELAYED_AUTO_START_INFO = 3;
constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS_FLAG = 4;

struct SERVICE_DESCRIPTIONA {
    LPSTR lpDescription;
};
struct SERVICE_DESCRIPTIONW {
    LPWSTR lpDescription;
};
enum SC_ACTION_TYPE {
    SC_ACTION_NONE = 0,
    SC_ACTION_RESTART = 1,
    SC_ACTION_REBOOT = 2,
    SC_ACTION_RUN_COMMAND = 3
};
struct SC_ACTION {
    SC_ACTION_TYPE Type;
    // In milliseconds, whereas dwResetPeriod in the structures that hold these actions is in
    // seconds.
    DWORD Delay;
};
struct SERVICE_FAILURE_ACTIONSA {
    DWORD dwResetPeriod;
    LPSTR lpRebootMsg;
    LPSTR lpCommand;
    DWORD cActions;
    // Null leaves the configured actions alone. To delete them, cActions is 0 and this pointer is
    // not null.
    SC_ACTION* lpsaActions;
};
struct SERVICE_FAILURE_ACTIONSW {
    DWORD dwResetPeriod;
    LPWSTR lpRebootMsg;
    LPWSTR lpCommand;
    DWORD cActions;
    SC_ACTION* lpsaActions;
};
struct SERVICE_DELAYED_AUTO_START_INFO {
    BOOL fDelayedAutostart;
};
struct SERVICE_FAILURE_ACTIONS_FLAG {
    // When FALSE, the actions run only if the process ends without reporting SERVICE_STOPPED. TRUE
    // adds services that stop with a nonzero exit code.
    BOOL fFailureActionsOnNonCrashFailures;
};

// Manager and service rights reuse the same bits: 0x0002 creates services on a manager handle and
// changes configuration on a service handle. A mask can be read only with the kind of handle
// known.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD DELETE = 0x00010000;
// The four standard rights from DELETE to WRITE_OWNER make 0xF0000, and the nine service rights
// make 0x1FF. ACCESS_SYSTEM_SECURITY is not included and has to be asked for separately.
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;
constexpr DWORD GENERIC_WRITE = 0x40000000;

// Wide text, as Windows has it: UTF-16 code units.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using UINT = unsigned int;
using BYTE = unsigned char;
using LPBYTE = BYTE*;
constexpr UINT CP_ACP = 0;

constexpr DWORD ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
constexpr DWORD ERROR_ALREADY_REGISTERED = 1242;
// noteStateChange puts this in the buffer in place of success when a test scripts lagging. On
// Windows a client then has to open a new manager handle before it registers again.
constexpr DWORD ERROR_SERVICE_NOTIFY_CLIENT_LAGGING = 1294;
// An alertable wait ended because a callback ran, not because its time was up, so a caller with
// time left has to wait again.
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;

constexpr DWORD SERVICE_CONFIG_PRESHUTDOWN_INFO = 7;
struct SERVICE_PRESHUTDOWN_INFO {
    DWORD dwPreshutdownTimeout;
};

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };
// Begins with SERVICE_STATUS's seven members in the same order. processStatusOf fills those and
// the process id, and leaves dwServiceFlags at 0.
struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

using PFN_SC_NOTIFY_CALLBACK = void (*)(void* parameter);
// The buffer belongs to whoever registered the notice and must stay in place until its callback
// has run: the emulator keeps only the pointer and writes the answer through it.
struct SERVICE_NOTIFYW {
    DWORD dwVersion;
    PFN_SC_NOTIFY_CALLBACK pfnNotifyCallback;
    void* pContext;
    DWORD dwNotificationStatus;
    SERVICE_STATUS_PROCESS ServiceStatus;
    DWORD dwNotificationTriggered;
    LPWSTR pszServiceNames;
};
constexpr DWORD SERVICE_NOTIFY_STATUS_CHANGE = 2;
// Each flag is 1 shifted left by the state's number less one, as noteStateChange computes it. A
// mask for all seven states is 0x7F.
constexpr DWORD SERVICE_NOTIFY_STOPPED = 0x1;
constexpr DWORD SERVICE_NOTIFY_START_PENDING = 0x2;
constexpr DWORD SERVICE_NOTIFY_STOP_PENDING = 0x4;
constexpr DWORD SERVICE_NOTIFY_RUNNING = 0x8;
constexpr DWORD SERVICE_NOTIFY_CONTINUE_PENDING = 0x10;
constexpr DWORD SERVICE_NOTIFY_PAUSE_PENDING = 0x20;
constexpr DWORD SERVICE_NOTIFY_PAUSED = 0x40;

// The standard handles, written to, and the system's texts for error codes.
using LPCVOID = const void*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
// The cast wraps -11 to 0xFFFFFFF5. This value selects a standard handle and is not itself a
// handle.
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
// System texts may hold inserts such as %1. Without this flag, formatting one with no arguments
// fails.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
// A deleted service lingers until it has stopped and its last open handle is closed. Creating one
// of the same name fails with this until then.
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_NEVER_STARTED = 1077;

// Controlling a service, and its dependents.
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
// One bit covers both controls; a service cannot accept pause without continue.
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
// Filters for listing services, not states: as a state, 1 is SERVICE_STOPPED. Active and inactive
// combine to SERVICE_STATE_ALL.
constexpr DWORD SERVICE_ACTIVE = 1;
constexpr DWORD SERVICE_INACTIVE = 2;
constexpr DWORD SERVICE_STATE_ALL = 3;
constexpr DWORD ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
// The names point into the buffer the list was read into, so they last only as long as it does,
// and the buffer must be larger than the array of records.
struct ENUM_SERVICE_STATUSA {
    LPSTR lpServiceName;
    LPSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSA = ENUM_SERVICE_STATUSA*;
struct ENUM_SERVICE_STATUSW {
    LPWSTR lpServiceName;
    LPWSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSW = ENUM_SERVICE_STATUSW*;

// Reading a service's configuration back, and the registry's values.
struct QUERY_SERVICE_CONFIGA {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPSTR lpBinaryPathName;
    LPSTR lpLoadOrderGroup;
    DWORD dwTagId;
    // Several names in one block, each with its terminator and one more terminator at the end: "A"
    // and "B" take five characters.
    LPSTR lpDependencies;
    LPSTR lpServiceStartName;
    LPSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGA = QUERY_SERVICE_CONFIGA*;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

constexpr DWORD SERVICE_CONFIG_SERVICE_SID_INFO = 5;
constexpr DWORD SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO = 6;
struct SERVICE_SID_INFO {
    DWORD dwServiceSidType;
};
struct SERVICE_REQUIRED_PRIVILEGES_INFOA {
    LPSTR pmszRequiredPrivileges;
};
struct SERVICE_REQUIRED_PRIVILEGES_INFOW {
    LPWSTR pmszRequiredPrivileges;
};

// Security descriptors and their text form (sddl.h).
using PSECURITY_DESCRIPTOR = void*;
using SECURITY_INFORMATION = DWORD;
using ULONG = std::uint32_t;
using PULONG = ULONG*;
using HLOCAL = void*;
// Bits to combine: owner and DACL together are 5. The SACL also needs ACCESS_SYSTEM_SECURITY on
// the handle, which Windows grants only to holders of a privilege.
constexpr DWORD OWNER_SECURITY_INFORMATION = 0x1;
constexpr DWORD GROUP_SECURITY_INFORMATION = 0x2;
constexpr DWORD DACL_SECURITY_INFORMATION = 0x4;
constexpr DWORD SACL_SECURITY_INFORMATION = 0x8;
constexpr DWORD SDDL_REVISION_1 = 1;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD ACCESS_SYSTEM_SECURITY = 0x01000000;
constexpr DWORD ERROR_INVALID_ACL = 1336;

// The configuration query's record with UTF-16 texts.
struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGW = QUERY_SERVICE_CONFIGW*;

// The local security policy's account rights, and the process token's
// privileges.
using USHORT = std::uint16_t;
using PVOID = void*;
using BOOLEAN = BYTE;
using PHANDLE = HANDLE*;
using PDWORD = DWORD*;
using ACCESS_MASK = DWORD;
using NTSTATUS = LONG;
using LSA_HANDLE = PVOID;
using PLSA_HANDLE = LSA_HANDLE*;
struct LSA_UNICODE_STRING {
    // Both lengths are in bytes, not characters, and this one leaves out the terminator: a
    // 10-character name has Length 20. The text need not be terminated, so readers go by Length.
    USHORT Length;
    USHORT MaximumLength;
    LPWSTR Buffer;
};
using PLSA_UNICODE_STRING = LSA_UNICODE_STRING*;
struct LSA_OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PLSA_UNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using PLSA_OBJECT_ATTRIBUTES = LSA_OBJECT_ATTRIBUTES*;
constexpr ACCESS_MASK POLICY_CREATE_ACCOUNT = 0x00000010;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x00000800;
enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup
};
using PSID_NAME_USE = SID_NAME_USE*;
// An 8-byte header and at most 15 sub-authorities of 4 bytes each: 8 + 60 = 68.
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
// Set as the last error by an adjustment that returns success, so the return value alone does not
// show that the privilege was changed.
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    // Room for one privilege is built in, 16 bytes in all. Each further one needs 12 more bytes
    // allocated behind the structure.
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
// Leaving this bit out of Attributes disables the privilege.
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
