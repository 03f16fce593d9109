#!/usr/bin/env bash
# The hardening flags reach every compiled object and every program, in this
# build tree and in the kit build (-DTARVEX_ESXI=ON, configured here with
# stand-ins for the kit, which is all a configuration needs); with
# -DTARVEX_HARDEN=OFF none of them is there.
#   hardening_flags.sh SOURCE_DIR BUILD_DIR BUILD_TYPE HARDEN GENERATOR C_COMPILER CXX_COMPILER
. "$(dirname "$0")/../common/lib.sh"
source=$1 build=$2 type=$3 harden=$4 generator=$5 cc=$6 cxx=$7

# entries DIR: "OBJECT<TAB>COMMAND" for each compile command of the tree.
entries() {
  sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$1/compile_commands.json" |
    awk 'match($0, / -o [^ ]+ /) { print substr($0, RSTART + 4, RLENGTH - 5) "\t" $0 }'
}

# check_tree NAME DIR TYPE on|off
check_tree() {
  local name=$1 dir=$2 type=$3 want=$4 count=0
  local always=(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  [ "$type" = Debug ] || always+=(-D_FORTIFY_SOURCE=3)
  [ -f "$dir/compile_commands.json" ] || { fail "$name: no compile_commands.json"; return; }
  while IFS=$'\t' read -r output command; do
    count=$((count + 1))
    local flags=("${always[@]}")
    # The C++ outside the program (simulated library, tests) gets libstdc++'s checks.
    case $output in
      CMakeFiles/tarvex_cli.dir/* | CMakeFiles/tarvex_cli32.dir/* | CMakeFiles/tvdrv_contract*.dir/* | *.c.o) ;;
      *) flags+=(-D_GLIBCXX_ASSERTIONS) ;;
    esac
    for flag in "${flags[@]}"; do
      case " $command " in
        *" $flag "*) [ "$want" = on ] || fail "$name: $output has $flag" ;;
        *) [ "$want" = off ] || fail "$name: $output lacks $flag" ;;
      esac
    done
  done < <(entries "$dir")
  [ "$count" -gt 0 ] || fail "$name: no compile commands"
  local programs=0
  for link in "$dir"/CMakeFiles/tarvex_cli*.dir/link.txt; do
    [ -f "$link" ] || continue
    programs=$((programs + 1))
    if grep -q -- '-Wl,-z,relro,-z,now' "$link"; then
      [ "$want" = on ] || fail "$name: $link has RELRO and BIND_NOW"
    else
      [ "$want" = off ] || fail "$name: $link lacks -Wl,-z,relro,-z,now"
    fi
  done
  [ "$programs" -eq 2 ] || fail "$name: $programs programs configured, expected 2"
  echo "$name: $count compile commands and $programs programs read, hardening $want"
}

[ "$harden" = ON ] && want=on || want=off
check_tree "this build" "$build" "$type" "$want"

mkdir -p "$scratch/kit/include"
: >"$scratch/kit/libvmkmgmt64.so"
: >"$scratch/kit/libvmkmgmt32.so"
for kit in on off; do
  harden_option=ON
  [ $kit = on ] || harden_option=OFF
  if cmake -S "$source" -B "$scratch/esxi-$kit" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
       -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DTARVEX_HARDEN=$harden_option \
       -DTARVEX_ESXI=ON -DTARVEX_ESXI_INCLUDE_DIR="$scratch/kit/include" \
       -DTARVEX_ESXI_LIBVMKMGMT="$scratch/kit/libvmkmgmt64.so" \
       -DTARVEX_ESXI_LIBVMKMGMT32="$scratch/kit/libvmkmgmt32.so" >"$scratch/esxi-$kit.log" 2>&1; then
    check_tree "kit build, TARVEX_HARDEN=$harden_option" "$scratch/esxi-$kit" Release $kit
  else
    fail "kit build configuration failed"
    cat "$scratch/esxi-$kit.log"
  fi
done

finish "hardening_flags: every object and program as expected"
