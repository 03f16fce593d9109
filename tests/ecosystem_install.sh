#!/usr/bin/env bash
# Installs a build into scratch trees and checks the layout ESXi expects:
# the program under opt/tarvex/bin and the esxcli extension under
# usr/lib/vmware/esxcli/ext, and nothing else.
#   ecosystem_install.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Checks the tree under $1 (the prefix as seen on disk).
check_tree() {
  local root=$1 what=$2
  local listed expected
  listed=$(cd "$root" && find . -type f -o -type l | sort)
  expected=$(printf '%s\n' ./opt/tarvex/bin/tarvex_cli ./usr/lib/vmware/esxcli/ext/tarvex.xml)
  [ "$listed" = "$expected" ] || fail "$what: installed files are
$listed
expected
$expected"
  local program=$root/opt/tarvex/bin/tarvex_cli
  [ -f "$program" ] && [ -x "$program" ] || fail "$what: $program is not an executable file"
  # ELF, class 64, machine x86-64 (62 = 0x3e, little-endian at offset 18).
  local head
  head=$(od -An -tx1 -N20 "$program" 2>/dev/null | tr -d ' \n')
  [ "${head:0:10}" = "7f454c4602" ] && [ "${head:36:4}" = "3e00" ] ||
    fail "$what: $program is not an x86-64 ELF program"
  cmp -s "$program" "$build/bin64/tarvex_cli" || fail "$what: installed program is not the x86-64 build"
  cmp -s "$root/usr/lib/vmware/esxcli/ext/tarvex.xml" "$source/esxcli/tarvex.xml" ||
    fail "$what: installed extension differs from esxcli/tarvex.xml"
}

if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/log1" 2>&1; then
  check_tree "$scratch/prefix" "--prefix"
else
  fail "cmake --install --prefix failed"; cat "$scratch/log1" >&2
fi

# The ESXi paths themselves: prefix / below a staging directory.
if DESTDIR="$scratch/stage" cmake --install "$build" --prefix / >"$scratch/log2" 2>&1; then
  check_tree "$scratch/stage" "DESTDIR with --prefix /"
else
  fail "DESTDIR install failed"; cat "$scratch/log2" >&2
fi

[ "$failures" -eq 0 ] && echo "install layout ok"
exit $((failures > 0))
