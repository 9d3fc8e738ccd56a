// Start and stop round trips through the service control manager: the
// quendle host beside the baseline service, rounds interleaved, medians and
// ratios printed as table rows.
//   roundtrip ROUNDS
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Subject {
    const char* service;
    const char* executable;
    std::vector<double> startMs;
    std::vector<double> stopMs;
};

std::string besideMe(const char* file) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = std::strrchr(path, '\\')) {
        slash[1] = '\0';
    }
    return std::string(path) + file;
}

double now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool processAlive(const char* executable) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    bool alive = false;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !alive;
         more = Process32Next(snapshot, &entry)) {
        alive = _stricmp(entry.szExeFile, executable) == 0;
    }
    CloseHandle(snapshot);
    return alive;
}

bool waitFor(SC_HANDLE service, DWORD state) {
    SERVICE_STATUS status{};
    const DWORD deadline = GetTickCount() + 30000;
    while (GetTickCount() < deadline) {
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == state) {
            return true;
        }
        Sleep(0);
    }
    return false;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool oneRound(SC_HANDLE manager, Subject& subject) {
    for (int i = 0; i < 500 && processAlive(subject.executable); ++i) {
        Sleep(10);
    }
    SC_HANDLE service = OpenServiceA(manager, subject.service, SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        return false;
    }
    double begin = now();
    bool ok = StartServiceA(service, 0, nullptr) && waitFor(service, SERVICE_RUNNING);
    if (ok) {
        subject.startMs.push_back(now() - begin);
        SERVICE_STATUS status{};
        begin = now();
        ok = ControlService(service, SERVICE_CONTROL_STOP, &status) &&
             waitFor(service, SERVICE_STOPPED);
        if (ok) {
            subject.stopMs.push_back(now() - begin);
        }
    }
    CloseServiceHandle(service);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    Subject subjects[] = {{"quendle-bench", "bench_host.exe", {}, {}},
                          {"baseline-bench", "baseline_service.exe", {}, {}}};
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
        std::fprintf(stderr, "no manager\n");
        return 1;
    }
    for (Subject& subject : subjects) {
        const std::string path = "\"" + besideMe(subject.executable) + "\"";
        SC_HANDLE service =
            CreateServiceA(manager, subject.service, subject.service, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (service != nullptr) {
            CloseServiceHandle(service);
        }
    }
    int failures = 0;
    // A warm-up round each, then interleaved rounds in alternating order.
    for (Subject& subject : subjects) {
        oneRound(manager, subject);
        subject.startMs.clear();
        subject.stopMs.clear();
    }
    for (int round = 0; round < rounds; ++round) {
        const int first = round % 2;
        failures += oneRound(manager, subjects[first]) ? 0 : 1;
        failures += oneRound(manager, subjects[1 - first]) ? 0 : 1;
    }
    for (Subject& subject : subjects) {
        SC_HANDLE service = OpenServiceA(manager, subject.service, DELETE);
        if (service != nullptr) {
            DeleteService(service);
            CloseServiceHandle(service);
        }
    }
    CloseServiceHandle(manager);

    const Subject& quendle = subjects[0];
    const Subject& baseline = subjects[1];
    const double startRatio = median(quendle.startMs) / median(baseline.startMs);
    const double stopRatio = median(quendle.stopMs) / median(baseline.stopMs);
    std::printf(
        "| start round trip under Wine, median of %d | %.1f ms | %.1f ms (baseline service) | %.2f "
        "| <= 1.1 |\n",
        rounds, median(quendle.startMs), median(baseline.startMs), startRatio);
    std::printf(
        "| stop round trip under Wine, median of %d | %.1f ms | %.1f ms (baseline service) | %.2f "
        "| <= 1.3 |\n",
        rounds, median(quendle.stopMs), median(baseline.stopMs), stopRatio);
    if (failures != 0) {
        std::printf("| failed rounds | %d | | | 0 |\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
