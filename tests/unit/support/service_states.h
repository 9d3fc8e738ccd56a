// The platform's values the tests' tables are written in, given here by the
// tests themselves rather than taken from the library's windows.h, so that a
// wrong value there shows.
#pragma once

#include <cstdint>

constexpr std::uint32_t kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4;
constexpr std::uint32_t kStopControl = 1, kInterrogateControl = 4, kShutdownControl = 5;
// SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN
constexpr std::uint32_t kStopOrShutdown = 5;
