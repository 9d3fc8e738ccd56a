// What the Windows test and benchmark programs share: a file beside the
// executable, the time, the processes of a name, waiting for a service's
// state, and the median of measured times. Written on the C runtime alone,
// like them, so that it builds in either Windows C++ ABI.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <stdlib.h>
#include <string.h>

// `file` in the folder of the running executable.
template <size_t Size>
void besideExecutable(const char* file, char (&path)[Size]) {
    path[0] = '\0';
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = length > 0 && length < MAX_PATH ? strrchr(path, '\\') : nullptr;
    if (slash != nullptr) {
        slash[1] = '\0';
    }
    strncat(path, file, Size - strlen(path) - 1);
}

// Milliseconds on the performance counter.
inline double millisecondsNow() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// How many processes run `executable` (a file name, compared as Windows
// does, without regard to case); -1 when the processes cannot be listed.
inline int processesNamed(const char* executable) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, executable) == 0) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

// Polls the service every `pollMs` until it reports `wanted`, calling `seen`
// (if given) with each new state on the way; false on time-out or when the
// status cannot be read.
inline bool waitForState(SC_HANDLE service, DWORD wanted, DWORD timeoutMs, DWORD pollMs,
                         void (*seen)(const SERVICE_STATUS&) = nullptr) {
    const DWORD deadline = GetTickCount() + timeoutMs;
    DWORD last = 0;
    SERVICE_STATUS status{};
    while (GetTickCount() < deadline && QueryServiceStatus(service, &status)) {
        if (seen != nullptr && status.dwCurrentState != last) {
            seen(status);
            last = status.dwCurrentState;
        }
        if (status.dwCurrentState == wanted) {
            return true;
        }
        Sleep(pollMs);
    }
    return false;
}

inline int compareTimes(const void* left, const void* right) {
    const double a = *static_cast<const double*>(left);
    const double b = *static_cast<const double*>(right);
    return a < b ? -1 : a > b ? 1 : 0;
}

// The median of `count` times; sorts them in place.
inline double medianOf(double* values, int count) {
    if (count <= 0) {
        return 0;
    }
    qsort(values, static_cast<size_t>(count), sizeof *values, &compareTimes);
    return values[count / 2];
}
