// The baseline: the least a service can do, written straight on the Windows
// API and driven by an event rather than by polling.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopRequested = nullptr;

void report(DWORD state, DWORD accepted) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = accepted;
    SetServiceStatus(g_statusHandle, &status);
}

void WINAPI handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        report(SERVICE_STOP_PENDING, 0);
        SetEvent(g_stopRequested);
    }
}

void WINAPI serviceMain(DWORD /*argc*/, LPSTR* /*argv*/) {
    g_statusHandle = RegisterServiceCtrlHandlerA("baseline-bench", &handler);
    if (g_statusHandle == nullptr) {
        return;
    }
    report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    WaitForSingleObject(g_stopRequested, INFINITE);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
    g_stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char name[] = "baseline-bench";
    SERVICE_TABLE_ENTRYA table[] = {{name, &serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
