#!/usr/bin/env bash
# The system suite under Wine's service control manager:
#   suite.sh boot WIDTH PREFIX PROGRAM...  makes a private prefix, holds its
#                                          server, and copies the programs into
#                                          a folder whose name has blanks
#   suite.sh case WIDTH PREFIX CASE        runs one case of system_suite.exe
#   suite.sh long_path WIDTH PREFIX        the one case Wine's own loader runs:
#                                          Wine's CreateProcess cannot start a
#                                          program past MAX_PATH
#   suite.sh end WIDTH PREFIX              ends that server, removes the prefix
# The cases themselves are the program's (system_suite.cpp); this script only
# prepares Wine for them.
set -uo pipefail

step=$1
width=$2
prefix=$3
shift 3

# shellcheck source=../../../scripts/lib/wine.sh
. "$(dirname "$0")/../../../scripts/lib/wine.sh"
export WINEPREFIX=$prefix
folder="$prefix/drive_c/Program Files/quendle suite $width"

case "$step" in
boot)
    if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
        echo "FAIL: Wine is not installed (scripts/setup installs it)"
        exit 1
    fi
    wine_boot "$prefix" || { echo "FAIL: wineboot -i"; exit 1; }
    mkdir -p "$folder"
    cp "$@" "$folder/"
    echo "prefix ready: $prefix"
    ;;
case)
    # The output goes to a file: a process the case starts may keep a pipe
    # open long after the case ends.
    # Wine's debug channels write to the standard error Wine itself was
    # given, which the case reads from wine-debug.txt in its folder.
    output="$prefix.$1.txt"
    debug="$folder/wine-debug.txt"
    loader=$(wine_loader "$folder/system_suite.exe")
    for attempt in 1 2 3; do
        (cd "$folder" && "$loader" ./system_suite.exe "$1" </dev/null >"$output" 2>"$debug")
        status=$?
        # Under load Wine now and then fails to launch a program at all; the
        # suite prints its first line before anything else.
        [ -s "$output" ] && ! grep -q "ShellExecuteEx failed" "$output" && break
        echo "note: Wine could not launch system_suite.exe (attempt $attempt)"
        sleep 1
    done
    cat "$output" "$debug" | tr -d '\r'
    rm -f "$output" "$debug"
    if [ "$status" -ne 0 ]; then
        wine_services_log "$prefix"
    fi
    exit "$status"
    ;;
long_path)
    # shellcheck source=../../../scripts/lib/checks.sh
    . "$(dirname "$0")/../../../scripts/lib/checks.sh"
    # A folder whose quoted executable path is over 300 characters.
    deep="$prefix/drive_c/$(printf 'd%.0s' $(seq 100))/$(printf 'e%.0s' $(seq 100))/$(printf 'f%.0s' $(seq 100))"
    mkdir -p "$deep"
    cp "$folder/test_host.exe" "$folder/quendle.dll" "$deep/"
    windows_path="C:\\$(printf 'd%.0s' $(seq 100))\\$(printf 'e%.0s' $(seq 100))\\$(printf 'f%.0s' $(seq 100))\\test_host.exe"
    # Wine cannot start a program in so long a working directory and says so
    # before the program's own output; the program runs all the same.
    result=$(wine_run "$deep" test_host.exe install quendle-long-path "Long Path" | tail -n 1)
    [ "$result" = 0 ] && ok "install from a ${#windows_path}-character path gives 0" ||
        fail "install from a long path: $result"
    config=$(wine_run "$folder" controller.exe config quendle-long-path)
    printf '%s\n' "$config" | grep -qxF "path=\"$windows_path\"" &&
        ok "the whole path is registered, quoted" || fail "registered: $config"
    result=$(wine_run "$deep" test_host.exe uninstall quendle-long-path | tail -n 1)
    [ "$result" = 0 ] && ok "and uninstall from there gives 0" || fail "uninstall: $result"
    rm -rf "$prefix/drive_c/$(printf 'd%.0s' $(seq 100))"
    [ "$failures" -eq 0 ]
    ;;
end)
    wine_end "$prefix"
    echo "prefix removed"
    ;;
*)
    echo "unknown step: $step"
    exit 2
    ;;
esac
