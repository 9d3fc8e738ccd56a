// What the control handler asks of the controls a host registered for.
#pragma once

#include "platform/platform.h"

namespace quendle {

bool isPauseOrContinue(DWORD control);
// Whether the host registered a handler that takes `control`.
bool hostHandles(DWORD control);
// The host's handler's answer to `control`.
DWORD handToHost(DWORD control, DWORD eventType, LPVOID eventData);

}  // namespace quendle
