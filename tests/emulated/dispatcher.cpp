// The emulated service control dispatcher. As on Windows: the main routine
// runs on a thread of the dispatcher's own; controls reach the handler one at
// a time on the thread that called StartServiceCtrlDispatcherA; that call
// returns as soon as SERVICE_STOPPED has been reported.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::fail;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::PendingControl;
using emulator::detail::Run;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// The main routine called with the arguments, in the text its form takes:
// the emulated code page's (UTF-8), or UTF-16.
void callMain(LPSERVICE_MAIN_FUNCTIONA serviceMain, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    serviceMain(static_cast<unsigned long>(arguments.size()), argv.data());
}

void callMain(LPSERVICE_MAIN_FUNCTIONW serviceMain, const std::vector<std::string>& arguments) {
    std::vector<std::u16string> wide;
    wide.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        wide.push_back(emulator::detail::widen(argument));
    }
    std::vector<WCHAR*> argv;
    argv.reserve(wide.size() + 1);
    for (std::u16string& argument : wide) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    serviceMain(static_cast<unsigned long>(wide.size()), argv.data());
}

template <typename Main>
void startServiceThread(State& s, Run& run, Main serviceMain) {
    std::thread previous = std::move(s.dispatch.serviceThread);
    // The system hands the service its own name as the first argument, then
    // the start parameters; they stay valid until the main routine returns.
    run.arguments.insert(run.arguments.begin(), run.serviceName);
    s.dispatch.serviceThread = std::thread(
        [serviceMain, arguments = run.arguments]() { callMain(serviceMain, arguments); });
    run.serviceThread = s.dispatch.serviceThread.get_id();
    s.dispatch.runsConnected++;
    if (previous.joinable()) {
        previous.detach();  // an earlier run's thread that a test never joined
    }
}

// As Windows checks a status record: a known state and service type, and no
// control accepted beyond those a service can take.
bool valid(const SERVICE_STATUS& status) {
    constexpr DWORD kKnownAccepts = 0xFFF;
    return status.dwCurrentState >= SERVICE_STOPPED && status.dwCurrentState <= SERVICE_PAUSED &&
           status.dwServiceType == SERVICE_WIN32_OWN_PROCESS &&
           (status.dwControlsAccepted & ~kKnownAccepts) == 0;
}

// A table longer than this without its closing entry is taken as unclosed.
constexpr int kMostTableEntries = 64;

// The names in the table up to its all-null closing entry, read entry by
// entry as Windows reads it; false when an entry is half null or the table is
// not closed.
std::string nameIn(LPCSTR name) { return name; }
std::string nameIn(LPCWSTR name) { return emulator::detail::narrow(name); }

template <typename Entry>
bool readTable(const Entry* table, std::vector<std::string>& names) {
    for (int entry = 0; entry < kMostTableEntries; ++entry) {
        const bool noName = table[entry].lpServiceName == nullptr;
        const bool noProc = table[entry].lpServiceProc == nullptr;
        if (noName && noProc) {
            return entry > 0;
        }
        if (noName || noProc) {
            return false;
        }
        names.push_back(nameIn(table[entry].lpServiceName));
    }
    return false;
}

void noteMain(State& s, LPSERVICE_MAIN_FUNCTIONA serviceMain) {
    s.dispatch.lastServiceMain = serviceMain;
}
void noteMain(State& s, LPSERVICE_MAIN_FUNCTIONW /*serviceMain*/) {
    s.dispatch.lastServiceMain = nullptr;
}

template <typename Entry>
BOOL dispatch(const Entry* serviceStartTable, Op op, const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::vector<std::string> names;
    const bool wellFormed = serviceStartTable != nullptr && readTable(serviceStartTable, names);
    std::string call = std::string(function) + "(";
    for (std::size_t i = 0; i < names.size(); ++i) {
        call += (i == 0 ? "" : ", ") + names[i];
    }
    s.dispatch.dispatchTableNames = names;
    if (enterCall(s, op, call + ")")) {
        return FALSE;
    }
    if (!wellFormed) {
        return fail(ERROR_INVALID_DATA, FALSE);
    }
    if (s.dispatch.run != nullptr) {
        return fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
    }
    // Only a process the manager launched as a service can connect.
    if (!s.script.launchedAs) {
        return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, FALSE);
    }
    Run run;
    // A service in its own process runs the table's first entry, whatever the
    // name in it says.
    run.serviceName = *s.script.launchedAs;
    run.arguments = s.script.launchArguments;
    s.script.launchArguments.clear();
    run.dispatcherThread = std::this_thread::get_id();
    s.script.launchedAs.reset();
    s.dispatch.run = &run;
    s.dispatch.lastDispatcherThread = run.dispatcherThread;
    noteMain(s, serviceStartTable[0].lpServiceProc);
    startServiceThread(s, run, serviceStartTable[0].lpServiceProc);
    s.changed.notify_all();

    for (;;) {
        s.changed.wait(lock, [&] { return !run.controls.empty() || run.stopped || run.ended; });
        if (run.stopped || run.ended) {
            break;
        }
        PendingControl* control = run.controls.front();
        run.controls.pop_front();
        LPHANDLER_FUNCTION_EX handler = run.handler;
        LPVOID context = run.context;
        lock.unlock();
        DWORD answer = 0;
        if (handler != nullptr) {
            answer = handler(control->code, control->eventType, control->eventData, context);
        }
        lock.lock();
        control->answer = answer;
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
    s.dispatch.run = nullptr;
    s.changed.notify_all();
    return TRUE;
}

SERVICE_STATUS_HANDLE registerHandler(LPCSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                      LPVOID context, Op op, const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (enterCall(s, op,
                  std::string(function) + "(" + (serviceName ? serviceName : "<null>") + ")")) {
        return nullptr;
    }
    if (serviceName == nullptr || handler == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    if (s.dispatch.run == nullptr) {
        return fail(ERROR_SERVICE_NOT_IN_EXE, nullptr);
    }
    s.dispatch.run->handler = handler;
    s.dispatch.run->context = context;
    s.dispatch.lastHandler = handler;
    s.dispatch.lastContext = context;
    if (s.script.deliverOnRegistration != 0) {
        Run& run = *s.dispatch.run;
        run.onRegistration.code = s.script.deliverOnRegistration;
        run.controls.push_back(&run.onRegistration);
        s.changed.notify_all();
    }
    const std::uintptr_t token = s.dispatch.nextRunId++ * 16;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a token, never dereferenced
    s.dispatch.run->statusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(token);
    s.dispatch.lastStatusHandle = s.dispatch.run->statusHandle;
    s.dispatch.lastServiceName = s.dispatch.run->serviceName;
    return s.dispatch.run->statusHandle;
}

}  // namespace

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceStartTable) {
    return dispatch(serviceStartTable, Op::StartServiceCtrlDispatcher,
                    "StartServiceCtrlDispatcherA");
}

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceStartTable) {
    return dispatch(serviceStartTable, Op::StartServiceCtrlDispatcherWide,
                    "StartServiceCtrlDispatcherW");
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR serviceName,
                                                    LPHANDLER_FUNCTION_EX handler, LPVOID context) {
    return registerHandler(serviceName, handler, context, Op::RegisterServiceCtrlHandlerEx,
                           "RegisterServiceCtrlHandlerExA");
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName,
                                                    LPHANDLER_FUNCTION_EX handler, LPVOID context) {
    const emulator::detail::Narrowed name(serviceName);
    return registerHandler(name.get(), handler, context, Op::RegisterServiceCtrlHandlerExWide,
                           "RegisterServiceCtrlHandlerExW");
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS serviceStatus) {
    noteCallFromThisThread();
    State& s = state();
    // Two reports in flight at once means the caller let them interleave; the
    // yield widens the window so that such a caller is caught.
    if (s.probes.reportsInFlight.fetch_add(1) > 0) {
        s.probes.overlappingReports++;
    }
    std::this_thread::yield();
    std::function<void(const SERVICE_STATUS&)> hook;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        hook = s.hooks.onReport;
    }
    if (hook && serviceStatus != nullptr) {
        hook(*serviceStatus);
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    s.probes.reportsInFlight.fetch_sub(1);
    const bool failing = enterCall(s, Op::SetServiceStatus, {});
    emulator::Report report;
    report.thread = std::this_thread::get_id();
    if (serviceStatus != nullptr) {
        report.status = *serviceStatus;
    }
    Run* run = s.dispatch.run;
    // Once the run has reported SERVICE_STOPPED its handle is done with, unless
    // the test made the manager take late reports.
    const bool liveHandle = run != nullptr && !run->stopped && statusHandle != nullptr &&
                            statusHandle == run->statusHandle;
    const bool lateHandle = !liveHandle && s.dispatch.acceptLateReports &&
                            statusHandle != nullptr && statusHandle == s.dispatch.lastStatusHandle;
    const bool knownHandle = liveHandle || lateHandle;
    report.accepted = !failing && knownHandle && serviceStatus != nullptr && valid(report.status);
    s.dispatch.reports.push_back(report);
    if (!report.accepted) {
        return failing       ? FALSE
               : knownHandle ? fail(ERROR_INVALID_DATA, FALSE)
                             : fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (lateHandle) {
        emulator::detail::updateEntryStatus(s, s.dispatch.lastServiceName, report.status);
        return TRUE;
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
