// The image's load configuration record, which the loader reads before any
// code of the module runs: where the stack cookie is, so that the loader sets
// it, and in the Visual C++ ABI the Control Flow Guard tables the linker
// makes, with the check and dispatch pointers the loader replaces with the
// system's own where the process enforces Control Flow Guard.
//
// The linker finds the record by its name, _load_config_used. Its layout is
// the PE format's IMAGE_LOAD_CONFIG_DIRECTORY32 and 64, defined here up to
// the long-jump table, since the headers at hand have older, shorter ones.
// No C++ standard library here, so the C header for offsetof.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers)

#include "stack_protection.h"

namespace quendle {

struct CodeIntegrity {
    WORD flags;
    WORD catalog;
    DWORD catalogOffset;
    DWORD reserved;
};

// Addresses and counts are pointer-sized. The linker gives counts and flags
// as absolute symbols whose address is the value, so those fields hold an
// address too.
struct LoadConfiguration {
    DWORD size;
    DWORD timeDateStamp;
    WORD majorVersion;
    WORD minorVersion;
    DWORD globalFlagsClear;
    DWORD globalFlagsSet;
    DWORD criticalSectionDefaultTimeout;
    ULONG_PTR deCommitFreeBlockThreshold;
    ULONG_PTR deCommitTotalFreeThreshold;
    const void* lockPrefixTable;
    ULONG_PTR maximumAllocationSize;
    ULONG_PTR virtualMemoryThreshold;
#if defined(_WIN64)
    ULONG_PTR processAffinityMask;
    DWORD processHeapFlags;
#else
    DWORD processHeapFlags;
    DWORD processAffinityMask;
#endif
    WORD csdVersion;
    WORD dependentLoadFlags;
    const void* editList;
    const void* securityCookie;
    const void* seHandlerTable;
    const void* seHandlerCount;
    const volatile void* guardCFCheckFunctionPointer;
    const volatile void* guardCFDispatchFunctionPointer;
    const void* guardCFFunctionTable;
    const void* guardCFFunctionCount;
#if defined(_WIN64)
    // GuardFlags (32 bits) and the first half of CodeIntegrity (its flags and
    // catalog, both 0) as one 64-bit field: a 64-bit address can hold the
    // flags' absolute symbol, a 32-bit field in C++ cannot.
    const void* guardFlags;
    DWORD codeIntegrityCatalogOffset;
    DWORD codeIntegrityReserved;
#else
    const void* guardFlags;
    CodeIntegrity codeIntegrity;
#endif
    const void* guardAddressTakenIatEntryTable;
    const void* guardAddressTakenIatEntryCount;
    const void* guardLongJumpTargetTable;
    const void* guardLongJumpTargetCount;
};

// Offsets the PE format gives.
#if defined(_WIN64)
static_assert(offsetof(LoadConfiguration, securityCookie) == 88, "PE32+ layout");
static_assert(offsetof(LoadConfiguration, guardFlags) == 144, "PE32+ layout");
static_assert(sizeof(LoadConfiguration) == 192, "PE32+ layout");
#else
static_assert(offsetof(LoadConfiguration, securityCookie) == 60, "PE32 layout");
static_assert(offsetof(LoadConfiguration, guardFlags) == 88, "PE32 layout");
static_assert(sizeof(LoadConfiguration) == 120, "PE32 layout");
#endif

}  // namespace quendle

using quendle::LoadConfiguration;

#if defined(_MSC_VER)
extern "C" {

#if !defined(_WIN64)
// Made by the linker for an x86 image: the table of its safe exception
// handlers, which /SAFESEH checks and the loader reads. This module installs
// none, so both are empty.
extern const void* const __safe_se_handler_table[];
extern const char __safe_se_handler_count;
#endif

// Made by the linker for /guard:cf.
extern const void* const __guard_fids_table[];
extern const char __guard_fids_count;
extern const char __guard_flags;
extern const void* const __guard_iat_table[];
extern const char __guard_iat_count;
extern const void* const __guard_longjmp_table[];
extern const char __guard_longjmp_count;

// Until the loader installs the system's check, every target is let through.
// On x86 the compiler calls the check before an indirect call, with the
// target in ecx.
void __fastcall quendleGuardCheckNothing(UINT_PTR /*target*/) {}

#if defined(_WIN64)
// On x64 it calls through the dispatch pointer instead, with the target in
// rax: the default dispatch (guard_dispatch_x64.asm) is one instruction, jmp
// rax.
void quendleGuardDispatchNothing();
#endif

// Read-only; the loader makes them writable for the moment it replaces them.
#pragma section(".00cfg", read)
__declspec(allocate(".00cfg")) extern void(__fastcall* const volatile __guard_check_icall_fptr)(
    UINT_PTR);
__declspec(allocate(".00cfg")) void(__fastcall* const volatile __guard_check_icall_fptr)(UINT_PTR) =
    &quendleGuardCheckNothing;
#if defined(_WIN64)
__declspec(allocate(".00cfg")) extern const void* const volatile __guard_dispatch_icall_fptr;
__declspec(allocate(".00cfg")) const void* const volatile __guard_dispatch_icall_fptr =
    reinterpret_cast<const void*>(&quendleGuardDispatchNothing);
#endif

}  // extern "C"
#endif

namespace {

constexpr LoadConfiguration describeImage() {
    LoadConfiguration record{};
    record.size = sizeof record;
    record.securityCookie = &QUENDLE_STACK_COOKIE;
#if defined(_MSC_VER)
#if !defined(_WIN64)
    record.seHandlerTable = __safe_se_handler_table;
    record.seHandlerCount = &__safe_se_handler_count;
#endif
    record.guardCFCheckFunctionPointer = &__guard_check_icall_fptr;
#if defined(_WIN64)
    record.guardCFDispatchFunctionPointer = &__guard_dispatch_icall_fptr;
#endif
    record.guardCFFunctionTable = __guard_fids_table;
    record.guardCFFunctionCount = &__guard_fids_count;
    record.guardFlags = &__guard_flags;
    record.guardAddressTakenIatEntryTable = __guard_iat_table;
    record.guardAddressTakenIatEntryCount = &__guard_iat_count;
    record.guardLongJumpTargetTable = __guard_longjmp_table;
    record.guardLongJumpTargetCount = &__guard_longjmp_count;
#endif
    return record;
}

}  // namespace

extern "C" const LoadConfiguration _load_config_used = describeImage();
