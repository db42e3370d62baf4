# What the tavlin command-line tests share; each sources this file after
# setting $tavlin, the program under test. It builds on testing/test_lib.sh
# (require_tools, skip_test, expect_exit).
#
# Every run of tavlin and of an oracle has its exit code checked: a crash,
# an abort or a sanitizer's report never passes, and two tools that both
# failed never "agree" on an empty output. Call these helpers in the
# test's own shell, never at the end of a pipe (a pipe's last command runs
# in a subshell and its failures would be lost): feed standard input with
# "< FILE" or "< <(COMMAND)".
#
#   cli_test_begin NAME TOOL...  fails at once when a TOOL is missing (the
#                                install step provides every one); makes
#                                $work, a scratch folder removed at exit
#   fail MESSAGE                 counts a failure
#   run_tavlin ARGS...           runs tavlin on the caller's standard input:
#                                output in $work/out, messages in
#                                $work/err, exit code in $rc
#   tavlin_ok WHAT ARGS...       a check: tavlin exits 0 and says nothing on
#                                standard error; false otherwise
#   expect_output WHAT EXPECTED ARGS...
#                                a check: tavlin_ok, and its output (less the
#                                last line feed) is EXPECTED
#   tavlin_fails WHAT CODE TEXT ARGS...
#                                a check: tavlin exits exactly CODE with TEXT
#                                on standard error
#   usage_error TEXT ARGS...     a check: exit 2, TEXT as the one line on
#                                standard error, nothing on standard output
#                                (standard input is /dev/null)
#   check_exit WHAT WANTED STATUS [FILE TEXT]
#                                expect_exit, counted as a check
#   oracle WHAT OUT COMMAND...   runs an independent tool with its output in
#                                the file OUT; its failure is a failure
#   oracle_value VAR WHAT COMMAND...
#                                the same for a tool that prints one value:
#                                the value (never empty) goes into VAR
#   same_file WHAT EXPECTED ACTUAL  a check: the two files hold the same bytes
#   expect_equal WHAT EXPECTED ACTUAL  a check: the two texts are equal
#   skip_part REASON             leaves out one part of a test on request
#                                (an environment switch); says so and
#                                records it in $TAVLIN_SKIP_LOG
#   cli_test_end                 prints the counts; false after a failure

. "$(dirname "${BASH_SOURCE[0]}")/../testing/test_lib.sh" || {
  echo "FAIL: testing/test_lib.sh not found"
  exit 1
}

failures=0
checks=0

cli_test_begin() {
  local name=$1
  shift
  [[ -x "$tavlin" && -f "$tavlin" ]] || { echo "FAIL: $tavlin is not a program"; exit 1; }
  require_tools "$@"
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run_tavlin() {
  "$tavlin" "$@" >"$work/out" 2>"$work/err"
  rc=$?
}

tavlin_ok() {
  local what=$1
  shift
  run_tavlin "$@"
  checks=$((checks + 1))
  check_status "$what" 0 "$rc" || return 1
  if [[ -s "$work/err" ]]; then
    fail "$what: exit 0 but standard error says: $(head -c 400 "$work/err")"
    return 1
  fi
}

expect_output() {
  local what=$1 expected=$2
  shift 2
  tavlin_ok "$what" "$@" || return 1
  expect_equal "$what" "$expected" "$(cat "$work/out")"
}

tavlin_fails() {
  local what=$1 code=$2 text=$3
  shift 3
  run_tavlin "$@"
  checks=$((checks + 1))
  check_status "$what" "$code" "$rc" || return 1
  expect_exit "$what" "$code" "$rc" "$work/err" "$text"
}

usage_error() {
  local text=$1
  shift
  local what="tavlin $*"
  tavlin_fails "$what" 2 "$text" "$@" </dev/null || return 1
  if [[ -s "$work/out" ]]; then
    fail "$what: a usage error printed on standard output: $(head -c 200 "$work/out")"
  elif [[ $(wc -l <"$work/err") -ne 1 ]]; then
    fail "$what: the explanation is not one line: $(head -c 400 "$work/err")"
  fi
}

check_exit() {
  checks=$((checks + 1))
  expect_exit "$@"
}

# Like expect_exit, with the messages of the command attached to the
# report of a wrong code.
check_status() {
  local what=$1 wanted=$2 status=$3
  [[ "$status" == "$wanted" ]] && return 0
  expect_exit "$what" "$wanted" "$status"
  [[ -s "$work/err" ]] && echo "  standard error: $(head -c 400 "$work/err")"
  return 1
}

oracle() {
  local what=$1 out=$2
  shift 2
  local status
  "$@" >"$out" 2>"$work/oracle.err"
  status=$?
  checks=$((checks + 1))
  if [[ $status -ne 0 ]]; then
    fail "$what: the reference tool ($1) failed with exit code $status: $(head -c 300 "$work/oracle.err")"
    return 1
  fi
}

oracle_value() {
  local var=$1 what=$2
  shift 2
  printf -v "$var" '%s' "(no reference value)"
  oracle "$what" "$work/oracle.out" "$@" || return 1
  if [[ ! -s "$work/oracle.out" ]]; then
    fail "$what: the reference tool ($1) printed nothing"
    return 1
  fi
  printf -v "$var" '%s' "$(cat "$work/oracle.out")"
}

same_file() {
  checks=$((checks + 1))
  cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1 | head -n 1)"
}

expect_equal() {
  checks=$((checks + 1))
  [[ "$2" == "$3" ]] || fail "$1: expected '$2', got '$3'"
}

skip_part() {
  echo "SKIP (part): $*"
  if [[ -n "${TAVLIN_SKIP_LOG:-}" ]]; then
    printf '%s: %s\n' "$(basename "$0" .sh)" "$*" >>"$TAVLIN_SKIP_LOG"
  fi
}

cli_test_end() {
  echo "$checks checks, $failures failures"
  [[ $failures -eq 0 ]]
}
