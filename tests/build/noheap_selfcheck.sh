#!/bin/sh
# Shows that noheap_check.sh can fail: it must name every allocator reference
# of the probe built for x86-64 and for 32-bit x86, pass an object that only
# has allocator-like names, and refuse what it cannot read.
#
#   noheap_selfcheck.sh READELF LLVM_NM CHECK_SCRIPT HEAP64_OBJ HEAP32_OBJ CLEAN_OBJ LTO_OBJ
#
# LTO_OBJ is the x86-64 probe built with LTO and no machine code: GCC's slim
# object, which must be refused, or clang's bitcode, which must be read with
# LLVM_NM, and skipped (status 77) without it.
. "$(dirname "$0")/../common/lib.sh"
readelf=$1 llvm_nm=$2 check=$3 heap64=$4 heap32=$5 clean=$6 lto=$7

# expect STATUS NM OBJECT SYMBOL...: the check, given NM as its LLVM_NM, exits
# with STATUS and reports exactly the SYMBOLs for OBJECT.
expect() {
    want=$1 nm=$2 obj=$3
    shift 3
    out=$(sh "$check" "$readelf" "$nm" "$obj")
    got=$?
    if [ $got -ne "$want" ]; then
        fail "$obj: exit status $got, expected $want"
        printf '%s\n' "$out" | sed 's/^/    /'
    fi
    reported=$(printf '%s\n' "$out" | sed -n "s|^$obj: ||p" | sort)
    expected=$(for s in "$@"; do echo "$s"; done | sort)
    if [ "$reported" != "$expected" ]; then
        fail "$obj: reported"
        printf '%s\n' "$reported" | sed 's/^/    /'
        echo "  expected"
        printf '%s\n' "$expected" | sed 's/^/    /'
    fi
}

heap64_symbols="malloc calloc realloc _Znwm _Znam
    _ZnwmRKSt9nothrow_t _ZnamRKSt9nothrow_t _ZnwmSt11align_val_t _ZnamSt11align_val_t"
# shellcheck disable=SC2086
expect 1 "$llvm_nm" "$heap64" $heap64_symbols
expect 1 "$llvm_nm" "$heap32" malloc calloc realloc _Znwj _Znaj \
    _ZnwjRKSt9nothrow_t _ZnajRKSt9nothrow_t _ZnwjSt11align_val_t _ZnajSt11align_val_t
expect 0 "$llvm_nm" "$clean"

if [ "$(head -c 4 "$lto" | od -An -tx1 | tr -d ' \n')" = "4243c0de" ]; then
    # shellcheck disable=SC2086
    [ "$llvm_nm" = "-" ] || expect 1 "$llvm_nm" "$lto" $heap64_symbols
    expect 77 - "$lto"
else
    expect 2 "$llvm_nm" "$lto"
fi

sh "$check" "$readelf" "$llvm_nm" >/dev/null
[ $? -eq 2 ] || fail "an empty object list must not pass"

finish "noheap_selfcheck: all cases as expected"
