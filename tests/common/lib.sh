# The start every shell check shares, sourced first (POSIX sh and bash):
#   . "$(dirname "$0")/../common/lib.sh"
# It gives $scratch, a fresh directory removed when the shell exits;
# fail MESSAGE..., which reports one failure and counts it;
# expect_in WHAT TEXT WANT..., which fails once per WANT that TEXT lacks; and
# finish SUMMARY, which prints SUMMARY when nothing failed and exits with
# status 1 when something did, else 0.
set -u
scratch=$(mktemp -d) || { echo "FAIL: no scratch directory"; exit 2; }
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_in() {
  local what=$1 text=$2; shift 2
  for want in "$@"; do
    case $text in *"$want"*) ;; *) fail "$what: lacks '$want': $text" ;; esac
  done
}
finish() {
  [ "$failures" -eq 0 ] && echo "$1"
  exit $((failures > 0))
}
