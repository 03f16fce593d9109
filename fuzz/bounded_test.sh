#!/bin/sh
# bounded_test.sh BOUNDED: runs fuzz/bounded.sh on a stub in place of a
# libFuzzer target, one worker and three, and checks its exit status: 0 only
# when the fuzzer exited with 0, no log reports a crash, leak, timeout, out
# of memory or failed check, and nothing was saved. The stub exits with
# STUB_STATUS, writes STUB_REPORT into its log (with -jobs, into the log of
# worker 1; libFuzzer's parent writes nothing there itself) and, with
# STUB_SAVE, saves an input of that name where findings go.
set -u
bounded=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
stub=$dir/stub
cat >"$stub" <<'EOF'
#!/bin/sh
prefix= jobs=0
for a in "$@"; do
  case $a in
    -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;;
    -jobs=*) jobs=${a#-jobs=} ;;
  esac
done
[ -n "${STUB_SAVE:-}" ] && echo input >"$prefix$STUB_SAVE"
if [ "$jobs" -gt 1 ]; then
  j=0
  while [ "$j" -lt "$jobs" ]; do
    echo "#1024 DONE cov: 10 ft: 20" >"fuzz-$j.log"
    [ "$j" -eq 1 ] && printf '%s\n' "${STUB_REPORT:-}" >>"fuzz-$j.log"
    j=$((j + 1))
  done
else
  echo "#1024 DONE cov: 10 ft: 20"
  printf '%s\n' "${STUB_REPORT:-}"
fi
exit "${STUB_STATUS:-0}"
EOF
chmod +x "$stub"

failures=0
# check WANT JOBS NAME [VAR=VALUE...]: bounded.sh's status is WANT (0, or
# 1 for any other).
check() {
  want=$1 jobs=$2 name=$3
  shift 3
  env FUZZ_JOBS="$jobs" "$@" sh "$bounded" "$stub" 1 "$dir/work" "$dir" >"$dir/out" 2>&1
  got=$?
  [ "$got" -ne 0 ] && got=1
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $name with $jobs worker(s): status $got, not $want" >&2
    sed 's/^/  | /' "$dir/out" >&2
    failures=$((failures + 1))
  fi
}

for jobs in 1 3; do
  check 0 "$jobs" "a clean run"
  check 1 "$jobs" "a fuzzer's non-zero exit, nothing saved" STUB_STATUS=77
  check 1 "$jobs" "a saved crash" STUB_SAVE=crash-1 STUB_STATUS=1
  check 1 "$jobs" "a saved input, exit 0" STUB_SAVE=leak-1
  check 1 "$jobs" "a crash, nothing saved" STUB_REPORT="==12== ERROR: libFuzzer: deadly signal"
  check 1 "$jobs" "a leak, nothing saved" \
    STUB_REPORT="==12==ERROR: LeakSanitizer: detected memory leaks"
  check 1 "$jobs" "a timeout, nothing saved" \
    STUB_REPORT="==12== ERROR: libFuzzer: timeout after 20 seconds"
  check 1 "$jobs" "out of memory, nothing saved" \
    STUB_REPORT="==12== ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)"
  check 1 "$jobs" "a failed check" STUB_REPORT="tarvex_fuzz: check failed: exit status 0"
  check 1 "$jobs" "an undefined behaviour" STUB_REPORT="a.cpp:1:2: runtime error: signed integer overflow"
done
# A report of an earlier run is not this run's.
FUZZ_JOBS=3 STUB_REPORT="==12== ERROR: libFuzzer: deadly signal" sh "$bounded" "$stub" 1 "$dir/work" "$dir" \
  >/dev/null 2>&1
check 0 3 "a clean run after one that crashed"
STUB_REPORT="==12== ERROR: libFuzzer: deadly signal" sh "$bounded" "$stub" 1 "$dir/work" "$dir" >/dev/null 2>&1
check 0 1 "a clean run after one that crashed"

if [ "$failures" -ne 0 ]; then
  echo "bounded_test.sh: $failures failed" >&2
  exit 1
fi
echo "bounded_test.sh: every case passed"
