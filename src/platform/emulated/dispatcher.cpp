// The emulated service control dispatcher. As on Windows: the main routine
// runs on a thread of the dispatcher's own; controls reach the handler one at
// a time on the thread that called StartServiceCtrlDispatcherA; that call
// returns as soon as SERVICE_STOPPED has been reported.
#include <string>
#include <thread>

#include "../platform.h"
#include "emulator_state.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::PendingControl;
using emulator::detail::Run;
using emulator::detail::State;
using emulator::detail::state;

namespace {

void startServiceThread(State& s, Run& run, LPSERVICE_MAIN_FUNCTIONA serviceMain) {
    std::thread previous = std::move(s.serviceThread);
    s.serviceThread = std::thread([serviceMain, name = run.serviceName]() mutable {
        // The system hands the service its own name as the first argument.
        char* argv[] = {name.data(), nullptr};
        serviceMain(1, argv);
    });
    run.serviceThread = s.serviceThread.get_id();
    s.runsConnected++;
    if (previous.joinable()) {
        previous.detach();  // an earlier run's thread that a test never joined
    }
}

}  // namespace

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceStartTable) {
    noteCallFromThisThread();
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::StartServiceCtrlDispatcher, "StartServiceCtrlDispatcherA")) {
        return FALSE;
    }
    // Only a process the manager launched as a service can connect.
    if (!s.launchedAs || s.run != nullptr || serviceStartTable == nullptr ||
        serviceStartTable[0].lpServiceName == nullptr ||
        serviceStartTable[0].lpServiceProc == nullptr) {
        return FALSE;
    }
    Run run;
    // A service in its own process runs the table's first entry, whatever the
    // name in it says.
    run.serviceName = *s.launchedAs;
    run.dispatcherThread = std::this_thread::get_id();
    s.launchedAs.reset();
    s.run = &run;
    s.lastDispatcherThread = run.dispatcherThread;
    s.lastServiceMain = serviceStartTable[0].lpServiceProc;
    startServiceThread(s, run, serviceStartTable[0].lpServiceProc);
    s.changed.notify_all();

    for (;;) {
        s.changed.wait(lock, [&] { return !run.controls.empty() || run.stopped || run.ended; });
        if (run.stopped || run.ended) {
            break;
        }
        PendingControl* control = run.controls.front();
        run.controls.pop_front();
        LPHANDLER_FUNCTION handler = run.handler;
        lock.unlock();
        if (handler != nullptr) {
            handler(control->code);
        }
        lock.lock();
        control->delivered = handler != nullptr;
        control->done = true;
        s.changed.notify_all();
    }
    for (PendingControl* control : run.controls) {
        control->done = true;
    }
    if (!run.stopped) {
        // Torn down without a final report: the manager sees the process gone.
        SERVICE_STATUS gone{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
        emulator::detail::updateEntryStatus(s, run.serviceName, gone);
    }
    s.run = nullptr;
    s.changed.notify_all();
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, Op::RegisterServiceCtrlHandler,
                  std::string("RegisterServiceCtrlHandlerA(") +
                      (serviceName ? serviceName : "<null>") + ")")) {
        return nullptr;
    }
    if (s.run == nullptr || serviceName == nullptr || handler == nullptr) {
        return nullptr;
    }
    s.run->handler = handler;
    s.lastHandler = handler;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
    s.run->statusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(s.nextRunId++ * 16);
    return s.run->statusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS serviceStatus) {
    noteCallFromThisThread();
    State& s = state();
    // Two reports in flight at once means the caller let them interleave; the
    // yield widens the window so that such a caller is caught.
    if (s.reportsInFlight.fetch_add(1) > 0) {
        s.overlappingReports++;
    }
    std::this_thread::yield();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.reportsInFlight.fetch_sub(1);
    const bool fail = enterCall(s, Op::SetServiceStatus, {});
    emulator::Report report;
    report.thread = std::this_thread::get_id();
    if (serviceStatus != nullptr) {
        report.status = *serviceStatus;
    }
    Run* run = s.run;
    report.accepted = !fail && serviceStatus != nullptr && run != nullptr &&
                      statusHandle != nullptr && statusHandle == run->statusHandle;
    s.reports.push_back(report);
    if (!report.accepted) {
        return FALSE;
    }
    emulator::detail::updateEntryStatus(s, run->serviceName, report.status);
    if (report.status.dwCurrentState == SERVICE_STOPPED) {
        run->stopped = true;
        if (std::this_thread::get_id() == run->serviceThread) {
            emulator::detail::noteStoppedReportedByThisThread();
        }
    }
    s.changed.notify_all();
    return TRUE;
}

}  // namespace quendle::platform
