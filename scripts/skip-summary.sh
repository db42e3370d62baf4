#!/usr/bin/env bash
# The end of `make test`: what did not run, and why.
#
#   skip-summary.sh BUILD_DIR CONFIG...
#
# Reads, for each build configuration, the reasons the tests recorded
# (CONFIG/skips.log: gtest cases and shell suites that skipped) and the
# suites ctest reported as skipped (CONFIG/ctest.log), and the suites left
# out as a whole (BUILD_DIR/skipped-suites.log). On a machine set up
# by scripts/install-deps.sh the list is empty.
set -u
build=${1:?usage: skip-summary.sh BUILD_DIR CONFIG...}
shift
lines=()
# Whole suites left out (a kernel without 32-bit programs), one line each.
if [[ -s "$build/skipped-suites.log" ]]; then
  while IFS= read -r line; do lines+=("$line"); done <"$build/skipped-suites.log"
fi
for config in "$@"; do
  if [[ -s "$build/$config/skips.log" ]]; then
    while IFS= read -r line; do lines+=("$config: $line"); done <"$build/$config/skips.log"
  fi
  if [[ -f "$build/$config/ctest.log" ]]; then
    while IFS= read -r name; do
      lines+=("$config: ctest test $name skipped")
    done < <(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "$build/$config/ctest.log")
  fi
done
if ((${#lines[@]} == 0)); then
  echo "== skipped: nothing"
else
  echo "== skipped: ${#lines[@]}"
  printf '  %s\n' "${lines[@]}"
fi
