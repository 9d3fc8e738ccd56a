# Shared by the scripts that run Windows programs under Wine. Source it, then:
#   wine_boot PREFIX    make a fresh private prefix and hold its server
#   wine_end PREFIX     end that prefix's server and remove the prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_boot() {
    export WINEPREFIX=$1
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i </dev/null >/dev/null 2>&1 || return 1
    # A fresh boot would start every auto-start service again: boot once, end
    # that server, and hold the prefix with a persistent one. Nothing that
    # outlives the caller may hold its output open.
    wineserver -k
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program brings up the manager and its helpers.
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_end() {
    export WINEPREFIX=$1
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
