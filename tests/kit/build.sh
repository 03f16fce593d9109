#!/usr/bin/env bash
# Builds the stand-in kit (target standin_kit of the tests' build), then
# configures and builds the kit configuration against it in two fresh
# directories at different paths, each with both programs, its VIB and its
# offline bundle. The first takes the package's time from the last commit,
# the second from SOURCE_DATE_EPOCH set to that same time, under another
# time zone and umask: the two VIBs and the two bundles must be equal.
#   build.sh SOURCE_DIR TESTS_BUILD_DIR KIT BUILDS_DIR GENERATOR CC CXX
set -euo pipefail
source=$1 tests_build=$2 kit=$3 builds=$4 generator=$5 cc=$6 cxx=$7
rm -rf "$builds"
mkdir -p "$builds" "$kit/lib64" "$kit/lib32"
# The kit programs the tests run lock VFs here, not in the host's /var/run.
# Outside the build trees: the program may name no path of them.
locks=${TMPDIR:-/tmp}/tarvex-kit-locks
mkdir -p "$locks"
cmake --build "$tests_build" --target standin_kit -j4 >"$builds/standin-kit.log" 2>&1 ||
  { echo "FAIL: stand-in kit" >&2; cat "$builds/standin-kit.log" >&2; exit 1; }

build() {
  local dir=$1
  cmake -S "$source" -B "$dir" -G "$generator" -DTARVEX_ESXI=ON -DTARVEX_ESXI_KIT="$kit" \
        -DTARVEX_ESXI_VF_LOCK_DIR="$locks" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j4 >>"$dir.log" 2>&1 &&
    cmake --build "$dir" --target bundle >>"$dir.log" 2>&1 ||
    { echo "FAIL: kit build in $dir" >&2; cat "$dir.log" >&2; return 1; }
}

# The commit time the first build will read, for the second and the tests.
commit_time=$(git -C "$source" log -1 --format=%ct)
echo "$commit_time" >"$builds/commit-time"
( unset SOURCE_DATE_EPOCH; build "$builds/first" ) &
first=$!
( umask 077; SOURCE_DATE_EPOCH=$commit_time TZ=CHAST-12:45 \
    build "$builds/second-fresh-directory" ) &
second=$!
status=0
wait $first || status=1
wait $second || status=1
[ $status -eq 0 ] && echo "kit builds ok: $(ls "$builds"/*/*.vib "$builds"/*/*.zip)"
exit $status
