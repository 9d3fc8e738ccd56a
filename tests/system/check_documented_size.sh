#!/usr/bin/env bash
# The stripped size the benchmarks page's table gives for this flavor's DLL
# is the size of the DLL built here: a change that grows or shrinks the DLL
# says so there.
#   check_documented_size.sh DLL FLAVOR PAGE
set -euo pipefail
dll=$1
flavor=$2
page=$3

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
objcopy --strip-all "$dll" "$stripped"
built=$(stat -c %s "$stripped")
stated=$(sed -n "s/^| quendle.dll $flavor, stripped | \([0-9]*\) bytes |.*/\1/p" "$page")
if [ -z "$stated" ]; then
    echo "FAIL: $page gives no stripped size for the $flavor DLL"
    exit 1
fi
if [ "$stated" != "$built" ]; then
    echo "FAIL: $page gives $stated bytes for the stripped $flavor DLL; the build's is $built"
    exit 1
fi
echo "ok: $page's stripped size of the $flavor DLL, $built bytes, is the build's"
