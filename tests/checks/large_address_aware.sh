#!/bin/bash
# The 32-bit size limits count on 4 GiB of address space under 64-bit
# Windows, which only a large-address-aware program gets. Read from the
# files themselves, so no 32-bit Wine is needed.
#
#   large_address_aware.sh OBJDUMP PROGRAM...
set -u
objdump=$1
shift
status=0
for program in "$@"; do
    if [ ! -f "$program" ]; then
        echo "$program: missing"
        status=1
    elif "$objdump" -p "$program" | grep -q "large address aware"; then
        echo "$program: large address aware"
    else
        echo "$program: NOT large address aware"
        status=1
    fi
done
exit $status
