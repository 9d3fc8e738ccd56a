// One status report, for the runtime's parts that report under the object's
// lock they already hold.
#pragma once

#include "platform/platform.h"

namespace quendle {

// Fills a SERVICE_STATUS of an own-process service, with the controls the
// service accepts in `currentState`, and hands it to the manager; true when
// the manager took it. The caller holds the object's lock.
bool submitStatus(SERVICE_STATUS_HANDLE statusHandle, unsigned long currentState,
                  unsigned long win32ExitCode, unsigned long serviceSpecificExitCode,
                  unsigned long checkPoint, unsigned long waitHint);

// Repeats `recordedState` with checkpoint 0, for a control that changes
// nothing; nothing once it is SERVICE_STOPPED: the final report's exit codes
// are what the manager shows and what its recovery goes by, and a repeat with
// codes 0 would turn a failed run into a clean stop. The caller holds the
// object's lock.
bool repeatStatus(SERVICE_STATUS_HANDLE statusHandle, unsigned long recordedState);

}  // namespace quendle
