#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix, then builds the
# out-of-tree host against it: with find_package and the toolchain file
# installed beside the package, and, where there is one, with pkg-config.
#   check.sh BUILD_DIR HOST_SOURCE_DIR [TOOLCHAIN_FILE_NAME CXX]
set -euo pipefail
build=$1
source=$2
toolchain=${3:-}
cxx=${4:-c++}
work=$build/package-check
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
package=$work/prefix/lib/cmake/quendle

args=(-S "$source" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix")
[ -z "$toolchain" ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$package/$toolchain")
cmake "${args[@]}" >/dev/null
cmake --build "$work/host" >/dev/null
echo "ok: find_package(quendle) and quendle::quendle build a host"

if [ -e "$work/prefix/lib/pkgconfig/quendle.pc" ]; then
    export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$work/prefix/lib/pkgconfig
    # shellcheck disable=SC2046
    static=""
    [ -z "$toolchain" ] || static=-static
    "$cxx" -std=c++17 $static -o "$work/host-pkg-config" "$source/host.cpp" \
        $(pkg-config --cflags --libs quendle)
    echo "ok: pkg-config builds a host${static:+ linked $static}"
fi

if [ -n "$toolchain" ]; then
    for installed in bin/quendle.dll include/CService.h; do
        [ -e "$work/prefix/$installed" ] || { echo "not installed: $installed"; exit 1; }
    done
    imports=$(objdump -p "$work/host/host.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z')
    printf '%s\n' "$imports" | grep -qx QUENDLE.DLL || { echo "host does not import quendle.dll"; exit 1; }
    echo "ok: the host imports quendle.dll"
fi
rm -rf "$work"
