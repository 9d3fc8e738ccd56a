# Shared by the scripts that run Windows programs under Wine. Source it, then:
#   wine_boot PREFIX    make a fresh private prefix and hold its server
#   wine_end PREFIX     end that prefix's server and remove the prefix
#   wine_loader PROGRAM the Wine loader that runs PROGRAM in this process
#   wine_run FOLDER PROGRAM ARGS...    run a program, its output in LF lines
#   wine_lifecycle FOLDER FILE...      the minimal host's service, end to end
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_boot() {
    export WINEPREFIX=$1
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    rm -f "$WINEPREFIX.services.log"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i </dev/null >/dev/null 2>&1 || return 1
    # A fresh boot would start every auto-start service again: boot once, end
    # that server, and hold the prefix with a persistent one. Nothing that
    # outlives the caller may hold its output open.
    wineserver -k
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program brings up the manager and its helpers, which keep its
    # environment and its standard error: the manager's error lines, and
    # those of the services it launches, go to PREFIX.services.log, for a
    # failing case to show (wine_services_log).
    WINEDEBUG=-all,err+all wine cmd /c exit </dev/null >/dev/null 2>>"$WINEPREFIX.services.log"
}

# The manager's error lines of PREFIX so far, the last of them.
wine_services_log() {
    [ -s "$1.services.log" ] || return 0
    echo "== the last error lines of Wine's service manager ($1.services.log):"
    tail -n 40 "$1.services.log"
}

wine_end() {
    export WINEPREFIX=$1
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.services.log"
}

# /usr/bin/wine picks the 32-bit loader whenever it is installed, and that
# loader hands a 64-bit program to start.exe in another process: the caller
# then waits on, and signals, start.exe instead of the program. A 64-bit
# program gets the 64-bit loader instead.
wine_loader() {
    local header machine
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    machine=$(od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' ')
    if [ "$machine" = 8664 ] && [ -x /usr/lib/wine/wine64 ]; then
        echo /usr/lib/wine/wine64
    else
        echo wine
    fi
}

# wine_run FOLDER PROGRAM ARGS...: runs a Windows program from FOLDER and
# prints its output with CR LF turned into LF. Under load Wine now and then
# fails to launch a program at all, saying "ShellExecuteEx failed" or saying
# nothing; every program run this way prints something, so in either case the
# program has not run and the launch is tried again.
wine_run() {
    local folder=$1 program=$2
    shift 2
    local output attempt loader
    loader=$(wine_loader "$folder/$program")
    for attempt in 1 2 3; do
        output=$( (cd "$folder" && timeout 1800 "$loader" "./$program" "$@" </dev/null 2>&1) | tr -d '\r')
        case $output in
            "" | *"ShellExecuteEx failed"*)
                echo "note: Wine could not launch $program (attempt $attempt)" >&2
                sleep 1
                ;;
            *) break ;;
        esac
    done
    printf '%s\n' "$output"
}

# wine_lifecycle FOLDER FILE...: copies the files (the minimal host, host.exe
# from tests/package, its quendle.dll and controller.exe) into FOLDER and runs
# the host's "heartbeat" service through install, start, running, stop,
# stopped and uninstall. Quiet and 0 when every step went as it should;
# otherwise prints the first step that did not, frees the name for the next
# host and returns 1.
wine_lifecycle() {
    local folder=$1 step expected actual state
    shift
    mkdir -p "$folder"
    cp "$@" "$folder/"
    for step in install start running stop stopped uninstall; do
        case $step in
        running | stopped)
            state=SERVICE_${step^^}
            actual=$(wine_run "$folder" controller.exe wait heartbeat "$state" 30 | tail -n 1)
            expected="state=$state accepts=5 checkpoint=1 exit=0"
            ;;
        *)
            actual=$(wine_run "$folder" host.exe "$step")
            expected="$step: ok"
            ;;
        esac
        if [ "$actual" != "$expected" ]; then
            echo "$step: expected '$expected', got '$actual'"
            wine sc stop heartbeat </dev/null >/dev/null 2>&1
            wine sc delete heartbeat </dev/null >/dev/null 2>&1
            return 1
        fi
    done
}
