// The emulated manager's dependents: the services whose dependency lists name
// a service, directly or through another, listed as Windows lists them, in the
// order to stop them in (each after those that depend on it).
#include <cstring>
#include <set>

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

// Appends the dependents of `name` to `order`, each after its own dependents.
// Recursive as the dependency graph is: `seen` keeps a cycle from looping.
// NOLINTNEXTLINE(misc-no-recursion)
void addDependents(const State& s, const std::string& name, std::vector<std::string>& order,
                   std::set<std::string>& seen) {
    for (const auto& [candidate, record] : s.services) {
        if (!record.dependencies || seen.count(candidate) != 0) {
            continue;
        }
        for (const std::string& entry : *record.dependencies) {
            if (entry == name) {
                seen.insert(candidate);
                addDependents(s, candidate, order, seen);
                order.push_back(candidate);
                break;
            }
        }
    }
}

bool inStates(DWORD states, DWORD current) {
    const bool active = current != SERVICE_STOPPED;
    return ((states & SERVICE_ACTIVE) != 0 && active) ||
           ((states & SERVICE_INACTIVE) != 0 && !active);
}

}  // namespace

namespace {

// Either form: `Entry` the record, `Text` its names' character, each name
// written as `written` gives it (the A form's bytes, or UTF-16).
template <typename Entry, typename Text, typename Written>
BOOL enumDependents(SC_HANDLE service, DWORD serviceState, Entry* services, DWORD size,
                    LPDWORD needed, LPDWORD returned, Op op, const char* function,
                    Written written) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, op,
                  std::string(function) + "(" + std::to_string(serviceState) + ", " +
                      std::to_string(size) + ")")) {
        return FALSE;
    }
    auto handle = s.handles.find(service);
    if (handle == s.handles.end() || handle->second.isManager) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if ((handle->second.access & SERVICE_ENUMERATE_DEPENDENTS) == 0) {
        return fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (needed == nullptr || returned == nullptr || serviceState == 0 ||
        (serviceState & ~SERVICE_STATE_ALL) != 0) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (s.services.count(handle->second.service) == 0) {
        return fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
    }
    std::vector<std::string> order;
    std::set<std::string> seen{handle->second.service};
    addDependents(s, handle->second.service, order, seen);
    std::vector<const emulator::ServiceRecord*> listed;
    DWORD bytes = 0;
    for (const std::string& name : order) {
        const emulator::ServiceRecord& record = s.services.at(name);
        if (inStates(serviceState, record.status.dwCurrentState)) {
            listed.push_back(&record);
            bytes += static_cast<DWORD>(sizeof(Entry) + (written(record.name).size() + 1 +
                                                         written(record.displayName).size() + 1) *
                                                            sizeof(Text));
        }
    }
    *needed = bytes;
    *returned = 0;
    if (bytes > size || (bytes != 0 && services == nullptr)) {
        return fail(ERROR_MORE_DATA, FALSE);
    }
    // The records first, then the texts they point at, in the same buffer.
    auto* text = reinterpret_cast<Text*>(services + listed.size());
    const auto place = [&text, &written](const std::string& name) {
        const auto converted = written(name);
        Text* at = text;
        std::memcpy(at, converted.c_str(), (converted.size() + 1) * sizeof(Text));
        text += converted.size() + 1;
        return at;
    };
    for (const emulator::ServiceRecord* record : listed) {
        Entry& entry = services[(*returned)++];
        entry.lpServiceName = place(record->name);
        entry.lpDisplayName = place(record->displayName);
        entry.ServiceStatus = record->status;
    }
    return TRUE;
}

}  // namespace

BOOL EnumDependentServicesA(SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSA services,
                            DWORD size, LPDWORD needed, LPDWORD returned) {
    return enumDependents<ENUM_SERVICE_STATUSA, char>(
        service, serviceState, services, size, needed, returned, Op::EnumDependentServices,
        "EnumDependentServicesA", [](const std::string& name) { return name; });
}

BOOL EnumDependentServicesW(SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                            DWORD size, LPDWORD needed, LPDWORD returned) {
    return enumDependents<ENUM_SERVICE_STATUSW, char16_t>(
        service, serviceState, services, size, needed, returned, Op::EnumDependentServicesWide,
        "EnumDependentServicesW",
        [](const std::string& name) { return emulator::detail::widen(name); });
}

}  // namespace quendle::platform
