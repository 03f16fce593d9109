#!/usr/bin/env bash
# The kit configuration's choices, checked on kit trees of empty files
# (configuration only; tests/kit/ builds against a working stand-in):
# without a kit it stops with a message that says what to set; the kit
# root gives the three paths, each explicit path overrides its part; no
# 32-bit library means no 32-bit program; Release by default; vib and bundle
# targets whose file names carry TARVEX_VIB_RELEASE, as the version the
# program is compiled with does; the release must be a number and
# TARVEX_ESXI_GLIBC a version.
#   esxi.sh SOURCE_DIR GENERATOR
. "$(dirname "$0")/../common/lib.sh"
source=$1
generator=$2

configure() {
  local dir=$1; shift
  cmake -S "$source" -B "$scratch/$dir" -G "$generator" -DTARVEX_ESXI=ON "$@" >"$scratch/$dir.log" 2>&1
}
log_of() { tr -s ' \n' ' ' <"$scratch/$1.log"; }

# Kit trees: full (headers, both libraries), only64 (no lib32), nolib (no
# lib64), and loose files elsewhere for the explicit paths.
kit=$scratch/kit
for tree in full only64 nolib; do mkdir -p "$kit/$tree/include"; done
mkdir -p "$kit/full/lib64" "$kit/full/lib32" "$kit/only64/lib64" "$kit/loose/include"
: >"$kit/full/lib64/libvmkmgmt.so"
: >"$kit/full/lib32/libvmkmgmt.so"
: >"$kit/only64/lib64/libvmkmgmt.so"
: >"$kit/loose/libvmkmgmt64.so"
: >"$kit/loose/libvmkmgmt32.so"

# 1. Failures: the message names what is missing.
if configure none; then
  fail "configuration without the driver kit succeeded"
else
  expect_in "no kit" "$(log_of none)" "CMake Error" "TARVEX_ESXI=ON needs the ESXi driver kit" \
            TARVEX_ESXI_KIT TARVEX_ESXI_INCLUDE_DIR TARVEX_ESXI_LIBVMKMGMT
fi
if configure nolib -DTARVEX_ESXI_KIT="$kit/nolib"; then
  fail "configuration with a kit without lib64/libvmkmgmt.so succeeded"
else
  expect_in "kit without library" "$(log_of nolib)" "$kit/nolib/lib64/libvmkmgmt.so does not exist"
fi
if configure missing -DTARVEX_ESXI_INCLUDE_DIR="$kit/loose/include" \
                     -DTARVEX_ESXI_LIBVMKMGMT="$kit/loose/nowhere.so"; then
  fail "configuration with a missing library succeeded"
else
  expect_in "missing library" "$(log_of missing)" "$kit/loose/nowhere.so does not exist"
fi

# 2. Successes: name | arguments | headers, libraries as resolved | targets (- absent).
while IFS='|' read -r name args resolved targets; do
  read -ra argv <<<"$args"
  if ! configure "$name" "${argv[@]}"; then
    fail "$name: configuration failed: $(log_of "$name")"; continue
  fi
  expect_in "$name" "$(log_of "$name")" "ESXi kit: $resolved"
  list=$(cmake --build "$scratch/$name" --target help 2>/dev/null)
  for t in $targets; do
    if [ "${t#-}" != "$t" ]; then
      ! grep -qw -- "${t#-}" <<<"$list" || fail "$name: target ${t#-} configured"
    else
      grep -qw -- "$t" <<<"$list" || fail "$name: target $t not configured"
    fi
  done
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/$name/CMakeCache.txt" ||
    fail "$name: the kit build is not Release by default"
done <<EOF_CASES
root|-DTARVEX_ESXI_KIT=$kit/full|headers $kit/full/include, libvmkmgmt $kit/full/lib64/libvmkmgmt.so $kit/full/lib32/libvmkmgmt.so|tarvex_cli tarvex_cli32 vib bundle
root_only64|-DTARVEX_ESXI_KIT=$kit/only64|headers $kit/only64/include, libvmkmgmt $kit/only64/lib64/libvmkmgmt.so |tarvex_cli -tarvex_cli32 vib
override_each|-DTARVEX_ESXI_KIT=$kit/full -DTARVEX_ESXI_INCLUDE_DIR=$kit/loose/include -DTARVEX_ESXI_LIBVMKMGMT=$kit/loose/libvmkmgmt64.so -DTARVEX_ESXI_LIBVMKMGMT32=$kit/loose/libvmkmgmt32.so|headers $kit/loose/include, libvmkmgmt $kit/loose/libvmkmgmt64.so $kit/loose/libvmkmgmt32.so|tarvex_cli tarvex_cli32
override_library|-DTARVEX_ESXI_KIT=$kit/nolib -DTARVEX_ESXI_LIBVMKMGMT=$kit/loose/libvmkmgmt64.so|headers $kit/nolib/include, libvmkmgmt $kit/loose/libvmkmgmt64.so |tarvex_cli -tarvex_cli32
paths_only|-DTARVEX_ESXI_INCLUDE_DIR=$kit/loose/include -DTARVEX_ESXI_LIBVMKMGMT=$kit/loose/libvmkmgmt64.so -DTARVEX_ESXI_LIBVMKMGMT32=$kit/loose/libvmkmgmt32.so|headers $kit/loose/include, libvmkmgmt $kit/loose/libvmkmgmt64.so $kit/loose/libvmkmgmt32.so|tarvex_cli tarvex_cli32 vib bundle
EOF_CASES

# The package's name carries the release number, 1 unless given.
grep -rqF "$scratch/root/tarvex-1.0.0-1.vib" "$scratch/root" ||
  fail "the vib target does not write tarvex-1.0.0-1.vib by default"
grep -rqF "$scratch/root/tarvex-1.0.0-1-offline-bundle.zip" "$scratch/root" ||
  fail "the bundle target does not write tarvex-1.0.0-1-offline-bundle.zip by default"
if configure release7 -DTARVEX_ESXI_KIT="$kit/full" -DTARVEX_VIB_RELEASE=7; then
  grep -rqF "$scratch/release7/tarvex-1.0.0-7.vib" "$scratch/release7" ||
    fail "TARVEX_VIB_RELEASE=7 does not make tarvex-1.0.0-7.vib"
  grep -rqF "$scratch/release7/tarvex-1.0.0-7-offline-bundle.zip" "$scratch/release7" ||
    fail "TARVEX_VIB_RELEASE=7 does not make tarvex-1.0.0-7-offline-bundle.zip"
  # The program is told the same version (JSON-escaped in the compile commands).
  grep -qF -- '-DTARVEX_PACKAGE_VERSION=\\\"1.0.0-7\\\"' "$scratch/release7/compile_commands.json" ||
    fail "TARVEX_VIB_RELEASE=7 does not give the program TARVEX_PACKAGE_VERSION \"1.0.0-7\""
else
  fail "configuration with TARVEX_VIB_RELEASE failed: $(log_of release7)"
fi

if configure badrelease -DTARVEX_ESXI_KIT="$kit/full" -DTARVEX_VIB_RELEASE=1a; then
  fail "configuration with TARVEX_VIB_RELEASE=1a succeeded"
else
  expect_in "TARVEX_VIB_RELEASE=1a" "$(log_of badrelease)" "TARVEX_VIB_RELEASE must be a whole number" "'1a'"
fi

if configure badglibc -DTARVEX_ESXI_KIT="$kit/full" -DTARVEX_ESXI_GLIBC=2.x; then
  fail "configuration with TARVEX_ESXI_GLIBC=2.x succeeded"
else
  expect_in "TARVEX_ESXI_GLIBC=2.x" "$(log_of badglibc)" "TARVEX_ESXI_GLIBC must be a glibc version" "'2.x'"
fi

finish "ESXi configuration ok"
