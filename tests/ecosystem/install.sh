#!/usr/bin/env bash
# Installs a build of the simulated platform into scratch trees and checks
# the layout ESXi expects: the program under opt/tarvex/bin, the esxcli
# extension under usr/lib/vmware/esxcli/ext and the vm-support manifest
# under etc/vmware/vm-support, nothing else, with the modes a package gives
# them. Such a build answers from a simulated host: its
# install must say so, and it has no package target.
#   install.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/../common/lib.sh"
build=$1
source=$2

# Checks the tree under $1 (the prefix as seen on disk).
check_tree() {
  local root=$1 what=$2
  local listed expected
  listed=$(cd "$root" && find . -type f -o -type l | sort)
  expected=$(printf '%s\n' ./etc/vmware/vm-support/tarvex.mfx ./opt/tarvex/bin/tarvex_cli \
                            ./usr/lib/vmware/esxcli/ext/tarvex.xml)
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
  cmp -s "$root/etc/vmware/vm-support/tarvex.mfx" "$build/support/tarvex.mfx" ||
    fail "$what: installed manifest differs from the build's support/tarvex.mfx"
  grep -qx 'run TIMEOUT=[0-9]*,IGNORE_ERROR /opt/tarvex/bin/tarvex_cli tarvex tarvex.support.report' \
       "$root/etc/vmware/vm-support/tarvex.mfx" ||
    fail "$what: the installed manifest does not run the installed program's support report"
  local modes
  modes=$(cd "$root" && stat -c '%a %n' etc/vmware/vm-support etc/vmware/vm-support/tarvex.mfx \
            opt opt/tarvex opt/tarvex/bin opt/tarvex/bin/tarvex_cli \
            usr/lib/vmware/esxcli/ext usr/lib/vmware/esxcli/ext/tarvex.xml)
  [ "$modes" = "$(printf '%s\n' '755 etc/vmware/vm-support' '444 etc/vmware/vm-support/tarvex.mfx' \
                   '755 opt' '755 opt/tarvex' '755 opt/tarvex/bin' \
                   '555 opt/tarvex/bin/tarvex_cli' '755 usr/lib/vmware/esxcli/ext' \
                   '444 usr/lib/vmware/esxcli/ext/tarvex.xml')" ] ||
    fail "$what: installed modes are
$modes"
}

# Each install's log must warn that the program answers from a simulated host.
check_warning() {
  tr -s ' \n' ' ' <"$1" | grep -q "CMake Warning.*it answers from a simulated host" ||
    fail "$2: install printed no warning about the simulated host: $(cat "$1")"
}

if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/log1" 2>&1; then
  check_tree "$scratch/prefix" "--prefix"
  check_warning "$scratch/log1" "--prefix"
else
  fail "cmake --install --prefix failed"; cat "$scratch/log1" >&2
fi

# The ESXi paths themselves: prefix / below a staging directory.
if DESTDIR="$scratch/stage" cmake --install "$build" --prefix / >"$scratch/log2" 2>&1; then
  check_tree "$scratch/stage" "DESTDIR with --prefix /"
  check_warning "$scratch/log2" "DESTDIR"
else
  fail "DESTDIR install failed"; cat "$scratch/log2" >&2
fi

# Only the kit build makes a package.
targets=$(cmake --build "$build" --target help 2>/dev/null)
grep -qw tarvex_cli <<<"$targets" || fail "no target list from $build"
! grep -qw vib <<<"$targets" || fail "the simulated build has a vib target"
! grep -qw bundle <<<"$targets" || fail "the simulated build has a bundle target"

finish "install layout ok"
