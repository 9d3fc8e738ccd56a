// One status report, for the runtime's parts that report under the object's
// lock they already hold.
#pragma once

#include "../platform/platform.h"

namespace quendle {

// Fills a SERVICE_STATUS of an own-process service, with the controls the
// service accepts in `currentState`, and hands it to the manager; true when
// the manager took it. The caller holds the object's lock.
bool submitStatus(SERVICE_STATUS_HANDLE statusHandle, unsigned long currentState,
                  unsigned long win32ExitCode, unsigned long serviceSpecificExitCode,
                  unsigned long checkPoint, unsigned long waitHint);

}  // namespace quendle
