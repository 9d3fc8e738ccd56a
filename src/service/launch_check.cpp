// Whether the service control manager launched this process: its parent is
// the manager's process, services.exe. It asks nothing of the manager, so it
// answers at once, where start() may wait for a dispatcher connection that
// never comes.
//
// The parent's session is not looked at. On Windows the manager and its
// services run in session 0, but under Wine every process, the manager
// included, runs in the user's session. A program of that name elsewhere
// only makes the host try start(), which then fails at once with 1063.
#include "CService.h"
#include "platform/platform.h"

using namespace quendle;

namespace {

constexpr char kManager[] = "services.exe";

char lowerCase(WCHAR letter) {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a')
                                          : static_cast<char>(letter);
}

// The file name, whatever folder it is given in, compared as Windows compares
// file names: without regard to case.
bool isManager(const WCHAR* executable) {
    const WCHAR* name = executable;
    for (const WCHAR* at = executable; *at != 0; ++at) {
        if (*at == '\\') {
            name = at + 1;
        }
    }
    SIZE_T i = 0;
    for (; kManager[i] != '\0'; ++i) {
        if (name[i] > 0x7F || lowerCase(name[i]) != kManager[i]) {
            return false;
        }
    }
    return name[i] == 0;
}

// Walks the snapshot for the process `id`; true with its entry in `entry`.
bool findProcess(HANDLE snapshot, DWORD id, PROCESSENTRY32W& entry) {
    entry.dwSize = sizeof entry;
    for (BOOL more = platform::Process32FirstW(snapshot, &entry); more;
         more = platform::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) {
            return true;
        }
    }
    return false;
}

// The code a walk that did not find its process ended with: 0 when it went
// through the whole list.
DWORD walkEnded() {
    const DWORD code = platform::GetLastError();
    return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
}

}  // namespace

bool CService::isLaunchedByManager() {
    const DWORD self = platform::GetCurrentProcessId();
    HANDLE snapshot = platform::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W entry;
    bool launched = false;
    DWORD code = ERROR_SUCCESS;
    if (!findProcess(snapshot, self, entry)) {
        code = walkEnded();
    } else {
        // A parent that has ended is no longer listed: not the manager, which
        // outlives every service.
        const DWORD parent = entry.th32ParentProcessID;
        if (!findProcess(snapshot, parent, entry)) {
            code = walkEnded();
        } else {
            launched = isManager(entry.szExeFile);
        }
    }
    platform::CloseHandle(snapshot);
    platform::SetLastError(code);
    return launched;
}
