// The platform calls that take or give text, each made as its A form with
// the host's bytes as they are in the default mode, or as its W form with
// them in UTF-16 in the UTF-8 mode (host_text.h). The one place that picks:
// the rest of the library calls these and never the A or W form itself.
// Each returns what the platform call returns, with its code where that call
// leaves it; a conversion that cannot be made fails the call with its code
// (1113 for text that is not UTF-8, 8 when out of memory) before the
// platform is asked.
#pragma once

#include "platform/platform.h"

namespace quendle::calls {

SC_HANDLE openService(SC_HANDLE manager, const char* serviceName, DWORD access);
BOOL startService(SC_HANDLE service, DWORD count, const char* const* arguments);

// Runs the dispatcher with one entry, `serviceName` and `serviceMain`; in the
// UTF-8 mode through a wide service main that gives `serviceMain` its
// arguments in UTF-8, valid until it returns.
BOOL runDispatcher(const char* serviceName, LPSERVICE_MAIN_FUNCTIONA serviceMain);
SERVICE_STATUS_HANDLE registerHandler(const char* serviceName, LPHANDLER_FUNCTION_EX handler,
                                      LPVOID context);

// ChangeServiceConfig with SERVICE_NO_CHANGE and null for all but the start
// type, the double-NUL dependency list, the account and its password.
BOOL changeConfig(SC_HANDLE service, DWORD startType, const char* dependencies, const char* account,
                  const char* password);
// ChangeServiceConfig with SERVICE_NO_CHANGE and null for all but the error
// control and the display name.
BOOL changeLook(SC_HANDLE service, DWORD errorControl, const char* displayName);
BOOL changeDescription(SC_HANDLE service, const char* description);
// ChangeServiceConfig2 with the failure actions, their reboot message and
// command in the host's text.
BOOL changeFailureActions(SC_HANDLE service, const SERVICE_FAILURE_ACTIONSA& actions);
// ChangeServiceConfig2 with the required privileges' double-NUL list.
BOOL changePrivileges(SC_HANDLE service, const char* privileges);
// ChangeServiceConfig2 with a record that holds no text (its text pointers
// null), whose A and W forms are the same.
BOOL changeConfig2(SC_HANDLE service, DWORD infoLevel, void* info);

// QueryServiceConfig (level 0) or QueryServiceConfig2 (its levels) into the
// caller's block: the A record, or in the UTF-8 mode the W one, the same
// record with its texts in UTF-16.
BOOL queryConfig(SC_HANDLE service, DWORD level, BYTE* block, DWORD size, LPDWORD needed);
// RegQueryValueEx of `key`'s value `name`: in the UTF-8 mode the W call,
// whose text values are UTF-16.
LSTATUS queryValue(HKEY key, const char* name, BYTE* data, LPDWORD size);

// Below HKEY_LOCAL_MACHINE, as RegCreateKeyEx with no class and default
// security, and RegDeleteKey.
LSTATUS createKey(const char* subKey, REGSAM access, PHKEY result, LPDWORD disposition);
LSTATUS deleteKey(const char* subKey);
// Below HKEY_LOCAL_MACHINE, as RegOpenKeyEx.
LSTATUS openKey(const char* subKey, REGSAM access, PHKEY result);

// EnumDependentServices into the caller's buffer of `size` bytes: the
// records, then their names in the host's text. A buffer too small fails
// with ERROR_MORE_DATA and the size needed.
BOOL enumDependents(SC_HANDLE service, DWORD states, ENUM_SERVICE_STATUSA* list, DWORD size,
                    DWORD* needed, DWORD* count);

HANDLE registerEventSource(const char* sourceName);
// One entry with one text.
BOOL reportEvent(HANDLE eventLog, WORD type, DWORD eventId, const char* text);

// `length` bytes of a line to standard output or error (STD_*_HANDLE): as
// they are through WriteFile, or in the UTF-8 mode to a console as UTF-16
// through WriteConsoleW.
void writeLine(DWORD which, const char* line, DWORD length);
// The system's text of `code` into `buffer` of `size` bytes (FormatMessage),
// in the host's text; its length, 0 when there is none.
DWORD systemText(DWORD code, char* buffer, DWORD size);

}  // namespace quendle::calls
