# What the tavlin command-line tests share; each sources this file after
# taking its arguments.
#
#   cli_test_begin NAME [TOOL...]    skips the test (exit 77) when a TOOL is
#                                    missing; makes $work, a scratch folder
#                                    removed at exit
#   fail MESSAGE                     counts a failure
#   same_file WHAT EXPECTED ACTUAL   a check: the two files hold the same bytes
#   expect_equal WHAT EXPECTED ACTUAL  a check: the two texts are equal
#   cli_test_end                     prints the counts; false after a failure

failures=0
checks=0

cli_test_begin() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found"; exit 77; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

same_file() {
  checks=$((checks + 1))
  cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -n 1)"
}

expect_equal() {
  checks=$((checks + 1))
  [[ "$2" == "$3" ]] || fail "$1: expected '$2', got '$3'"
}

cli_test_end() {
  echo "$checks checks, $failures failures"
  [[ $failures -eq 0 ]]
}
