# Shared by the check scripts that run outside CTest. Source it, then:
#   ok TEXT / fail TEXT    a line of the report; fail also counts
#   check_summary WHAT     the closing line; its status is 0 when nothing failed
#   msvc_intrinsics WIDTH  the Wine headers' intrinsics that clang has as
#                          builtins, as the Visual C++ ABI toolchain renames
#                          them for x86 or x64
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

check_summary() {
    echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed: $1"
    [ "$failures" -eq 0 ]
}

msvc_intrinsics() {
    awk -v width="$1" '$2 == "" || $2 == width { print $1 }' \
        "$(dirname "${BASH_SOURCE[0]}")/../../cmake/msvc-abi-wine-intrinsics.txt"
}
