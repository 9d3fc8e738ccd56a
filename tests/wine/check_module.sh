#!/usr/bin/env bash
# quendle.dll exports exactly the class (the names in its export list, all of
# CService), imports only system DLLs, is linked hardened, and builds no
# static objects.
#   check_module.sh DLL EXPORT_LIST ABI    (ABI: msvc or mingw)
set -uo pipefail
dll=$1
def=$2
abi=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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

# Every export is a member of CService, its virtual table or m_pService, in
# this ABI's names.
case $abi in
msvc)
    class='^\?(\?[014]CService@@|\?_7CService@@6B@$|[A-Za-z_]+@CService@@)'
    # _serviceMain is a __stdcall static on x86 (G), a plain one on x64 (A).
    wanted='\?\?_7CService@@6B@ \?\?0CService@@Q(AE|EAA)@XZ \?m_pService@CService@@0P(A|EA)V1@E?A
            \?start@CService@@Q(AE|EAA)HXZ \?_serviceMain@CService@@C(GXKPAPAD|AXKPEAPEAD)@Z
            \?runInConsole@CService@@Q(AE|EAA)HXZ'
    expected_imports="ADVAPI32.DLL KERNEL32.DLL "
    ;;
mingw)
    class='^_Z(N8CService|T[VIS]8CService)'
    wanted='_ZTV8CService _ZN8CService10m_pServiceE _ZN8CService5startEv _ZN8CServiceD0Ev
            _ZN8CService12runInConsoleEv'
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

# No static objects: no constructor tables for a runtime to run at load.
sections=$(objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
initialisers=$(printf '%s\n' "$sections" | grep -E '^\.(CRT|ctors|init_array)' || true)
# A stripped DLL keeps its symbols in the .debug file beside it.
symbols=$dll
[ -e "$dll.debug" ] && symbols=$dll.debug
initialisers+=$(nm "$symbols" 2>/dev/null | grep -E '_GLOBAL__sub_I|_GLOBAL__I_' || true)
[ -z "$initialisers" ] && echo "ok: no static initialisers" || fail "static initialisers: $initialisers"
[ "$failures" -eq 0 ]
