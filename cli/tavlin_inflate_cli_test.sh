#!/usr/bin/env bash
# Cross-checks `tavlin inflate` against zlib (python3's zlib module makes
# the streams): streams of several levels, strategies and sizes (one over
# 4,000,000 compressed bytes, so the streaming decoder refills) decode to
# the original bytes both streaming and with --memory; damaged and
# truncated streams exit 1 with the decoder's log on standard error.
#
#   tavlin_inflate_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch, 77 (skipped) without
# python3's zlib.
set -u

tavlin=${1:?usage: tavlin_inflate_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
python3 -c 'import zlib' 2>/dev/null || { echo "SKIP: python3 with zlib not found"; exit 77; }
cli_test_begin tavlin_inflate_cli_test

# Originals and their raw DEFLATE streams: NAME.raw and NAME.deflate.
python3 - "$work" <<'PY'
import os, random, sys, zlib
work = sys.argv[1]
rng = random.Random(5)
words = [b"inflate ", b"window ", b"stream\n", b"Huffman ", b"0123456789 ", b"literal "]
text = b"".join(rng.choice(words) for _ in range(60000))
noise = bytes(rng.getrandbits(8) for _ in range(50000))
skewed = bytes(rng.choice(b"aaaabbbcdefghijklmnop\x00\xff") for _ in range(10 * 1024 * 1024))
def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, 8, strategy)
    return c.compress(data) + c.flush()
cases = {
    "empty_stream": (b"", raw(b"")),
    "text_level1": (text, raw(text, 1)),
    "text_level9": (text, raw(text, 9)),
    "text_fixed": (text, raw(text, 6, zlib.Z_FIXED)),
    "text_rle_w9": (text, raw(text, 6, zlib.Z_RLE, 9)),
    "noise_stored": (noise, raw(noise, 0)),
    "mixed_huffman": (text + noise, raw(text + noise, 6, zlib.Z_HUFFMAN_ONLY)),
    "large": (skewed, raw(skewed, 1)),
}
for name, (data, stream) in cases.items():
    open(os.path.join(work, name + ".raw"), "wb").write(data)
    open(os.path.join(work, name + ".deflate"), "wb").write(stream)
assert os.path.getsize(os.path.join(work, "large.deflate")) > 4000000
good = raw(text, 6)
open(os.path.join(work, "truncated.deflate"), "wb").write(good[: len(good) // 2])
open(os.path.join(work, "reserved.deflate"), "wb").write(b"\x07\x00")
PY
[[ $? -eq 0 ]] || { echo "FAIL: could not make the streams"; exit 1; }


for stream in "$work"/*.deflate; do
  name=$(basename "$stream" .deflate)
  [[ -f "$work/$name.raw" ]] || continue
  for mode in "" "--memory"; do
    checks=$((checks + 1))
    if ! "$tavlin" inflate $mode <"$stream" >"$work/out" 2>"$work/err"; then
      fail "$name $mode: exit $? ($(head -c 300 "$work/err"))"
    elif ! cmp -s "$work/out" "$work/$name.raw"; then
      fail "$name $mode: output differs from the original"
    fi
  done
done

for name in truncated reserved; do
  for mode in "" "--memory"; do
    checks=$((checks + 1))
    "$tavlin" inflate $mode <"$work/$name.deflate" >"$work/out" 2>"$work/err"
    rc=$?
    if [[ $rc -ne 1 ]]; then
      fail "$name $mode: exit $rc, expected 1"
    elif ! grep -q "inflate\|Input ended\|block type" "$work/err"; then
      fail "$name $mode: no decoder log on standard error: $(head -c 300 "$work/err")"
    fi
  done
done

checks=$((checks + 1))
"$tavlin" inflate extra </dev/null >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "an unexpected argument should exit 2"

cli_test_end
