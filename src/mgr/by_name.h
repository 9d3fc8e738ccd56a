// The pattern of every member that acts on one installed service by its
// name: the manager and the service opened for that one call, and both
// handles closed before the member returns.
#pragma once

#include "platform/platform.h"

namespace quendle {

// Which handle is closed first. Both orders are kept as the members have
// always closed them: starting and stopping by name close the manager's
// first, the others the service's.
enum class CloseFirst { Service, Manager };

// Refuses a null name with ERROR_INVALID_PARAMETER, and one the mode's
// text does not take (host_text.h); otherwise opens the local
// manager with `managerAccess` and the service with `serviceAccess`, calls
// `use` with the service handle and `context`, and closes both handles in the
// order given, keeping the failed call's code in the last error. 0 when `use`
// succeeded, -1 when anything failed.
int useServiceByName(const char* serviceName, DWORD managerAccess, DWORD serviceAccess,
                     CloseFirst first, BOOL (*use)(SC_HANDLE service, const void* context),
                     const void* context);

// Sends the named service a stop, as StopService does (which uses no object).
int sendStopByName(const char* serviceName);

}  // namespace quendle
