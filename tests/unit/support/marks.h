// Moments one thread marks and another waits for, where a test holds a thread
// at a chosen step until another has reached its own. Every wait has a bound:
// a library that never reaches the step (a correct one, often) costs the test
// the bound, never a deadlock.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// How long a thread is held at most for another to reach its step.
constexpr std::chrono::milliseconds kHoldBound{200};

// Relaxed on purpose: marking and waiting order nothing between the two
// threads, so that ThreadSanitizer still sees what the library left unordered.
class Mark {
public:
    void set() { m_set.store(true, std::memory_order_relaxed); }
    bool isSet() const { return m_set.load(std::memory_order_relaxed); }
    // Waits until the mark is set or `bound` has passed; whether it was set.
    bool waitFor(std::chrono::milliseconds bound = kHoldBound) const {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!isSet()) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    std::atomic<bool> m_set{false};
};
