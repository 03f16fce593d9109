#!/bin/sh
# Fails when an object file refers to the C allocator or to any global
# operator new, so that the program stays on static storage only.
#
#   noheap_check.sh NM OBJECT...
#
# Prints one line "OBJECT: SYMBOL" per forbidden reference. Exit status: 0 none
# found, 1 found, 2 the check could not run.
set -u
nm=$1
shift
if [ $# -eq 0 ]; then
    echo "noheap_check: no object files given"
    exit 2
fi

status=0
for obj in "$@"; do
    if ! undefined=$("$nm" -u "$obj"); then
        echo "noheap_check: $nm -u $obj failed"
        exit 2
    fi
    # Exact names for the C allocator (so __asan_stack_malloc_1 and the like
    # pass); every operator new and new[] is an undefined _Znw* or _Zna*.
    found=$(printf '%s\n' "$undefined" | awk '{ print $NF }' |
            grep -E '^(malloc|calloc|realloc|_Znw.*|_Zna.*)$')
    for symbol in $found; do
        echo "$obj: $symbol"
        status=1
    done
done
if [ $status -eq 0 ]; then
    echo "noheap_check: $# object files, no allocator reference"
fi
exit $status
