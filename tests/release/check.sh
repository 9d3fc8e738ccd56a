#!/usr/bin/env bash
# The release archives as a Windows developer gets them: scripts/release run
# twice, the second time from a copy of the tree at another path, gives the
# same bytes; each archive holds what it should; a host built
# against only what is inside (with CMake's find_package, run from the folder
# it was built in, with a plain compiler command line and, for MinGW, with
# pkg-config) runs under Wine's service control manager through install,
# start, stop and uninstall; and the README and the guide in docs/ beside it
# link only to what the archive holds.
#   check.sh CONTROLLER_EXE
set -uo pipefail
cd "$(dirname "$0")/../.."
controller=$(realpath "$1")
host_source=$PWD/tests/package/host.cpp
work=$(mktemp -d /tmp/quendle-release-check.XXXXXX)
. scripts/lib/checks.sh
. scripts/lib/wine.sh
trap 'wine_end "$work/prefix"; rm -rf "$work"' EXIT

echo "== scripts/release, twice"
QUENDLE_DIST=$work/first scripts/release >/dev/null 2>&1 || fail "the first release run"
copy=$work/another/path/to/quendle
mkdir -p "$copy"
tar --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$copy"
(cd "$copy" && QUENDLE_DIST=$work/second scripts/release >/dev/null 2>&1) ||
    fail "the second release run"
rm -rf "$work/another"
if cmp -s "$work/first/SHA256SUMS" "$work/second/SHA256SUMS"; then
    ok "two runs, in two places, give the same archives: $(cut -c1-12 "$work/first/SHA256SUMS" | tr '\n' ' ')"
else
    fail "the runs differ: $(diff "$work/first/SHA256SUMS" "$work/second/SHA256SUMS" | tr '\n' '|')"
fi
(cd "$work/first" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS matches the archives" ||
    fail "SHA256SUMS does not match"

version=$(sed -n 's/^project(quendle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
wine_boot "$work/prefix" || fail "wineboot"

# plain_build FLAVOR ROOT OUT: the host built by hand, with the archive only.
plain_build() {
    local flavor=$1 root=$2 out=$3
    case $flavor in
    msvc-*)
        # The README's command line, with this flavor's target and libraries.
        local Q=$root W target safeseh=/safeseh:no
        if [ "$flavor" = msvc-x86 ]; then
            target=i686-pc-windows-msvc W=/usr/lib/i386-linux-gnu/wine/i386-windows
        else
            target=x86_64-pc-windows-msvc W=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows safeseh=""
        fi
        local flags="--target=$target /nologo /O2 /std:c++17 /EHs-c- /GR- /GS- /Zl
            -imsvc /usr/include/wine/wine/msvcrt -imsvc /usr/include/wine/wine/windows /I$Q/include"
        # The intrinsics Wine's headers define again, renamed as the toolchain
        # file does.
        for name in $(msvc_intrinsics "${flavor#msvc-}"); do flags="$flags /D$name=wine$name"; done
        # shellcheck disable=SC2086
        (cd "$out" && clang-cl-16 $flags /c /Fohost.obj -- "$host_source" &&
            clang-cl-16 $flags /c /Foheap.obj -- "$Q/lib/cmake/quendle/msvc-abi-heap.cpp" &&
            lld-link-16 /nologo /out:host.exe /subsystem:console /entry:mainCRTStartup $safeseh \
                host.obj heap.obj "$Q/lib/quendle.lib" "$W/libucrtbase.a" "$W/libwinecrt0.a" \
                "$W/libkernel32.a") >/dev/null
        ;;
    mingw-x86) i686-w64-mingw32-g++-win32 -std=c++17 -static -o "$out/host.exe" "$host_source" \
        -I "$root/include" "$root/lib/libquendle.dll.a" ;;
    mingw-x64) x86_64-w64-mingw32-g++-win32 -std=c++17 -static -o "$out/host.exe" "$host_source" \
        -I "$root/include" "$root/lib/libquendle.dll.a" ;;
    esac
}

# readme_paths README: the files and folders a README names in inline code
# (`bin/quendle.dll`, `lib/cmake/quendle/`, `msvc-abi-heap.cpp`), outside code
# blocks and outside paragraphs that speak of the repository; not absolute
# paths or names with placeholders.
readme_paths() {
    awk '/^```/ { block = !block; next } !block' "$1" |
        awk 'BEGIN { RS = "" } !/repository/' |
        grep -o '`[^` ]*`' | tr -d '`' |
        grep -E '^[A-Za-z0-9_.-]+/|^[A-Za-z0-9_.-]+\.(cpp|cmake)$' |
        grep -vE 'VERSION|…|\*' | sed 's|/$||' | sort -u
}

# lifecycle LABEL ROOT HOST_EXE: install, start, stop and uninstall under Wine.
lifecycle() {
    local label=$1 root=$2 host=$3
    local why
    if why=$(wine_lifecycle "$work/prefix/drive_c/release check/$label" "$root/bin/quendle.dll" \
        "$host" "$controller"); then
        ok "$label: install, start, running, stop, stopped, uninstall"
    else
        fail "$label: $why"
    fi
}

for archive in "$work/first"/*.zip; do
    name=$(basename "$archive" .zip)
    flavor=${name#quendle-$version-}
    echo "== $name"
    unpacked=$work/$flavor
    mkdir -p "$unpacked"
    unzip -q "$archive" -d "$unpacked"
    root=$unpacked/$name
    case $flavor in
    msvc-*) wanted="bin/quendle.dll bin/quendle.pdb lib/quendle.lib" ;;
    mingw-*) wanted="bin/quendle.dll bin/quendle.dll.debug lib/libquendle.dll.a lib/pkgconfig/quendle.pc" ;;
    esac
    case $flavor in
    msvc-x86) toolchain=i686-pc-windows-msvc.cmake ;;
    msvc-x64) toolchain=x86_64-pc-windows-msvc.cmake ;;
    mingw-x86) toolchain=i686-w64-mingw32.cmake ;;
    mingw-x64) toolchain=x86_64-w64-mingw32.cmake ;;
    esac
    missing=""
    for file in $wanted include/CService.h README.md LICENSE lib/cmake/quendle/quendleConfig.cmake \
        lib/cmake/quendle/$toolchain examples/host.cpp examples/CMakeLists.txt \
        examples/example_service.cpp; do
        [ -f "$root/$file" ] || missing+=" $file"
    done
    [ -z "$missing" ] && ok "$flavor holds $(cd "$root" && find . -type f | wc -l) files, all expected" ||
        fail "$flavor lacks$missing"
    # The guide beside the README, every link of either resolving inside the
    # archive.
    links=""
    if [ -d "$root/docs" ] && links=$(python3 scripts/lib/links.py "$root/README.md" "$root"/docs/*.md); then
        ok "$flavor: ${links#links: }"
    else
        fail "$flavor: the README and docs/ in the archive: ${links:-it has no docs/}"
    fi
    # Only this width's toolchain file.
    others=$(cd "$root/lib/cmake/quendle" && ls -- *-windows-msvc.cmake *-w64-mingw32.cmake 2>/dev/null |
        grep -vxF "$toolchain" || true)
    [ -z "$others" ] || fail "$flavor ships other flavors' toolchain files: $others"

    mkdir -p "$unpacked/plain"
    # The README's quick start service is the archive's examples/host.cpp,
    # which the archive's own examples/CMakeLists.txt builds.
    if cmp -s "$root/examples/host.cpp" <(awk '/^## Quick start/ { found = 1 }
        found && /^```/ { if (inside) exit; inside = 1; next } inside' "$root/README.md"); then
        ok "$flavor: the README's minimal service is examples/host.cpp"
    else
        fail "$flavor: the README's minimal service differs from examples/host.cpp"
    fi
    if cmake -S "$root/examples" -B "$unpacked/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
        -DCMAKE_TOOLCHAIN_FILE="$root/lib/cmake/quendle/$toolchain" >/dev/null &&
        cmake --build "$unpacked/cmake" >/dev/null; then
        ok "$flavor: the archive's examples/CMakeLists.txt builds the host with find_package(quendle)"
        # Run where it was built: the build copied quendle.dll beside it.
        if [ -f "$unpacked/cmake/quendle.dll" ] &&
            cmp -s "$unpacked/cmake/quendle.dll" "$root/bin/quendle.dll"; then
            ok "$flavor: the build put the archive's quendle.dll beside host.exe"
        else
            fail "$flavor: no quendle.dll of the archive's beside the built host.exe"
        fi
        if why=$(wine_lifecycle "$unpacked/cmake" "$controller"); then
            ok "$flavor cmake: from its output folder, install, start, running, stop, stopped, uninstall"
        else
            fail "$flavor cmake, from its output folder: $why"
        fi
    else
        fail "$flavor: find_package build"
    fi
    if plain_build "$flavor" "$root" "$unpacked/plain"; then
        ok "$flavor: a plain compiler command line builds the host"
        lifecycle "$flavor plain" "$root" "$unpacked/plain/host.exe"
    else
        fail "$flavor: plain build"
    fi
    if [ "${flavor%%-*}" = mingw ]; then
        triplet=i686-w64-mingw32
        [ "$flavor" = mingw-x64 ] && triplet=x86_64-w64-mingw32
        mkdir -p "$unpacked/pkg-config"
        # shellcheck disable=SC2046
        if $triplet-g++-win32 -std=c++17 -static -o "$unpacked/pkg-config/host.exe" "$host_source" \
            $(PKG_CONFIG_PATH="$root/lib/pkgconfig" PKG_CONFIG_LIBDIR="$root/lib/pkgconfig" \
                pkg-config --cflags --libs quendle); then
            ok "$flavor: pkg-config builds the host, linked -static"
            lifecycle "$flavor pkg-config" "$root" "$unpacked/pkg-config/host.exe"
        else
            fail "$flavor: pkg-config build"
        fi
    fi
done

# Each archive's README names only what the archives hold (the table's rows
# say which flavor has what), or says that the repository has it.
echo "== the archives' README"
held=$(cd "$work" && for root in */quendle-*/; do (cd "$root" && find . -mindepth 1 | sed 's|^\./||'); done |
    sort -u)
for readme in "$work"/*/quendle-*/README.md; do
    flavor=$(basename "$(dirname "$readme")")
    unheld=$(readme_paths "$readme" | while read -r path; do
        case $path in
        */*) printf '%s\n' "$held" | grep -qxF -- "$path" || echo "$path" ;;
        *) printf '%s\n' "$held" | grep -q -- "/$path\$\|^$path\$" || echo "$path" ;;
        esac
    done)
    [ -z "$unheld" ] && ok "$flavor: the README names $(readme_paths "$readme" | wc -l) paths, all held" ||
        fail "$flavor: the README names what no archive holds: $(printf '%s' "$unheld" | tr '\n' ' ')"
done

check_summary "release archives"
