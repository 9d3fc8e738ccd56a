// A service host for the tests: records what the library called, and lets a
// test hold init or run at chosen points.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CService.h"
#include "eventually.h"

class TestService : public CService {
public:
    // How long run waits in the WaitForStop mode: long enough for any stop to
    // arrive, and a stop that never wakes it fails the test instead of hanging it.
    static constexpr DWORD kRunWaitBound = 100000;

    enum class RunMode {
        UntilStopped,  // poll isRunning until it reads false
        ReturnAtOnce,  // the body ends on its own
        WaitForStop,   // wait in waitForStop until the flag falls
    };
    using Action = std::function<void(TestService&)>;

    TestService() = default;
    // The copy is of the library's part; the recorder starts afresh.
    TestService(const TestService& other) : CService(other), m_runMode(other.m_runMode.load()) {}
    TestService& operator=(const TestService& other) {
        CService::operator=(other);
        return *this;
    }

    void setRunMode(RunMode mode) { m_runMode = mode; }
    // Called at the start of init, of run or of cleanup, on the thread that runs it.
    void onInit(Action action) { m_onInit = std::move(action); }
    void onRun(Action action) { m_onRun = std::move(action); }
    void onCleanup(Action action) { m_onCleanup = std::move(action); }

    // Hold the service thread in init until released.
    void holdInit() { m_holdInit = true; }
    // Hold the service thread once run has seen the flag fall, until released,
    // so that a control handler finishes its reports first.
    void holdRunEnd() { m_holdRunEnd = true; }
    // Hold the service thread in cleanup until released.
    void holdCleanup() { m_holdCleanup = true; }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until the service thread is held; false on time-out.
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_held; });
    }

    // An event of the test's own, in order with the service's.
    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Waits until `event` has been recorded; false on time-out.
    bool waitForEvent(const std::string& event) {
        return eventually([&] {
            const auto seen = events();
            return std::find(seen.begin(), seen.end(), event) != seen.end();
        });
    }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool runningDuringInit() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runningDuringInit;
    }

protected:
    void init() override {
        if (m_onInit) {
            m_onInit(*this);
        }
        const bool running = isRunning();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("init");
            m_runningDuringInit = running;
        }
        if (m_holdInit) {
            holdHere();
        }
    }
    void run() override {
        record("run");
        if (m_onRun) {
            m_onRun(*this);
        }
        if (m_runMode == RunMode::UntilStopped) {
            while (isRunning()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else if (m_runMode == RunMode::WaitForStop) {
            m_waitResult = waitForStop(kRunWaitBound);
        }
        if (m_holdRunEnd) {
            holdHere();
        }
    }
    void cleanup() override {
        if (m_onCleanup) {
            m_onCleanup(*this);
        }
        if (m_holdCleanup) {
            holdHere();
        }
        record("cleanup");
    }

public:
    // What run's waitForStop(INFINITE) returned, in the WaitForStop mode.
    bool waitResult() const { return m_waitResult; }

private:
    void record(const char* event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    void holdHere() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }

    // Atomic: a test may change it while the service thread runs.
    std::atomic<RunMode> m_runMode{RunMode::UntilStopped};
    bool m_holdInit = false;
    bool m_holdRunEnd = false;
    bool m_holdCleanup = false;
    Action m_onInit, m_onRun, m_onCleanup;
    std::atomic<bool> m_waitResult{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    bool m_runningDuringInit = false;
    std::vector<std::string> m_events;
};
