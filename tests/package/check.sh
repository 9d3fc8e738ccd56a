#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix, then builds the
# out-of-tree host against it: once with find_package, once with pkg-config.
#   check.sh BUILD_DIR HOST_SOURCE_DIR [TOOLCHAIN_FILE CXX]
set -euo pipefail
build=$1
source=$2
toolchain=${3:-}
cxx=${4:-c++}
work=$build/package-check
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null

args=(-S "$source" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix")
[ -z "$toolchain" ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >/dev/null
cmake --build "$work/host" >/dev/null
echo "ok: find_package(quendle) and quendle::quendle build a host"

export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$work/prefix/lib/pkgconfig
# shellcheck disable=SC2046
"$cxx" -std=c++17 -o "$work/host-pkg-config" "$source/host.cpp" $(pkg-config --cflags --libs quendle)
echo "ok: pkg-config builds a host"

if [ -n "$toolchain" ]; then
    imports=$(objdump -p "$work/host/host.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z')
    printf '%s\n' "$imports" | grep -qx QUENDLE.DLL || { echo "host does not import quendle.dll"; exit 1; }
    echo "ok: the host imports quendle.dll"
fi
rm -rf "$work"
