// The registry as the library uses it beside the manager: the service's
// event source in the Application log, for uninstall to remove with the
// entry, and the values of a service's own key.
#pragma once

#include "platform/platform.h"

namespace quendle {

// Where the manager keeps its services' keys, below HKEY_LOCAL_MACHINE.
inline constexpr char kServicesKey[] = R"(SYSTEM\CurrentControlSet\Services\)";

// RegSetValueExW with an ASCII value name.
LSTATUS setValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size);

// Deletes the event source key of `serviceName` when there is one; what
// happens is not told, and the last error is left as it was.
void removeEventSourceQuietly(const char* serviceName);

// Whether `serviceName` has a source key, in `registered`: ERROR_SUCCESS
// when the registry could tell, its code otherwise.
LSTATUS eventSourceRegistered(const char* serviceName, bool& registered);

// A key or value that is not there, to a caller that asks whether it is:
// no failure.
inline LSTATUS absentIsNone(LSTATUS code) {
    return code == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ? static_cast<LSTATUS>(ERROR_SUCCESS)
                                                              : code;
}

}  // namespace quendle
