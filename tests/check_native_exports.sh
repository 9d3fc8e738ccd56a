#!/usr/bin/env bash
# Every dynamic symbol that libquendle.so defines belongs to CService.
set -euo pipefail
library=$1
symbols=$(nm -D --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | c++filt)
stray=$(printf '%s\n' "$symbols" | grep -v -E '^(CService::|vtable for CService$|typeinfo for CService$|typeinfo name for CService$)' || true)
for wanted in 'CService::CService()' 'CService::start()' 'CService::m_pService' 'vtable for CService' \
    'CService::install(char const*, char const*)' 'CService::StopService(char const*)' \
    'CService::runInConsole()'; do
    if ! printf '%s\n' "$symbols" | grep -qxF "$wanted"; then
        echo "missing export: $wanted"
        exit 1
    fi
done
if [ -n "$stray" ]; then
    echo "exports beyond the class:"
    printf '%s\n' "$stray"
    exit 1
fi
echo "exports: $(printf '%s\n' "$symbols" | wc -l) symbols, all of CService"
