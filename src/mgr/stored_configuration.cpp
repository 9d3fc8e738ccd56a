// Reading back what the manager keeps for an installed service, into the
// caller's buffer as Windows' own queries give theirs: the record, then its
// lists and actions, then its texts. What the manager gives is held in heap
// blocks until it is laid out; the layout is made twice, once to measure it
// and once, when the buffer holds it, to write it.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers): offsetof, from the compiler

#include "CService.h"
#include "by_name.h"
#include "changes.h"
#include "eventlog/event_source.h"
#include "platform/platform.h"
#include "support.h"
#include "text/host_text.h"
#include "text/text_calls.h"

using namespace quendle;

// In the library's namespace, not an anonymous one, as the changes' records
// are: the Visual C++ ABI would name an anonymous namespace's types after a
// hash of the source's path. Filled field by field: an initializer would be
// a memset call, which the library without a C runtime has not.
namespace quendle {

using Stored = CService::StoredConfiguration;

// The settings asked of QueryServiceConfig2A, in the order asked; the bit
// that marks setting i unknown is 1 << i.
enum Setting : DWORD {
    kDescription,
    kDelayed,
    kActions,
    kOnError,
    kPreshutdown,
    kSidType,
    kPrivileges,
    kSettings
};

// What the manager and the registry gave: heap blocks, null when not had.
// In the UTF-8 mode the blocks are the W queries' records, each text in
// them replaced by a heap UTF-8 copy (`narrowed`).
struct Queried {
    bool narrowed;
    QUERY_SERVICE_CONFIGA* main;
    BYTE* settings[kSettings];
    // The service's DependOnService and DependOnGroup values, read when the
    // manager gives no dependencies (Wine's gives none); its Environment.
    char* servicesValue;
    char* groupsValue;
    char* environmentValue;
    // The descriptor's owner, group and DACL as SDDL, from the system's
    // local heap.
    char* securityText;
    bool eventSource;
    unsigned long unknown;
};

// Where the layout goes: the record's lists and actions from `slots` on,
// its texts from `texts` on; nothing is written while `base` is null.
struct Layout {
    BYTE* base;
    SIZE_T slots;
    SIZE_T texts;
};

// Which entries of a manager's double-NUL list a record's list takes: those
// without the group mark, those with it (the mark left out), or every one.
enum class Entries { Services, Groups, Every };

// The context of the query by name: what it fills and what it tells.
struct Reading {
    const char* serviceName;
    Stored* buffer;
    SIZE_T size;
    unsigned long* needed;
};

struct NarrowedText {
    BYTE level;
    BYTE offset;
    bool list;
};

}  // namespace quendle

namespace {

// QueryServiceConfigA's level, apart from QueryServiceConfig2A's.
constexpr DWORD kMainLevel = 0;
constexpr DWORD kSettingLevels[kSettings] = {SERVICE_CONFIG_DESCRIPTION,
                                             SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                             SERVICE_CONFIG_FAILURE_ACTIONS,
                                             SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                                             SERVICE_CONFIG_PRESHUTDOWN_INFO,
                                             SERVICE_CONFIG_SERVICE_SID_INFO,
                                             SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO};
// QueryServiceObjectSecurity's, apart from both.
constexpr DWORD kSecurityLevel = ~DWORD{0};
// What READ_CONTROL gives of the descriptor: all but the SACL.
constexpr SECURITY_INFORMATION kReadParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr DWORD kFirstQueryBytes = 64;
constexpr char kGroupMark = '+';

// The texts of the records the UTF-8 mode narrows, in the order it copies
// them: the query's level, the text's offset in its record, and whether it
// is a double-NUL list.
constexpr NarrowedText kNarrowedTexts[] = {
    {kMainLevel, offsetof(QUERY_SERVICE_CONFIGA, lpBinaryPathName), false},
    {kMainLevel, offsetof(QUERY_SERVICE_CONFIGA, lpLoadOrderGroup), false},
    {kMainLevel, offsetof(QUERY_SERVICE_CONFIGA, lpServiceStartName), false},
    {kMainLevel, offsetof(QUERY_SERVICE_CONFIGA, lpDisplayName), false},
    {kMainLevel, offsetof(QUERY_SERVICE_CONFIGA, lpDependencies), true},
    {SERVICE_CONFIG_DESCRIPTION, offsetof(SERVICE_DESCRIPTIONA, lpDescription), false},
    {SERVICE_CONFIG_FAILURE_ACTIONS, offsetof(SERVICE_FAILURE_ACTIONSA, lpRebootMsg), false},
    {SERVICE_CONFIG_FAILURE_ACTIONS, offsetof(SERVICE_FAILURE_ACTIONSA, lpCommand), false},
    {SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO,
     offsetof(SERVICE_REQUIRED_PRIVILEGES_INFOA, pmszRequiredPrivileges), true}};

// The text pointer at `offset` of a record, which the UTF-8 mode rewrites.
char*& textAt(BYTE* block, SIZE_T offset) {  // NOLINT(readability-non-const-parameter)
    return *reinterpret_cast<char**>(block + offset);
}

void releaseTexts(BYTE* block, DWORD level) {
    for (const NarrowedText& text : kNarrowedTexts) {
        if (text.level == level) {
            releaseText(textAt(block, text.offset));
        }
    }
}

// Replaces each UTF-16 text of a W query's record with a heap UTF-8 copy,
// all or none: false, with the last error 8, its copies released.
bool narrowTexts(BYTE* block, DWORD level) {
    bool copied = true;
    for (const NarrowedText& text : kNarrowedTexts) {
        if (text.level == level) {
            char*& field = textAt(block, text.offset);
            const auto* wide = reinterpret_cast<const WCHAR*>(field);
            field = !copied || wide == nullptr ? nullptr
                    : text.list                ? utf8ListCopy(wide)
                                               : utf8Copy(wide);
            copied = copied && (wide == nullptr || field != nullptr);
        }
    }
    if (!copied) {
        releaseTexts(block, level);
    }
    return copied;
}

void releaseBlock(BYTE* block, DWORD level, bool narrowed) {
    if (narrowed && block != nullptr) {
        releaseTexts(block, level);
    }
    platform::release(block);
}

void releaseQueried(Queried& q) {
    releaseBlock(reinterpret_cast<BYTE*>(q.main), kMainLevel, q.narrowed);
    for (DWORD i = 0; i < kSettings; ++i) {
        releaseBlock(q.settings[i], kSettingLevels[i], q.narrowed);
    }
    platform::release(q.servicesValue);
    platform::release(q.groupsValue);
    platform::release(q.environmentValue);
    releaseDescriptor(q.securityText);
}

// One query into a heap block that grows to what it needs; null, with the
// last error saying why, when the manager refuses.
BYTE* queryWhole(SC_HANDLE service, DWORD level) {
    DWORD size = kFirstQueryBytes;
    for (;;) {
        auto* block = static_cast<BYTE*>(platform::allocate(size));
        if (block == nullptr) {
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        DWORD needed = 0;
        const BOOL done =
            level == kSecurityLevel
                ? platform::QueryServiceObjectSecurity(service, kReadParts, block, size, &needed)
                : calls::queryConfig(service, level, block, size, &needed);
        if (done && (level == kSecurityLevel || !utf8Mode() || narrowTexts(block, level))) {
            return block;
        }
        const DWORD code = done ? ERROR_NOT_ENOUGH_MEMORY : platform::GetLastError();
        platform::release(block);
        if (code != ERROR_INSUFFICIENT_BUFFER || needed <= size) {
            platform::SetLastError(code);
            return nullptr;
        }
        size = needed;
    }
}

// The settings of QueryServiceConfig2A; a level the manager does not know
// leaves its setting unknown. False at the first refused otherwise.
bool querySettings(SC_HANDLE service, Queried& q) {
    for (DWORD i = 0; i < kSettings; ++i) {
        q.settings[i] = queryWhole(service, kSettingLevels[i]);
        if (q.settings[i] == nullptr) {
            if (platform::GetLastError() != ERROR_INVALID_LEVEL) {
                return false;
            }
            q.unknown |= 1UL << i;
        }
    }
    return true;
}

// The descriptor as SDDL; a manager that does not give it leaves it
// unknown. False when it refuses otherwise.
bool querySecurity(SC_HANDLE service, Queried& q) {
    BYTE* descriptor = queryWhole(service, kSecurityLevel);
    if (descriptor == nullptr) {
        if (platform::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
            return false;
        }
        q.unknown |= Stored::kUnknownSecurityDescriptor;
        return true;
    }
    const BOOL converted = platform::ConvertSecurityDescriptorToStringSecurityDescriptorA(
        descriptor, SDDL_REVISION_1, kReadParts, &q.securityText, nullptr);
    const DWORD code = platform::GetLastError();
    platform::release(descriptor);
    platform::SetLastError(code);
    // Every service the manager keeps has an owner, which the text gives
    // first; one without is none the manager keeps (Wine gives every service
    // the same empty DACL and nothing else, whatever was set).
    if (converted && q.securityText[0] != 'O') {
        releaseDescriptor(q.securityText);
        q.securityText = nullptr;
        q.unknown |= Stored::kUnknownSecurityDescriptor;
    }
    return converted != FALSE;
}

// A REG_MULTI_SZ value of `key` as a heap double-NUL list, null when the
// value is not there; the registry's code.
LSTATUS queryList(HKEY key, const char* name, char*& list) {
    list = nullptr;
    DWORD size = kFirstQueryBytes;
    for (;;) {
        // NULs beyond what the value holds, two whole UTF-16 ones even after
        // an odd byte: a value stored without its closing NULs is still a
        // closed list.
        constexpr DWORD kClosing = 5;
        auto* value = static_cast<BYTE*>(platform::allocate(size + kClosing));
        if (value == nullptr) {
            return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
        }
        DWORD held = size;
        const LSTATUS code = calls::queryValue(key, name, value, &held);
        if (code == ERROR_SUCCESS) {
            for (DWORD i = held; i < held + kClosing; ++i) {
                value[i] = 0;
            }
            if (!utf8Mode()) {
                list = reinterpret_cast<char*>(value);
                return ERROR_SUCCESS;
            }
            // The W call's UTF-16, as UTF-8.
            list = utf8ListCopy(reinterpret_cast<const WCHAR*>(value));
            platform::release(value);
            return list != nullptr ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
        }
        platform::release(value);
        if (code != static_cast<LSTATUS>(ERROR_MORE_DATA) || held <= size) {
            return absentIsNone(code);
        }
        size = held;
    }
}

bool noEntries(const char* list) { return list == nullptr || *list == '\0'; }

LSTATUS queryServiceValues(const char* serviceName, Queried& q) {
    char* path = joinedText(kServicesKey, serviceName);
    if (path == nullptr) {
        return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    }
    HKEY key = nullptr;
    LSTATUS code = calls::openKey(path, KEY_QUERY_VALUE, &key);
    releaseText(path);
    if (code != ERROR_SUCCESS) {
        return absentIsNone(code);
    }
    code = queryList(key, "Environment", q.environmentValue);
    if (code == ERROR_SUCCESS && noEntries(q.main->lpDependencies)) {
        code = queryList(key, "DependOnService", q.servicesValue);
        if (code == ERROR_SUCCESS) {
            code = queryList(key, "DependOnGroup", q.groupsValue);
        }
    }
    platform::RegCloseKey(key);
    return code;
}

bool registryOk(LSTATUS code) {
    if (code != ERROR_SUCCESS) {
        platform::SetLastError(static_cast<DWORD>(code));
        return false;
    }
    return true;
}

// Everything the record holds, from the service's handle; false, with the
// last error saying why, at the first query refused.
bool queryAll(SC_HANDLE service, const char* serviceName, Queried& q) {
    q.main = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(queryWhole(service, kMainLevel));
    return q.main != nullptr && querySettings(service, q) && querySecurity(service, q) &&
           registryOk(queryServiceValues(serviceName, q)) &&
           registryOk(eventSourceRegistered(serviceName, q.eventSource));
}

// What a setting the manager did not give reads as: zeros and nulls, as
// long as the longest of the settings' records.
alignas(void*) constexpr BYTE kNoSetting[sizeof(SERVICE_FAILURE_ACTIONSA)] = {};

template <typename Info>
const Info& settingOf(const Queried& q, Setting setting) {
    const BYTE* block = q.settings[setting] != nullptr ? q.settings[setting] : kNoSetting;
    return *reinterpret_cast<const Info*>(block);
}

// Room for `size` bytes among the slots; where they go, null while the
// layout is only measured.
void* slots(Layout& layout, SIZE_T size) {
    void* at = layout.base != nullptr ? layout.base + layout.slots : nullptr;
    layout.slots += size;
    return at;
}

// `pointer` in the next slot.
void putPointer(Layout& layout, const void* pointer) {
    void* at = slots(layout, sizeof(pointer));
    if (at != nullptr) {
        *static_cast<const void**>(at) = pointer;
    }
}

// Where the next text goes, null while the layout is only measured.
const char* nextText(const Layout& layout) {
    return layout.base != nullptr ? reinterpret_cast<char*>(layout.base) + layout.texts : nullptr;
}

// `count` of `letter` among the texts.
void putLetters(Layout& layout, char letter, SIZE_T count) {
    for (SIZE_T i = 0; i < count; ++i, ++layout.texts) {
        if (layout.base != nullptr) {
            layout.base[layout.texts] = static_cast<BYTE>(letter);
        }
    }
}

// A copy of `text`, to its NUL or of `length` letters, among the texts;
// null stays null.
constexpr SIZE_T kWholeText = ~SIZE_T{0};
const char* putText(Layout& layout, const char* text, SIZE_T length = kWholeText) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* at = nextText(layout);
    for (SIZE_T i = 0; i < length && text[i] != '\0'; ++i) {
        putLetters(layout, text[i], 1);
    }
    putLetters(layout, '\0', 1);
    return at;
}

bool takes(Entries which, const char* entry) {
    return which == Entries::Every || (entry[0] == kGroupMark) == (which == Entries::Groups);
}

// The entries' texts, and the null-ended list of them among the slots.
const char* const* putList(Layout& layout, const char* list, Entries which) {
    const auto* const* entries = static_cast<const char* const*>(slots(layout, 0));
    for (const char* entry = list; !noEntries(entry); entry += textLength(entry) + 1) {
        if (takes(which, entry)) {
            putPointer(layout, putText(layout, which == Entries::Groups ? entry + 1 : entry));
        }
    }
    putPointer(layout, nullptr);
    return entries;
}

bool blank(char letter) { return letter == ' ' || letter == '\t'; }

const char* skipBlanks(const char* line) {
    while (blank(*line)) {
        ++line;
    }
    return line;
}

// Reads one argument of a command line from `at` as the C runtime does,
// into the texts: backslashes are literal but before a quote, where each
// pair is one and an odd one makes the quote literal; quotes group blanks,
// and two inside a group are one literal quote. Gives where the line goes
// on past it.
const char* putArgument(Layout& layout, const char* at) {
    bool quoted = false;
    for (;;) {
        SIZE_T backslashes = 0;
        while (at[backslashes] == '\\') {
            ++backslashes;
        }
        const bool beforeQuote = at[backslashes] == '"';
        putLetters(layout, '\\', beforeQuote ? backslashes / 2 : backslashes);
        at += backslashes;
        if (!beforeQuote) {
            if (*at == '\0' || (!quoted && blank(*at))) {
                break;
            }
            putLetters(layout, *at++, 1);
        } else if (backslashes % 2 == 1 || (quoted && at[1] == '"')) {
            // An escaped quote, or the first of two inside a group.
            putLetters(layout, '"', 1);
            at += backslashes % 2 == 1 ? 1 : 2;
        } else {
            quoted = !quoted;
            ++at;
        }
    }
    putLetters(layout, '\0', 1);
    return at;
}

// The program, then the arguments of the installed command line.
void putCommandLine(Layout& layout, const char* line, Stored& record) {
    // The program's name takes no escapes: what is between the quotes, or
    // up to the first blank.
    const bool quoted = *line == '"';
    const char* start = quoted ? line + 1 : line;
    const char* end = start;
    while (*end != '\0' && (quoted ? *end != '"' : !blank(*end))) {
        ++end;
    }
    record.executable = putText(layout, start, static_cast<SIZE_T>(end - start));
    record.arguments = static_cast<const char* const*>(slots(layout, 0));
    for (const char* at = skipBlanks(quoted && *end == '"' ? end + 1 : end); *at != '\0';
         at = skipBlanks(at)) {
        const char* argument = nextText(layout);
        at = putArgument(layout, at);
        putPointer(layout, argument);
    }
    putPointer(layout, nullptr);
}

// The whole layout into `record`: the lists and actions from `layout.slots`
// on, the texts from `layout.texts` on. While the layout is only measured,
// `record` is a scratch one.
void lay(const Queried& q, Layout& layout, Stored& record) {
    const QUERY_SERVICE_CONFIGA& main = *q.main;
    putCommandLine(layout, main.lpBinaryPathName, record);
    const bool fromRegistry = noEntries(main.lpDependencies);
    record.dependOnServices =
        putList(layout, fromRegistry ? q.servicesValue : main.lpDependencies, Entries::Services);
    record.dependOnGroups = putList(layout, fromRegistry ? q.groupsValue : main.lpDependencies,
                                    fromRegistry ? Entries::Every : Entries::Groups);
    record.environment = putList(layout, q.environmentValue, Entries::Every);
    record.requiredPrivileges = putList(
        layout, settingOf<SERVICE_REQUIRED_PRIVILEGES_INFOA>(q, kPrivileges).pmszRequiredPrivileges,
        Entries::Every);
    const auto& actions = settingOf<SERVICE_FAILURE_ACTIONSA>(q, kActions);
    const DWORD actionCount = actions.lpsaActions != nullptr ? actions.cActions : 0;
    auto* placedActions = static_cast<SC_ACTION*>(slots(layout, actionCount * sizeof(SC_ACTION)));
    for (DWORD i = 0; placedActions != nullptr && i < actionCount; ++i) {
        placedActions[i] = actions.lpsaActions[i];
    }
    record.displayName = putText(layout, main.lpDisplayName);
    record.account = putText(layout, main.lpServiceStartName);
    record.description =
        putText(layout, settingOf<SERVICE_DESCRIPTIONA>(q, kDescription).lpDescription);
    record.rebootMessage = putText(layout, actions.lpRebootMsg);
    record.failureCommand = putText(layout, actions.lpCommand);
    record.securityDescriptor = putText(layout, q.securityText);
    record.serviceType = main.dwServiceType;
    record.startType = main.dwStartType;
    record.errorControl = main.dwErrorControl;
    record.delayedAutoStart =
        settingOf<SERVICE_DELAYED_AUTO_START_INFO>(q, kDelayed).fDelayedAutostart != 0;
    record.resetPeriodSeconds = actions.dwResetPeriod;
    record.failureActionCount = actionCount;
    record.failureActions = actionCount != 0 ? placedActions : nullptr;
    record.failureActionsOnError =
        settingOf<SERVICE_FAILURE_ACTIONS_FLAG>(q, kOnError).fFailureActionsOnNonCrashFailures != 0;
    record.preshutdownTimeoutMs =
        settingOf<SERVICE_PRESHUTDOWN_INFO>(q, kPreshutdown).dwPreshutdownTimeout;
    record.eventSource = q.eventSource;
    record.serviceSidType = settingOf<SERVICE_SID_INFO>(q, kSidType).dwServiceSidType;
    record.unknownFields = q.unknown;
}

BOOL readInto(SC_HANDLE service, const void* context) {
    const auto* reading = static_cast<const Reading*>(context);
    Queried q;
    q.narrowed = utf8Mode();
    q.main = nullptr;
    for (BYTE*& setting : q.settings) {
        setting = nullptr;
    }
    q.servicesValue = nullptr;
    q.groupsValue = nullptr;
    q.environmentValue = nullptr;
    q.securityText = nullptr;
    q.eventSource = false;
    q.unknown = 0;
    BOOL filled = FALSE;
    if (queryAll(service, reading->serviceName, q)) {
        Stored scratch;
        Layout layout;
        layout.base = nullptr;
        layout.slots = sizeof(Stored);
        layout.texts = 0;
        lay(q, layout, scratch);
        const SIZE_T needed = layout.slots + layout.texts;
        if (reading->needed != nullptr) {
            *reading->needed = static_cast<unsigned long>(needed);
        }
        if (reading->size < needed) {
            platform::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else {
            layout.base = reinterpret_cast<BYTE*>(reading->buffer);
            layout.texts = layout.slots;
            layout.slots = sizeof(Stored);
            lay(q, layout, *reading->buffer);
            filled = TRUE;
        }
    }
    const DWORD code = platform::GetLastError();
    releaseQueried(q);
    platform::SetLastError(code);
    return filled;
}

}  // namespace

int CService::queryConfiguration(const char* serviceName, StoredConfiguration* buffer,
                                 unsigned long size, unsigned long* needed) {
    const auto at = reinterpret_cast<ULONG_PTR>(buffer);
    if ((buffer == nullptr && size != 0) || at % alignof(StoredConfiguration) != 0) {
        return refuseArgument();
    }
    Reading reading;
    reading.serviceName = serviceName;
    reading.buffer = buffer;
    reading.size = size;
    reading.needed = needed;
    return useServiceByName(serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG | READ_CONTROL,
                            CloseFirst::Service, &readInto, &reading);
}
