#!/usr/bin/env bash
# The integration suite under Wine's service control manager, one case a call:
#   suite.sh CASE WIDTH PREFIX TEST_HOST CONTROLLER DLL SOAK EXAMPLE OVERRUN
#            CODE_PAGE_HOST
# "boot" makes a private prefix and holds its server; "end" ends that server
# and removes the prefix. The cases in between share the prefix, one at a
# time, and each stands alone: it installs a service of its own name, and
# removes it however the case ends.
set -uo pipefail

case_name=$1
width=$2
prefix=$3
host_built=$4
controller_built=$5
dll_built=$6
soak_built=$7
example_built=$8
overrun_built=$9
code_page_host_built=${10}

# shellcheck source=../../scripts/lib/wine.sh
. "$(dirname "$0")/../../scripts/lib/wine.sh"
export WINEPREFIX=$prefix
# Installed from a folder whose name has blanks, as users' programs often are.
folder="$prefix/drive_c/Program Files/quendle suite $width"
service=quendle-${case_name//_/-}
display="Quendle $case_name"
# shellcheck source=../../scripts/lib/checks.sh
. "$(dirname "$0")/../../scripts/lib/checks.sh"

# Runs a Windows program from the suite's folder; its CR LF becomes LF.
win() { wine_run "$folder" "$@"; }

# expect DESCRIPTION EXPECTED PROGRAM ARGS...: the program's whole output.
expect() {
    local description=$1 expected=$2
    shift 2
    local actual
    actual=$(win "$@")
    if [ "$actual" = "$expected" ]; then
        echo "ok: $description"
    else
        fail "$description: expected '$expected', got '$actual'"
    fi
}

# expect_line DESCRIPTION LINE PROGRAM ARGS...: one line of the output.
expect_line() {
    local description=$1 line=$2
    shift 2
    local actual
    actual=$(win "$@")
    if printf '%s\n' "$actual" | grep -qxF -- "$line"; then
        echo "ok: $description"
    else
        fail "$description: no line '$line' in: $(printf '%s' "$actual" | tr '\n' '|')"
    fi
}

# expect_seen DESCRIPTION LINE: one line of what the last watch saw ($seen).
expect_seen() {
    if printf '%s\n' "$seen" | grep -qxF -- "$2"; then
        echo "ok: $1"
    else
        fail "$1: no line '$2' in: $(printf '%s' "$seen" | tr '\n' '|')"
    fi
}

record() { tr -d '\r' <"$folder/record.txt" 2>/dev/null; }
# expect_recorded DESCRIPTION LINE: one line of the service's record.
expect_recorded() {
    if record | grep -qxF -- "$2"; then
        echo "ok: $1"
    else
        fail "$1: no line '$2' in: $(record | tr '\n' '|')"
    fi
}

# What the registry keeps of a service's dependencies, which Wine's
# QueryServiceConfig does not report: "services=A\0B groups=G".
dependencies_of() {
    local key
    key=$(wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$1" </dev/null 2>/dev/null | tr -d '\r')
    printf 'services=%s groups=%s\n' \
        "$(printf '%s\n' "$key" | sed -n 's/^ *DependOnService *REG_MULTI_SZ *//p')" \
        "$(printf '%s\n' "$key" | sed -n 's/^ *DependOnGroup *REG_MULTI_SZ *//p')"
}

# same DESCRIPTION EXPECTED ACTUAL
same() {
    if [ "$3" = "$2" ]; then echo "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}

# Installs this case's service, with the test host as its program and no
# record of an earlier run, and removes it when the case ends.
own_service() {
    rm -f "$folder/record.txt" "$folder/slow.txt" "$folder/fail.txt" "$folder/progress.txt" \
        "$folder/preshutdown.txt" "$folder/controls.txt" "$folder/launched.txt"
    expect "install gives 0" "0" test_host.exe install "$service" "$display"
    trap remove_service EXIT
}
remove_service() {
    if ! win controller.exe status "$service" | grep -q SERVICE_STOPPED; then
        win test_host.exe stop "$service" >/dev/null
        win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
    fi
    win test_host.exe uninstall "$service" >/dev/null
    win test_host.exe remove-source "$service" >/dev/null
    rm -f "$folder/record.txt" "$folder/slow.txt" "$folder/fail.txt" "$folder/progress.txt" \
        "$folder/preshutdown.txt" "$folder/controls.txt" "$folder/launched.txt"
}

# A start just after the last run's process went, which Wine may still take
# for running, is tried again.
start_service() {
    local result
    for _ in $(seq 50); do
        result=$(win test_host.exe start "$service")
        [ "$result" = "-1 error=1056" ] || break
        sleep 0.1
    done
    [ "$result" = 0 ] && echo "ok: StartServiceA gives 0" || fail "StartServiceA: $result"
}

need_wine() {
    command -v wine >/dev/null && command -v wineserver >/dev/null && return 0
    echo "FAIL: Wine is not installed (scripts/setup installs it)"
    exit 1
}

case "$case_name" in
boot)
    need_wine
    wine_boot "$prefix" || fail "wineboot -i"
    mkdir -p "$folder"
    cp "$host_built" "$controller_built" "$dll_built" "$soak_built" "$example_built" \
        "$overrun_built" "$code_page_host_built" "$folder/"
    echo "prefix ready: $prefix"
    ;;
install)
    need_wine
    own_service
    config=$(win controller.exe config "$service")
    for line in "type=0x10" "start=2" "error=1" "account=LocalSystem" \
        "display=$display" "path=\"C:\\Program Files\\quendle suite $width\\test_host.exe\""; do
        if printf '%s\n' "$config" | grep -qxF -- "$line"; then
            echo "ok: entry has $line"
        else
            fail "entry lacks $line: $(printf '%s' "$config" | tr '\n' '|')"
        fi
    done
    expect "a second install of the same name gives -1, ERROR_SERVICE_EXISTS" "-1 error=1073" \
        test_host.exe install "$service" "Again"
    expect "another name with the same display name gives -1, ERROR_DUPLICATE_SERVICE_NAME" \
        "-1 error=1078" test_host.exe install "$service-other" "$display"
    expect_line "the entry keeps its first display name" "display=$display" \
        controller.exe config "$service"
    ;;
start)
    need_wine
    own_service
    expect "StartServiceA gives 0" "0" test_host.exe start "$service"
    expect_line "the service reaches SERVICE_RUNNING accepting stop and shutdown" \
        "state=SERVICE_RUNNING accepts=5 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_RUNNING 20
    expect "a second start gives -1, ERROR_SERVICE_ALREADY_RUNNING" "-1 error=1056" \
        test_host.exe start "$service"
    expect "an interrogate is delivered" "interrogate=delivered" controller.exe interrogate "$service"
    expect "the interrogate repeats the running state with checkpoint 0" \
        "state=SERVICE_RUNNING accepts=5 checkpoint=0 exit=0" controller.exe status "$service"
    ;;
stop)
    need_wine
    own_service
    start_service
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    expect_line "the service reaches SERVICE_STOPPED" \
        "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_STOPPED 20
    for _ in $(seq 50); do record | grep -q '^start=' && break; sleep 0.1; done
    # Each override records its own name, so this order is also the order of
    # the table slots the library called: init (3), run (4), cleanup (2).
    expected=$'init running=1\nargs 1: '"$service"$'\nrun\ncleanup\nstart=0'
    if [ "$(record)" = "$expected" ]; then
        echo "ok: the library called the host's init (running), run and cleanup, and start returned 0"
    else
        fail "record: $(record | tr '\n' '|')"
    fi
    expect "a second stop gives -1, ERROR_SERVICE_NOT_ACTIVE" "-1 error=1062" \
        test_host.exe stop "$service"
    ;;
slow_lifecycle)
    need_wine
    own_service
    # With init and cleanup taking a second each, the manager shows the
    # pending states: start-pending accepting nothing, then stop-pending.
    touch "$folder/slow.txt"
    expect "StartServiceA gives 0" "0" test_host.exe start "$service"
    # Windows refuses any control while start-pending with 1061; Wine looks at
    # the controls accepted first, and the service accepts none yet.
    expect "a stop while init runs gives -1, ERROR_INVALID_SERVICE_CONTROL" "-1 error=1052" \
        test_host.exe stop "$service"
    # The controller prints each new state it sees on the way.
    expect "START_PENDING accepting nothing while init runs, then RUNNING" \
        $'state=SERVICE_START_PENDING accepts=0 checkpoint=1 exit=0\nstate=SERVICE_RUNNING accepts=5 checkpoint=1 exit=0' \
        controller.exe wait "$service" SERVICE_RUNNING 20
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    expect "STOP_PENDING while cleanup runs, then STOPPED" \
        $'state=SERVICE_STOP_PENDING accepts=5 checkpoint=0 exit=0\nstate=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0' \
        controller.exe wait "$service" SERVICE_STOPPED 20
    rm -f "$folder/slow.txt"
    ;;
pending)
    need_wine
    own_service
    # A start that init gives up on: a client polling the state never sees it
    # running, only starting, then stopping (a slow cleanup), then stopped
    # with the code.
    echo "init 42" >"$folder/fail.txt"
    touch "$folder/slow.txt"
    seen=$(win controller.exe watch-start "$service" 30)
    if printf '%s\n' "$seen" | grep -q SERVICE_RUNNING; then
        fail "a failed start was seen running: $(printf '%s' "$seen" | tr '\n' '|')"
    else
        echo "ok: a start that init gave up on is never seen running"
    fi
    expect_seen "it is seen stopping before it stops" \
        "state=SERVICE_STOP_PENDING checkpoint=1 wait=0 accepts=5 exit=0/0"
    expect_seen "and stopped with its code" \
        "state=SERVICE_STOPPED checkpoint=1 wait=0 accepts=5 exit=1066/42"
    rm -f "$folder/fail.txt" "$folder/slow.txt"

    # A slow init that reports progress: the checkpoint rises, with its wait hint.
    echo init >"$folder/progress.txt"
    seen=$(win controller.exe watch-start "$service" 30 SERVICE_RUNNING)
    for checkpoint in 2 3 4 5; do
        expect_seen "init's progress is seen, checkpoint $checkpoint" \
            "state=SERVICE_START_PENDING checkpoint=$checkpoint wait=3000 accepts=0 exit=0/0"
    done
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    expect_line "it stops clean" "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_STOPPED 20

    # A run that ends by itself, with a cleanup that reports progress: seen
    # stopping while cleanup works.
    echo cleanup >"$folder/progress.txt"
    seen=$(win controller.exe watch-start "$service" 30)
    for checkpoint in 1 2 3 4; do
        expect_seen "cleanup's progress is seen, checkpoint $checkpoint" \
            "state=SERVICE_STOP_PENDING checkpoint=$checkpoint wait=4000 accepts=5 exit=0/0"
    done
    expect_seen "then stopped" "state=SERVICE_STOPPED checkpoint=1 wait=0 accepts=5 exit=0/0"
    rm -f "$folder/progress.txt"

    # A host that takes preshutdown says so while it runs. Wine never sends
    # the control itself.
    touch "$folder/preshutdown.txt"
    start_service
    expect_line "running, it accepts stop, shutdown and preshutdown" \
        "state=SERVICE_RUNNING accepts=261 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_RUNNING 20
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
    rm -f "$folder/preshutdown.txt"
    if record | grep -q "progress refused"; then
        fail "a progress report was refused: $(record | tr '\n' '|')"
    fi
    ;;
host_controls)
    need_wine
    own_service
    # A host that takes pause and continue, and answers custom commands.
    touch "$folder/controls.txt"
    start_service
    expect_line "running, it accepts stop, shutdown, pause and continue" \
        "state=SERVICE_RUNNING accepts=7 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_RUNNING 20
    expect "a pause is delivered" "control=delivered" controller.exe control "$service" 2
    expect_line "and the service is paused" "state=SERVICE_PAUSED accepts=7 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_PAUSED 20
    expect "a continue is delivered" "control=delivered" controller.exe control "$service" 3
    expect_line "and the service runs again" "state=SERVICE_RUNNING accepts=7 checkpoint=1 exit=0" \
        controller.exe wait "$service" SERVICE_RUNNING 20
    expect "a custom command the host answers is delivered" "control=delivered" \
        controller.exe control "$service" 200
    # Windows hands the handler's error to the caller of ControlService; Wine
    # 8.0 reports every delivered control as done (the emulated manager
    # proves the answer's way back).
    expect "a custom command the host refuses is delivered (Wine drops the answer)" \
        "control=delivered" controller.exe control "$service" 201
    expect "a control it did not register for is refused by the manager" \
        "control=refused error=1052" controller.exe control "$service" 6
    if record | grep -qx "control 6"; then
        fail "the refused control reached the host"
    fi
    for line in "control 2" "control 3" "control 200" "control 201"; do
        record | grep -qx "$line" && echo "ok: the host's handler got $line" ||
            fail "the host's handler did not get $line: $(record | tr '\n' '|')"
    done
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
    rm -f "$folder/controls.txt"

    # Start parameters, through the library and through Wine's sc.
    rm -f "$folder/record.txt"
    expect "a start with parameters gives 0" "0" test_host.exe start-with "$service" a "b c"
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    expect_recorded "init reads the name, then the parameters" "args 3: $service|a|b c"
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
    rm -f "$folder/record.txt"
    for _ in $(seq 50); do
        (cd "$folder" && wine sc start "$service" x y </dev/null >/dev/null 2>&1)
        win controller.exe status "$service" | grep -q SERVICE_STOPPED || break
        sleep 0.1
    done
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    expect_recorded "sc start NAME x y reaches init" "args 3: $service|x|y"
    ;;
long_path)
    need_wine
    # A folder whose quoted executable path is over 300 characters.
    deep="$prefix/drive_c/$(printf 'd%.0s' $(seq 100))/$(printf 'e%.0s' $(seq 100))/$(printf 'f%.0s' $(seq 100))"
    mkdir -p "$deep"
    cp "$folder/test_host.exe" "$folder/quendle.dll" "$deep/"
    windows_path="C:\\$(printf 'd%.0s' $(seq 100))\\$(printf 'e%.0s' $(seq 100))\\$(printf 'f%.0s' $(seq 100))\\test_host.exe"
    # Wine cannot start a program in so long a working directory and says so
    # before the program's own output; the program runs all the same.
    result=$(wine_run "$deep" test_host.exe install quendle-long-path "Long Path" | tail -n 1)
    [ "$result" = 0 ] && echo "ok: install from a ${#windows_path}-character path gives 0" ||
        fail "install from a long path: $result"
    expect_line "the whole path is registered, quoted" "path=\"$windows_path\"" \
        controller.exe config quendle-long-path
    result=$(wine_run "$deep" test_host.exe uninstall quendle-long-path | tail -n 1)
    [ "$result" = 0 ] || fail "uninstall of the long-path service: $result"
    rm -rf "$prefix/drive_c/$(printf 'd%.0s' $(seq 100))"
    ;;
not_launched)
    need_wine
    started=$(date +%s)
    expect "start in a process the manager did not launch gives 1, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT" \
        "1 error=1063" \
        test_host.exe dispatch "$service"
    elapsed=$(($(date +%s) - started))
    [ "$elapsed" -lt 20 ] || fail "start took ${elapsed}s to give up"
    ;;
uninstall)
    need_wine
    expect "install gives 0" "0" test_host.exe install "$service" "$display"
    expect "uninstall gives 0" "0" test_host.exe uninstall "$service"
    expect_line "the entry is gone" "no such service" controller.exe config "$service"
    for member in uninstall start stop; do
        expect "$member of a name not installed gives -1, ERROR_SERVICE_DOES_NOT_EXIST" \
            "-1 error=1060" test_host.exe "$member" "$service"
    done
    expect "the library loads and unloads" "loaded and freed" controller.exe load quendle.dll
    expect "install, uninstall, install and uninstall in one process give 0: every handle closed" \
        "0" test_host.exe reinstall "$service-again" "$display again"
    expect_line "and leave nothing" "no such service" controller.exe config "$service-again"
    ;;
exit_codes)
    need_wine
    # A run that gives up tells the manager how: init with a code of the
    # service's own, run with a Windows one; a clean stop still shows 0 and 0.
    own_service
    for row in "init 42|1066 42" "run 1450|1450 0" "|0 0"; do
        mode=${row%%|*} codes=${row#*|}
        if [ -n "$mode" ]; then
            printf '%s\n' "$mode" >"$folder/fail.txt"
        else
            rm -f "$folder/fail.txt"
        fi
        start_service
        if [ -z "$mode" ]; then
            win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
            expect "StopService gives 0" "0" test_host.exe stop "$service"
        fi
        expect_line "with '${mode:-no failure}' the service reaches SERVICE_STOPPED" \
            "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=${codes%% *}" \
            controller.exe wait "$service" SERVICE_STOPPED 20
        expect "with '${mode:-no failure}' the manager shows exit codes $codes" \
            "win32=${codes%% *} specific=${codes##* }" controller.exe exit-codes "$service"
    done
    ;;
configure)
    need_wine
    # Each configuring member through the test host, read back where Wine
    # stores it; where Wine cannot store it, the result it gives.
    name=$service
    own_service
    expect "setDescription gives 0" "0" test_host.exe describe "$name" "Keeps the suite's time"
    expect_line "and the manager keeps it" "description=Keeps the suite's time" \
        controller.exe config2 "$name"
    expect "an empty description gives 0" "0" test_host.exe describe "$name" ""
    expect_line "and clears it" "description=" controller.exe config2 "$name"
    for type in 3 4 2; do
        expect "setStartType $type gives 0" "0" test_host.exe start-type "$name" "$type"
        expect_line "and the entry has start=$type" "start=$type" controller.exe config "$name"
    done
    for type in 0 1; do
        expect "setStartType $type is refused, ERROR_INVALID_PARAMETER" "-1 error=87" \
            test_host.exe start-type "$name" "$type"
    done
    expect_line "and the start type stays automatic" "start=2" controller.exe config "$name"
    # Wine cannot store these; Windows does.
    expect "setDelayedAutoStart gives -1 with 87 under Wine" "-1 error=87" \
        test_host.exe delayed "$name" 1
    expect "setFailureActionsOnError gives -1 with 87 under Wine" "-1 error=87" \
        test_host.exe error-actions "$name" 1
    expect "setRestartOnFailure gives 0" "0" test_host.exe restart "$name" 1000 5000 60000 86400
    expect_line "though Wine stores no failure actions" "failure-actions error=124" \
        controller.exe config2 "$name"
    expect "removeFailureActions gives 0" "0" test_host.exe no-actions "$name"
    for account in 'NT AUTHORITY\LocalService' 'NT AUTHORITY\NetworkService' \
        "NT SERVICE\\$name" '.\tester' LocalSystem; do
        expect "setAccount $account gives 0" "0" test_host.exe account "$name" "$account" pw
        expect_line "and the entry runs as $account" "account=$account" \
            controller.exe config "$name"
    done
    expect "setDescription of a name not installed gives -1, ERROR_SERVICE_DOES_NOT_EXIST" \
        "-1 error=1060" test_host.exe describe "$service-absent" "x"
    expect_line "the preshutdown timeout is Windows' default at first" "preshutdown=180000" \
        controller.exe config2 "$name"
    expect "setPreshutdownTimeout gives 0" "0" test_host.exe preshutdown "$name" 30000
    expect_line "and the manager keeps it" "preshutdown=30000" controller.exe config2 "$name"
    expect "setDependencies gives 0" "0" test_host.exe depend "$name" quendle-a quendle-b +group
    same "and the entry depends on both services and the group" \
        'services=quendle-a\0quendle-b groups=group' "$(dependencies_of "$name")"
    expect "setDependencies with none gives 0" "0" test_host.exe depend "$name"
    same "and removes them" "services= groups=" "$(dependencies_of "$name")"
    ;;
install_config)
    need_wine
    # Everything Wine keeps, set at install, read back.
    trap remove_service EXIT
    expect "install with a configuration gives 0" "0" \
        test_host.exe install-configured "$service" "$display"
    config=$(win controller.exe config "$service")$'\n'$(win controller.exe config2 "$service")
    same "the configured entry depends on the service and the group" \
        "services=quendle-dependency groups=quendle group" "$(dependencies_of "$service")"
    for line in "start=3" 'account=.\tester' "display=$display" "description=Configured at install" \
        "preshutdown=60000" \
        "path=\"C:\\Program Files\\quendle suite $width\\test_host.exe\""; do
        if printf '%s\n' "$config" | grep -qxF -- "$line"; then
            echo "ok: the configured entry has $line"
        else
            fail "the configured entry lacks $line: $(printf '%s' "$config" | tr '\n' '|')"
        fi
    done
    dll="C:\\Program Files\\quendle suite $width\\quendle.dll"
    expect "and its name is an event source, with this DLL's messages" \
        "EventMessageFile=$dll type=2 bytes=$(((${#dll} + 1) * 2)) (0)"$'\n'"TypesSupported=7 type=4 (0)" \
        controller.exe source "$service"
    expect "uninstall gives 0" "0" test_host.exe uninstall "$service"
    expect_line "and takes the source with the entry" "no such source (2)" \
        controller.exe source "$service"
    # Wine refuses delayed starts: the whole install is undone.
    expect "install asking for a delayed start gives -1 with 87 under Wine" "-1 error=87" \
        test_host.exe install-delayed "$service" "$display"
    expect_line "and leaves no entry behind" "no such service" controller.exe config "$service"
    expect_line "nor a source" "no such source (2)" controller.exe source "$service"
    ;;
read_back)
    need_wine
    # What Wine keeps, read back through the library; what it does not keep
    # reads as unknown, never as a default.
    trap remove_service EXIT
    expect "install with a configuration gives 0" "0" \
        test_host.exe install-configured "$service" "$display"
    stored=$(win test_host.exe read-back "$service")
    for line in "start=3 error-control=1 type=0x10" \
        "executable=C:\\Program Files\\quendle suite $width\\test_host.exe" \
        "display=$display" 'account=.\tester' "description=Configured at install" \
        "service=quendle-dependency" "group=quendle group" "delayed=unknown" \
        "actions=unknown" "on-error=unknown" "preshutdown=60000" "source=1" \
        "one byte short=-1 error=122 needed-again=1"; do
        if printf '%s\n' "$stored" | grep -qxF -- "$line"; then
            echo "ok: read back: $line"
        else
            fail "read back lacks $line: $(printf '%s' "$stored" | tr '\n' '|')"
        fi
    done
    same "and no arguments" "" "$(printf '%s\n' "$stored" | grep '^argument=')"
    expect "the failure actions in full give 0 under Wine" "0" test_host.exe all-actions "$service"
    expect_line "and still read as unknown" "actions=unknown" test_host.exe read-back "$service"
    expect "uninstall gives 0" "0" test_host.exe uninstall "$service"
    # The installed command line split back as the host's main reads it.
    expect "install with arguments gives 0" "0" \
        test_host.exe install-args "$service" "$display" "two words" 'back\slash\' 'say "hi"' ""
    stored=$(win test_host.exe read-back "$service")
    same "its arguments read back as given" \
        "argument=serve|argument=two words|argument=back\slash\|argument=say \"hi\"|argument=|" \
        "$(printf '%s\n' "$stored" | grep '^argument=' | tr '\n' '|')"
    expect_line "with no source" "source=0" test_host.exe read-back "$service"
    # What install set, changed: the program and its arguments, the display
    # name, the error control.
    expect "the executable repointed gives 0" "0" \
        test_host.exe repoint "$service" 'C:\Moved Here\host.exe' serve "an argument"
    expect "the display name changed gives 0" "0" test_host.exe rename "$service" "$display renamed"
    expect "the error control changed gives 0" "0" test_host.exe error-control "$service" 2
    stored=$(win test_host.exe read-back "$service")
    same "all three read back" \
        "start=3 error-control=2 type=0x10|executable=C:\Moved Here\host.exe|argument=serve|argument=an argument|display=$display renamed|" \
        "$(printf '%s\n' "$stored" | grep -E '^(start|executable|argument|display)=' | tr '\n' '|')"
    expect "the running executable again gives 0" "0" test_host.exe repoint "$service" - serve
    expect_line "and reads back as it" "executable=C:\Program Files\quendle suite $width\test_host.exe" \
        test_host.exe read-back "$service"
    expect "an error control Windows does not have gives 87" "-1 error=87" \
        test_host.exe error-control "$service" 4
    expect_line "a name not installed gives 1060" "-1 error=1060" test_host.exe read-back "$service-absent"
    # Least privilege: Wine 8.0 refuses both settings and gives neither back.
    expect "the SID type gives -1 with 87 under Wine" "-1 error=87" \
        test_host.exe sid-type "$service" 1
    expect "the required privileges give -1 with 87 under Wine" "-1 error=87" \
        test_host.exe privileges "$service" SeBackupPrivilege
    stored=$(win test_host.exe read-back "$service")
    same "and both read back as unknown" "sid-type=unknown|privileges=unknown|" \
        "$(printf '%s\n' "$stored" | grep -E '^(sid-type|privilege)' | tr '\n' '|')"
    ;;
environment)
    need_wine
    # The manager's environment for the service's process, and the
    # executable's folder as its current directory.
    trap remove_service EXIT
    rm -f "$folder/record.txt"
    expect "install with an environment gives 0" "0" \
        test_host.exe install-env "$service" "$display"
    stored=$(win test_host.exe read-back "$service")
    same "the environment reads back" \
        "environment=QUENDLE_CASE=set for the service|environment=QUENDLE_SECOND=2|" \
        "$(printf '%s\n' "$stored" | grep '^environment=' | tr '\n' '|')"
    start_service
    expect "the service reaches SERVICE_RUNNING" "0 state=SERVICE_RUNNING" \
        test_host.exe wait "$service" SERVICE_RUNNING 20000
    expect_recorded "useExecutableFolder gives 0 in the service" "folder=0"
    expect_recorded "and the executable's folder is current" \
        "cwd=C:\\Program Files\\quendle suite $width"
    # Wine 8.0's manager starts a service with its own environment only: the
    # Environment value, stored and read back, does not reach the process
    # (Windows adds it to the process's environment).
    expect_recorded "Wine gives the service's process no Environment value" "env=(none)"
    expect "stop gives 0" "0" test_host.exe stop "$service"
    expect "reaching SERVICE_STOPPED" "0 state=SERVICE_STOPPED" \
        test_host.exe wait "$service" SERVICE_STOPPED 20000
    expect "an empty environment removes it" "0" test_host.exe environment "$service"
    same "and none reads back" "" \
        "$(win test_host.exe read-back "$service" | grep '^environment=')"
    expect "an entry without '=' gives 87" "-1 error=87" \
        test_host.exe environment "$service" NOEQUALS
    ;;
any_folder)
    need_wine
    # A folder whose name the prefix's ANSI code page cannot hold.
    cyrillic="$prefix/drive_c/Сервис $width"
    mkdir -p "$cyrillic"
    cp "$folder/test_host.exe" "$folder/quendle.dll" "$cyrillic/"
    remove_cyrillic() {
        wine_run "$cyrillic" test_host.exe stop "$service" >/dev/null
        wine_run "$cyrillic" test_host.exe wait "$service" SERVICE_STOPPED 20000 >/dev/null
        wine_run "$cyrillic" test_host.exe uninstall "$service" >/dev/null
        rm -rf "$cyrillic"
    }
    trap remove_cyrillic EXIT
    result=$(wine_run "$cyrillic" test_host.exe install "$service" "$display")
    [ "$result" = 0 ] && echo "ok: install from 'Сервис $width' gives 0" || fail "install: $result"
    expect "the stored path reads back whole" "path=\"C:\\Сервис $width\\test_host.exe\"" \
        controller.exe path-wide "$service"
    result=$(wine_run "$cyrillic" test_host.exe start "$service")
    [ "$result" = 0 ] && echo "ok: and the service starts from there" || fail "start: $result"
    expect "it reaches SERVICE_RUNNING" "0 state=SERVICE_RUNNING" \
        test_host.exe wait "$service" SERVICE_RUNNING 20000
    expect "and stops" "0" test_host.exe stop "$service"
    expect "reaching SERVICE_STOPPED" "0 state=SERVICE_STOPPED" \
        test_host.exe wait "$service" SERVICE_STOPPED 20000
    ;;
arguments)
    need_wine
    trap remove_service EXIT
    rm -f "$folder/record.txt"
    # ANSI text: the test host's own command line cannot carry other letters.
    args=(plain "two words" "" 'say "hi"' 'C:\dir\' 'C:\my dir\' 'a\\"b' $'tab\there')
    expect "install with arguments gives 0" "0" \
        test_host.exe install-args "$service" "$display" "${args[@]}"
    start_service
    expect "the service reaches SERVICE_RUNNING" "0 state=SERVICE_RUNNING" \
        test_host.exe wait "$service" SERVICE_RUNNING 20000
    expected=$(printf 'arg=%s\n' "${args[@]}")
    actual=$(record | grep '^arg=')
    if [ "$actual" = "$expected" ]; then
        echo "ok: the installed host's main received each argument as given"
    else
        fail "arguments: expected $(printf '%s' "$expected" | tr '\n' '|'), got $(printf '%s' "$actual" | tr '\n' '|'); command line: $(win controller.exe path-wide "$service")"
    fi
    ;;
status_wait)
    need_wine
    own_service
    expect_line "queryStatus of the installed service" \
        "state=SERVICE_STOPPED accepts=0 win32=1077 specific=0 hint=0 process=none" \
        test_host.exe status "$service"
    expect "a wait for SERVICE_RUNNING of a stopped service ends at once, ERROR_SERVICE_NEVER_STARTED" \
        "-1 error=1077 state=SERVICE_STOPPED specific=0" test_host.exe wait "$service" SERVICE_RUNNING 20000
    start_service
    expect "waitForState sees SERVICE_RUNNING" "0 state=SERVICE_RUNNING" \
        test_host.exe wait "$service" SERVICE_RUNNING 20000
    expect "queryStatus reads the running service and its process" \
        "state=SERVICE_RUNNING accepts=5 win32=0 specific=0 hint=0 process=yes" \
        test_host.exe status "$service"
    expect "a wait for SERVICE_STOPPED while it runs runs out, ERROR_TIMEOUT" \
        "-1 error=1460 state=SERVICE_RUNNING specific=0" \
        test_host.exe wait "$service" SERVICE_STOPPED 300
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    expect "waitForState sees SERVICE_STOPPED" "0 state=SERVICE_STOPPED" \
        test_host.exe wait "$service" SERVICE_STOPPED 20000
    # A service that gives up while start-pending, with a code of its own.
    expect "a service that fails its start installs" "0" \
        test_host.exe install-args "$service-failing" "$display failing" fail-start
    result=$(win test_host.exe start "$service-failing")
    [ "$result" = 0 ] && echo "ok: its start is accepted" || fail "start of the failing service: $result"
    expect "the wait for SERVICE_RUNNING ends when it stops, with its codes" \
        "-1 error=1066 state=SERVICE_STOPPED specific=42" \
        test_host.exe wait "$service-failing" SERVICE_RUNNING 20000
    win test_host.exe uninstall "$service-failing" >/dev/null
    # Wine lacks the manager's notice: the wait polls, and a start of some
    # 600 ms, reporting a 3 s wait hint, is still seen about as soon as a raw
    # poll every millisecond sees it, not at the hinted second.
    echo init >"$folder/progress.txt"
    times=$(win test_host.exe time-starts "$service")
    rm -f "$folder/progress.txt"
    if [[ $times =~ ^raw=([0-9]+)\ waited=([0-9]+)$ ]] &&
        [ "${BASH_REMATCH[2]}" -lt $((BASH_REMATCH[1] + 300)) ]; then
        echo "ok: a short start is seen promptly ($times)"
    else
        fail "a short start seen late, or not at all: $times"
    fi
    ;;
event_log)
    need_wine
    own_service
    # The source, read back: this DLL's whole path as its message file, and
    # the three types.
    dll="C:\\Program Files\\quendle suite $width\\quendle.dll"
    expect "registerEventSource gives 0" "0" test_host.exe register-source "$service"
    expect "the source names this DLL as its message file, for errors, warnings and information" \
        "EventMessageFile=$dll type=2 bytes=$(((${#dll} + 1) * 2)) (0)"$'\n'"TypesSupported=7 type=4 (0)" \
        controller.exe source "$service"
    key="HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\$service"
    queried=$(cd "$folder" && wine reg query "$key" </dev/null 2>&1 | tr -d '\r')
    if printf '%s\n' "$queried" | grep -qxF "    EventMessageFile    REG_EXPAND_SZ    $dll" &&
        printf '%s\n' "$queried" | grep -qxF "    TypesSupported    REG_DWORD    0x7"; then
        echo "ok: reg query reads the source back"
    else
        fail "reg query: $(printf '%s' "$queried" | tr '\n' '|')"
    fi
    # From a folder whose name the ANSI code page cannot hold: still whole.
    wide="$prefix/drive_c/Сервис $width"
    mkdir -p "$wide"
    cp "$folder/test_host.exe" "$folder/quendle.dll" "$wide/"
    wine_run "$wide" test_host.exe register-source "$service-wide" >/dev/null
    expect_line "registered from a folder named in Cyrillic, the path is whole" \
        "EventMessageFile=C:\\Сервис $width\\quendle.dll type=2 bytes=$(((${#width} + 23) * 2)) (0)" \
        controller.exe source "$service-wide"
    expect "and removed" "0" test_host.exe remove-source "$service-wide"
    rm -rf "$wide"
    # The message table gives each entry's text back as it was written.
    for id in 1 2 3; do
        expect "message $id of the DLL's table is the entry's own text" \
            "message $id: [disk 90% full: C:\\data]" \
            controller.exe message quendle.dll "$id" 'disk 90% full: C:\data'
    done
    expect "and there is no message 4" "message 4: error=317" controller.exe message quendle.dll 4 x
    # Wine's ReportEventA stores nothing: it prints each text on its eventlog
    # debug channel, at the level of the entry's type.
    for row in "4|trace" "2|warn" "1|err"; do
        type=${row%%|*} level=${row#*|}
        logged=$(WINEDEBUG=-all,trace+eventlog,warn+eventlog,err+eventlog \
            win test_host.exe log "$service" "$type" "entry of type $type")
        if printf '%s\n' "$logged" | grep -qx '0' &&
            printf '%s\n' "$logged" | grep -qE "^[0-9a-f]+:$level:eventlog:ReportEventW L\"entry of type $type\"\$"; then
            echo "ok: logEvent of type $type gives 0, and Wine shows the text as a $level line"
        else
            fail "logEvent of type $type: $(printf '%s' "$logged" | tr '\n' '|')"
        fi
    done
    expect "logEvent of another type gives -1, ERROR_INVALID_PARAMETER" "-1 error=87" \
        test_host.exe log "$service" 8 x
    expect "logEvent without a name gives -1, ERROR_INVALID_NAME" "-1 error=123" \
        test_host.exe log "" 4 x
    expect "removeEventSource gives 0" "0" test_host.exe remove-source "$service"
    expect_line "and the source is gone" "no such source (2)" controller.exe source "$service"
    expect "a second removal gives -1, ERROR_FILE_NOT_FOUND" "-1 error=2" \
        test_host.exe remove-source "$service"
    # uninstall removes the source with the entry, so that the name installs
    # and registers again.
    expect "registerEventSource gives 0 again" "0" test_host.exe register-source "$service"
    expect "uninstall gives 0" "0" test_host.exe uninstall "$service"
    expect_line "and the source is gone with the entry" "no such source (2)" \
        controller.exe source "$service"
    expect "the name installs again" "0" test_host.exe install "$service" "$display"
    expect "and registers again" "0" test_host.exe register-source "$service"
    ;;
command_main)
    need_wine
    # The host's whole main, driving a real install, start, status, stop and
    # uninstall; each outcome one line, with Windows' own text for a code.
    main_cleanup() {
        win test_host.exe stop "$service" >/dev/null
        win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
        win test_host.exe uninstall "$service" >/dev/null
        win test_host.exe remove-source "$service" >/dev/null
        rm -f "$folder/record.txt" "$folder/launched.txt"
    }
    trap main_cleanup EXIT
    rm -f "$folder/record.txt"
    expect "install" "install: ok" test_host.exe main "$service" install
    expect_line "with its event source" "TypesSupported=7 type=4 (0)" controller.exe source "$service"
    # Wine's texts are shorter than Windows' ("Service exists." for "The
    # specified service already exists.").
    expect "a second install tells the code and its text" \
        "install: failed, error 1073: Service exists." \
        test_host.exe main "$service" install
    expect "status of the installed service" "status: stopped" test_host.exe main "$service" status
    expect "start waits until it runs" "start: ok" test_host.exe main "$service" start
    expect_recorded "the manager's launch ran the service through the same main" "run"
    status=$(win test_host.exe main "$service" status)
    [[ $status =~ ^status:\ running,\ process\ [0-9]+,\ accepts\ stop\|shutdown$ ]] &&
        echo "ok: status: running, with its process and controls" ||
        fail "status while running: $status"
    expect "a second start says it runs already" "start: $service is already running" \
        test_host.exe main "$service" start
    expect "stop waits until it has stopped" "stop: ok" test_host.exe main "$service" stop
    expect "a second stop says it is stopped already" "stop: $service is already stopped" \
        test_host.exe main "$service" stop
    expect "start again" "start: ok" test_host.exe main "$service" start
    expect "uninstall stops the running service first" "uninstall: ok" \
        test_host.exe main "$service" uninstall
    expect_line "and the entry is gone" "no such service" controller.exe config "$service"
    expect_line "with its source" "no such source (2)" controller.exe source "$service"
    expect "uninstall of no such service tells the code and its text" \
        "uninstall: failed, error 1060: Service does not exist." \
        test_host.exe main "$service" uninstall
    usage="usage: test_host.exe [install | uninstall | start [ARGS...] | stop | restart [ARGS...] | pause | continue | control N | status | console [ARGS...] | help]"
    expect "an unknown verb is named, then the usage" \
        "test_host.exe: unknown verb \"bogus\""$'\n'"$usage" test_host.exe main "$service" bogus
    # Exit codes, and the line for a run by hand without a verb, at once.
    loader=$(wine_loader "$folder/test_host.exe")
    codes=""
    for verb in bogus "" status help /? STOP; do
        (cd "$folder" && "$loader" ./test_host.exe main "$service" $verb </dev/null >/dev/null 2>&1)
        codes+="$? "
    done
    same "exit codes: 2 for an unknown verb and for none by hand, 1 for a failure, 0 for help" \
        "2 2 1 0 0 1 " "$codes"
    help=$(cd "$folder" && "$loader" ./test_host.exe main "$service" --help </dev/null 2>/dev/null | tr -d '\r')
    same "help prints the usage on standard output" "$usage" "$help"
    expect "no verb by hand says what to type" \
        "$service runs as a service, and the service control manager did not start this process: type \"test_host.exe install\" then \"test_host.exe start\" (stop, status, uninstall likewise), or \"test_host.exe console\" to run it here until Ctrl+C." \
        test_host.exe main "$service"
    # console runs the body here until Ctrl+C (Wine turns SIGINT into it).
    rm -f "$folder/record.txt"
    (cd "$folder" && exec "$loader" ./test_host.exe main "$service" console </dev/null \
        >"$prefix.main-console.txt" 2>&1) &
    pid=$!
    for _ in $(seq 300); do
        record | grep -qx run && break
        sleep 0.1
    done
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    console=$(tr -d '\r' <"$prefix.main-console.txt")
    rm -f "$prefix.main-console.txt"
    same "console runs the body until Ctrl+C, and exits 0" \
        "console: running $service here until Ctrl+C"$'\n'"console: ok exit=0" "$console exit=$status"
    ;;
verbs)
    need_wine
    # The one-line main's controls, start parameters and dependents, on a
    # real service: the host takes pause and continue and custom commands.
    dependent=$service-dependent
    verbs_cleanup() {
        for name in "$dependent" "$service"; do
            win test_host.exe stop "$name" >/dev/null
            win controller.exe wait "$name" SERVICE_STOPPED 20 >/dev/null
            win test_host.exe uninstall "$name" >/dev/null
            win test_host.exe remove-source "$name" >/dev/null
        done
        rm -f "$folder/record.txt" "$folder/launched.txt" "$folder/controls.txt" \
            "$folder/progress.txt" "$folder/slow.txt"
    }
    trap verbs_cleanup EXIT
    rm -f "$folder/record.txt"
    touch "$folder/controls.txt"
    expect "install" "install: ok" test_host.exe main "$service" install
    expect "start hands the rest of the line to the body" "start: ok" \
        test_host.exe main "$service" start a "b c"
    expect_recorded "init reads the name, then the parameters" "args 3: $service|a|b c"
    expect "pause through the verb" "pause: ok" test_host.exe main "$service" pause
    status=$(win test_host.exe main "$service" status)
    [[ $status =~ ^status:\ paused,\ process\ [0-9]+,\ accepts\ stop\|pause-continue\|shutdown$ ]] &&
        echo "ok: status: paused, with the controls it takes" || fail "status while paused: $status"
    expect "continue through the verb" "continue: ok" test_host.exe main "$service" continue
    expect "a custom command through the verb" "control: ok" \
        test_host.exe main "$service" control 200
    expect "a custom command by name" "0" test_host.exe control "$service" 200
    # Wine reports every delivered control as done, the handler's refusal too.
    expect "a refused custom command by name (Wine drops the answer)" "0" \
        test_host.exe control "$service" 201
    expect "pause by name" "0" test_host.exe pause "$service"
    win controller.exe wait "$service" SERVICE_PAUSED 20 >/dev/null
    expect "continue by name" "0" test_host.exe continue "$service"
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    for line in "control 2" "control 3" "control 200" "control 201"; do
        record | grep -qx "$line" && echo "ok: the host's handler got $line" ||
            fail "the host's handler did not get $line: $(record | tr '\n' '|')"
    done
    refused=$(win test_host.exe main "$service" control 127)
    [[ $refused == "control: failed, error 87"* ]] && echo "ok: a number outside 128 to 255 is refused" ||
        fail "control 127: $refused"
    # A running dependent: Windows lists it, and refuses to stop the service
    # while it runs (1051), so the verb stops it first and names it (the
    # emulated manager proves that). Wine 8.0's EnumDependentServices lists
    # none, and its manager stops a service whatever depends on it.
    expect "install the dependent" "install: ok" test_host.exe main "$dependent" install
    expect "it depends on the service" "0" test_host.exe depend "$dependent" "$service"
    expect "start the dependent" "start: ok" test_host.exe main "$dependent" start
    expect "Wine lists no dependent" "0" test_host.exe dependents "$service"
    expect "so stop stops the service alone" "stop: ok" test_host.exe main "$service" stop
    expect "the dependent still runs" "start: $dependent is already running" \
        test_host.exe main "$dependent" start
    expect "stop the dependent" "stop: ok" test_host.exe main "$dependent" stop
    # A stop while init still runs (a second, then progress reports) waits
    # for the start: Wine refuses a stop then with 1052.
    echo init >"$folder/progress.txt"
    touch "$folder/slow.txt"
    expect "a start request" "0" test_host.exe start "$service"
    expect "stop waits out the slow init, then stops" "stop: ok" \
        test_host.exe main "$service" stop
    rm -f "$folder/progress.txt" "$folder/slow.txt"
    expect "restart" "restart: ok" test_host.exe main "$service" restart
    expect "restart leaves it running" "start: $service is already running" \
        test_host.exe main "$service" start
    ;;
launch_check)
    need_wine
    own_service
    rm -f "$folder/launched.txt"
    start_service
    win controller.exe wait "$service" SERVICE_RUNNING 20 >/dev/null
    launched=$(tr -d '\r' <"$folder/launched.txt" 2>/dev/null)
    [ "$launched" = "launched=1" ] && echo "ok: launched by the manager, the service says so" ||
        fail "under the manager: '$launched'"
    # Started by hand while that service runs, when start() waits about ten
    # seconds for a dispatcher that never answers: the check answers before
    # it would.
    checked=$(date +%s%N)
    expect "started by hand, it says not, with no error" "launched=0 error=0" \
        test_host.exe launched
    dispatched=$(date +%s%N)
    expect "where start() gives 1, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT" "1 error=1063" \
        test_host.exe dispatch "$service"
    ended=$(date +%s%N)
    if [ $((dispatched - checked)) -lt $((ended - dispatched)) ]; then
        echo "ok: the check took $(((dispatched - checked) / 1000000)) ms, start() $(((ended - dispatched) / 1000000)) ms"
    else
        fail "the check took $(((dispatched - checked) / 1000000)) ms, start() only $(((ended - dispatched) / 1000000)) ms"
    fi
    ;;
bad_input)
    need_wine
    for name in "" "front/slash" 'back\slash'; do
        expect "install of the name '$name' gives -1, ERROR_INVALID_NAME" "-1 error=123" \
            test_host.exe install "$name" "Display"
        expect_line "and registers nothing" "no such service" controller.exe config "$name"
    done
    # Wine refuses an over-long name with ERROR_GEN_FAILURE; Windows with 123.
    long_name=$(printf 'n%.0s' $(seq 257))
    expect_line "install of a name of 257 characters gives -1" "-1 error=31" \
        test_host.exe install "$long_name" "Display"
    expect_line "and registers nothing" "no such service" controller.exe config "$long_name"
    expect "install with null names gives -1, ERROR_INVALID_PARAMETER" "-1 error=87" \
        test_host.exe install-null
    expect "a name of 256 characters is taken" "0" \
        test_host.exe install "$(printf 'n%.0s' $(seq 256))" "Display"
    expect "and removed" "0" test_host.exe uninstall "$(printf 'n%.0s' $(seq 256))"
    expect "a display name with quotes is registered as given" "0" \
        test_host.exe install quoted 'The "quoted" service'
    expect_line "verbatim" 'display=The "quoted" service' controller.exe config quoted
    expect "and removed" "0" test_host.exe uninstall quoted
    expect "StartServiceA of an empty name gives -1, ERROR_INVALID_NAME" "-1 error=123" \
        test_host.exe start ""
    expect "StopService of an empty name gives -1, ERROR_INVALID_NAME" "-1 error=123" \
        test_host.exe stop ""
    ;;
version)
    need_wine
    # The version resource carries the project's one version.
    version=${QUENDLE_VERSION:?}
    info=$(win controller.exe version quendle.dll)
    for line in "fixed file=$version.0 product=$version.0" "FileVersion=$version" \
        "ProductVersion=$version" "ProductName=quendle" "OriginalFilename=quendle.dll"; do
        if printf '%s\n' "$info" | grep -qxF -- "$line"; then
            echo "ok: version resource has $line"
        else
            fail "version resource lacks $line: $(printf '%s' "$info" | tr '\n' '|')"
        fi
    done
    printf '%s\n' "$info" | grep -q '^LegalCopyright=Copyright .*MIT' &&
        echo "ok: version resource has the copyright" || fail "no copyright: $info"
    ;;
object_model)
    need_wine
    # The class as the DLL's own C++ ABI lays it out.
    case $width in
        msvc-*) entries="1 destructor entry" ;;
        *) entries="2 empty destructor entries" ;;
    esac
    expect "the exported virtual table holds the destructor, then cleanup, init and run" \
        "table: $entries, then 3 pure entries at one handler in the module" \
        controller.exe vtable quendle.dll
    expect "a call through a pure entry ends the process at once, as a fail-fast" \
        "pure call: process ended with 0xC0000602" controller.exe pure-call quendle.dll
    expect "a host deletes its object through a CService*" \
        "deleted: derived destructor ran 1 time(s), running before 0" test_host.exe delete
    ;;
hardening)
    need_wine
    # The loader set the stack cookie, through the image's load configuration
    # record: not the default value in any process, and another one in each.
    # Wine seeds each process's cookie with its tick count and process id, and
    # two processes, the second reusing the first's id while the tick count
    # had not moved, were seen to get the same one: up to five processes are
    # asked, each of which must have its cookie set, until two differ.
    cookies=()
    for _ in 1 2 3 4 5; do
        cookie=$(win controller.exe cookie quendle.dll)
        [ "${cookie##* }" = set ] || fail "stack cookie not set by the loader: '$cookie'"
        cookies+=("$cookie")
        [ "$(printf '%s\n' "${cookies[@]}" | sort -u | wc -l)" -ge 2 ] && break
        sleep 0.3
    done
    if [ "$(printf '%s\n' "${cookies[@]}" | sort -u | wc -l)" -ge 2 ]; then
        echo "ok: the loader set the DLL's stack cookie, another in each process" \
            "(${#cookies[@]} asked)"
    else
        fail "stack cookie: the same in ${#cookies[@]} processes: '${cookies[0]}'"
    fi
    expect "a buffer overrun ends the process before the function returns" \
        "overrun.exe overrun: process ended with 0xC0000409" controller.exe exit-code overrun.exe overrun
    # A debugger sees the fail-fast, with its code: 2, a stack cookie's.
    expect "as a fail-fast for a stack cookie, FAST_FAIL_STACK_COOKIE_CHECK_FAILURE" \
        $'exception 0xC0000409, code 2\nprocess ended with 0xC0000409' \
        controller.exe fail-fast overrun.exe overrun
    expect "a write within the buffer returns" "returned" overrun.exe fits
    # The x64 check compares the whole cookie, not its low half only.
    case $width in
        msvc-x64)
            expect "a cookie that differs only in its high half fails the check" \
                "overrun.exe high-half: process ended with 0xC0000409" \
                controller.exe exit-code overrun.exe high-half
            ;;
    esac
    # The check keeps the registers a protected function returns its value
    # in, as the compiler's epilogues expect.
    returns="32-bit 0x5EC0DE78, 64-bit 0x123456785EC0DE78"
    case $width in
        msvc-*) returns+=$'\ncl\'s epilogue 0x123456785EC0DE01' ;;
    esac
    expect "protected functions return their values through the check" "$returns" \
        overrun.exe returns
    ;;
soak)
    need_wine
    cycles=${QUENDLE_SOAK_CYCLES:-200}
    expect_line "the example installs" "install: ok" example_service.exe install
    expect_line "with its description" \
        "description=Writes a heartbeat to example.log every half second." \
        controller.exe config2 quendle-example
    expect_line "and its event source" "TypesSupported=7 type=4 (0)" controller.exe source quendle-example
    win soak.exe quendle-example example_service.exe "$cycles" | tee "$prefix.soak.txt"
    # A launch Wine itself failed is counted and tried again; nothing else is.
    grep -qx "soak: ok" "$prefix.soak.txt" || fail "soak"
    rm -f "$prefix.soak.txt"
    expect "the example uninstalls" "uninstall: ok" example_service.exe uninstall
    expect_line "its event source with it" "no such source (2)" controller.exe source quendle-example
    ;;
console_fallback)
    need_wine
    # Started by hand, the example runs its body in the console until Ctrl+C
    # (Wine turns SIGINT into Ctrl+C for a console program).
    rm -f "$folder/example.log"
    loader=$(wine_loader "$folder/example_service.exe")
    (cd "$folder" && exec "$loader" ./example_service.exe </dev/null >"$prefix.console.txt" 2>&1) &
    pid=$!
    # Wine's dispatcher waits about ten seconds for a manager that never
    # launched this process before start gives up.
    for _ in $(seq 600); do
        tr -d '\r' <"$folder/example.log" 2>/dev/null | grep -q '^example: heartbeat 2$' && break
        sleep 0.1
    done
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    console=$(tr -d '\r' <"$prefix.console.txt")
    rm -f "$prefix.console.txt"
    if printf '%s\n' "$console" | grep -q '^not started by the service control manager' &&
        printf '%s\n' "$console" | grep -qx 'example: heartbeat 2' &&
        [ "$(printf '%s\n' "$console" | tail -n 1)" = "example: stopped" ] && [ "$status" -eq 0 ]; then
        echo "ok: the example ran in the console and Ctrl+C stopped it cleanly"
    else
        fail "console run (exit $status): $(printf '%s' "$console" | tr '\n' '|')"
    fi
    ;;
utf8)
    need_wine
    trap remove_service EXIT
    rm -f "$folder/record.txt"
    # The texts are the host's own (tests/wine/utf8_case.h): Cyrillic, CJK
    # and an emoji, which no 8-bit code page holds together.
    smile=$'\xF0\x9F\x98\x80'
    expect "install in the UTF-8 mode gives 0" "0" test_host.exe utf8 install "$service"
    config=$(win test_host.exe utf8 check "$service")
    for line in "display=Quendle Служба 日本 $smile" "description=Описание 説明 $smile" \
        "dependency=зависимость-依存-$smile" \
        "path=\"C:\\Program Files\\quendle suite $width\\test_host.exe\" utf8 serve $service \"арг 引数 $smile\""; do
        if printf '%s\n' "$config" | grep -qxF -- "$line"; then
            echo "ok: read back whole with the W queries: ${line%%=*}"
        else
            fail "no line '$line' in: $(printf '%s' "$config" | tr '\n' '|')"
        fi
    done
    expect "the dependency on no service is removed again, in the mode" "0" \
        test_host.exe utf8 clear "$service"
    expect "the start with a parameter, in the mode, reaches SERVICE_RUNNING" "0" \
        test_host.exe utf8 start "$service"
    expect_recorded "the body reads its start parameter whole" "utf8 parameter=параметр-引数-$smile"
    if record | grep -q "^utf8 command line=.* \"арг 引数 $smile\"\$"; then
        echo "ok: the host's command line holds its installed argument whole"
    else
        fail "command line: $(record | grep '^utf8 command line')"
    fi
    # Wine stores no entry: ReportEventW prints its text on the eventlog
    # channel, each character beyond ASCII as its UTF-16 unit in hex.
    logged=$(WINEDEBUG=-all,trace+eventlog win test_host.exe utf8 log "$service")
    entry='L"\0417\0430\043f\0443\0441\043a \958b\59cb \d83d\de00"'
    if printf '%s\n' "$logged" | grep -qx '0' &&
        printf '%s\n' "$logged" | grep -qF "eventlog:ReportEventW $entry"; then
        echo "ok: logEvent in the mode gives 0, and Wine shows the whole text"
    else
        fail "logEvent in the mode: $(printf '%s' "$logged" | tr '\n' '|')"
    fi
    expect_line "the one-line main's line, to a pipe, is UTF-8" \
        "$service-служба runs as a service, and the service control manager did not start this process: type \"test_host.exe install\" then \"test_host.exe start\" (stop, status, uninstall likewise), or \"test_host.exe console\" to run it here until Ctrl+C." \
        test_host.exe utf8 main "$service"
    # The display name is taken: the service goes before the others install.
    expect "StopService gives 0" "0" test_host.exe stop "$service"
    win controller.exe wait "$service" SERVICE_STOPPED 20 >/dev/null
    expect_recorded "and the body ran its cleanup" "utf8 cleanup"
    expect "uninstall gives 0" "0" test_host.exe uninstall "$service"
    # A manifest that asks for the UTF-8 code page makes the default mode's A
    # calls take the same bytes as UTF-8, and Wine honours it.
    expect "the host with the UTF-8 code page from its manifest installs without the mode" \
        "0" test_host_utf8_code_page.exe utf8 install-default "$service-code-page"
    config=$(win test_host_utf8_code_page.exe utf8 check "$service-code-page")
    win test_host.exe uninstall "$service-code-page" >/dev/null
    same "and its display name reads back whole" "display=Quendle Служба 日本 $smile" \
        "$(printf '%s\n' "$config" | grep '^display=')"
    # Without the mode the host's bytes are the ANSI code page's, as ever:
    # the same display name comes back as other characters.
    expect "the same host without the mode installs" "0" \
        test_host.exe utf8 install-default "$service-default"
    config=$(win test_host.exe utf8 check "$service-default")
    win test_host.exe uninstall "$service-default" >/dev/null
    if printf '%s\n' "$config" | grep -q '^display=' &&
        ! printf '%s\n' "$config" | grep -qxF "display=Quendle Служба 日本 $smile"; then
        echo "ok: without the mode the display name is read in the ANSI code page, as before"
    else
        fail "without the mode: $(printf '%s' "$config" | tr '\n' '|')"
    fi
    ;;
end)
    wine_end "$prefix"
    echo "prefix removed"
    ;;
*)
    echo "unknown case: $case_name"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ] && [ "$case_name" != end ]; then
    wine_services_log "$prefix"
fi
[ "$failures" -eq 0 ]
