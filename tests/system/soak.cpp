// The soak: start and stop an installed service many times through the
// library, and print what each cycle took and what it left behind.
//   soak NAME EXECUTABLE CYCLES
// Written on the C runtime alone, so that it builds in either Windows C++ ABI.
#include <windows.h>
// After windows.h, which they build on.
#include <psapi.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_support.h"

#include "CService.h"

namespace {

class Administrator : public CService {
protected:
    void init() override {}
    void run() override {}
    void cleanup() override {}
};

bool waitForState(const char* name, DWORD wanted, DWORD timeoutMs) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return false;
    }
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    const bool reached = service != nullptr && waitForState(service, wanted, timeoutMs, 1);
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return reached;
}

// Waits up to five seconds for the service's process to be gone.
int leftoverProcesses(const char* executable) {
    int count = processesNamed(executable);
    for (int i = 0; i < 500 && count != 0; ++i) {
        Sleep(10);
        count = processesNamed(executable);
    }
    return count;
}

// The process's handle count, where the platform keeps one; otherwise the
// value of a fresh handle, which climbs as handles leak because a new handle
// takes the lowest free slot.
unsigned long handleCount() {
    // Looked up, since not every SDK's headers declare it.
    using HandleCount = BOOL(WINAPI*)(HANDLE, DWORD*);
    const auto processHandleCount = reinterpret_cast<HandleCount>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessHandleCount")));
    DWORD count = 0;
    if (processHandleCount != nullptr && processHandleCount(GetCurrentProcess(), &count) &&
        count != 0) {
        return count;
    }
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto slot = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(probe) / 4);
    CloseHandle(probe);
    return slot;
}

unsigned long privateKilobytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return static_cast<unsigned long>(counters.PagefileUsage / 1024);
}

// Times of the cycles that got that far; the median sorts them in place.
struct Times {
    double* values;
    int count;
};

double median(Times& times) { return medianOf(times.values, times.count); }

// Whether the service is stopped with no process of its own: what Wine's
// manager shows after it failed to launch the service's process, which then
// died in Wine's own start-up before any of its Windows code ran.
bool stoppedWithNoProcess(const char* name) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return false;
    }
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    const bool read = service != nullptr && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                                 reinterpret_cast<BYTE*>(&status),
                                                                 sizeof status, &needed);
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return read && status.dwCurrentState == SERVICE_STOPPED && status.dwProcessId == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: soak NAME EXECUTABLE CYCLES\n");
        return 2;
    }
    const char* name = argv[1];
    const char* executable = argv[2];
    const int cycles = atoi(argv[3]);
    if (cycles <= 0) {
        fprintf(stderr, "soak: CYCLES must be positive\n");
        return 2;
    }
    Administrator admin;

    const unsigned long handlesAtStart = handleCount();
    unsigned long handlesAfterFirst = 0, memoryAfterFirst = 0;
    int running = 0, stopped = 0, leftovers = 0, refused = 0, startRetries = 0;
    int failedLaunches = 0;
    const size_t timesSize = sizeof(double) * static_cast<size_t>(cycles);
    Times startTimes{static_cast<double*>(malloc(timesSize)), 0};
    Times stopTimes{static_cast<double*>(malloc(timesSize)), 0};
    if (startTimes.values == nullptr || stopTimes.values == nullptr) {
        fprintf(stderr, "soak: out of memory\n");
        return 1;
    }
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        double begin = millisecondsNow();
        // Wine's manager lets go of a service's last process a moment after
        // that process is gone, and refuses a start meanwhile as "already
        // running": such a start is tried again, and counted, for a while.
        int result = admin.StartServiceA(name);
        for (int retry = 0;
             result != 0 && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING && retry < 200;
             ++retry) {
            ++startRetries;
            Sleep(10);
            result = admin.StartServiceA(name);
        }
        // A launch that failed inside Wine (1359, ERROR_INTERNAL_ERROR, with
        // the service left stopped and no process) is the platform's fault,
        // not the library's: it is counted, printed and tried once more.
        if (result != 0 && GetLastError() == ERROR_INTERNAL_ERROR && stoppedWithNoProcess(name)) {
            ++failedLaunches;
            printf("cycle %d: Wine failed to launch the service (1359), trying again\n", cycle);
            result = admin.StartServiceA(name);
        }
        if (result != 0) {
            printf("cycle %d: start refused, error %lu\n", cycle, GetLastError());
            ++refused;
        }
        if (waitForState(name, SERVICE_RUNNING, 30000)) {
            ++running;
            startTimes.values[startTimes.count++] = millisecondsNow() - begin;
        }
        begin = millisecondsNow();
        if (admin.StopService(name) != 0) {
            printf("cycle %d: stop refused, error %lu\n", cycle, GetLastError());
            ++refused;
        }
        if (waitForState(name, SERVICE_STOPPED, 30000)) {
            ++stopped;
            stopTimes.values[stopTimes.count++] = millisecondsNow() - begin;
        }
        const int left = leftoverProcesses(executable);
        leftovers += left;
        if (cycle == 1) {
            handlesAfterFirst = handleCount();
            memoryAfterFirst = privateKilobytes();
        }
        if (cycle % 50 == 0 || left != 0) {
            printf("cycle %d: running %d, stopped %d, leftover processes %d, handles %lu\n", cycle,
                   running, stopped, leftovers, handleCount());
            fflush(stdout);
        }
    }
    const unsigned long handlesAtEnd = handleCount();
    printf(
        "cycles=%d reached_running=%d reached_stopped=%d refused=%d leftover_processes=%d "
        "start_retries=%d failed_launches=%d\n",
        cycles, running, stopped, refused, leftovers, startRetries, failedLaunches);
    printf("start_ms_median=%.1f stop_ms_median=%.1f\n", median(startTimes), median(stopTimes));
    printf("handles_at_start=%lu handles_after_first_cycle=%lu handles_at_end=%lu\n",
           handlesAtStart, handlesAfterFirst, handlesAtEnd);
    printf("private_kb_after_first_cycle=%lu private_kb_at_end=%lu\n", memoryAfterFirst,
           privateKilobytes());
    const bool ok = running == cycles && stopped == cycles && refused == 0 && leftovers == 0 &&
                    handlesAtEnd <= handlesAfterFirst;
    printf("%s\n", ok ? "soak: ok" : "soak: FAILED");
    free(startTimes.values);
    free(stopTimes.values);
    return ok ? 0 : 1;
}
