// The fixture every native test stands on: a fresh emulated manager, and the
// checks that each test leaves no handle open and no lock misused.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "emulated/emulator.h"
#include "object_layout.h"
#include "service_states.h"

namespace emulator = quendle::emulator;

// The error code a test injects into a failing call: one no real failure
// gives, so that a code read back can only have come from that call.
constexpr DWORD kInjectedError = 0xC0DE;

// One status report as the behaviour tables give it.
struct Row {
    DWORD state;
    DWORD checkPoint;
    DWORD waitHint;
    DWORD accepted;
    bool operator==(const Row& other) const {
        return state == other.state && checkPoint == other.checkPoint &&
               waitHint == other.waitHint && accepted == other.accepted;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
    static const char* const names[] = {"?", "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING"};
    return out << '{' << (row.state <= 4 ? names[row.state] : "?") << " cp=" << row.checkPoint
               << " wait=" << row.waitHint << " accepts=" << row.accepted << '}';
}

// The reports made so far, with the fields every report must carry checked.
inline std::vector<Row> reportedRows() {
    std::vector<Row> rows;
    for (const emulator::Report& report : emulator::reports()) {
        EXPECT_EQ(report.status.dwServiceType, 0x10u);
        EXPECT_EQ(report.status.dwWin32ExitCode, 0u);
        EXPECT_EQ(report.status.dwServiceSpecificExitCode, 0u);
        rows.push_back(Row{report.status.dwCurrentState, report.status.dwCheckPoint,
                           report.status.dwWaitHint, report.status.dwControlsAccepted});
    }
    return rows;
}

// The manager calls made since the first `from` of them.
inline std::vector<std::string> callsSince(std::size_t from) {
    const auto all = emulator::calls();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

// A failure actions change with a reboot, as the calls record it: the
// process token's SeShutdownPrivilege enabled around it, then put back.
inline std::vector<std::string> withShutdownPrivilege(const std::string& change) {
    return {"OpenProcessToken(0x00000028)",
            "LookupPrivilegeValueA(SeShutdownPrivilege)",
            "AdjustTokenPrivileges(enable, previous)",
            change,
            "AdjustTokenPrivileges(disable)",
            "CloseHandle(token)"};
}

// The name an object holds, read through the published layout; an unset name
// reads as the empty one the library hands the platform.
inline std::string storedName(const CService& service) {
    const char* name = fieldAt<char*>(service, offsetof(PublishedLayout, m_strName));
    return name != nullptr ? name : "";
}

class EmulatedManager : public ::testing::Test {
protected:
    void SetUp() override { emulator::reset(); }
    void TearDown() override {
        EXPECT_EQ(emulator::openHandles(), 0) << "a call left a handle open";
        EXPECT_EQ(emulator::badHandleUses(), 0) << "a handle was used after it was closed";
        EXPECT_EQ(emulator::lockViolations(), 0);
        EXPECT_EQ(emulator::touchesAfterStopped(), 0);
        EXPECT_EQ(emulator::overlappingReports(), 0);
        emulator::reset();
    }
};

// The host's thread: calls start() and keeps its result. A test that ends
// early, on a failed assertion, leaves through the destructor: it ends the
// run first, so that the dispatcher returns and the join cannot hang.
class HostThread {
public:
    template <typename Service>
    explicit HostThread(Service& service)
        : m_thread([this, &service] {
              m_result = service.start();
              m_done = true;
          }) {}
    ~HostThread() {
        if (m_thread.joinable()) {
            // The run may not have connected yet: end it until start returns.
            while (!m_done) {
                emulator::endRun();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_thread.join();
        }
    }
    int join() {
        m_thread.join();
        return m_result;
    }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    int m_result = -2;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
