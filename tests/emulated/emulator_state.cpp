// The emulated manager's shared state and the bookkeeping every part of it
// does: the calls recorded and failed as a test scripted, the last error, and
// the probes that catch a service thread still at work after its final
// report.
#include <cstdio>

#include "emulator_state.h"

namespace quendle::emulator::detail {

namespace {
// Where a service thread stands with respect to its SERVICE_STOPPED report:
// not made, made with its lock still to be released, or all done.
enum class StoppedPhase { NotReported, ReleasingLock, Done };
thread_local StoppedPhase t_stoppedPhase = StoppedPhase::NotReported;
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD defaultFailureCode(Op op) {
    return op == Op::StartServiceCtrlDispatcher ? ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                                                : ERROR_ACCESS_DENIED;
}
}  // namespace

DWORD lastError() { return t_lastError; }
void setLastError(DWORD code) { t_lastError = code; }

State& state() {
    static State instance;
    return instance;
}

bool enterCall(State& s, Op op, std::string call) {
    const auto index = static_cast<std::size_t>(op);
    s.script.callCounts[index]++;
    if (!call.empty()) {
        s.script.calls.push_back(std::move(call));
    }
    const bool failing = s.script.failing[index] ||
                         (s.script.failingCall[index] > 0 && --s.script.failingCall[index] == 0);
    if (failing) {
        setLastError(s.script.failingCode[index] != 0 ? s.script.failingCode[index]
                                                      : defaultFailureCode(op));
    }
    return failing;
}

std::u16string utf16(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0xFFU >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return wide;
}

std::string utf8(const std::u16string& text) {
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) {
            narrow.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return narrow;
}

void noteCallFromThisThread(bool releasesLock) {
    switch (t_stoppedPhase) {
        case StoppedPhase::NotReported:
            return;
        case StoppedPhase::ReleasingLock:
            if (releasesLock) {
                t_stoppedPhase = StoppedPhase::Done;
                return;
            }
            break;
        case StoppedPhase::Done:
            break;
    }
    state().probes.touchesAfterStopped++;
}

void noteOperation(const char* operation, const void* subject) {
    const OperationHook& hook = state().hooks.onOperation;
    if (hook) {
        hook(operation, subject);
    }
}

void noteStoppedReportedByThisThread() { t_stoppedPhase = StoppedPhase::ReleasingLock; }

bool deliverAndWait(State& s, std::unique_lock<std::mutex>& lock, Run& run, DWORD control,
                    DWORD* answer, DWORD eventType, LPVOID eventData) {
    PendingControl pending;
    pending.code = control;
    pending.eventType = eventType;
    pending.eventData = eventData;
    run.controls.push_back(&pending);
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return pending.done; });
    if (answer != nullptr) {
        *answer = pending.answer;
    }
    return pending.delivered;
}

void updateEntryStatus(State& s, const std::string& service, const SERVICE_STATUS& status) {
    auto found = s.services.find(service);
    if (found != s.services.end()) {
        found->second.status = status;
    }
}

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace quendle::emulator::detail
