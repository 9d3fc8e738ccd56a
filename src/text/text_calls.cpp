// The A or the W call for each text the platform takes (see text_calls.h).
#include "text_calls.h"

#include "host_text.h"
#include "support.h"
#include "utf8.h"

namespace quendle::calls {

// The copies' types are in the library's namespace rather than an anonymous
// one, whose types the Visual C++ ABI names after a hash of the source's
// path: the PDB would differ from one checkout to the next.

namespace {

// The bytes of a double-NUL list up to and with its closing NUL; none for
// no list.
SIZE_T listLength(const char* list) {
    if (list == nullptr) {
        return 0;
    }
    SIZE_T at = 0;
    while (list[at] != '\0') {
        at += textLength(list + at) + 1;
    }
    return at + 1;
}

}  // namespace

// A UTF-16 copy for the W call, null staying null; released with it.
class Wide {
public:
    explicit Wide(const char* text) : m_text(text != nullptr ? wideCopy(text) : nullptr) {
        m_ok = text == nullptr || m_text != nullptr;
    }
    // Of `length` bytes: a double-NUL list, or a text before its terminator.
    Wide(const char* list, SIZE_T length)
        : m_text(list != nullptr ? wideCopy(list, length) : nullptr) {
        m_ok = list == nullptr || m_text != nullptr;
    }
    ~Wide() { releaseWide(m_text); }
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;

    bool ok() const { return m_ok; }
    const WCHAR* get() const { return m_text; }

private:
    WCHAR* m_text;
    bool m_ok;
};

// UTF-16 copies of `count` texts, for a W call that takes an array of them.
class WideList {
public:
    WideList(DWORD count, const char* const* texts)
        : m_texts(static_cast<LPCWSTR*>(platform::allocate((count + 1) * sizeof(LPCWSTR)))) {
        if (m_texts == nullptr) {
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return;
        }
        for (; m_count < count; ++m_count) {
            m_texts[m_count] = wideCopy(texts[m_count]);
            if (m_texts[m_count] == nullptr) {
                return;
            }
        }
        m_ok = true;
    }
    ~WideList() {
        for (DWORD i = 0; i < m_count; ++i) {
            releaseWide(const_cast<WCHAR*>(m_texts[i]));
        }
        platform::release(static_cast<void*>(m_texts));
    }
    WideList(const WideList&) = delete;
    WideList& operator=(const WideList&) = delete;

    bool ok() const { return m_ok; }
    LPCWSTR* get() const { return m_texts; }

private:
    LPCWSTR* m_texts;
    DWORD m_count = 0;
    bool m_ok = false;
};

namespace {

// The service main the dispatcher is given in the UTF-8 mode calls this one
// with the arguments in UTF-8. Set before the dispatcher runs, which starts
// the thread that reads it.
LPSERVICE_MAIN_FUNCTIONA g_serviceMain;

void WINAPI wideServiceMain(unsigned long argc, LPWSTR* argv) {
    auto** arguments = static_cast<char**>(platform::allocate((argc + 1) * sizeof(char*)));
    unsigned long converted = 0;
    while (arguments != nullptr && converted < argc &&
           (arguments[converted] = utf8Copy(argv[converted])) != nullptr) {
        ++converted;
    }
    // Out of memory, the run goes on without its start parameters, as the
    // service must still report to the manager.
    if (arguments != nullptr && converted == argc) {
        arguments[argc] = nullptr;
        g_serviceMain(argc, arguments);
    } else {
        g_serviceMain(0, nullptr);
    }
    for (unsigned long i = 0; i < converted; ++i) {
        releaseText(arguments[i]);
    }
    platform::release(static_cast<void*>(arguments));
}

}  // namespace

SC_HANDLE openService(SC_HANDLE manager, const char* serviceName, DWORD access) {
    if (!utf8Mode()) {
        return platform::OpenServiceA(manager, serviceName, access);
    }
    const Wide name(serviceName);
    return name.ok() ? platform::OpenServiceW(manager, name.get(), access) : nullptr;
}

BOOL startService(SC_HANDLE service, DWORD count, const char* const* arguments) {
    if (!utf8Mode()) {
        return platform::StartServiceA(service, count, const_cast<LPCSTR*>(arguments));
    }
    if (count == 0) {
        return platform::StartServiceW(service, 0, nullptr);
    }
    const WideList wide(count, arguments);
    return wide.ok() ? platform::StartServiceW(service, count, wide.get()) : FALSE;
}

BOOL runDispatcher(const char* serviceName, LPSERVICE_MAIN_FUNCTIONA serviceMain) {
    if (!utf8Mode()) {
        SERVICE_TABLE_ENTRYA table[2];
        table[0].lpServiceName = const_cast<LPSTR>(serviceName);
        table[0].lpServiceProc = serviceMain;
        table[1].lpServiceName = nullptr;
        table[1].lpServiceProc = nullptr;
        return platform::StartServiceCtrlDispatcherA(table);
    }
    const Wide name(serviceName);
    if (!name.ok()) {
        return FALSE;
    }
    g_serviceMain = serviceMain;
    SERVICE_TABLE_ENTRYW table[2];
    table[0].lpServiceName = const_cast<LPWSTR>(name.get());
    table[0].lpServiceProc = &wideServiceMain;
    table[1].lpServiceName = nullptr;
    table[1].lpServiceProc = nullptr;
    return platform::StartServiceCtrlDispatcherW(table);
}

SERVICE_STATUS_HANDLE registerHandler(const char* serviceName, LPHANDLER_FUNCTION_EX handler,
                                      LPVOID context) {
    if (!utf8Mode()) {
        return platform::RegisterServiceCtrlHandlerExA(serviceName, handler, context);
    }
    const Wide name(serviceName);
    return name.ok() ? platform::RegisterServiceCtrlHandlerExW(name.get(), handler, context)
                     : nullptr;
}

namespace {

// ChangeServiceConfig with SERVICE_NO_CHANGE for the service type and null
// for the command line, the load order group and its tag.
BOOL changeServiceConfig(SC_HANDLE service, DWORD startType, DWORD errorControl,
                         const char* dependencies, const char* account, const char* password,
                         const char* displayName) {
    if (!utf8Mode()) {
        return platform::ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, errorControl,
                                              nullptr, nullptr, nullptr, dependencies, account,
                                              password, displayName);
    }
    const Wide wideAccount(account);
    const Wide widePassword(password);
    if (!wideAccount.ok() || !widePassword.ok()) {
        return FALSE;
    }
    const Wide wideDependencies(dependencies, listLength(dependencies));
    if (!wideDependencies.ok()) {
        return FALSE;
    }
    const Wide wideDisplay(displayName);
    return wideDisplay.ok() ? platform::ChangeServiceConfigW(
                                  service, SERVICE_NO_CHANGE, startType, errorControl, nullptr,
                                  nullptr, nullptr, wideDependencies.get(), wideAccount.get(),
                                  widePassword.get(), wideDisplay.get())
                            : FALSE;
}

}  // namespace

BOOL changeConfig(SC_HANDLE service, DWORD startType, const char* dependencies, const char* account,
                  const char* password) {
    return changeServiceConfig(service, startType, SERVICE_NO_CHANGE, dependencies, account,
                               password, nullptr);
}

BOOL changeLook(SC_HANDLE service, DWORD errorControl, const char* displayName) {
    return changeServiceConfig(service, SERVICE_NO_CHANGE, errorControl, nullptr, nullptr, nullptr,
                               displayName);
}

BOOL changeFailureActions(SC_HANDLE service, const SERVICE_FAILURE_ACTIONSA& actions) {
    if (!utf8Mode()) {
        return platform::ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS,
                                               const_cast<SERVICE_FAILURE_ACTIONSA*>(&actions));
    }
    const Wide message(actions.lpRebootMsg);
    const Wide command(actions.lpCommand);
    if (!message.ok() || !command.ok()) {
        return FALSE;
    }
    SERVICE_FAILURE_ACTIONSW wide;
    wide.dwResetPeriod = actions.dwResetPeriod;
    wide.lpRebootMsg = const_cast<LPWSTR>(message.get());
    wide.lpCommand = const_cast<LPWSTR>(command.get());
    wide.cActions = actions.cActions;
    wide.lpsaActions = actions.lpsaActions;
    return platform::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &wide);
}

namespace {

// ChangeServiceConfig2 with a record of one text of `length` bytes, a
// terminator added: the description, or the required privileges' double-NUL
// list, whose records are laid out alike.
BOOL changeOneText(SC_HANDLE service, DWORD infoLevel, const char* text, SIZE_T length) {
    if (!utf8Mode()) {
        SERVICE_DESCRIPTIONA record;
        record.lpDescription = const_cast<LPSTR>(text);
        return platform::ChangeServiceConfig2A(service, infoLevel, &record);
    }
    const Wide wide(text, length);
    if (!wide.ok()) {
        return FALSE;
    }
    SERVICE_DESCRIPTIONW record;
    record.lpDescription = const_cast<LPWSTR>(wide.get());
    return platform::ChangeServiceConfig2W(service, infoLevel, &record);
}

}  // namespace

BOOL changePrivileges(SC_HANDLE service, const char* privileges) {
    return changeOneText(service, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, privileges,
                         listLength(privileges));
}

BOOL changeDescription(SC_HANDLE service, const char* description) {
    return changeOneText(service, SERVICE_CONFIG_DESCRIPTION, description, textLength(description));
}

BOOL changeConfig2(SC_HANDLE service, DWORD infoLevel, void* info) {
    return utf8Mode() ? platform::ChangeServiceConfig2W(service, infoLevel, info)
                      : platform::ChangeServiceConfig2A(service, infoLevel, info);
}

LSTATUS createKey(const char* subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (!utf8Mode()) {
        return platform::RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, access, nullptr, result,
                                         disposition);
    }
    // The registry tells its code by the result.
    const Wide key(subKey);
    return key.ok() ? platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.get(), 0, nullptr,
                                                REG_OPTION_NON_VOLATILE, access, nullptr, result,
                                                disposition)
                    : static_cast<LSTATUS>(platform::GetLastError());
}

LSTATUS deleteKey(const char* subKey) {
    if (!utf8Mode()) {
        return platform::RegDeleteKeyA(HKEY_LOCAL_MACHINE, subKey);
    }
    const Wide key(subKey);
    return key.ok() ? platform::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.get())
                    : static_cast<LSTATUS>(platform::GetLastError());
}

LSTATUS openKey(const char* subKey, REGSAM access, PHKEY result) {
    if (!utf8Mode()) {
        return platform::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, access, result);
    }
    const Wide key(subKey);
    return key.ok() ? platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.get(), 0, access, result)
                    : static_cast<LSTATUS>(platform::GetLastError());
}

BOOL queryConfig(SC_HANDLE service, DWORD level, BYTE* block, DWORD size, LPDWORD needed) {
    const bool wide = utf8Mode();
    if (level == 0) {
        return wide ? platform::QueryServiceConfigW(
                          service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(block), size, needed)
                    : platform::QueryServiceConfigA(
                          service, reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(block), size, needed);
    }
    return wide ? platform::QueryServiceConfig2W(service, level, block, size, needed)
                : platform::QueryServiceConfig2A(service, level, block, size, needed);
}

LSTATUS queryValue(HKEY key, const char* name, BYTE* data, LPDWORD size) {
    if (!utf8Mode()) {
        return platform::RegQueryValueExA(key, name, nullptr, nullptr, data, size);
    }
    const Wide wide(name);
    return wide.ok() ? platform::RegQueryValueExW(key, wide.get(), nullptr, nullptr, data, size)
                     : static_cast<LSTATUS>(platform::GetLastError());
}

namespace {

// Writes the UTF-8 of `wide`, terminated, at `text`; gives the bytes it
// takes.
SIZE_T utf8At(const WCHAR* wide, char* text) {
    const SIZE_T bytes = utf8::fromUtf16(wide, wideLength(wide), text);
    text[bytes] = '\0';
    return bytes + 1;
}

}  // namespace

BOOL enumDependents(SC_HANDLE service, DWORD states, ENUM_SERVICE_STATUSA* list, DWORD size,
                    DWORD* needed, DWORD* count) {
    if (!utf8Mode()) {
        return platform::EnumDependentServicesA(service, states, list, size, needed, count);
    }
    // The W list is read into a block of two thirds of the caller's size,
    // then written into the caller's buffer with its names in UTF-8: a
    // character's UTF-8 takes at most half as many bytes again as its UTF-16
    // (3 for 2), and the records are the same size, so it always fits. The
    // size asked for is the W list's and half as much again.
    const DWORD wideSize = size - (size + 2) / 3;
    void* block = nullptr;
    if (wideSize != 0 && (block = platform::allocate(wideSize)) == nullptr) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    auto* wide = static_cast<ENUM_SERVICE_STATUSW*>(block);
    const BOOL read =
        platform::EnumDependentServicesW(service, states, wide, wideSize, needed, count);
    // Read into no block, the list is empty.
    if (read && wide != nullptr) {
        char* text = reinterpret_cast<char*>(list + *count);
        for (DWORD i = 0; i < *count; ++i) {
            // Field by field: a whole record's copy is a memcpy call at /Od.
            const SERVICE_STATUS& from = wide[i].ServiceStatus;
            SERVICE_STATUS& to = list[i].ServiceStatus;
            to.dwServiceType = from.dwServiceType;
            to.dwCurrentState = from.dwCurrentState;
            to.dwControlsAccepted = from.dwControlsAccepted;
            to.dwWin32ExitCode = from.dwWin32ExitCode;
            to.dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
            to.dwCheckPoint = from.dwCheckPoint;
            to.dwWaitHint = from.dwWaitHint;
            list[i].lpServiceName = text;
            text += utf8At(wide[i].lpServiceName, text);
            list[i].lpDisplayName = text;
            text += utf8At(wide[i].lpDisplayName, text);
        }
    }
    const DWORD code = read ? ERROR_SUCCESS : platform::GetLastError();
    if (code == ERROR_MORE_DATA) {
        *needed += (*needed + 1) / 2 + 1;
    }
    platform::release(block);
    if (!read) {
        platform::SetLastError(code);
    }
    return read;
}

HANDLE registerEventSource(const char* sourceName) {
    if (!utf8Mode()) {
        return platform::RegisterEventSourceA(nullptr, sourceName);
    }
    const Wide name(sourceName);
    return name.ok() ? platform::RegisterEventSourceW(nullptr, name.get()) : nullptr;
}

BOOL reportEvent(HANDLE eventLog, WORD type, DWORD eventId, const char* text) {
    if (!utf8Mode()) {
        LPCSTR strings[1];
        strings[0] = text;
        return platform::ReportEventA(eventLog, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
    }
    const Wide wide(text);
    if (!wide.ok()) {
        return FALSE;
    }
    LPCWSTR strings[1];
    strings[0] = wide.get();
    return platform::ReportEventW(eventLog, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

void writeLine(DWORD which, const char* line, DWORD length) {
    HANDLE output = platform::GetStdHandle(which);
    DWORD written = 0;
    DWORD consoleMode = 0;
    if (utf8Mode() && platform::GetConsoleMode(output, &consoleMode)) {
        SIZE_T units = 0;
        WCHAR* wide = wideCopy(line, length, &units);
        if (wide != nullptr) {
            platform::WriteConsoleW(output, wide, static_cast<DWORD>(units), &written, nullptr);
            releaseWide(wide);
            return;
        }
        // A line cut to its buffer inside a character goes out as its bytes.
    }
    platform::WriteFile(output, line, length, &written, nullptr);
}

DWORD systemText(DWORD code, char* buffer, DWORD size) {
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (!utf8Mode()) {
        return platform::FormatMessageA(kFlags, nullptr, code, 0, buffer, size, nullptr);
    }
    constexpr DWORD kWideSize = 512;
    WCHAR wide[kWideSize];
    const DWORD length =
        platform::FormatMessageW(kFlags, nullptr, code, 0, wide, kWideSize, nullptr);
    return static_cast<DWORD>(utf8Into(wide, length, buffer, size));
}

}  // namespace quendle::calls
