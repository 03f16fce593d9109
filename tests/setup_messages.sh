#!/usr/bin/env bash
# scripts/install-deps on a machine made up of stubs: which packages count as
# installed, who the user is, whether there is sudo. apt-get and sudo only
# record how they were called.
#   setup_messages.sh SOURCE_DIR
set -u
script=$1/scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

program="cmake g++ g++-multilib nlohmann-json3-dev"
all="$program libgtest-dev libxml2-dev valgrind xxd zip clang libclang-rt-14-dev"

mkdir -p "$work/bin" "$work/sudo"
ln -s "$(command -v bash)" "$work/bin/bash"
ln -s "$(command -v grep)" "$work/bin/grep"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/bash
echo "$UID_STUB"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$work/sudo/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$CALLS"
exec "$@"
STUB
chmod +x "$work/bin/"* "$work/sudo/sudo"

# case NAME UID SUDO(yes/no) INSTALLED ARGUMENT STATUS STDERR_LAST_LINE CALLS
# CALLS lists the recorded calls, joined by "|".
case_() {
  local name=$1 uid=$2 sudo=$3 installed=$4 argument=$5 status=$6 line=$7 calls=$8
  local path=$work/bin
  [ "$sudo" = yes ] && path=$work/sudo:$path
  : >"$work/calls"
  PATH=$path UID_STUB=$uid INSTALLED=$installed CALLS=$work/calls \
    "$script" $argument >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  local last
  last=$(tail -n 1 "$work/err")
  [ "$last" = "$line" ] || fail "$name: last line on stderr '$last', expected '$line'"
  local recorded
  recorded=$(paste -sd"|" "$work/calls")
  [ "$recorded" = "$calls" ] || fail "$name: calls '$recorded', expected '$calls'"
}

case_ "not root, no sudo: the whole line"   1000 no "" ""      1 \
  "apt-get update && apt-get install -y $all" ""
case_ "not root, no sudo: program only"     1000 no "" program 1 \
  "apt-get update && apt-get install -y $program" ""
case_ "not root, no sudo: only the missing" 1000 no "cmake g++ valgrind" "" 1 \
  "apt-get update && apt-get install -y g++-multilib nlohmann-json3-dev libgtest-dev libxml2-dev xxd zip clang libclang-rt-14-dev" ""
case_ "nothing missing"                     1000 no "$all" "" 0 "" ""
case_ "program present, tests missing"      1000 no "$program" program 0 "" ""
case_ "root, nothing missing"               0    no "$all" "" 0 "" ""
case_ "root installs the missing"           0    no "${all% *}" "" 0 "" \
  "apt-get update|apt-get install -y libclang-rt-14-dev"
case_ "not root, with sudo"                 1000 yes "${all#cmake }" "" 0 "" \
  "sudo|apt-get update|sudo|apt-get install -y cmake"
case_ "unknown argument"                    1000 no "" tests 2 \
  "usage: $script [program]" ""

[ "$failures" -eq 0 ] && echo "setup_messages: all cases as expected"
[ "$failures" -eq 0 ]
