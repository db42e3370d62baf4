# What every shell test of the project shares; source it after taking the
# arguments. The sourcing script defines fail MESSAGE (count a failure).
#
#   require_tools TOOL...   a tool the project's install step provides is
#                           missing: that is a fault of the machine, not a
#                           reason to skip, so the test fails at once
#   skip_test REASON        skips the test (exit 77) and records the reason
#                           in $TAVLIN_SKIP_LOG, which `make test` prints
#                           at the end; only for what no install step can
#                           provide (a kernel without 32-bit programs)
#   expect_exit WHAT WANTED STATUS [FILE TEXT]
#                           a failure case: the program ended with exactly
#                           WANTED (a crash or a sanitizer's abort does
#                           not) and, given FILE, its output holds TEXT
#   damage_after TEXT FROM TO
#                           TO is a copy of FROM with the 16 bytes that
#                           begin 300 bytes after the first TEXT inverted
#                           (inside the first chunk of the file named
#                           TEXT, in a packed SFX); prints that offset,
#                           fails when FROM holds no TEXT
#   expect_absent WHAT FILE TEXT
#                           FILE was read and holds no TEXT (a fixed
#                           string); a FILE that is missing or cannot be
#                           read fails, so a step that never ran or never
#                           wrote its output does not count as a pass

require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "FAIL: $tool not found; scripts/install-deps.sh installs it"
      exit 1
    fi
  done
}

skip_test() {
  echo "SKIP: $*"
  if [[ -n "${TAVLIN_SKIP_LOG:-}" ]]; then
    printf '%s: %s\n' "$(basename "$0" .sh)" "$*" >>"$TAVLIN_SKIP_LOG"
  fi
  exit 77
}

expect_exit() {
  local what=$1 wanted=$2 status=$3 file=${4:-} text=${5:-}
  if [[ "$status" != "$wanted" ]]; then
    local why=""
    ((status > 128)) && why=" (killed by signal $((status - 128)))"
    fail "$what: exit code $status$why, expected $wanted"
    return 1
  fi
  if [[ -n "$file" ]] && ! grep -qF -- "$text" "$file"; then
    fail "$what: no \"$text\" in: $(head -c 400 "$file")"
    return 1
  fi
  return 0
}

expect_absent() {
  local what=$1 file=$2 text=$3
  grep -qaF -- "$text" "$file"
  case $? in
    1) return 0 ;;
    0) fail "$what: \"$text\" in $file" ;;
    *) fail "$what: cannot read $file" ;;
  esac
  return 1
}

damage_after() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
data = bytearray(open(sys.argv[2], "rb").read())
at = data.find(sys.argv[1].encode())
if at < 0:
    sys.exit("damage_after: no %r in %s" % (sys.argv[1], sys.argv[2]))
at += 300
for i in range(at, at + 16):
    data[i] ^= 0x5A
open(sys.argv[3], "wb").write(bytes(data))
print(at)
PY
}
