#!/bin/sh
# Fails when an object file refers to the C allocator or to any global
# operator new, so that the program stays on static storage only.
#
#   noheap_check.sh READELF LLVM_NM OBJECT...
#
# An ELF object's symbols are read with `READELF -sW`, which lists what the
# machine code refers to: `nm` on a GCC LTO object lists the symbols of its
# LTO IR instead, and there GCC leaves out malloc, calloc and realloc. An LTO
# object without machine code (GCC's default, "slim") is therefore refused;
# one built with -ffat-lto-objects is read. An LLVM bitcode object (clang's
# LTO) is read with LLVM_NM, which understands it; "-" names no such tool,
# and the check is then skipped.
#
# Prints one line "OBJECT: SYMBOL" per forbidden reference. Exit status: 0 none
# found, 1 found, 2 the check could not run, 77 skipped (LLVM bitcode and no
# llvm-nm).
set -u
readelf=$1 llvm_nm=$2
shift 2
if [ $# -eq 0 ]; then
    echo "noheap_check: no object files given"
    exit 2
fi

# undefined OBJECT: the names of the undefined symbols of OBJECT, one a line.
undefined() {
    magic=$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')
    if [ "$magic" = "4243c0de" ]; then
        if [ "$llvm_nm" = "-" ]; then
            echo "noheap_check: skipped: $1 is LLVM bitcode, and no llvm-nm was found to read it" >&2
            return 77
        fi
        symbols=$("$llvm_nm" -u "$1") || return 2
        printf '%s\n' "$symbols" | awk 'NF > 0 { print $NF }'
        return 0
    fi
    symbols=$("$readelf" -sW "$1") || return 2
    if printf '%s\n' "$symbols" | awk '$8 == "__gnu_lto_slim" { found = 1 } END { exit !found }'; then
        echo "noheap_check: $1 is a GCC LTO object without machine code; build it with -ffat-lto-objects" >&2
        return 2
    fi
    printf '%s\n' "$symbols" | awk '$7 == "UND" && NF >= 8 { print $8 }'
}

status=0
for obj in "$@"; do
    names=$(undefined "$obj" 2>&1)
    read_status=$?
    if [ $read_status -ne 0 ]; then
        printf '%s\n' "$names"
        [ $read_status -eq 77 ] && exit 77
        echo "noheap_check: cannot read the symbols of $obj"
        exit 2
    fi
    # Exact names for the C allocator (so __asan_stack_malloc_1 and the like
    # pass); every operator new and new[] is an undefined _Znw* or _Zna*.
    found=$(printf '%s\n' "$names" | grep -E '^(malloc|calloc|realloc|_Znw.*|_Zna.*)$')
    for symbol in $found; do
        echo "$obj: $symbol"
        status=1
    done
done
if [ $status -eq 0 ]; then
    echo "noheap_check: $# object files, no allocator reference"
fi
exit $status
