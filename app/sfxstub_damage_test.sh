#!/usr/bin/env bash
# Damage that decodes, and archives cut short, end to end: SFXs packed by
# sfxpack (with a CRC-32 record behind every file and the payload's
# length), damaged here, run as a user would, unattended.
#
#   sfxstub_damage_test.sh PATH_TO_SFXSTUB PATH_TO_SFXPACK [WINE PATH_TO_PROBE_EXE]
#
# With WINE the stub and the packer are the Windows ones and run under it;
# the probe (a console program of the tests' own) shows first that Wine
# starts programs at all.
#
#   - damage the decoder cannot see: a flipped byte in a stored chunk, a
#     changed byte in a compressed chunk that still decodes, two chunks of
#     the same size swapped, a file whose last chunk is gone, and (in an
#     encrypted payload) a changed ciphertext block before a chunk's last:
#     each fails its file by name, leaves no file of that name, the
#     entries around it extract, and the exit code is 1; "-debug" over all
#     of them at once names every one and creates nothing;
#   - the same SFX cut at 10 points from just after the stub to its last
#     byte: the user is told the archive is incomplete, nothing is
#     created, the exit code is 1.
#
# Exit 0 when everything holds, 1 otherwise: a missing tool that
# scripts/install-deps.sh provides, or a Wine that cannot start the probe,
# is a failure too.
set -u

usage="usage: sfxstub_damage_test.sh SFXSTUB SFXPACK [WINE PROBE_EXE]"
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
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_damage.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# The path as the stub sees it: Wine's Z: drive is the Unix root.
native() { if [ -n "$wine" ]; then printf 'Z:%s' "$1" | tr / '\\'; else printf '%s' "$1"; fi; }

# run NAME [ARGS...]: the SFX $work/NAME.sfx, from the empty folder
# $work/cwd.NAME; rc and standard error land in $work/NAME.rc and .err.
run() {
  local name=$1
  shift
  mkdir -p "$work/cwd.$name"
  if [ -n "$wine" ]; then
    cp "$work/$name.sfx" "$work/$name.exe"
    (cd "$work/cwd.$name" && TAVLIN_SFX_SCRIPT= "$wine" "$work/$name.exe" "$@" > /dev/null 2> "$work/$name.err")
    echo $? > "$work/$name.rc"
    rm -f "$work/$name.exe"
  else
    (cd "$work/cwd.$name" && TAVLIN_SFX_SCRIPT= "$work/$name.sfx" "$@" < /dev/null > /dev/null 2> "$work/$name.err")
    echo $? > "$work/$name.rc"
  fi
}
rc() { cat "$work/$1.rc"; }
# created NAME: what the run left in its folder and in its target.
created() { (cd "$work" && find "cwd.$1" "out.$1" -mindepth 1 2> /dev/null | LC_ALL=C sort | tr '\n' ' '); }

# ---- The archive ------------------------------------------------------------
# Chunks of 4096 bytes: stored.bin is three stored chunks, swap.bin two of
# the same size, text.txt and cut.txt several compressed ones.
tree="$work/tree"
mkdir -p "$tree"
printf 'before\n' > "$tree/before.txt"
printf 'after\n' > "$tree/zafter.txt"
head -c 10000 /dev/urandom > "$tree/stored.bin"
head -c 8192 /dev/urandom > "$tree/swap.bin"
seq 1 6000 > "$tree/text.txt"
seq 100000 106000 > "$tree/cut.txt"
pack() {  # OUT [OPTIONS...]
  local out=$1
  shift
  $wine "$sfxpack" --quiet --stub "$(native "$stub")" --chunk-size 4096 --set ShowMain=0 --set ShowProgress=0 \
    --set ShowFin=0 "$@" -o "$(native "$work/$out.sfx")" "$(native "$tree")" 2> "$work/$out.pack.err" \
    || fail "packing $out failed: $(cat "$work/$out.pack.err")"
}
pack good
PW=damage-test pack enc --level 0 --password-env PW

# Each damaged copy, and one with every damage at once.
python3 - "$work" <<'PY' || fail "could not make the damaged copies"
import struct, sys, zlib
work = sys.argv[1]
MARKER = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA])

def layout(data):
    """Entries as (kind, name bytes, [(offset of the size word, stored, length)])."""
    pos = data.find(MARKER) + 8
    encrypted = data[pos + 4] != 0
    pos += 6
    while True:
        (n,) = struct.unpack_from("<H", data, pos)
        pos += 2
        if n == 0:
            break
        (v,) = struct.unpack_from("<H", data, pos + n)
        pos += n + 2 + v
    if encrypted:
        pos += 1 + data[pos]
    entries = []
    while True:
        kind = data[pos + 4]
        pos += 5
        if kind == 0:
            return entries
        (n,) = struct.unpack_from("<H", data, pos)
        name = data[pos + 2:pos + 2 + n]
        pos += 2 + n + 12
        chunks = []
        while kind == 2:
            (word,) = struct.unpack_from("<I", data, pos)
            if word == 0:
                pos += 4
                break
            chunks.append((pos, bool(word & 0x80000000), word & 0x7FFFFFFF))
            pos += 4 + (word & 0x7FFFFFFF)
        entries.append((kind, name, chunks))

good = open(work + "/good.sfx", "rb").read()
entries = layout(good)
chunks = {name.decode(): c for kind, name, c in entries if kind == 2}
assert [s for _, s, _ in chunks["stored.bin"]] == [True] * 3, chunks["stored.bin"]
assert [(s, n) for _, s, n in chunks["swap.bin"]] == [(True, 4096)] * 2, chunks["swap.bin"]
assert len(chunks["cut.txt"]) >= 3 and not any(s for _, s, _ in chunks["text.txt"])

def flip_stored(d):
    at, _, _ = chunks["stored.bin"][1]
    d[at + 4 + 1234] ^= 0x01

def change_compressed(d):
    # A byte of the second chunk changed so that the chunk still decodes,
    # whole, to other bytes: the decoder has nothing to complain about.
    at, _, n = chunks["text.txt"][1]
    body = bytes(good[at + 4:at + 4 + n])
    want = zlib.decompress(body, -15)
    for i in range(n // 2, n - 8):
        for bit in range(8):
            m = bytearray(body)
            m[i] ^= 1 << bit
            z = zlib.decompressobj(-15)
            try:
                out = z.decompress(bytes(m)) + z.flush()
            except zlib.error:
                continue
            if z.eof and not z.unused_data and out != want:
                d[at + 4 + i] = m[i]
                return
    sys.exit("no change of the compressed chunk still decodes")

def swap_chunks(d):
    (a, _, n), (b, _, _) = chunks["swap.bin"]
    d[a + 4:a + 4 + n], d[b + 4:b + 4 + n] = good[b + 4:b + 4 + n], good[a + 4:a + 4 + n]

def drop_last_chunk(d):
    # The payload's length is made to say so, else the stub would refuse
    # the whole archive as cut short before reading any entry.
    at, _, n = chunks["cut.txt"][-1]
    del d[at:at + 4 + n]
    digits = d.find(b"payloadLength", d.find(MARKER)) + len(b"payloadLength") + 2
    d[digits:digits + 20] = b"%020d" % (len(d) - d.find(MARKER))

cases = {"flip": flip_stored, "inflate": change_compressed, "swap": swap_chunks, "drop": drop_last_chunk}
for name, damage in cases.items():
    d = bytearray(good)
    damage(d)
    open("%s/%s.sfx" % (work, name), "wb").write(d)
d = bytearray(good)
for damage in cases.values():  # the cut last: it moves what follows
    damage(d)
open(work + "/all.sfx", "wb").write(d)

# The encrypted copy: the same entries in the same order, names and
# chunks encrypted; a change in the first block of stored.bin's second
# chunk (4112 bytes of ciphertext) garbles the plaintext, the padding at
# its end stays whole.
enc = bytearray(open(work + "/enc.sfx", "rb").read())
index = [name for _, name, _ in entries].index(b"stored.bin")
at, stored, n = layout(enc)[index][2][1]
assert stored and n == 4112, (stored, n)
enc[at + 4 + 5] ^= 0x10
open(work + "/cipher.sfx", "wb").write(enc)
PY
chmod +x "$work"/*.sfx

# ---- Damage that decodes ----------------------------------------------------
while IFS='|' read -r case file; do
  target="$work/out.$case"
  if [ "$case" = cipher ]; then
    run "$case" -unzipDir "$(native "$target")" -pwd damage-test
  else
    run "$case" -unzipDir "$(native "$target")"
  fi
  expect_exit "$case" 1 "$(rc "$case")" "$work/$case.err" "CRC mismatch in $file: the extracted file was deleted." || continue
  [ "$(grep -c 'CRC mismatch in' "$work/$case.err")" = 1 ] || fail "$case: $(cat "$work/$case.err")"
  [ -e "$target/$file" ] && fail "$case: the damaged $file stayed"
  for other in before.txt zafter.txt stored.bin swap.bin text.txt cut.txt; do
    [ "$other" = "$file" ] && continue
    cmp -s "$tree/$other" "$target/$other" || fail "$case: $other did not extract beside the damaged $file"
  done
done <<'CASES'
flip|stored.bin
inflate|text.txt
swap|swap.bin
drop|cut.txt
cipher|stored.bin
CASES

# -debug tests the archive: every damaged file named, nothing created.
run all -unzipDir "$(native "$work/out.all")" -debug
if expect_exit "-debug over every damage" 1 "$(rc all)"; then
  for file in stored.bin text.txt swap.bin cut.txt; do
    grep -qF "CRC mismatch in $file." "$work/all.err" || fail "-debug: $file not named: $(cat "$work/all.err")"
  done
  [ "$(grep -c 'CRC mismatch in' "$work/all.err")" = 4 ] || fail "-debug: $(cat "$work/all.err")"
  [ -z "$(created all)" ] || fail "-debug created $(created all)"
fi
# The undamaged archive extracts whole, and tests clean.
run good -unzipDir "$(native "$work/out.good")"
expect_exit "the undamaged archive" 0 "$(rc good)" && { diff -r "$tree" "$work/out.good" > /dev/null \
  || fail "the undamaged archive extracted differently"; }
run good -unzipDir "$(native "$work/out.good-debug")" -debug
expect_exit "-debug over the undamaged archive" 0 "$(rc good)"

# ---- Cut short --------------------------------------------------------------
# Ten lengths from just after the stub to one byte short of the whole: in
# the marker, in the argument table before the payload's length is whole,
# then evenly to the end.
stub_size=$(stat -c %s "$stub")
size=$(stat -c %s "$work/good.sfx")
payload=$((size - stub_size))
# The argument table begins with the length: marker, header, name length,
# "payloadLength", value length, 20 digits.
length_known=$((8 + 6 + 2 + 13 + 2 + 20))
cuts="3 30"
for i in 1 2 3 4 5 6 7 8; do cuts="$cuts $((length_known + (payload - 1 - length_known) * i / 8))"; done
for held in $cuts; do
  head -c $((stub_size + held)) "$work/good.sfx" > "$work/cut$held.sfx"
  chmod +x "$work/cut$held.sfx"
  run "cut$held" -unzipDir "$(native "$work/out.cut$held")"
  if [ "$held" -ge "$length_known" ]; then
    want="The archive is incomplete: it should hold $payload bytes after the stub but holds $held. Download it again."
  else
    want="The archive is incomplete: it ends $held bytes after the stub, inside its header. Download it again."
  fi
  expect_exit "cut after $held of $payload bytes" 1 "$(rc "cut$held")" "$work/cut$held.err" "$want"
  [ -z "$(created "cut$held")" ] || fail "cut after $held bytes: created $(created "cut$held")"
  rm -f "$work/cut$held.sfx"
done
[ "$(echo $cuts | wc -w)" = 10 ] || fail "the cut points: $cuts"

if [ $failed -eq 0 ]; then echo "sfxstub damaged and cut archives: all checks passed"; fi
exit $failed
