#!/usr/bin/env bash
# Runs one command of each kind (and an unknown name) of the x86-64 build on
# the built-in default host under valgrind's memcheck, each with a trace and
# again without one (the simulated library then answers register reads on
# its fast path). Fails on any memcheck
# error: invalid reads or writes, or use of uninitialised values. The
# program's own exit status is not judged; valgrind exits 99 on an error.
. "$(dirname "$0")/../common/lib.sh"
valgrind=$1
program=$2

# check NAME ENV... -- ARGS...: one run under memcheck with the variables ENV.
check() {
   local name=$1
   shift
   local env=()
   while [ "$1" != "--" ]; do
      env+=("$1")
      shift
   done
   shift
   local log="$scratch/$name.log" out="$scratch/$name.out"
   env "${env[@]}" VMKSIM_STATE="$scratch/state.json" \
      "$valgrind" --tool=memcheck --error-exitcode=99 --track-origins=yes \
      --log-file="$log" "$program" tarvex "$@" >"$out" 2>"$scratch/$name.err"
   local rc=$?
   if [ "$rc" -eq 99 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
      fail "$name: memcheck reported errors (exit $rc)"
      cat "$log"
   elif [ "$(tail -n 1 "$out")" != "</output>" ]; then
      fail "$name: the program did not finish its output"
      cat "$out" "$scratch/$name.err"
   else
      echo "ok   $name (exit $rc)"
   fi
}

run() {
   local name=$1
   shift
   check "$name" VMKSIM_TRACE="$scratch/trace.jsonl" -- "$@"
   check "$name.untraced" -- "$@"
}

run register_read  tarvex.register.read -n vmnic2 -a 100 -c 2
run register_write tarvex.register.write -n vmnic0 -a 8 -v 1f
run eeprom_read    tarvex.eeprom.read -n vmnic4 -l 20 -o 5
run register_dump  tarvex.register.dump -n vmnic0
run eeprom_dump    tarvex.eeprom.dump -n vmnic0
run vf_set         tarvex.sriovnic.vf.set -n vmnic4 -v 1 -t true -s false
run vf_get         tarvex.sriovnic.vf.get -n vmnic4
run unknown_name   tarvex.register.peek -n vmnic0 -q

finish "memcheck_commands: no memcheck error"
