// The emulated registry: keys of HKEY_LOCAL_MACHINE by their path, with the
// values set in them, and the open keys counted and checked. As Windows'
// registry calls do, each returns its code and leaves the thread's last error
// as it was, so that a caller that reads the last error instead is caught.
#include <cstring>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::platform {

using emulator::Op;
using emulator::detail::enterCall;
using emulator::detail::hex;
using emulator::detail::lastError;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::setLastError;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// Records the call and gives the code the test made it fail with, or 0; the
// last error is left as it was.
LSTATUS enterRegistryCall(State& s, Op op, std::string call) {
    // enterCall reports its failure through the last error, so that value is saved first, the code
    // is picked up after the call, and the saved value is put back. The code is read even when the
    // call succeeds, but then it may be a leftover from earlier and is replaced by ERROR_SUCCESS.
    const DWORD before = lastError();
    const bool failing = enterCall(s, op, std::move(call));
    const DWORD code = lastError();
    setLastError(before);
    return static_cast<LSTATUS>(failing ? code : ERROR_SUCCESS);
}

std::string text(LPCSTR value) { return value != nullptr ? value : "<null>"; }

std::string text(LPCWSTR value) {
    std::u16string wide;
    for (; value != nullptr && *value != u'\0'; ++value) {
        wide.push_back(*value);
    }
    return value != nullptr ? emulator::detail::narrow(wide.c_str()) : "<null>";
}

// The values of the key that `key` has open; an error code when the handle
// is not open (a bad use) or its key was deleted since.
LSTATUS valuesOf(State& s, HKEY key, emulator::RegistryKey*& values) {
    // A handle leads to a path, and the path to the values, in two lookups. Deleting a key
    // therefore needs no search through the open handles: the second lookup fails for them. The
    // pointer given back points into the map and is good only while s.mutex is held and the key
    // stays. On failure `values` is left unset.
    auto open = s.system.openKeys.find(key);
    if (open == s.system.openKeys.end()) {
        s.probes.badHandleUses++;
        return ERROR_INVALID_HANDLE;
    }
    auto found = s.system.keys.find(open->second);
    if (found == s.system.keys.end()) {
        return ERROR_KEY_DELETED;
    }
    values = &found->second;
    return ERROR_SUCCESS;
}

bool hasSubkeys(const State& s, const std::string& path) {
    const std::string prefix = path + "\\";
    auto next = s.system.keys.upper_bound(path);
    return next != s.system.keys.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

// Shared by the ANSI and wide calls, which differ in their Op, recorded name and string type. The
// call is recorded and a scripted failure returned before the arguments are checked, so a test
// sees malformed calls too. `access` only appears in the recorded text: it is neither stored with
// the handle nor enforced later.
LSTATUS createKey(HKEY key, LPCSTR subKey, DWORD reserved, bool keyClass, DWORD options,
                  REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition,
                  Op op, const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed =
        enterRegistryCall(s, op, function + ("(HKLM\\" + text(subKey) + ", " + hex(access) + ")"));
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    // Only what the library asks for is kept here.
    if (key != HKEY_LOCAL_MACHINE || subKey == nullptr || reserved != 0 || keyClass ||
        options != REG_OPTION_NON_VOLATILE || security != nullptr || result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Must be asked before the next line, where operator[] adds the key if it is missing. An
    // existing key keeps its values.
    const bool created = s.system.keys.count(subKey) == 0;
    s.system.keys[subKey];
    *result = emulator::detail::newToken<HKEY>(s);
    // The handle is tied to the path and not to the values, which is what lets valuesOf notice a
    // key deleted while open.
    s.system.openKeys[*result] = subKey;
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LSTATUS deleteKey(HKEY key, LPCSTR subKey, Op op, const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed = enterRegistryCall(s, op, function + ("(HKLM\\" + text(subKey) + ")"));
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    // An empty path is refused here, though createKey and openKey let one through.
    if (key != HKEY_LOCAL_MACHINE || subKey == nullptr || *subKey == '\0') {
        return ERROR_INVALID_PARAMETER;
    }
    if (s.system.keys.count(subKey) == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Windows deletes no key that has keys of its own.
    if (hasSubkeys(s, subKey)) {
        return ERROR_ACCESS_DENIED;
    }
    // The values go with the key. Handles open on it stay in openKeys: using one gives
    // ERROR_KEY_DELETED, and each still has to be closed.
    s.system.keys.erase(subKey);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved,
                        LPSTR keyClass,  // NOLINT(readability-non-const-parameter): the platform's
                        DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition) {
    return createKey(key, subKey, reserved, keyClass != nullptr, options, access, security, result,
                     disposition, Op::RegCreateKeyEx, "RegCreateKeyExA");
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved,
                        LPWSTR keyClass,  // NOLINT(readability-non-const-parameter): the platform's
                        DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition) {
    // The path is converted once, and the shared function copies it into its own strings, so
    // nothing refers to `path` after the return.
    const emulator::detail::Narrowed path(subKey);
    return createKey(key, path.get(), reserved, keyClass != nullptr, options, access, security,
                     result, disposition, Op::RegCreateKeyExWide, "RegCreateKeyExW");
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed =
        enterRegistryCall(s, Op::RegSetValueEx,
                          "RegSetValueExW(" + text(valueName) + ", " + std::to_string(type) + ")");
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    emulator::RegistryKey* values = nullptr;
    const LSTATUS code = valuesOf(s, key, values);
    if (code != ERROR_SUCCESS) {
        return code;
    }
    // Null data is accepted only with size 0, which stores an empty value.
    if (reserved != 0 || (data == nullptr && size != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Reached only after every check, since operator[] creates the value: a refused call leaves no
    // empty entry behind. An existing value has both its type and its data replaced.
    emulator::RegistryValue& value = (*values)[text(valueName)];
    value.type = type;
    // `size` counts bytes, not characters, and the bytes are kept exactly as given, with a
    // terminator only if the caller counted it.
    value.data.assign(data, data + size);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Unlike the other calls, this one does not return at once on a scripted failure. The handle
    // is looked up first, so a handle that is not open gives ERROR_INVALID_HANDLE even when a
    // failure was scripted.
    const LSTATUS failed = enterRegistryCall(s, Op::RegCloseKey, "RegCloseKey");
    auto open = s.system.openKeys.find(key);
    if (open == s.system.openKeys.end()) {
        s.probes.badHandleUses++;
        return ERROR_INVALID_HANDLE;
    }
    // A failing close still releases the key: it only reports failure.
    s.system.openKeys.erase(open);
    return failed;
}

namespace {

// Differs from createKey in that a missing key is an error and is not added. When the call fails,
// `result` is not written.
LSTATUS openKey(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result, Op op,
                const char* function) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed =
        enterRegistryCall(s, op, function + ("(HKLM\\" + text(subKey)) + ", " + hex(access) + ")");
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    if (key != HKEY_LOCAL_MACHINE || subKey == nullptr || options != 0 || result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (s.system.keys.count(subKey) == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = emulator::detail::newToken<HKEY>(s);
    s.system.openKeys[*result] = subKey;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    return openKey(key, subKey, options, access, result, Op::RegOpenKeyEx, "RegOpenKeyExA");
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    const emulator::detail::Narrowed path(subKey);
    return openKey(key, path.get(), options, access, result, Op::RegOpenKeyExWide, "RegOpenKeyExW");
}

namespace {

// RegQueryValueExA, or with `wide` RegQueryValueExW, which gives a text
// value's UTF-16 as it is kept.
LSTATUS queryValue(HKEY key, const std::string& valueName, const DWORD* reserved, LPDWORD type,
                   LPBYTE data, LPDWORD size, bool wide) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed =
        wide ? enterRegistryCall(s, Op::RegQueryValueExWide, "RegQueryValueExW(" + valueName + ")")
             : enterRegistryCall(s, Op::RegQueryValueEx, "RegQueryValueExA(" + valueName + ")");
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    emulator::RegistryKey* values = nullptr;
    const LSTATUS code = valuesOf(s, key, values);
    if (code != ERROR_SUCCESS) {
        return code;
    }
    // Data without a size is refused because the room in the buffer would be unknown. Both may be
    // null, which asks only whether the value exists and what type it has.
    if (reserved != nullptr || (data != nullptr && size == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    auto found = values->find(valueName);
    if (found == values->end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // The values are kept as the library writes them, UTF-16 for text; the
    // ANSI call gives a text value's UTF-8 (the emulated code page), or the
    // bytes of another as they are.
    std::vector<BYTE> bytes = found->second.data;
    if (!wide && (found->second.type == REG_MULTI_SZ || found->second.type == REG_SZ)) {
        // The bytes are copied into char16_t storage rather than read through a cast pointer,
        // which might be misaligned. An odd last byte is dropped by the division.
        std::u16string wide(bytes.size() / 2, u'\0');
        std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
        std::string narrow;
        // Converts string by string, as a single narrow call would stop at the first terminator.
        // For the units a, 0, é, 0, 0 (10 bytes), `at` goes 0, 2, 4, 5 and yields a, 0, two bytes
        // for é, 0, 0: 6 bytes, the closing empty string included. Text stored without a
        // terminator gains one, so "ab" becomes 3 bytes.
        for (std::size_t at = 0; at < wide.size();
             at += std::char_traits<char16_t>::length(wide.c_str() + at) + 1) {
            narrow += emulator::detail::narrow(wide.c_str() + at) + '\0';
        }
        bytes.assign(narrow.begin(), narrow.end());
    }
    if (type != nullptr) {
        *type = found->second.type;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    // The caller's room must be read before *size is overwritten with the size needed. For a
    // 6-byte value and room for 4, the caller gets 6 in *size, the type, ERROR_MORE_DATA and an
    // untouched buffer. With null data the same size comes back with ERROR_SUCCESS, so a caller
    // can ask first and allocate after.
    const DWORD room = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (data == nullptr) {
        return ERROR_SUCCESS;
    }
    if (room < bytes.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegQueryValueExA(
    HKEY key, LPCSTR valueName,
    LPDWORD reserved,  // NOLINT(readability-non-const-parameter): the platform's
    LPDWORD type, LPBYTE data, LPDWORD size) {
    // Names from both forms end up as the same narrow text, so a value set by RegSetValueExW can
    // be read through this call.
    return queryValue(key, text(valueName), reserved, type, data, size, false);
}

LSTATUS RegQueryValueExW(
    HKEY key, LPCWSTR valueName,
    LPDWORD reserved,  // NOLINT(readability-non-const-parameter): the platform's
    LPDWORD type, LPBYTE data, LPDWORD size) {
    return queryValue(key, text(valueName), reserved, type, data, size, true);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LSTATUS failed =
        enterRegistryCall(s, Op::RegDeleteValue, "RegDeleteValueA(" + text(valueName) + ")");
    if (failed != ERROR_SUCCESS) {
        return failed;
    }
    emulator::RegistryKey* values = nullptr;
    const LSTATUS code = valuesOf(s, key, values);
    if (code != ERROR_SUCCESS) {
        return code;
    }
    // erase gives the number of entries removed, 0 or 1 in a map with unique names, so a second
    // delete of the same value reports ERROR_FILE_NOT_FOUND.
    const bool erased = values->erase(text(valueName)) == 1;
    return static_cast<LSTATUS>(erased ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return deleteKey(key, subKey, Op::RegDeleteKey, "RegDeleteKeyA");
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    const emulator::detail::Narrowed path(subKey);
    return deleteKey(key, path.get(), Op::RegDeleteKeyWide, "RegDeleteKeyW");
}

}  // namespace quendle::platform
