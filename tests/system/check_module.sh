#!/usr/bin/env bash
# quendle.dll exports exactly the class (the names in its export list, all of
# CService), imports only system DLLs, is linked hardened (ASLR, DEP, no
# SEH handlers, a load configuration record with the stack cookie, and in the
# Visual C++ ABI Control Flow Guard and CET), and builds no static objects.
#   check_module.sh DLL EXPORT_LIST ABI    (ABI: msvc or mingw)
set -uo pipefail
dll=$1
def=$2
abi=$3
# shellcheck source=../../scripts/lib/checks.sh
. "$(dirname "$0")/../../scripts/lib/checks.sh"

tables=$(objdump -p "$dll")
exported=$(printf '%s\n' "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[\s*[0-9]*\] //p' | sort)
listed=$(sed -n 's/^    \([^ ]*\).*/\1/p' "$def" | sort)
if [ -z "$exported" ]; then
    fail "no exports found"
elif [ "$exported" != "$listed" ]; then
    fail "exports differ from $def:"
    diff <(printf '%s\n' "$listed") <(printf '%s\n' "$exported")
else
    echo "ok: $(printf '%s\n' "$exported" | wc -l) exports, exactly the export list"
fi

# The exports page's table of the Visual C++ ABI's exports names exactly this
# width's export list: its x86 column for the x86 list, x64 for x64.
page=$(dirname "$0")/../../docs/hardening-and-exports.md
if [ "$abi" = msvc ]; then
    column=3
    case $(basename "$def") in *-x64.def) column=4 ;; esac
    documented=$(awk '/^### What each DLL exports/ { inside = 1; next } inside && /^#/ { exit }
        inside && /^\| /' "$page" | awk -F'|' -v c="$column" '{ print $c }' |
        sed -n 's/^ *`\([^`]*\)` *$/\1/p' | sort)
    if [ "$documented" = "$listed" ]; then
        echo "ok: the exports table of $(basename "$page") names exactly the export list"
    else
        fail "the exports table of $(basename "$page") differs from $def (< the list, > the page):"
        diff <(printf '%s\n' "$listed") <(printf '%s\n' "$documented")
    fi
fi

# Every export is a member of CService, its virtual table or m_pService, in
# this ABI's names.
case $abi in
msvc)
    class='^\?(\?[014]CService@@|\?_7CService@@6B@$|[A-Za-z_][A-Za-z0-9_]*@CService@@)'
    # _serviceMain is a __stdcall static on x86 (G), a plain one on x64 (A).
    wanted='\?\?_7CService@@6B@ \?\?0CService@@Q(AE|EAA)@XZ \?m_pService@CService@@0P(A|EA)V1@E?A
            \?start@CService@@Q(AE|EAA)HXZ \?_serviceMain@CService@@C(GXKPAPAD|AXKPEAPEAD)@Z
            \?runInConsole@CService@@Q(AE|EAA)HXZ \?stopWithError@CService@@Q(AE|EAA)XK@Z
            \?stopWithServiceError@CService@@Q(AE|EAA)XK@Z \?waitForStop@CService@@Q(AE|EAA)_NK@Z
            \?reportProgress@CService@@Q(AE|EAA)_NK@Z \?acceptPreshutdown@CService@@SAX_N@Z
            \?setUtf8Mode@CService@@SAX_N@Z
            \?isPaused@CService@@Q(AE|EAA)_NXZ \?startArgumentCount@CService@@Q(AE|EAA)KXZ
            \?setControlHandler@CService@@SAXKP6(G|A)KKKP(A|EA)X0@Z0@Z
            \?registerEventSource@CService@@SAHP(B|EB)D@Z \?removeEventSource@CService@@SAHP(B|EB)D@Z
            \?logEvent@CService@@Q(AE|EAA)HKP(B|EB)D@Z \?isLaunchedByManager@CService@@SA_NXZ
            \?install@CService@@Q(AE|EAA)HP(B|EB)D0@Z \?install@CService@@Q(AE|EAA)HP(B|EB)D0A(|E)BUConfiguration@1@@Z
            \?StartServiceA@CService@@Q(AE|EAA)HP(B|EB)D@Z \?StopService@CService@@Q(AE|EAA)HP(B|EB)D@Z
            \?setDescription@CService@@SAHP(B|EB)D0@Z \?setAccount@CService@@SAHP(B|EB)D00@Z
            \?setRestartOnFailure@CService@@SAHP(B|EB)DKKKK@Z \?setStartType@CService@@SAHP(B|EB)DK@Z
            \?setDependencies@CService@@SAHP(B|EB)DP(B|EB)Q(B|EB)D1@Z
            \?setPreshutdownTimeout@CService@@SAHP(B|EB)DK@Z
            \?queryStatus@CService@@SAHP(B|EB)DA(|E)AU_SERVICE_STATUS_PROCESS@@@Z
            \?waitForState@CService@@SAHP(B|EB)DKKP(|E)AU_SERVICE_STATUS_PROCESS@@@Z
            \?runCommandLine@CService@@Q(AE|EAA)HHP(A|EA)P(A|EA)DP(B|EB)D1A(|E)BUConfiguration@1@@Z'
    expected_imports="ADVAPI32.DLL KERNEL32.DLL "
    ;;
mingw)
    class='^_Z(N8CService|T[VIS]8CService)'
    wanted='_ZTV8CService _ZN8CService10m_pServiceE _ZN8CService5startEv _ZN8CServiceD0Ev
            _ZN8CService12runInConsoleEv _ZN8CService13stopWithErrorEm
            _ZN8CService20stopWithServiceErrorEm _ZN8CService11waitForStopEm
            _ZN8CService14setDescriptionEPKcS1_ _ZN8CService10setAccountEPKcS1_S1_
            _ZN8CService14reportProgressEm
            _ZN8CService17acceptPreshutdownEb _ZN8CService8isPausedEv
            _ZN8CService11setUtf8ModeEb
            _ZN8CService18startArgumentCountEv _ZN8CService13StartServiceAEPKcmPKS1_
            _ZN8CService19registerEventSourceEPKc
            _ZN8CService17removeEventSourceEPKc _ZN8CService8logEventEmPKc
            _ZN8CService19isLaunchedByManagerEv
            _ZN8CService19setRestartOnFailureEPKcmmmm _ZN8CService7installEPKcS1_
            _ZN8CService7installEPKcS1_RKNS_13ConfigurationE _ZN8CService15setDependenciesEPKcPKS1_S3_
            _ZN8CService21setPreshutdownTimeoutEPKcm
            _ZN8CService11queryStatusEPKcR23_SERVICE_STATUS_PROCESS
            _ZN8CService12waitForStateEPKcmmP23_SERVICE_STATUS_PROCESS
            _ZN8CService14runCommandLineEiPPcPKcS3_RKNS_13ConfigurationE'
    # The GNU ABI's type information compares names with msvcrt's strcmp.
    expected_imports="ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL "
    ;;
*)
    echo "unknown ABI: $abi"
    exit 2
    ;;
esac
stray=$(printf '%s\n' "$exported" | grep -v -E "$class" || true)
[ -z "$stray" ] || fail "exports beyond CService: $stray"
for pattern in $wanted; do
    printf '%s\n' "$exported" | grep -qxE "$pattern" || fail "missing export $pattern"
done

imports=$(printf '%s\n' "$tables" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
if [ "$imports" = "$expected_imports" ]; then
    echo "ok: imports only $imports"
else
    fail "imports: $imports (expected $expected_imports)"
fi

# Hardening: ASLR and DEP everywhere, high-entropy ASLR on x64; on x86 no
# exception handlers at all (NO_SEH) or a SafeSEH table.
characteristics=$((16#$(printf '%s\n' "$tables" | sed -n 's/^DllCharacteristics\s*//p')))
magic=$(printf '%s\n' "$tables" | awk '$1 == "Magic" { print $2 }')
check_flag() {
    if [ $((characteristics & $1)) -ne 0 ]; then echo "ok: $2"; else fail "not $2"; fi
}
check_flag 0x40 "DYNAMICBASE"
check_flag 0x100 "NXCOMPAT"
if [ "$magic" = 020b ]; then
    check_flag 0x20 "HIGHENTROPYVA"
elif [ $((characteristics & 0x400)) -ne 0 ]; then
    echo "ok: NO_SEH"
elif [ "$abi" = msvc ]; then
    llvm-readobj-16 --coff-load-config "$dll" 2>/dev/null | grep -q 'SEHTable' &&
        echo "ok: SafeSEH table" || fail "x86 image has neither NO_SEH nor a SafeSEH table"
fi

# The load configuration record, read from the file: its size, the stack
# cookie it names (in a writable section, still holding the documented
# default value for the loader to replace) and, in the Visual C++ ABI, the
# Control Flow Guard tables and the CET shadow-stack flag.
config=$(llvm-readobj-16 --coff-load-config "$dll")
field() { printf '%s\n' "$config" | awk -v name="$1:" '$1 == name { print $2; exit }'; }
if [ "$magic" = 020b ]; then
    record_size=0xC0 width=8 default_cookie=00002b992ddfa232
else
    record_size=0x78 width=4 default_cookie=bb40e64e
fi
[ "$(field Size)" = "$record_size" ] && echo "ok: load configuration record of $record_size bytes" ||
    fail "load configuration record: size '$(field Size)', expected $record_size"
image_base=$(printf '%s\n' "$tables" | awk '$1 == "ImageBase" { print $2 }')
cookie_rva=$(($(field SecurityCookie) - 16#$image_base))
sections=$(llvm-readobj-16 --sections "$dll" | awk '
    $1 == "Name:" { name = $2 }
    $1 == "VirtualSize:" { size = $2 }
    $1 == "VirtualAddress:" { address = $2 }
    $1 == "PointerToRawData:" { raw = $2 }
    $1 == "Characteristics" { gsub(/[()]/, "", $3); print name, address, size, raw, $3 }')
cookie="" cookie_writable=0
while read -r name address size raw flags; do
    if [ $((flags & 0x80000000)) -ne 0 ] && [ $((flags & 0x20000000)) -ne 0 ]; then
        fail "section $name is both writable and executable"
    fi
    if [ $((flags & 0x80000000)) -ne 0 ] && [ $((flags & 0x10000000)) -ne 0 ]; then
        fail "section $name is writable and shared between processes"
    fi
    if [ "$cookie_rva" -ge $((address)) ] && [ "$cookie_rva" -lt $((address + size)) ]; then
        cookie=$(od -An -tx$width -j $((raw + cookie_rva - address)) -N $width "$dll" | tr -d ' ')
        cookie_writable=$((flags & 0x80000000))
    fi
done <<<"$sections"
echo "ok: no section both writable and executable, none writable and shared"

# The section flags and `count` bytes (as one little-endian hex number) at
# the address VA in the image.
flags_at() {
    local rva=$(($1 - 16#$image_base)) name address size raw flags
    while read -r name address size raw flags; do
        if [ "$rva" -ge $((address)) ] && [ "$rva" -lt $((address + size)) ]; then
            echo "$flags $(od -An -tx"$2" -j $((raw + rva - address)) -N "$2" "$dll" | tr -d ' ')"
            return
        fi
    done <<<"$sections"
    echo "0 none"
}
if [ "$cookie" = "$default_cookie" ] && [ "$cookie_writable" -ne 0 ]; then
    echo "ok: the record names the stack cookie, writable, at its default value 0x$cookie"
else
    fail "stack cookie: '$cookie' (writable: $cookie_writable), expected 0x$default_cookie"
fi
if [ "$abi" = msvc ]; then
    check_flag 0x4000 "GUARD_CF"
    guard_flags=$(printf '%s\n' "$config" | sed -n 's/^ *GuardFlags \[ (\(0x[0-9A-Fa-f]*\))/\1/p')
    [ $((guard_flags & 0x500)) -eq $((0x500)) ] &&
        echo "ok: guard flags $guard_flags: CF_INSTRUMENTED, CF_FUNCTION_TABLE_PRESENT" ||
        fail "guard flags '$guard_flags' lack CF_INSTRUMENTED or CF_FUNCTION_TABLE_PRESENT"
    functions=$(field GuardCFFunctionCount)
    [ "$(field GuardCFFunctionTable)" != 0x0 ] && [ "${functions:-0}" -gt 0 ] &&
        echo "ok: a Control Flow Guard function table of $functions entries" ||
        fail "Control Flow Guard function table: '$(field GuardCFFunctionTable)', $functions entries"
    [ "$(field GuardCFCheckFunction)" != 0x0 ] && echo "ok: a check function pointer for the loader" ||
        fail "no Control Flow Guard check function pointer"
    if [ "$magic" = 020b ]; then
        # x64 calls through the dispatch pointer, which holds jmp rax until
        # the loader replaces it: code that must be executable.
        target=0 target_flags=0 code=none
        if [ "$(field GuardCFCheckDispatch)" != 0x0 ]; then
            read -r _ target <<<"$(flags_at "$(field GuardCFCheckDispatch)" 8)"
            [ "$target" = none ] || read -r target_flags code <<<"$(flags_at "0x$target" 2)"
        fi
        if [ "$(field GuardCFCheckDispatch)" = 0x0 ]; then
            fail "no Control Flow Guard dispatch pointer"
        elif [ $((target_flags & 0x20000000)) -ne 0 ] && [ "$code" = e0ff ]; then
            echo "ok: the dispatch pointer names jmp rax in executable code"
        else
            fail "the dispatch pointer names 0x$target: flags $target_flags, code $code"
        fi
    else
        # The safe exception handler table a link with /SAFESEH expects: empty,
        # the image having no handlers.
        [ "$(field SEHandlerTable)" = 0x0 ] && [ "$(field SEHandlerCount)" = 0 ] &&
            [ $((characteristics & 0x400)) -ne 0 ] &&
            echo "ok: an empty SafeSEH table (0, 0) and NO_SEH" ||
            fail "SafeSEH table $(field SEHandlerTable), count $(field SEHandlerCount)"
    fi
    llvm-readobj-16 --coff-debug-directory "$dll" | grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' &&
        echo "ok: CET shadow-stack compatible" || fail "not marked CET shadow-stack compatible"
fi

# The entry routine is WINAPI: on x86 it takes its three arguments off the
# stack as it returns.
if [ "$magic" != 020b ]; then
    entry=$((16#$(printf '%s\n' "$tables" | awk '$1 == "AddressOfEntryPoint" { print $2 }') + 16#$image_base))
    returns=$(objdump -d --start-address=$entry --stop-address=$((entry + 32)) "$dll" |
        grep -m 1 -E '\sret' | sed 's/.*\(ret.*\)/\1/' | tr -s ' ')
    [ "$returns" = 'ret $0xc' ] && echo "ok: the entry routine returns with ret \$0xc (stdcall)" ||
        fail "the entry routine returns with '$returns', not ret \$0xc"
fi

# No static objects: no constructor tables for a runtime to run at load.
sections=$(objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
initialisers=$(printf '%s\n' "$sections" | grep -E '^\.(CRT|ctors|init_array)' || true)
# A stripped DLL keeps its symbols in the .debug file beside it.
symbols=$dll
[ -e "$dll.debug" ] && symbols=$dll.debug
initialisers+=$(nm "$symbols" 2>/dev/null | grep -E '_GLOBAL__sub_I|_GLOBAL__I_' || true)
[ -z "$initialisers" ] && echo "ok: no static initialisers" || fail "static initialisers: $initialisers"
[ "$failures" -eq 0 ]
