#!/usr/bin/env bash
# quendle.dll exports exactly the class (the names in its export list, all of
# CService), imports only system DLLs, and builds no static objects.
set -uo pipefail
dll=$1
def=$2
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
stray=$(printf '%s\n' "$exported" | grep -v -E '^_Z(N8CService|T[VIS]8CService)' || true)
[ -z "$stray" ] || fail "exports beyond CService: $stray"
for wanted in _ZTV8CService _ZN8CService10m_pServiceE _ZN8CService5startEv; do
    printf '%s\n' "$exported" | grep -qx "$wanted" || fail "missing export $wanted"
done

imports=$(printf '%s\n' "$tables" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
if [ "$imports" = "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL " ]; then
    echo "ok: imports only $imports"
else
    fail "imports: $imports"
fi

initialisers=$(nm "$dll" 2>/dev/null | grep -E '_GLOBAL__sub_I|_GLOBAL__I_' || true)
[ -z "$initialisers" ] && echo "ok: no static initialisers" || fail "static initialisers: $initialisers"
[ "$failures" -eq 0 ]
