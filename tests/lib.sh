# The start every shell check shares, sourced first (POSIX sh and bash):
#   . "$(dirname "$0")/lib.sh"
# It gives $scratch, a fresh directory removed when the shell exits;
# fail MESSAGE..., which reports one failure and counts it; and
# finish SUMMARY, which prints SUMMARY when nothing failed and exits with
# status 1 when something did, else 0.
set -u
scratch=$(mktemp -d) || { echo "FAIL: no scratch directory"; exit 2; }
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  [ "$failures" -eq 0 ] && echo "$1"
  exit $((failures > 0))
}
