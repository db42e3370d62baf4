#!/usr/bin/env bash
# Hostile payloads end to end: containers written here by a small writer of
# the format's own (not by sfxpack), put behind the real stub and run as a
# user would, unattended.
#
#   sfxstub_hostile_test.sh PATH_TO_SFXSTUB PATH_TO_SFXPACK [WINE PATH_TO_PROBE_EXE]
#
# With WINE the stub and the packer are the Windows ones and run under it;
# the probe (a console program of the tests' own that prints two numbers)
# shows first that Wine starts programs at all.
#
#   - entry names that lead out of the extraction directory, or that the
#     system would change on the way, as directories and as files: every
#     one fails with "Unsafe entry name.", the entries around them still
#     extract, nothing appears outside the target, the exit code is 1;
#   - names beyond the Basic Multilingual Plane round-trip through sfxpack
#     and the stub byte for byte and stay apart from their look-alikes;
#   - (natively) one chunk that expands to 1 GiB extracts in bounded
#     memory (with TAVLIN_SKIP_MEMORY_CHECK=1, the sanitizer build, it
#     extracts but the bound is not checked).
#
# Exit 0 when everything holds, 1 otherwise: a missing tool that
# scripts/install-deps.sh provides, or a Wine that cannot start the probe,
# is a failure too.
set -u

usage="usage: sfxstub_hostile_test.sh SFXSTUB SFXPACK [WINE PROBE_EXE]"
stub=$(realpath "${1:?$usage}")
sfxpack=$(realpath "${2:?$usage}")
wine=${3:-}
export WINEDEBUG=-all
failed=0
fail() { echo "FAIL: $*"; failed=1; }
. "$(dirname "${BASH_SOURCE[0]}")/../testing/test_lib.sh"
require_tools python3
if [ -n "$wine" ]; then
  . "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"
  require_wine "$wine" "${4:?$usage}"
else
  require_tools /usr/bin/time
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_hostile.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# The path as the stub sees it: Wine's Z: drive is the Unix root.
native() { if [ -n "$wine" ]; then printf 'Z:%s' "$1" | tr / '\\'; else printf '%s' "$1"; fi; }

# run NAME [ARGS...]: the SFX $work/NAME.sfx, from $work/cwd; rc and
# standard error land in $work/NAME.rc and $work/NAME.err.
run() {
  local name=$1
  shift
  mkdir -p "$work/cwd"
  if [ -n "$wine" ]; then
    cp "$work/$name.sfx" "$work/$name.exe"
    (cd "$work/cwd" && TAVLIN_SFX_SCRIPT= "$wine" "$work/$name.exe" "$@" > /dev/null 2> "$work/$name.err")
  else
    (cd "$work/cwd" && TAVLIN_SFX_SCRIPT= "$work/$name.sfx" "$@" < /dev/null > /dev/null 2> "$work/$name.err")
  fi
  echo $? > "$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }

# write_sfx OUT UNZIP_DIR ENTRIES_PY: the stub, then a container whose
# configuration extracts at once into UNZIP_DIR and whose entries are the
# Python list ENTRIES_PY of (type, name bytes, content bytes or None).
write_sfx() {
  python3 - "$stub" "$1" "$2" "$3" <<'PY'
import ast, struct, sys, zlib

stub, out, unzip_dir, entries = sys.argv[1], sys.argv[2], sys.argv[3], ast.literal_eval(sys.argv[4])

def record(name, value):
    return struct.pack("<H", len(name)) + name + struct.pack("<H", len(value)) + value

config = ("<SfxConfig><ShowMain>0</ShowMain><ShowProgress>0</ShowProgress><ShowFin>0</ShowFin>"
          "<UnzipDir>%s</UnzipDir></SfxConfig>" % unzip_dir).encode()
body = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA]) + struct.pack("<IBB", 1, 0, 0)
body += record(b"xmlConfig", config) + struct.pack("<H", 0)
for kind, name, content in entries:
    body += struct.pack("<IBH", 0x6D27E59B, kind, len(name)) + name + struct.pack("<QI", 0, 0)
    if kind == 2:
        if content:
            body += struct.pack("<I", 0x80000000 | len(content)) + content
        body += struct.pack("<I", 0)
body += struct.pack("<IB", 0x6D27E59B, 0)
with open(stub, "rb") as f:
    image = f.read()
with open(out, "wb") as f:
    f.write(image + body)
PY
  chmod +x "$1"
}

# ---- Names that lead out or change on the way ------------------------------
sandbox="$work/sandbox"
target="$sandbox/inner/target"
mkdir -p "$target"
probe="tavlin-hostile-probe-$$"
if [ -n "$wine" ]; then drive_c="${WINEPREFIX:-$HOME/.wine}/drive_c"; else drive_c=""; fi
# Each kind of the reader's refusals, with "..", absolute, drive and UNC
# targets behind them; what a Windows system alone would trim or take for a
# device is refused only by the Windows stub.
names=$(python3 - "$probe" "${wine:+windows}" <<'PY'
import sys
probe, windows = sys.argv[1].encode(), sys.argv[2] == "windows"
bom, emoji = b"\xef\xbb\xbf", "\U0001F600".encode()
names = [
    b"..\\" + probe, b"../" + probe, b"a\\..\\..\\" + probe, b"a/../../../" + probe,
    b"\\" + probe + b"\\x", b"/tmp/" + probe, b"C:\\" + probe + b"\\x", b"C:" + probe,
    b"\\\\localhost\\C$\\" + probe, b"//localhost/share/" + probe, b"\\\\?\\C:\\" + probe,
    b"...\\" + probe, b". .\\" + probe, b" \\" + probe, b"sub \\x",
    b".\x80.\\" + probe, b"\x80\\" + probe + b"\\x", bom + b"..\\" + probe, bom + b"\\" + probe,
    b"\xc0\xae\xc0\xae\\" + probe, b"\xed\xa0\x80\\x", b"\xf4\x90\x80\x80", b"a\x01b", b"x:stream",
]
if windows:
    names += [b"." + emoji + b".\\" + probe, b"trailing.\\x", b"CON", b"nul.txt", b"sub\\COM1.log"]
print(repr([n for n in names]))
PY
)
entries=$(python3 -c '
import ast, sys
names = ast.literal_eval(sys.argv[1])
entries = [(2, b"before.txt", b"before\n")]
for n in names:
    entries += [(1, n, None), (2, n, b"escaped\n")]
entries += [(2, b"after.txt", b"after\n")]
print(repr(entries))' "$names")
write_sfx "$work/hostile.sfx" "$(native "$target")" "$entries"
run hostile -log "$(native "$work/hostile.log")"
[ "$(rc hostile)" = 1 ] || fail "hostile: exit code $(rc hostile), wanted 1"
refusals=$(grep -c '^ *Unsafe entry name\.' "$work/hostile.err")
wanted=$(python3 -c 'import ast, sys; print(2 * len(ast.literal_eval(sys.argv[1])))' "$names")
[ "$refusals" = "$wanted" ] || fail "hostile: $refusals refusals in the error box, wanted $wanted: $(head -c 2000 "$work/hostile.err")"
got=$(cd "$sandbox" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = ". ./inner ./inner/target ./inner/target/after.txt ./inner/target/before.txt " ] \
  || fail "hostile: the sandbox holds $got"
[ "$(cat "$target/after.txt" 2>/dev/null)" = after ] || fail "hostile: the entry after the refused ones is missing"
for place in "$work/$probe" "$work/cwd/$probe" "/tmp/$probe" "/$probe"; do
  [ -e "$place" ] && fail "hostile: $place was created"
done
if [ -n "$drive_c" ]; then
  [ -e "$drive_c/$probe" ] && fail "hostile: C:\\$probe was created"
fi

# ---- Names beyond the Basic Multilingual Plane ----------------------------
tree="$work/tree"
mkdir -p "$tree/𠀀dir"
printf 'plain' > "$tree/a.txt"
printf 'smile' > "$tree/a😀.txt"
printf 'smile too' > "$tree/a😁.txt"
printf 'ext-b' > "$tree/𠀀dir/𠀁.txt"
$wine "$sfxpack" --quiet --stub "$(native "$stub")" --set ShowMain=0 --set ShowProgress=0 --set "UnzipDir=$(native "$work/astral")" \
  -o "$(native "$work/astral.sfx")" "$(native "$tree")" 2> "$work/astral-pack.err" || fail "astral: packing failed: $(cat "$work/astral-pack.err")"
run astral
[ "$(rc astral)" = 0 ] || fail "astral: exit code $(rc astral): $(cat "$work/astral.err")"
diff -r "$tree" "$work/astral" > /dev/null || fail "astral: the tree differs: $(diff -r "$tree" "$work/astral" 2>&1 | head -5)"

# ---- One chunk that expands to 1 GiB, in bounded memory ------------------
# Natively only: /usr/bin/time measures the stub itself, not Wine around it.
if [ -z "$wine" ]; then
  if [ "${TAVLIN_SKIP_MEMORY_CHECK:-0}" = 1 ]; then
    echo "NOTE: TAVLIN_SKIP_MEMORY_CHECK=1 (sanitizer build): the 1 GiB chunk is extracted," \
         "but the peak-memory bound of 16 MiB is not checked"
  fi
  python3 - "$work/gig.chunk" <<'PY' || fail "gig: could not write the test chunk"
import sys, zlib
z = zlib.compressobj(9, zlib.DEFLATED, -15)
zeros = bytes(1 << 24)
with open(sys.argv[1], "wb") as f:
    for _ in range(64):
        f.write(z.compress(zeros))
    f.write(z.flush())
PY
  chunk_size=$(stat -c %s "$work/gig.chunk")
  [ "$chunk_size" -lt 2048576 ] || fail "gig: the test chunk is $chunk_size bytes"
  python3 - "$stub" "$work/gig.sfx" "$(native "$work/gig")" "$work/gig.chunk" <<'PY' || fail "gig: could not write the SFX"
import struct, sys
stub, out, unzip_dir, chunk_path = sys.argv[1:5]
chunk = open(chunk_path, "rb").read()
config = ("<SfxConfig><ShowMain>0</ShowMain><ShowProgress>0</ShowProgress><UnzipDir>%s</UnzipDir></SfxConfig>"
          % unzip_dir).encode()
body = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA]) + struct.pack("<IBB", 1, 0, 0)
body += struct.pack("<H", 9) + b"xmlConfig" + struct.pack("<H", len(config)) + config + struct.pack("<H", 0)
body += struct.pack("<IBH", 0x6D27E59B, 2, 7) + b"gig.bin" + struct.pack("<QI", 0, 0)
body += struct.pack("<I", len(chunk)) + chunk + struct.pack("<I", 0) + struct.pack("<IB", 0x6D27E59B, 0)
open(out, "wb").write(open(stub, "rb").read() + body)
PY
  chmod +x "$work/gig.sfx"
  mkdir -p "$work/cwd"
  (cd "$work/cwd" && /usr/bin/time -v -o "$work/gig.time" "$work/gig.sfx" > /dev/null 2> "$work/gig.err")
  if expect_exit "gig: extraction" 0 $?; then
    rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/gig.time")
    echo "peak resident memory extracting a chunk that expands to 1 GiB: ${rss_kb} KiB"
    if [ "${TAVLIN_SKIP_MEMORY_CHECK:-0}" != 1 ]; then
      [ -n "$rss_kb" ] && [ "$rss_kb" -le 16384 ] || fail "gig: peak resident memory ${rss_kb:-unknown} KiB (limit 16 MiB)"
    fi
    [ "$(stat -c %s "$work/gig/gig.bin" 2>/dev/null)" = 1073741824 ] || fail "gig: gig.bin has the wrong size"
    cmp -s -n 1073741824 "$work/gig/gig.bin" /dev/zero || fail "gig: gig.bin is not all zeros"
  else
    head -c 2000 "$work/gig.err"
  fi
  rm -rf "$work/gig" "$work/gig.sfx" "$work/gig.chunk"
fi

if [ $failed -eq 0 ]; then echo "sfxstub hostile payloads: all checks passed"; fi
exit $failed
