// The emulated console: control handlers kept in the order installed, and
// events delivered to them as Windows delivers them, on a thread of their own.
#include <algorithm>
#include <chrono>
#include <thread>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::state;

namespace {

// To the handlers from the most recently added on, until one takes the event.
bool deliverTo(const std::vector<PHANDLER_ROUTINE>& handlers, DWORD event) {
    for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
        if ((*handler)(event) != FALSE) {
            return true;
        }
    }
    return false;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    noteCallFromThisThread();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::SetConsoleCtrlHandler,
                  std::string("SetConsoleCtrlHandler(") + (add ? "add" : "remove") + ")")) {
        return FALSE;
    }
    // A null handler only switches Ctrl+C handling; the library never asks that.
    if (handler == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    auto& handlers = s.consoleHandlers;
    if (!add && s.script.consoleEventOnRemoval) {
        s.consoleDeliveries.emplace_back(deliverTo, handlers, *s.script.consoleEventOnRemoval);
    }
    if (add) {
        handlers.push_back(handler);
        return TRUE;
    }
    const auto found = std::find(handlers.rbegin(), handlers.rend(), handler);
    if (found == handlers.rend()) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    handlers.erase(std::next(found).base());
    return TRUE;
}

}  // namespace quendle::platform

namespace quendle::emulator {

bool deliverConsoleEvent(DWORD event) {
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        auto& s = detail::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        handlers = s.consoleHandlers;
    }
    bool handled = false;
    std::thread delivery([&] { handled = platform::deliverTo(handlers, event); });
    delivery.join();
    return handled;
}

void deliverConsoleEventOnRemoval(DWORD event) {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.consoleEventOnRemoval = event;
}

void joinConsoleDeliveries() {
    std::vector<std::thread> deliveries;
    {
        auto& s = detail::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        deliveries.swap(s.consoleDeliveries);
    }
    for (std::thread& delivery : deliveries) {
        delivery.join();
    }
}

int consoleHandlers() {
    auto& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.consoleHandlers.size());
}

}  // namespace quendle::emulator
