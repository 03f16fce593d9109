#!/usr/bin/env bash
# The real-platform build cannot be built here (no driver kit), but its
# configuration can be checked: without the kit's paths it must stop with a
# message that says what to set; with paths given (empty stand-ins, nothing
# of the kit) it must configure both programs.
#   ecosystem_esxi.sh SOURCE_DIR GENERATOR
set -u
source=$1
generator=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

configure() {
  local dir=$1; shift
  cmake -S "$source" -B "$scratch/$dir" -G "$generator" -DTARVEX_ESXI=ON "$@" >"$scratch/$dir.log" 2>&1
}

# 1. No paths: configuration fails and names both variables.
if configure none; then
  fail "configuration without the driver kit succeeded"
else
  log=$(tr -s ' \n' ' ' <"$scratch/none.log")
  for want in "CMake Error" "TARVEX_ESXI=ON needs the ESXi driver kit" \
              TARVEX_ESXI_INCLUDE_DIR TARVEX_ESXI_LIBVMKMGMT; do
    case $log in *"$want"*) ;; *) fail "message lacks '$want': $log" ;; esac
  done
fi

# 2. A library path that does not exist: fails and names it.
mkdir -p "$scratch/kit/include"
if configure missing -DTARVEX_ESXI_INCLUDE_DIR="$scratch/kit/include" \
                     -DTARVEX_ESXI_LIBVMKMGMT="$scratch/kit/nowhere.so"; then
  fail "configuration with a missing library succeeded"
else
  grep -q "nowhere.so" "$scratch/missing.log" || fail "message does not name the missing library"
fi

# 3. Paths given: both programs are configured, the 32-bit one only with
#    its own library.
: >"$scratch/kit/libvmkmgmt64.so"
: >"$scratch/kit/libvmkmgmt32.so"
if configure given -DTARVEX_ESXI_INCLUDE_DIR="$scratch/kit/include" \
                   -DTARVEX_ESXI_LIBVMKMGMT="$scratch/kit/libvmkmgmt64.so" \
                   -DTARVEX_ESXI_LIBVMKMGMT32="$scratch/kit/libvmkmgmt32.so"; then
  targets=$(cmake --build "$scratch/given" --target help 2>/dev/null)
  for t in tarvex_cli tarvex_cli32; do
    grep -qw "$t" <<<"$targets" || fail "target $t not configured"
  done
else
  fail "configuration with the kit's paths failed"; cat "$scratch/given.log" >&2
fi
if configure only64 -DTARVEX_ESXI_INCLUDE_DIR="$scratch/kit/include" \
                    -DTARVEX_ESXI_LIBVMKMGMT="$scratch/kit/libvmkmgmt64.so"; then
  targets=$(cmake --build "$scratch/only64" --target help 2>/dev/null)
  grep -qw tarvex_cli <<<"$targets" || fail "target tarvex_cli not configured"
  ! grep -qw tarvex_cli32 <<<"$targets" || fail "tarvex_cli32 configured without a 32-bit library"
else
  fail "configuration with the x86-64 library alone failed"; cat "$scratch/only64.log" >&2
fi

[ "$failures" -eq 0 ] && echo "ESXi configuration ok"
exit $((failures > 0))
