#!/bin/sh
# Checks how programs are linked, from their ELF headers.
#
#   elf_check.sh READELF static-pie PROGRAM...  each is a static PIE: type DYN,
#                                               no PT_INTERP, no NEEDED entry
#   elf_check.sh READELF relro-now PROGRAM...   each is dynamically linked with
#                                               RELRO (PT_GNU_RELRO) and BIND_NOW
#
# Prints one line "PROGRAM: FAULT" per fault found. Exit status: 0 none found,
# 1 found, 2 the check could not run.
set -u
readelf=$1 mode=$2
shift 2
case $mode in static-pie|relro-now) ;; *) echo "elf_check: unknown mode $mode"; exit 2 ;; esac
if [ $# -eq 0 ]; then
    echo "elf_check: no programs given"
    exit 2
fi

status=0
fault() {
    echo "$1: $2"
    status=1
}
for program in "$@"; do
    dynamic=
    if ! headers=$("$readelf" -hlW "$program" 2>&1) || ! dynamic=$("$readelf" -dW "$program" 2>&1); then
        printf '%s\n' "$headers" "$dynamic"
        echo "elf_check: cannot read $program"
        exit 2
    fi
    type=$(printf '%s\n' "$headers" | awk '$1 == "Type:" { print $2; exit }')
    interp=$(printf '%s\n' "$headers" | awk '$1 == "INTERP" { print "yes"; exit }')
    relro=$(printf '%s\n' "$headers" | awk '$1 == "GNU_RELRO" { print "yes"; exit }')
    needed=$(printf '%s\n' "$dynamic" | awk '$2 == "(NEEDED)" { n++ } END { print n + 0 }')
    now=$(printf '%s\n' "$dynamic" |
          awk '($2 == "(FLAGS)" && / BIND_NOW/) || ($2 == "(FLAGS_1)" && / NOW/) { print "yes"; exit }')
    case $mode in
    static-pie)
        [ "$type" = DYN ] || fault "$program" "type $type, not DYN (not position independent)"
        [ -z "$interp" ] || fault "$program" "has a PT_INTERP (dynamically linked)"
        [ "$needed" -eq 0 ] || fault "$program" "$needed NEEDED entries (dynamically linked)"
        ;;
    relro-now)
        [ -n "$interp" ] || fault "$program" "no PT_INTERP (not dynamically linked)"
        [ -n "$relro" ] || fault "$program" "no PT_GNU_RELRO"
        [ -n "$now" ] || fault "$program" "not BIND_NOW"
        ;;
    esac
done
[ $status -eq 0 ] && echo "elf_check: $# programs, each $mode"
exit $status
