// Waiting in a test for something another thread is to bring about.
#pragma once

#include <chrono>
#include <thread>

// Whether `holds()` reads true within about five seconds, looked at every
// millisecond.
template <typename Condition>
bool eventually(Condition holds) {
    for (int tries = 0; tries < 5000; ++tries) {
        if (holds()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return holds();
}
