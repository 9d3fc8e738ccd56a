// The service's event source in the Application log, for uninstall to remove
// with the entry.
#pragma once

namespace quendle {

// Deletes the event source key of `serviceName` when there is one; what
// happens is not told, and the last error is left as it was.
void removeEventSourceQuietly(const char* serviceName);

}  // namespace quendle
