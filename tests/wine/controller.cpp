// The suite's controller, written straight on the service control manager's
// API: it reads back what the library registered and reported.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* stateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "SERVICE_STOPPED";
        case SERVICE_START_PENDING:
            return "SERVICE_START_PENDING";
        case SERVICE_STOP_PENDING:
            return "SERVICE_STOP_PENDING";
        case SERVICE_RUNNING:
            return "SERVICE_RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "SERVICE_CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "SERVICE_PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "SERVICE_PAUSED";
        default:
            return "?";
    }
}

DWORD stateNamed(const char* name) {
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state) {
        if (std::strcmp(stateName(state), name) == 0) {
            return state;
        }
    }
    return 0;
}

// Opens `name` with `access`; prints why not and returns null on failure.
SC_HANDLE openService(SC_HANDLE& manager, const char* name, DWORD access) {
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        std::printf("error=OpenSCManagerA %lu\n", GetLastError());
        return nullptr;
    }
    SC_HANDLE service = OpenServiceA(manager, name, access);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        std::printf("error=OpenServiceA %lu\n", error);
        if (error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_INVALID_NAME) {
            std::printf("no such service\n");
        }
        CloseServiceHandle(manager);
    }
    return service;
}

void printStatus(const SERVICE_STATUS& status) {
    std::printf("state=%s accepts=%lu checkpoint=%lu exit=%lu\n", stateName(status.dwCurrentState),
                status.dwControlsAccepted, status.dwCheckPoint, status.dwWin32ExitCode);
}

int config(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_CONFIG);
    if (service == nullptr) {
        return 1;
    }
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::vector<char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    const BOOL ok = QueryServiceConfigA(service, config, needed, &needed);
    if (ok) {
        std::printf("type=0x%lX\nstart=%lu\nerror=%lu\naccount=%s\ndisplay=%s\npath=%s\n",
                    config->dwServiceType, config->dwStartType, config->dwErrorControl,
                    config->lpServiceStartName ? config->lpServiceStartName : "",
                    config->lpDisplayName ? config->lpDisplayName : "",
                    config->lpBinaryPathName ? config->lpBinaryPathName : "");
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

int status(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        return 1;
    }
    SERVICE_STATUS current{};
    const BOOL ok = QueryServiceStatus(service, &current);
    if (ok) {
        printStatus(current);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

// Polls until the service reports `wanted`, printing each new state seen.
int waitFor(const char* name, DWORD wanted, DWORD seconds) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        return 1;
    }
    const DWORD deadline = GetTickCount() + seconds * 1000;
    DWORD last = 0;
    SERVICE_STATUS current{};
    bool reached = false;
    while (GetTickCount() < deadline) {
        if (!QueryServiceStatus(service, &current)) {
            break;
        }
        if (current.dwCurrentState != last) {
            printStatus(current);
            last = current.dwCurrentState;
        }
        if (current.dwCurrentState == wanted) {
            reached = true;
            break;
        }
        Sleep(5);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!reached) {
        std::printf("timeout waiting for %s\n", stateName(wanted));
    }
    return reached ? 0 : 1;
}

int interrogate(const char* name) {
    SC_HANDLE manager;
    SC_HANDLE service = openService(manager, name, SERVICE_INTERROGATE);
    if (service == nullptr) {
        return 1;
    }
    SERVICE_STATUS current{};
    const BOOL ok = ControlService(service, SERVICE_CONTROL_INTERROGATE, &current);
    std::printf("interrogate=%s\n", ok ? "delivered" : "refused");
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}

// The module's entry routine must accept being loaded and freed.
int load(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::printf("not loaded: %lu\n", GetLastError());
        return 1;
    }
    const BOOL freed = FreeLibrary(module);
    std::printf(freed ? "loaded and freed\n" : "loaded, not freed\n");
    return freed ? 0 : 1;
}

int handles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    std::printf("handles=%lu\n", count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "config" && argc == 3) return config(argv[2]);
    if (command == "status" && argc == 3) return status(argv[2]);
    if (command == "interrogate" && argc == 3) return interrogate(argv[2]);
    if (command == "wait" && argc == 5 && stateNamed(argv[3]) != 0)
        return waitFor(argv[2], stateNamed(argv[3]), static_cast<DWORD>(std::atoi(argv[4])));
    if (command == "handles") return handles();
    if (command == "load" && argc == 3) return load(argv[2]);
    std::fprintf(stderr,
                 "usage: controller config|status|interrogate NAME | wait NAME STATE SECONDS | "
                 "load DLL | handles\n");
    return 2;
}
