// The emulated process list: this process's id, and snapshots of the list
// the test set, walked as Toolhelp walks them.
#include <algorithm>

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

// Fills `entry` with the snapshot's next process; FALSE with
// ERROR_NO_MORE_FILES past the last one.
BOOL nextProcess(State& s, HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
    // Runs with s.mutex already held by the caller and must not take it again, since std::mutex is
    // not recursive.
    auto found = s.system.snapshots.find(snapshot);
    if (found == s.system.snapshots.end()) {
        s.probes.badHandleUses++;
        return fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // The caller has to set dwSize before each call. This check comes before the position is
    // touched, so a refused call neither rewinds the walk nor skips a process.
    if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W)) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    auto& walk = found->second;
    if (first) {
        walk.next = 0;
    }
    // With two processes, First gives index 0 and Next index 1. The following Next finds 2 >= 2
    // and fails, and goes on failing until First rewinds. An empty list fails on First already.
    if (walk.next >= walk.processes.size()) {
        return fail(ERROR_NO_MORE_FILES, FALSE);
    }
    const emulator::Process& process = walk.processes[walk.next++];
    entry->cntUsage = 0;
    entry->th32ProcessID = process.id;
    entry->th32DefaultHeapID = 0;
    entry->th32ModuleID = 0;
    entry->cntThreads = 1;
    entry->th32ParentProcessID = process.parentId;
    entry->pcPriClassBase = 8;
    entry->dwFlags = 0;
    // Cut to the field, as Windows does, and terminated.
    const std::u16string name = emulator::detail::widen(process.executable);
    // Counted in UTF-16 units, after widening: a name of 300 units keeps 259, and the terminator
    // goes at index 259, the last of the field.
    const std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    name.copy(entry->szExeFile, length);
    entry->szExeFile[length] = u'\0';
    return TRUE;
}

}  // namespace

// The result of enterCall is dropped because this function has no way to report failure: the call
// is recorded and the id is returned regardless.
DWORD GetCurrentProcessId() {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    enterCall(s, Op::CurrentProcessId, "");
    return s.script.currentProcessId;
}

// Only snapshots that include the process list are given, and only with process id 0. Other flag
// bits may be set beside TH32CS_SNAPPROCESS and are ignored.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::CreateToolhelp32Snapshot,
                  "CreateToolhelp32Snapshot(" + emulator::detail::hex(flags) + ")")) {
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & TH32CS_SNAPPROCESS) == 0 || processId != 0) {
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    auto* handle = emulator::detail::newToken<HANDLE>(s);
    // The list is copied, so a test that changes the script's processes later does not disturb a
    // walk already under way.
    s.system.snapshots[handle].processes = s.script.processes;
    return handle;
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::Process32First, "")) {
        return FALSE;
    }
    return nextProcess(s, snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::Process32Next, "")) {
        return FALSE;
    }
    return nextProcess(s, snapshot, entry, false);
}

// One function closes two kinds of handle. Whatever is not among the security tokens is treated as
// a snapshot, unknown handles included, so those are recorded as "CloseHandle(snapshot)" as well.
BOOL CloseHandle(HANDLE handle) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.security.tokens.count(handle) != 0) {
        const bool failing = enterCall(s, Op::CloseHandle, "CloseHandle(token)");
        return emulator::detail::closeHandleOf(s, s.security.tokens, handle, failing);
    }
    const bool failing = enterCall(s, Op::CloseHandle, "CloseHandle(snapshot)");
    return emulator::detail::closeHandleOf(s, s.system.snapshots, handle, failing);
}

}  // namespace quendle::platform
