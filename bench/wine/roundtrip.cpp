// Start and stop round trips through the service control manager: the two
// quendle hosts (one polling isRunning, one waiting in waitForStop) beside
// the baseline service, and the baseline service started and waited for
// through the library's by-name members beside its raw round trip, rounds
// interleaved, medians and ratios printed as table rows.
//   roundtrip ROUNDS [FLAVOR]
// Written on the C runtime alone, so that it builds in either Windows C++ ABI.
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CService.h"
#include "program_support.h"

namespace {

constexpr int kMostRounds = 1000;

// The times of one measure, in rounds taken.
struct Times {
    double values[kMostRounds];
    int count;
    void add(double value) {
        if (count < kMostRounds) {
            values[count++] = value;
        }
    }
};

struct Subject {
    const char* service;
    const char* executable;
    const char* arguments;
    const char* label;
    double startGoal;
    double stopGoal;
    bool throughMembers;  // started with StartServiceA and waitForState
    Times startMs;
    Times stopMs;
};

// The executable beside this one, quoted as an image path, and its arguments.
void quotedBesideMe(const char* file, const char* arguments, char (&path)[MAX_PATH + 64]) {
    char unquoted[MAX_PATH + 32];
    besideExecutable(file, unquoted);
    snprintf(path, sizeof path, "\"%s\"%s%s", unquoted, arguments[0] ? " " : "", arguments);
}

bool waitFor(SC_HANDLE service, DWORD state) { return waitForState(service, state, 30000, 0); }

double median(Times& times) { return medianOf(times.values, times.count); }

// StartServiceA and the static members are reached through an object; this
// one is never run.
class Requester : public CService {
protected:
    void init() override {}
    void run() override {}
    void cleanup() override {}
};

bool startThroughMembers(const char* name) {
    Requester requester;
    return requester.StartServiceA(name) == 0 &&
           CService::waitForState(name, SERVICE_RUNNING, 30000) == 0;
}

bool oneRound(SC_HANDLE manager, Subject& subject) {
    for (int i = 0; i < 500 && processesNamed(subject.executable) > 0; ++i) {
        Sleep(10);
    }
    SC_HANDLE service = OpenServiceA(manager, subject.service, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        return false;
    }
    double begin = millisecondsNow();
    bool ok = subject.throughMembers
                  ? startThroughMembers(subject.service)
                  : StartServiceA(service, 0, nullptr) && waitFor(service, SERVICE_RUNNING);
    if (ok) {
        subject.startMs.add(millisecondsNow() - begin);
        SERVICE_STATUS status{};
        begin = millisecondsNow();
        ok = ControlService(service, SERVICE_CONTROL_STOP, &status) &&
             waitFor(service, SERVICE_STOPPED);
        if (ok) {
            subject.stopMs.add(millisecondsNow() - begin);
        }
    }
    if (!ok) {
        // What failed, for a run whose table shows failed rounds.
        fprintf(stderr, "roundtrip: a round of %s%s failed: error %lu\n", subject.service,
                subject.throughMembers ? " through the members" : "", GetLastError());
    }
    CloseServiceHandle(service);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 20;
    const char* flavor = argc > 2 ? argv[2] : "quendle";
    if (rounds <= 0 || rounds > kMostRounds) {
        fprintf(stderr, "roundtrip: ROUNDS must be 1 to %d\n", kMostRounds);
        return 2;
    }
    constexpr int kSubjects = 4;
    static Subject subjects[kSubjects] = {
        {"baseline-bench", "baseline_service.exe", "", "", 0, 0, false, {}, {}},
        {"quendle-bench", "bench_host.exe", "", "polling isRunning", 1.1, 1.3, false, {}, {}},
        {"quendle-bench-wait", "bench_host.exe", "wait", "waitForStop", 1.05, 1.05, false, {}, {}},
        {"baseline-bench", "baseline_service.exe", "", "", 1.05, 0, true, {}, {}}};
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
        fprintf(stderr, "no manager\n");
        return 1;
    }
    for (Subject& subject : subjects) {
        if (subject.throughMembers) {
            continue;  // the baseline's own entry
        }
        char path[MAX_PATH + 64] = {};
        quotedBesideMe(subject.executable, subject.arguments, path);
        SC_HANDLE service =
            CreateServiceA(manager, subject.service, subject.service, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           path, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (service != nullptr) {
            CloseServiceHandle(service);
        }
    }
    int failures = 0;
    // A warm-up round each, then interleaved rounds in alternating order.
    for (Subject& subject : subjects) {
        oneRound(manager, subject);
        subject.startMs.count = 0;
        subject.stopMs.count = 0;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kSubjects; ++i) {
            failures += oneRound(manager, subjects[(round + i) % kSubjects]) ? 0 : 1;
        }
    }
    for (Subject& subject : subjects) {
        if (subject.throughMembers) {
            continue;
        }
        SC_HANDLE service = OpenServiceA(manager, subject.service, DELETE);
        if (service != nullptr) {
            DeleteService(service);
            CloseServiceHandle(service);
        }
    }
    CloseServiceHandle(manager);

    Subject& baseline = subjects[0];
    for (int i = 1; i < kSubjects; ++i) {
        Subject& quendle = subjects[i];
        if (quendle.throughMembers) {
            printf(
                "| start and wait until running under Wine, %s, StartServiceA and waitForState, "
                "median of %d | %.1f ms | %.1f ms (raw round trip, same service) | %.2f | <= "
                "%.2f |\n",
                flavor, rounds, median(quendle.startMs), median(baseline.startMs),
                median(quendle.startMs) / median(baseline.startMs), quendle.startGoal);
            continue;
        }
        printf(
            "| start round trip under Wine, %s, %s, median of %d | %.1f ms | %.1f ms (baseline "
            "service) | %.2f | <= %.2f |\n",
            flavor, quendle.label, rounds, median(quendle.startMs), median(baseline.startMs),
            median(quendle.startMs) / median(baseline.startMs), quendle.startGoal);
        printf(
            "| stop round trip under Wine, %s, %s, median of %d | %.1f ms | %.1f ms (baseline "
            "service) | %.2f | <= %.2f |\n",
            flavor, quendle.label, rounds, median(quendle.stopMs), median(baseline.stopMs),
            median(quendle.stopMs) / median(baseline.stopMs), quendle.stopGoal);
    }
    if (failures != 0) {
        printf("| failed rounds | %d | | | 0 |\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
