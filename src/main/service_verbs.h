// What the one-line main's start, stop and restart do beyond one request:
// each waits for the state it asked for while the service makes progress,
// a stop waits out a start and stops the service's running dependents
// first, and a service already in the state asked for is done already.
#pragma once

#include "platform/platform.h"

namespace quendle {

// The least time the verbs allow a service without progress; a longer wait
// hint of its own gives it longer (waitWhileProgressing).
constexpr DWORD kVerbWaitMs = 30000;

enum class Outcome { Done, Already, Failed };

// Stops `serviceName` and, before it, each service that depends on it and
// runs, telling each as "VERB: stopping NAME, which depends on it"; a start
// going on is waited out first. Failed leaves the code in the last error
// and the last status read in `status`.
Outcome stopWithDependents(const char* verb, const char* serviceName,
                           SERVICE_STATUS_PROCESS& status);

// Starts `serviceName` with these start parameters and waits until it runs;
// Already when it runs, or was starting, already.
Outcome startAndWait(const char* serviceName, DWORD argumentCount, const char* const* arguments,
                     SERVICE_STATUS_PROCESS& status);

}  // namespace quendle
