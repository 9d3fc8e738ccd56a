// The cost of the calls a running service makes all the time, each beside a
// bare lock and unlock of the same kind of lock, measured in the same run and
// printed as a ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "CService.h"
#include "emulated/emulator.h"
#include "platform.h"

namespace {

namespace emulator = quendle::emulator;
namespace platform = quendle::platform;

class IdleService : public CService {
protected:
    void init() override {}
    void run() override {
        while (isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void cleanup() override {}
};

// A service running under the emulated dispatcher for the length of a
// benchmark, with its control handler at hand.
class RunningService {
public:
    RunningService() {
        emulator::reset();
        m_service.setName("bench");
        emulator::launchAs("bench");
        m_host = std::thread([this] { m_service.start(); });
        emulator::waitForReport(SERVICE_RUNNING);
        m_handler = emulator::lastHandler();
    }
    ~RunningService() {
        m_service.stop();
        m_host.join();
        emulator::reset();
    }
    IdleService& service() { return m_service; }
    void interrogate() { m_handler(SERVICE_CONTROL_INTERROGATE, 0, nullptr, nullptr); }

private:
    IdleService m_service;
    std::thread m_host;
    LPHANDLER_FUNCTION_EX m_handler = nullptr;
};

// Another thread keeps the lock busy while the measured one works.
class Contender {
public:
    template <typename Work>
    explicit Contender(Work work)
        : m_thread([this, work] {
              while (!m_done.load(std::memory_order_relaxed)) {
                  work();
              }
          }) {}
    ~Contender() {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void BareLock(benchmark::State& state) {
    CRITICAL_SECTION lock;
    platform::InitializeCriticalSection(&lock);
    for (auto _ : state) {
        platform::EnterCriticalSection(&lock);
        platform::LeaveCriticalSection(&lock);
    }
    platform::DeleteCriticalSection(&lock);
}
BENCHMARK(BareLock);

void IsRunning(benchmark::State& state) {
    IdleService service;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.isRunning());
    }
}
BENCHMARK(IsRunning);

// What the host's thread and the control handler do to the object's lock
// while run polls: a report (the lock held across SetServiceStatus), then a
// stop. The bare-lock baseline faces the same shape of contention.
SERVICE_STATUS interrogateAnswer() {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    return status;
}

void BareLockContended(benchmark::State& state) {
    emulator::reset();
    CRITICAL_SECTION lock;
    platform::InitializeCriticalSection(&lock);
    {
        SERVICE_STATUS status = interrogateAnswer();
        Contender other([&] {
            platform::EnterCriticalSection(&lock);
            platform::SetServiceStatus(nullptr, &status);
            platform::LeaveCriticalSection(&lock);
            platform::EnterCriticalSection(&lock);
            platform::LeaveCriticalSection(&lock);
        });
        for (auto _ : state) {
            platform::EnterCriticalSection(&lock);
            platform::LeaveCriticalSection(&lock);
        }
    }
    platform::DeleteCriticalSection(&lock);
    emulator::reset();
}
BENCHMARK(BareLockContended)->UseRealTime();

void IsRunningContended(benchmark::State& state) {
    RunningService running;
    Contender other([&] {
        running.interrogate();
        running.service().stop();
    });
    for (auto _ : state) {
        benchmark::DoNotOptimize(running.service().isRunning());
    }
}
BENCHMARK(IsRunningContended)->UseRealTime();

// One whole status report: the control handler answering an interrogate.
void StatusReport(benchmark::State& state) {
    RunningService running;
    for (auto _ : state) {
        running.interrogate();
    }
}
BENCHMARK(StatusReport);

// Keeps each benchmark's time per iteration for the ratio table: the median
// of the repetitions where there are several, since a contended lock's
// figure swings from one run to the next with the scheduler.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_nanoseconds[name] = run.GetAdjustedRealTime();
            }
        }
    }
    double nanoseconds(const std::string& name) const {
        for (const auto* figures : {&m_medians, &m_nanoseconds}) {
            auto found = figures->find(name);
            if (found != figures->end()) {
                return found->second;
            }
        }
        return 0;
    }

private:
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* measured;
        const char* baseline;
        const char* goal;
    } ratios[] = {
        {"IsRunning", "BareLock", "<= 1.5"},
        {"IsRunningContended/real_time", "BareLockContended/real_time", "<= 1.5"},
        {"StatusReport", "BareLock", "none"},
    };
    std::printf("\n%-30s %12s %12s %8s %8s\n", "native call", "ns", "bare lock ns", "ratio",
                "goal");
    for (const auto& row : ratios) {
        const double measured = reporter.nanoseconds(row.measured);
        const double baseline = reporter.nanoseconds(row.baseline);
        std::printf("%-30s %12.1f %12.1f %8.2f %8s\n", row.measured, measured, baseline,
                    baseline > 0 ? measured / baseline : 0.0, row.goal);
    }
    benchmark::Shutdown();
    return 0;
}
