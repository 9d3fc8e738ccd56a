#!/usr/bin/env bash
# The system suite of one Windows build, run under Wine expecting Windows'
# behaviour (QUENDLE_EXPECT_WINDOWS=1): exactly the cases whose table row
# says how Wine differs must fail, and every failure must name one of the
# case's differences, each of them at least once. That is how the Windows
# expectations are known to be checks and not skipped lines.
#   expect_windows.sh BUILD_DIR
set -uo pipefail
build=$1
# shellcheck source=../../../scripts/lib/checks.sh
. "$(dirname "$0")/../../../scripts/lib/checks.sh"

# The soak and the module's own tables have no Windows expectation of their own.
log=$(QUENDLE_EXPECT_WINDOWS=1 ctest --test-dir "$build" -V -R '\.(wine\.boot|wine\.end|[a-z0-9_]+)$' \
    -E 'soak|module_tables|long_path|header|package' 2>&1)
cases=$(printf '%s\n' "$log" | sed -n 's/^[0-9]*: \([a-z0-9_]*\), [a-z0-9-]*, expecting Windows.s behaviour.*/\1/p')
[ -n "$cases" ] || fail "no case ran expecting Windows' behaviour"
# The sorted, one-a-line form of "a, b, c".
as_set() { printf '%s\n' "$1" | sed 's/, /\n/g' | sed '/^$/d' | sort -u; }
for case in $cases; do
    number=$(printf '%s\n' "$log" | sed -n "s/^\([0-9]*\): $case, .*expecting Windows.*/\1/p" | head -n 1)
    output=$(printf '%s\n' "$log" | sed -n "s/^$number: //p")
    declared=$(printf '%s\n' "$output" | sed -n 's/^differences declared: //p')
    named=$(printf '%s\n' "$output" | sed -n 's/^differences named: //p')
    failed=$(printf '%s\n' "$output" | sed -n 's/^\([a-z0-9_]*\): \([0-9]*\) failed$/\2/p')
    untagged=$(printf '%s\n' "$output" | grep '^FAIL: ')
    if [ -z "$declared" ]; then
        [ "$failed" = 0 ] && ok "$case: no difference, and it passes expecting Windows" ||
            fail "$case: no difference declared, yet $failed failed: $untagged"
    elif [ "$failed" = 0 ]; then
        fail "$case: Wine differs ($declared), yet every Windows expectation held under Wine"
    elif [ -n "$untagged" ]; then
        fail "$case: a failure names no difference: $untagged"
    elif [ "$(as_set "$declared")" != "$(as_set "$named")" ]; then
        fail "$case: declared '$declared', the failures named '$named'"
    else
        ok "$case: fails expecting Windows, $failed check(s), naming $named"
    fi
done
check_summary "the suite of $build expecting Windows' behaviour under Wine"
