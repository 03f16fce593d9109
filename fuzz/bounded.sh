#!/bin/sh
# bounded.sh BINARY SECONDS WORK INPUTS...: fuzzes with the libFuzzer target
# BINARY for SECONDS from the inputs in the folders INPUTS (read only), in
# FUZZ_JOBS parallel workers (default 1). New inputs go to WORK/new, findings
# to WORK/findings, both emptied first. Exits 1, naming each finding, when
# there is one.
set -u
binary=$1 seconds=$2 work=$3
shift 3
rm -rf "$work/new" "$work/findings"
mkdir -p "$work/new" "$work/findings"
jobs=${FUZZ_JOBS:-1}
set -- -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/new" "$@"
if [ "$jobs" -gt 1 ]; then
  # Independent workers that share the new-inputs folder and read each
  # other's finds from it; their logs are WORK/fuzz-N.log.
  (cd "$work" && "$binary" -jobs="$jobs" -workers="$jobs" -reload=1 "$@")
  tail -n 3 "$work"/fuzz-*.log
else
  "$binary" "$@"
fi
status=$?
found=$(ls "$work/findings")
if [ -n "$found" ]; then
  echo "bounded.sh: findings in $work/findings:" >&2
  ls -l "$work/findings" >&2
  exit 1
fi
exit $status
