#!/usr/bin/env bash
# scripts/install-deps on a machine made up of stubs: which packages count as
# installed, who the user is, whether there is sudo, whether another run
# holds the package manager's lock. apt-get and sudo only record how they
# were called.
#   setup_messages.sh SOURCE_DIR
. "$(dirname "$0")/../common/lib.sh"
script=$1/scripts/install-deps

program="cmake g++ g++-multilib nlohmann-json3-dev"
all="$program libgtest-dev libxml2-dev valgrind xxd zip clang libclang-rt-14-dev"

mkdir -p "$scratch/bin" "$scratch/sudo"
ln -s "$(command -v bash)" "$scratch/bin/bash"
ln -s "$(command -v grep)" "$scratch/bin/grep"
ln -s "$(command -v sleep)" "$scratch/bin/sleep"
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
cat >"$scratch/bin/id" <<'STUB'
#!/bin/bash
echo "$UID_STUB"
STUB
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$scratch/sudo/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$CALLS"
exec "$@"
STUB
# Every file stat is asked about is LOCK_FILE, a file of the test's; without
# it, none is there.
cat >"$scratch/bin/stat" <<'STUB'
#!/bin/bash
[ -n "$LOCK_FILE" ] || exit 1
exec "$REAL_STAT" "${@:1:$#-1}" "$LOCK_FILE"
STUB
chmod +x "$scratch/bin/"* "$scratch/sudo/sudo"
real_stat=$(command -v stat)
apt="apt-get -o DPkg::Lock::Timeout=600"
waiting="install-deps: waiting for the package manager lock (held by another apt/dpkg run)"

# case NAME UID SUDO(yes/no) INSTALLED ARGUMENT STATUS STDERR_LAST_LINE CALLS
# CALLS lists the recorded calls, joined by "|".
case_() {
  local name=$1 uid=$2 sudo=$3 installed=$4 argument=$5 status=$6 line=$7 calls=$8
  local path=$scratch/bin
  [ "$sudo" = yes ] && path=$scratch/sudo:$path
  : >"$scratch/calls"
  PATH=$path UID_STUB=$uid INSTALLED=$installed CALLS=$scratch/calls \
    REAL_STAT=$real_stat LOCK_FILE=${LOCK_FILE:-} \
    "$script" $argument >"$scratch/out" 2>"$scratch/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  local last
  last=$(tail -n 1 "$scratch/err")
  [ "$last" = "$line" ] || fail "$name: last line on stderr '$last', expected '$line'"
  local recorded
  recorded=$(paste -sd"|" "$scratch/calls")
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
  "$apt update|$apt install -y libclang-rt-14-dev"
case_ "not root, with sudo"                 1000 yes "${all#cmake }" "" 0 "" \
  "sudo|$apt update|sudo|$apt install -y cmake"
case_ "unknown argument"                    1000 no "" tests 2 \
  "usage: $script [program]" ""

# Another run holds the lock (an flock here) until the script has said that
# it waits, and a second more (a minute at most, on a slow machine): the
# script says so once, and calls apt-get only once the lock is free.
LOCK_FILE=$scratch/lock
: >"$LOCK_FILE"
: >"$scratch/err"
flock "$LOCK_FILE" bash -c ': >"$1"
  for _ in $(seq 600); do grep -q "waiting for" "$3" 2>/dev/null && break; sleep 0.1; done
  sleep 1; echo released >>"$2"' _ "$scratch/held" "$scratch/calls" "$scratch/err" &
holder=$!
until [ -e "$scratch/held" ]; do sleep 0.1; done
case_ "root waits for the lock"             0    no "${all% *}" "" 0 "$waiting" \
  "released|$apt update|$apt install -y libclang-rt-14-dev"
said=$(grep -c "waiting for the package manager lock" "$scratch/err") || true
[ "$said" -eq 1 ] || fail "root waits for the lock: the waiting line $said times, expected once"
wait "$holder"
unset LOCK_FILE

finish "setup_messages: all cases as expected"
