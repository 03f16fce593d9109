#!/bin/sh
# Shows that elf_check.sh can fail: each probe program, linked one way, must
# pass or be reported with exactly the expected faults.
#
#   elf_selfcheck.sh READELF CHECK_SCRIPT STATIC_PIE DYNAMIC STATIC_NOPIE LAZY
#
# STATIC_PIE is a static PIE, DYNAMIC a dynamic PIE with RELRO and BIND_NOW,
# STATIC_NOPIE a static non-PIE, LAZY a dynamic PIE without RELRO, bound lazily.
. "$(dirname "$0")/../common/lib.sh"
readelf=$1 check=$2 static_pie=$3 dynamic=$4 static_nopie=$5 lazy=$6

# expect MODE PROGRAM STATUS [FAULT...]: the check exits with STATUS and
# reports exactly the FAULTs (each a prefix of a reported line) for PROGRAM.
expect() {
    mode=$1 program=$2 want=$3
    shift 3
    out=$(sh "$check" "$readelf" "$mode" "$program")
    got=$?
    reported=$(printf '%s\n' "$out" | sed -n "s|^$program: ||p" | cut -d' ' -f1-3)
    expected=$(for f in "$@"; do echo "$f"; done)
    if [ $got -ne "$want" ] || [ "$reported" != "$expected" ]; then
        fail "$mode $program: exit status $got (expected $want), reported"
        printf '%s\n' "$out" | sed 's/^/    /'
        echo "  expected"
        printf '%s\n' "$expected" | sed 's/^/    /'
    fi
}

expect static-pie "$static_pie"   0
expect static-pie "$dynamic"      1 "has a PT_INTERP" "1 NEEDED entries"
expect static-pie "$static_nopie" 1 "type EXEC, not"
expect relro-now  "$dynamic"      0
expect relro-now  "$lazy"         1 "no PT_GNU_RELRO" "not BIND_NOW"
expect relro-now  "$static_pie"   1 "no PT_INTERP (not"

sh "$check" "$readelf" static-pie >/dev/null
[ $? -eq 2 ] || fail "an empty program list must not pass"
sh "$check" "$readelf" static-pie "$0" >/dev/null
[ $? -eq 2 ] || fail "a file that is not ELF must not pass"

finish "elf_selfcheck: all cases as expected"
