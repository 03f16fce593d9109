#!/bin/sh
# bounded.sh BINARY SECONDS WORK INPUTS...: fuzzes with the libFuzzer target
# BINARY for SECONDS from the inputs in the folders INPUTS (read only), in
# FUZZ_JOBS parallel workers (default 1). New inputs go to WORK/new, findings
# to WORK/findings, the fuzzer's output to WORK/fuzz.log (one worker) or
# WORK/fuzz-N.log (each of several), all emptied first. Exits 1 when the
# fuzzer exited with another status than 0, when a log reports a crash, a
# leak, a timeout, running out of memory or a failed check, whether or not
# the fuzzer saved an input for it, or when there is a finding; it names
# each finding and each log that reports one.
set -u
binary=$1 seconds=$2 work=$3
shift 3
rm -rf "$work/new" "$work/findings"
rm -f "$work"/fuzz.log "$work"/fuzz-*.log "$work/status"
mkdir -p "$work/new" "$work/findings"
jobs=${FUZZ_JOBS:-1}
set -- -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/new" "$@"
if [ "$jobs" -gt 1 ]; then
  # Independent workers that share the new-inputs folder and read each
  # other's finds from it; libFuzzer writes their logs in its folder.
  (cd "$work" && "$binary" -jobs="$jobs" -workers="$jobs" -reload=1 "$@")
  status=$?
  for log in "$work"/fuzz-*.log; do
    [ -f "$log" ] && tail -n 3 "$log"
  done
else
  # Shown as it runs, and kept: its status goes round the pipe in a file.
  { "$binary" "$@" 2>&1; echo $? >"$work/status"; } | tee "$work/fuzz.log"
  status=$(cat "$work/status" 2>/dev/null || echo 1)
fi

failed=0
if [ "$status" -ne 0 ]; then
  echo "bounded.sh: the fuzzer exited with status $status" >&2
  failed=1
fi
# libFuzzer's own reports (a deadly signal, a timeout, out of memory, a
# leak found at exit), the sanitizers', and the harness's failed checks.
reports='ERROR: libFuzzer: |==[0-9]+== *ERROR: |SUMMARY: [A-Za-z]*Sanitizer|runtime error: |tarvex_fuzz: check failed'
for log in "$work"/fuzz.log "$work"/fuzz-*.log; do
  [ -f "$log" ] || continue
  if grep -Eq "$reports" "$log"; then
    echo "bounded.sh: $log reports:" >&2
    grep -E "$reports" "$log" | head -n 5 >&2
    failed=1
  fi
done
if [ -n "$(ls "$work/findings")" ]; then
  echo "bounded.sh: findings in $work/findings:" >&2
  ls -l "$work/findings" >&2
  failed=1
fi
exit $failed
