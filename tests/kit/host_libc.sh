#!/usr/bin/env bash
# Checks that programs for a host start on the hosts' C library (glibc
# 2.17): what they ask for, their stack, and the start-up's init and fini.
#   host_libc.sh READELF GATE probes PROBE64 PROBE32 NEWER BUILD_DIR GATED EXECSTACK
#     the start-up's probes run their constructor once, from the program's
#     own init, and their destructor once; the gate passes them, refuses NEWER
#     (too new a __libc_start_main, GLIBC_PRIVATE) and refuses GATED when
#     the build links it, which then leaves no GATED behind; the stack
#     check sees EXECSTACK's executable stack
#   host_libc.sh READELF GATE kit PROGRAM...
#     each kit program asks for no GLIBC_ version above 2.17 and no other
#     GLIBC_ name, read here with readelf and sort -V; the gate passes it
# Both: every program's GNU_STACK is not executable.
. "$(dirname "$0")/../common/lib.sh"
readelf=$1 gate=$2 mode=$3
shift 3

# gate LIMIT PROGRAM: the gate's messages on standard output, its status returned.
gate() { cmake -DREADELF="$readelf" -DLIMIT="$1" -DPROGRAMS="$2" -P "$gate" 2>&1 | tr -s ' \n' ' '; return "${PIPESTATUS[0]}"; }
stack_flags() { "$readelf" -lW "$1" | awk '$1 == "GNU_STACK" { print $7 }'; }
stack_not_executable() {
  local flags
  flags=$(stack_flags "$1")
  [ "$flags" = RW ] || fail "$1: GNU_STACK flags '$flags', not RW"
}

case $mode in
probes)
  probe64=$1 probe32=$2 newer=$3 build=$4 gated=$5 execstack=$6
  [ "$(stack_flags "$execstack")" = RWE ] || fail "the stack check does not see $execstack's executable stack"
  for probe in "$probe64" "$probe32"; do
    out=$("$probe"); status=$?
    [ "$status" -eq 0 ] || fail "$probe: status $status"
    [ "$out" = $'constructor run by the program\'s init\ndestructor' ] ||
      fail "$probe printed: $out"
    stack_not_executable "$probe"
    # GLIBC_2.2.5, GLIBC_2.0 and GLIBC_2.1.3 pass: the versions compare as numbers.
    msg=$(gate 2.17 "$probe") || fail "the gate refuses $probe at 2.17: $msg"
  done
  if msg=$(gate 2.17 "$newer"); then
    fail "the gate passes $newer at 2.17"
  else
    expect_in "$newer at 2.17" "$msg" "$newer asks the C library for" \
              __libc_start_main@GLIBC_2.34 __libc_enable_secure@GLIBC_PRIVATE "GLIBC_2.17"
  fi
  if msg=$(gate 2.34 "$newer"); then
    fail "the gate passes GLIBC_PRIVATE"
  else
    case $msg in *__libc_start_main*) fail "at 2.34 the gate refuses 2.34: $msg" ;; esac
    expect_in "$newer at 2.34" "$msg" __libc_enable_secure@GLIBC_PRIVATE
  fi
  rm -f "$gated"
  if msg=$(cmake --build "$build" --target host_libc_probe_gated 2>&1 | tr -s ' \n' ' ';
           exit "${PIPESTATUS[0]}"); then
    fail "linking a program that asks for GLIBC_2.34 succeeded"
  else
    expect_in "the gated build" "$msg" __libc_start_main@GLIBC_2.34 TARVEX_ESXI_GLIBC
  fi
  [ ! -e "$gated" ] || fail "the refused $gated is still there"
  ;;
kit)
  for program in "$@"; do
    needs=$("$readelf" -VW "$program" | sed -n 's/^ *0x[0-9a-f]*: *Name: \(GLIBC_[^ ]*\) .*/\1/p')
    [ -n "$needs" ] || fail "$program: no GLIBC_ version needs read"
    for name in $needs; do
      version=${name#GLIBC_}
      case $version in
      *[!0-9.]*|'') fail "$program asks for $name" ;;
      *) [ "$(printf '%s\n' "$version" 2.17 | sort -V | tail -1)" = 2.17 ] ||
           fail "$program asks for $name, above 2.17" ;;
      esac
    done
    stack_not_executable "$program"
    msg=$(gate 2.17 "$program") || fail "the gate refuses $program: $msg"
  done
  ;;
*) echo "host_libc.sh: unknown mode $mode" >&2; exit 2 ;;
esac
finish "host_libc $mode ok"
