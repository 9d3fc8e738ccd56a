#!/usr/bin/env bash
# quendle built from source the ways Windows C++ developers build it:
# - in a Developer Prompt: clang-cl in cl mode, standing in for cl.exe (and
#   llvm-ml for ml and ml64), finds the headers through INCLUDE and the import
#   libraries through LIB, with no toolchain file of the project's; the unchanged tree builds quendle.dll in
#   Release and Debug, x86 and x64, exporting the class and importing only
#   KERNEL32 and ADVAPI32;
# - as a subproject of a host project that asks for an older CMake, by
#   add_subdirectory in every configuration and by FetchContent, in the
#   msvc-x86 and mingw-x64 flavors, some of the hosts then run under Wine's
#   service control manager; natively, refused at configure time with a
#   message that says why, and no test dependency looked for;
# - from the installed package, which refuses a host of the other ABI or
#   width, and one configured without the toolchain file, saying what to take.
#   check.sh CONTROLLER_EXE
set -uo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD
controller=$(realpath "$1")
work=$(mktemp -d /tmp/quendle-build-check.XXXXXX)
. scripts/lib/checks.sh
. scripts/lib/wine.sh
trap 'wine_end "$work/prefix"; rm -rf "$work"' EXIT

wine_include=/usr/include/wine/wine
wine_libraries() {
    case $1 in
    x86) echo /usr/lib/i386-linux-gnu/wine/i386-windows ;;
    x64) echo /usr/lib/x86_64-linux-gnu/wine/x86_64-windows ;;
    esac
}
echo "== a Developer Prompt: clang-cl with INCLUDE and LIB, no toolchain file"
for width in x86 x64; do
    target=i686-pc-windows-msvc
    [ $width = x64 ] && target=x86_64-pc-windows-msvc
    # LIB: the import libraries under their Windows names, as an SDK has them.
    lib=$work/prompt-lib-$width
    mkdir -p "$lib"
    for archive in "$(wine_libraries $width)"/lib*.a; do
        name=$(basename "$archive" .a)
        ln -s "$archive" "$lib/${name#lib}.lib"
    done
    flags="--target=$target"
    # Wine's import libraries carry no SafeSEH tables (an SDK's do).
    link_flags=""
    [ $width = x86 ] && link_flags=/safeseh:no
    # Wine's headers define again intrinsics that clang has as builtins: the
    # toolchain file's renames, a quirk of Wine's headers, not of the project.
    for intrinsic in $(msvc_intrinsics $width); do flags+=" /D$intrinsic=wine$intrinsic"; done
    for config in Release Debug; do
        out=$work/prompt-$width-$config
        # No C runtime start-up here to link a test program with: CMake's own
        # checks build a library instead, and the tree builds its library only.
        if (export INCLUDE="$wine_include/msvcrt;$wine_include/windows" LIB=$lib \
            CC=clang-cl-16 CXX=clang-cl-16 CFLAGS=$flags CXXFLAGS=$flags &&
            cmake -S "$tree" -B "$out" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
                -DCMAKE_BUILD_TYPE=$config -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
                -DCMAKE_LINKER=lld-link-16 -DCMAKE_AR=llvm-lib-16 -DCMAKE_RC_COMPILER=llvm-rc-16 \
                -DCMAKE_ASM_MASM_COMPILER=llvm-ml-16 \
                -DCMAKE_MT=llvm-mt-16 -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" \
                -DQUENDLE_BUILD_TESTS=OFF -DQUENDLE_BUILD_EXAMPLES=OFF \
                -DQUENDLE_BUILD_BENCHMARKS=OFF >"$out.log" 2>&1 &&
            cmake --build "$out" >>"$out.log" 2>&1); then
            if tables=$(tests/system/check_module.sh "$out/quendle.dll" src/exports/quendle-msvc-$width.def msvc); then
                ok "msvc-$width $config: quendle.dll, $(stat -c %s "$out/quendle.dll") bytes: $(printf '%s' "$tables" | sed 's/^ok: //' | paste -sd ';' | sed 's/;/; /g')"
            else
                fail "msvc-$width $config: $tables"
            fi
        else
            fail "msvc-$width $config does not build: $(tail -n 15 "$out.log")"
        fi
    done
done

echo "== as a subproject"
# The host project asks for CMake 3.21, below the 3.25 whose policies choose
# the debug information per target, as most do. Every configuration builds;
# some of the builds then run under Wine.
wine_boot "$work/prefix" || fail "wineboot"
subproject() {
    local flavor=$1 taken_by=$2 config=$3 run=$4 toolchain
    case $flavor in
    msvc-x86) toolchain=i686-pc-windows-msvc.cmake ;;
    mingw-x64) toolchain=x86_64-w64-mingw32.cmake ;;
    esac
    local label="$flavor $taken_by $config"
    local out=$work/subproject-$flavor-$taken_by-$config
    if cmake -S tests/build/subproject -B "$out" -G Ninja -DQUENDLE_SOURCE="$tree" \
        -DQUENDLE_TAKEN_BY=$taken_by -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/$toolchain" \
        -DCMAKE_BUILD_TYPE=$config >"$out.log" 2>&1 && cmake --build "$out" >>"$out.log" 2>&1; then
        # Only the library: none of quendle's own tests or programs.
        local extra
        extra=$(cd "$out" && find . -name '*.exe' ! -name host.exe ! -path '*/CMakeFiles/*' | head -n 3)
        [ -z "$extra" ] || fail "$label also built $extra"
        local dll
        dll=$(find "$out" -name quendle.dll | head -n 1)
        if [ "$run" = no ]; then
            ok "$label: the host builds quendle with it"
        elif why=$(wine_lifecycle "$work/prefix/drive_c/subproject/$label" "$dll" \
            "$out/host.exe" "$controller"); then
            ok "$label: the host builds quendle with it and runs: install, start, running, stop, stopped, uninstall"
        else
            fail "$label: $why"
        fi
    else
        fail "$label does not build: $(tail -n 15 "$out.log")"
    fi
}
for flavor in msvc-x86 mingw-x64; do
    for config in Debug Release MinSizeRel RelWithDebInfo; do
        run=no
        [ "$config" = Release ] && run=yes
        subproject $flavor add_subdirectory $config $run
    done
    subproject $flavor FetchContent Debug yes
done
out=$work/subproject-native
if cmake -S tests/build/subproject -B "$out" -G Ninja -DQUENDLE_SOURCE="$tree" >"$out.log" 2>&1; then
    fail "native add_subdirectory configured: a host project off Windows has nothing to take"
elif grep -q "quendle is a Windows DLL" "$out.log" && ! grep -q "GTest\|benchmark" "$out.log"; then
    ok "native add_subdirectory: refused at configure time, saying to build for Windows"
else
    fail "native subproject: $(tail -n 15 "$out.log")"
fi

echo "== the installed package and a host of the other ABI or width"
for pair in "msvc-x86 i686-w64-mingw32.cmake mingw-x86" "mingw-x64 x86_64-pc-windows-msvc.cmake msvc-x64" \
    "msvc-x86 x86_64-pc-windows-msvc.cmake msvc-x64" "mingw-x64 i686-w64-mingw32.cmake mingw-x86"; do
    read -r flavor other_toolchain wanted <<<"$pair"
    prefix=$work/installed-$flavor
    cmake --install "build/$flavor" --prefix "$prefix" >/dev/null 2>&1 ||
        { fail "no build of $flavor to install"; continue; }
    out=$work/consumer-$flavor-$wanted
    if cmake -S tests/build/consumer -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/$other_toolchain" >"$out.log" 2>&1; then
        fail "the $flavor package was taken by a ${wanted%-*} host"
    elif tr -s ' \n' '  ' <"$out.log" | grep -q "take quendle-[0-9.]*-$wanted.zip"; then
        ok "the $flavor package refuses a ${wanted%-*} host, naming the archive to take ($wanted)"
    else
        fail "the $flavor package refused a ${wanted%-*} host without saying what to take: $(tail -n 8 "$out.log")"
    fi
done

echo "== the installed package and a host configured without the toolchain file"
for pair in "msvc-x86 i686-pc-windows-msvc.cmake" "mingw-x64 x86_64-w64-mingw32.cmake"; do
    read -r flavor toolchain <<<"$pair"
    prefix=$work/installed-$flavor
    out=$work/native-consumer-$flavor
    if cmake -S tests/build/consumer -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$out.log" 2>&1; then
        fail "the $flavor package was taken by a native host"
    elif tr -s ' \n' '  ' <"$out.log" |
        grep -q -- "toolchain file, -DCMAKE_TOOLCHAIN_FILE=$prefix/lib/cmake/quendle/$toolchain"; then
        ok "the $flavor package refuses a native host, naming its toolchain file ($toolchain)"
    else
        fail "the $flavor package refused a native host without naming its toolchain file: $(tail -n 8 "$out.log")"
    fi
done

check_summary "building from source"
