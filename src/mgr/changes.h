// The changes the library makes to a service it holds a handle to: what the
// configuring members make by name, and what install makes to the entry it
// has just created. Each is one call to the manager, and returns its result
// with the code in the last error.
#pragma once

#include "platform/platform.h"

namespace quendle {

// The description; "" removes it.
BOOL changeDescription(SC_HANDLE service, const char* description);
// ChangeServiceConfig with SERVICE_NO_CHANGE and null for all but these:
// the start type (SERVICE_NO_CHANGE leaves it), the double-NUL dependency
// list (null leaves them, an empty list removes them), and the account with
// its password (a null account leaves both).
BOOL changeMain(SC_HANDLE service, DWORD startType, const char* dependencies, const char* account,
                const char* password);
// ChangeServiceConfigA with SERVICE_NO_CHANGE and null for all but the
// error control (SERVICE_NO_CHANGE leaves it) and the display name (null
// leaves it).
BOOL changeErrorControlAndDisplay(SC_HANDLE service, DWORD errorControl, const char* displayName);
// ChangeServiceConfigW with the command line only.
BOOL changeCommandLine(SC_HANDLE service, const WCHAR* commandLine);
// A setting whose record is one number, at its ChangeServiceConfig2 level:
// delayed start and the failure-actions flag (TRUE or FALSE), the
// preshutdown timeout in milliseconds, the service SID type.
BOOL changeSetting(SC_HANDLE service, DWORD infoLevel, DWORD value);
// The failure actions as the manager takes them: `count` actions (0, with
// a list that is there, removes them), the reset period, and the reboot
// message and command (null leaves each as it is, "" removes it). With a
// reboot among them, SeShutdownPrivilege is enabled in the process's token
// for the call, as the manager requires, and put back as it was after it; a
// token without the privilege leaves the manager to refuse (1314).
BOOL changeFailureActions(SC_HANDLE service, const SC_ACTION* actions, DWORD count,
                          DWORD resetPeriodSeconds, const char* rebootMessage, const char* command);
// Whether one of the actions is of `type`: a restart needs SERVICE_START, a
// reboot the shutdown privilege.
bool amongActions(const SC_ACTION* actions, DWORD count, SC_ACTION_TYPE type);
// Whether each action is one the manager knows, and the list is there when
// it has any.
bool knownActions(const SC_ACTION* actions, DWORD count);
// The three failures Windows counts: the first, the second, and every later one.
constexpr DWORD kCountedFailures = 3;
// Restarts after each of them, with its delay, into `restarts`.
void putRestarts(SC_ACTION* restarts, DWORD firstDelayMs, DWORD secondDelayMs, DWORD laterDelayMs);
// Three restarts, after the first, second and every later failure.
BOOL changeRestarts(SC_HANDLE service, DWORD firstDelayMs, DWORD secondDelayMs, DWORD laterDelayMs,
                    DWORD resetPeriodSeconds);
// The privileges, closed by a null entry (null: none), as the manager's
// double-NUL list; FALSE, with the last error set, when memory ran out.
BOOL changeRequiredPrivileges(SC_HANDLE service, const char* const* privileges);
// SERVICE_SID_TYPE_NONE, _UNRESTRICTED or _RESTRICTED (0, 1, 3).
bool knownSidType(DWORD sidType);

// Whether each of the variables is "NAME=value" (null is none).
bool wellFormedEnvironment(const char* const* variables);
// Writes the variables as the Environment value of the service's key, in
// UTF-16; null or none removes the value. By the service's name: the
// manager has no call for it.
BOOL changeEnvironment(const char* serviceName, const char* const* variables);

// Releases a heap block of the library's (null is none), keeping the last
// error: for the buffers a call was made with, freed once it has told its
// result.
void releaseKeepingLastError(void* block);

// The descriptor an SDDL text gives, with the parts it holds (the DACL, the
// owner, the group) in `parts`, to be released with releaseDescriptor; null,
// with the last error set, when the conversion refuses the text, and with
// 87 for a text of no part or with a SACL.
PSECURITY_DESCRIPTOR descriptorFromSddl(const char* sddl, SECURITY_INFORMATION* parts);
// LocalFree, keeping the last error.
void releaseDescriptor(PSECURITY_DESCRIPTOR descriptor);

// Whether `account` is LocalSystem, an account of NT AUTHORITY or a virtual
// one of NT SERVICE: those take no password and need no logon right.
bool builtInAccount(const char* account);
// The password to hand the manager with `account`: none for the built-in and
// virtual accounts, whatever was given.
const char* passwordFor(const char* account, const char* password);

// A service in its own process starts automatically, on demand or never;
// boot and system starts are for drivers.
bool ownProcessStartType(DWORD startType);

// The manager's double-NUL list of what a service depends on: each service
// by its name, each load-order group behind the manager's '+', from lists
// closed by a null entry (a null list is an empty one). A heap block to be
// released with releaseText; null, with the last error set, when out of
// memory.
char* dependencyList(const char* const* services, const char* const* groups);

}  // namespace quendle
