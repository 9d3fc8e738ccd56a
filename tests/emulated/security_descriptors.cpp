// The emulated SDDL conversions: a descriptor here is a heap block holding
// its SDDL text, checked as far as the library relies on (each part's
// marker, each ACE's six fields), and released with LocalFree.
#include <cstring>
#include <string>

#include "emulator_state.h"
#include "platform.h"

namespace quendle::emulator::detail {

// Returns the part of an SDDL text that stands behind `marker`, marker included, or "" when the
// text has no such part. From "O:SYG:BAD:(A;;GA;;;SY)" the marker 'G' gives "G:BA": the G before a
// colon starts the copy and the D before the next colon ends it. A marker met twice starts over,
// so the last such part is the one returned.
std::string sddlPart(const std::string& sddl, char marker) {
    std::string part;
    int depth = 0;
    bool in = false;
    for (std::size_t i = 0; i < sddl.size(); ++i) {
        const char letter = sddl[i];
        depth += letter == '(' ? 1 : letter == ')' ? -1 : 0;
        // Depth zero keeps a colon inside an ACE from being read as the end of a marker. The test
        // on ')' is needed because the depth is back at zero by the time that letter is looked at.
        if (depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == ':' && letter != ')') {
            in = letter == marker;
            if (in) {
                part = std::string(1, marker) + ':';
            }
            ++i;
            continue;
        }
        if (in) {
            part += letter;
        }
    }
    return part;
}

}  // namespace quendle::emulator::detail

namespace quendle::platform {

using emulator::detail::fail;
using emulator::detail::noteCallFromThisThread;
using emulator::detail::State;
using emulator::detail::state;

namespace {

// ERROR_INVALID_ACL for an ACE without its six fields, 87 for a text that
// is not parts behind their markers; 0 when well formed.
DWORD sddlFault(const std::string& sddl) {
    // An empty text passes and becomes an empty descriptor.
    if (!sddl.empty() && (sddl.size() < 2 || sddl[1] != ':')) {
        return ERROR_INVALID_PARAMETER;
    }
    int depth = 0;
    int fields = 0;
    for (std::size_t i = 0; i < sddl.size(); ++i) {
        const char letter = sddl[i];
        if (letter == '(') {
            if (depth++ != 0) {
                return ERROR_INVALID_ACL;
            }
            // Counting starts at one because separators are counted: "(A;;GA;;;SY)" has five
            // semicolons, hence six fields.
            fields = 1;
        } else if (letter == ')') {
            if (depth-- != 1 || fields != 6) {
                return ERROR_INVALID_ACL;
            }
        } else if (letter == ';') {
            ++fields;
        } else if (depth == 0 && letter == ':' && std::strchr("OGDS", sddl[i - 1]) == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
    }
    return depth == 0 ? 0 : ERROR_INVALID_ACL;
}

// A heap copy of `text`, as the system's local heap would hold it.
char* localCopy(const std::string& text) {
    // The extra byte is for the NUL, which the readers of a descriptor depend on to find its end.
    // The caller owns the block and LocalFree releases it.
    auto* block = static_cast<char*>(allocate(text.size() + 1));
    if (block != nullptr) {
        std::memcpy(block, text.c_str(), text.size() + 1);
    }
    return block;
}

// True means the conversion must report failure at once. The state's lock is held for the
// bookkeeping alone and is gone when this returns.
bool entered(emulator::Op op, const char* call) {
    noteCallFromThisThread();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return emulator::detail::enterCall(s, op, call);
}

}  // namespace

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG size) {
    if (entered(emulator::Op::ConvertStringSecurityDescriptor,
                "ConvertStringSecurityDescriptorToSecurityDescriptorA")) {
        return FALSE;
    }
    if (text == nullptr || descriptor == nullptr || revision != SDDL_REVISION_1) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // `text` is known not to be null here, which building a std::string from it requires.
    if (const DWORD fault = sddlFault(text); fault != 0) {
        return fail(fault, FALSE);
    }
    char* block = localCopy(text);
    if (block == nullptr) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    }
    *descriptor = block;
    if (size != nullptr) {
        *size = static_cast<ULONG>(std::strlen(block) + 1);
    }
    return TRUE;
}

BOOL ConvertSecurityDescriptorToStringSecurityDescriptorA(PSECURITY_DESCRIPTOR descriptor,
                                                          DWORD revision,
                                                          SECURITY_INFORMATION parts, LPSTR* text,
                                                          PULONG length) {
    if (entered(emulator::Op::ConvertSecurityDescriptorToString,
                ("ConvertSecurityDescriptorToStringSecurityDescriptorA(" +
                 emulator::detail::hex(parts) + ")")
                    .c_str())) {
        return FALSE;
    }
    if (descriptor == nullptr || text == nullptr || revision != SDDL_REVISION_1) {
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string sddl = static_cast<const char*>(descriptor);
    std::string kept;
    const char markers[] = {'O', 'G', 'D', 'S'};
    for (int i = 0; i < 4; ++i) {
        // Bit i of `parts` selects markers[i], so 5 picks O and D. The result follows this order,
        // whatever order the descriptor's text has.
        if ((parts & (1U << i)) != 0) {
            kept += emulator::detail::sddlPart(sddl, markers[i]);
        }
    }
    char* block = localCopy(kept);
    if (block == nullptr) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    }
    *text = block;
    if (length != nullptr) {
        *length = static_cast<ULONG>(kept.size() + 1);
    }
    return TRUE;
}

HLOCAL LocalFree(HLOCAL block) {
    // A failing free still releases the block: it only reports failure.
    const bool failing = block != nullptr && entered(emulator::Op::LocalFree, "LocalFree");
    // A null block skips `entered` above and so is not recorded as a call.
    release(block);
    return failing ? block : nullptr;
}

}  // namespace quendle::platform
