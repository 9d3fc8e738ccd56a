// Checks a run's reports against the lifecycle table when controls race the
// service thread: which report may follow which.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "emulated_manager.h"

// Empty when `rows` is one valid run; otherwise what is wrong, and where.
inline std::string sequenceFault(const std::vector<Row>& rows) {
    const Row startPending{kStartPending, 1, 0, 0};
    const Row running{kRunning, 1, 0, 5};
    const Row runningAgain{kRunning, 0, 0, 5};
    const Row stopPending{kStopPending, 1, 0, 5};
    const Row stopPendingAgain{kStopPending, 0, 0, 5};
    const Row stopped{kStopped, 1, 0, 5};

    auto fault = [&](std::size_t at, const char* why) {
        std::ostringstream text;
        text << "report " << at << " " << rows[at] << ": " << why;
        return text.str();
    };
    if (rows.size() < 3 || !(rows[0] == startPending) || !(rows[1] == running)) {
        return "a run opens with start-pending then running";
    }
    enum class Phase { Running, StopPending, Stopped } phase = Phase::Running;
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row == stopped) {
            if (phase == Phase::Stopped) {
                return fault(i, "a second final report");
            }
            phase = Phase::Stopped;
        } else if (phase == Phase::Stopped) {
            // A handler still under way makes no report once the final one is out.
            return fault(i, "after the final report");
        } else if (row == stopPending) {
            phase = Phase::StopPending;
        } else if (phase == Phase::Running && !(row == runningAgain)) {
            return fault(i, "while running only a repeat of running");
        } else if (phase == Phase::StopPending && !(row == stopPendingAgain)) {
            return fault(i, "while stopping only a repeat of stop-pending");
        }
    }
    return phase == Phase::Stopped ? "" : "no final report";
}
