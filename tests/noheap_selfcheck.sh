#!/bin/sh
# Shows that noheap_check.sh can fail: it must name every allocator reference
# of the probe built for x86-64 and for 32-bit x86, and pass an object that
# only has allocator-like names.
#
#   noheap_selfcheck.sh NM CHECK_SCRIPT HEAP64_OBJ HEAP32_OBJ CLEAN_OBJ
set -u
nm=$1 check=$2 heap64=$3 heap32=$4 clean=$5
failed=0

# expect STATUS OBJECT SYMBOL...: the check exits with STATUS and reports
# exactly the SYMBOLs for OBJECT.
expect() {
    want=$1 obj=$2
    shift 2
    out=$(sh "$check" "$nm" "$obj")
    got=$?
    if [ $got -ne "$want" ]; then
        echo "FAIL: $obj: exit status $got, expected $want"
        failed=1
    fi
    reported=$(printf '%s\n' "$out" | sed -n "s|^$obj: ||p" | sort)
    expected=$(for s in "$@"; do echo "$s"; done | sort)
    if [ "$reported" != "$expected" ]; then
        echo "FAIL: $obj: reported"
        printf '%s\n' "$reported" | sed 's/^/    /'
        echo "  expected"
        printf '%s\n' "$expected" | sed 's/^/    /'
        failed=1
    fi
}

expect 1 "$heap64" malloc calloc realloc _Znwm _Znam \
    _ZnwmRKSt9nothrow_t _ZnamRKSt9nothrow_t _ZnwmSt11align_val_t _ZnamSt11align_val_t
expect 1 "$heap32" malloc calloc realloc _Znwj _Znaj \
    _ZnwjRKSt9nothrow_t _ZnajRKSt9nothrow_t _ZnwjSt11align_val_t _ZnajSt11align_val_t
expect 0 "$clean"

sh "$check" "$nm" >/dev/null
if [ $? -ne 2 ]; then
    echo "FAIL: an empty object list must not pass"
    failed=1
fi

[ $failed -eq 0 ] && echo "noheap_selfcheck: all cases as expected"
exit $failed
