#!/usr/bin/env bash
# Configures and builds the kit configuration against the stand-in kit in
# two fresh directories at different paths, each with both programs and its
# VIB. The first takes the package's time from the last commit, the second
# from SOURCE_DATE_EPOCH set to that same time: the two VIBs must be equal.
#   kit_build.sh SOURCE_DIR KIT BUILDS_DIR GENERATOR CC CXX
set -euo pipefail
source=$1 kit=$2 builds=$3 generator=$4 cc=$5 cxx=$6
rm -rf "$builds"
mkdir -p "$builds"

build() {
  local dir=$1
  cmake -S "$source" -B "$dir" -G "$generator" -DTARVEX_ESXI=ON -DTARVEX_ESXI_KIT="$kit" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j4 >>"$dir.log" 2>&1 &&
    cmake --build "$dir" --target vib >>"$dir.log" 2>&1 ||
    { echo "FAIL: kit build in $dir" >&2; cat "$dir.log" >&2; return 1; }
}

( unset SOURCE_DATE_EPOCH; build "$builds/first" ) &
first=$!
( SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct) build "$builds/second-fresh-directory" ) &
second=$!
status=0
wait $first || status=1
wait $second || status=1
[ $status -eq 0 ] && echo "kit builds ok: $(ls "$builds"/*/*.vib)"
exit $status
