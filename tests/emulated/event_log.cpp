// The emulated event log: sources registered by handle, and every entry
// reported through one, in order, with what the call gave.
#include <vector>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// The A and W entry points both end here, with the text already narrow. The server's name is
// reduced to whether one was given, since any name is refused.
HANDLE registerEventSource(bool serverGiven, LPCSTR sourceName, Op op, const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The call is recorded before its arguments are checked, so a refused one still shows in the
    // record. A scripted failure takes precedence over the checks and has set the last error
    // already.
    if (enterCall(s, op,
                  std::string(function) + "(" + (sourceName ? sourceName : "<null>") + ")")) {
        return nullptr;
    }
    // Only the local machine's log is here.
    if (serverGiven || sourceName == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    // The token comes from a counter shared by all kinds of handle, so an event source's handle
    // does not equal one newToken gave for something else.
    auto* handle = emulator::detail::newToken<HANDLE>(s);
    s.system.eventSources[handle] = sourceName;
    return handle;
}

BOOL reportEvent(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user,
                 WORD numStrings, DWORD dataSize, const LPCSTR* strings, LPVOID rawData, Op op,
                 const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The inner parentheses make the first join a std::string, as two character pointers cannot be
    // added. Type 1, category 0, id 1000 and two strings give "ReportEventA(1, 0, 1000, 2)".
    if (enterCall(s, op,
                  function + ("(" + std::to_string(type)) + ", " + std::to_string(category) + ", " +
                      std::to_string(eventId) + ", " + std::to_string(numStrings) + ")")) {
        return FALSE;
    }
    auto source = s.system.eventSources.find(eventLog);
    if (source == s.system.eventSources.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // A null pointer is accepted as long as its count is 0.
    if ((numStrings != 0 && strings == nullptr) || (dataSize != 0 && rawData == nullptr)) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    emulator::EventRecord record;
    // The name is copied, so the record can still be read after the source is deregistered.
    record.source = source->second;
    record.type = type;
    record.category = category;
    record.eventId = eventId;
    record.userGiven = user != nullptr;
    record.dataSize = dataSize;
    for (WORD i = 0; i < numStrings; ++i) {
        // A null entry keeps its place as "<null>", so the record holds exactly numStrings texts
        // and their positions match the insertion numbers.
        record.strings.emplace_back(strings[i] != nullptr ? strings[i] : "<null>");
    }
    s.system.events.push_back(record);
    return TRUE;
}

}  // namespace

HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName) {
    return registerEventSource(serverName != nullptr, sourceName, Op::RegisterEventSource,
                               "RegisterEventSourceA");
}

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
    // Must outlive the call below, which receives a pointer into it. A null name stays null and is
    // refused there.
    const emulator::detail::Narrowed name(sourceName);
    return registerEventSource(serverName != nullptr, name.get(), Op::RegisterEventSourceWide,
                               "RegisterEventSourceW");
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user,
                  WORD numStrings, DWORD dataSize, LPCSTR* strings, LPVOID rawData) {
    return reportEvent(eventLog, type, category, eventId, user, numStrings, dataSize, strings,
                       rawData, Op::ReportEvent, "ReportEventA");
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID user,
                  WORD numStrings, DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
    std::vector<emulator::detail::Narrowed> texts;
    std::vector<LPCSTR> narrowed;
    for (WORD i = 0; strings != nullptr && i < numStrings; ++i) {
        texts.emplace_back(strings[i]);
    }
    // Pointers are taken only once `texts` has stopped growing: growth moves its elements, and a
    // short string's characters can lie inside the element itself.
    narrowed.reserve(texts.size());
    for (const auto& text : texts) {
        narrowed.push_back(text.get());
    }
    // A null array is passed on as null so that the shared check refuses it when numStrings is not
    // 0.
    return reportEvent(eventLog, type, category, eventId, user, numStrings, dataSize,
                       strings != nullptr ? narrowed.data() : nullptr, rawData, Op::ReportEventWide,
                       "ReportEventW");
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A scripted failure still removes an open source. For a handle that is not open,
    // ERROR_INVALID_HANDLE replaces the scripted code.
    const bool failing = enterCall(s, Op::DeregisterEventSource, "DeregisterEventSource");
    return emulator::detail::closeHandleOf(s, s.system.eventSources, eventLog, failing);
}

}  // namespace quendle::platform
