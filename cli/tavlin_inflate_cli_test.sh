#!/usr/bin/env bash
# Cross-checks `tavlin inflate` against zlib (python3's zlib module makes
# the streams): streams of several levels, strategies and sizes (one over
# 4,000,000 compressed bytes, so the streaming decoder refills) decode to
# the original bytes both streaming and with --memory; damaged and
# truncated streams (which zlib rejects too) exit 1 with the decoder's
# message on standard error.
#
#   tavlin_inflate_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when python3 (which the
# install step provides) is missing.
set -u

tavlin=${1:?usage: tavlin_inflate_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_inflate_cli_test python3 cmp

# Originals and their raw DEFLATE streams: NAME.raw and NAME.deflate; the
# damaged streams: NAME.bad, each checked to be refused by zlib as well.
make_streams() {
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

# Fixed-Huffman blocks written bit by bit: header bits least significant
# first, Huffman codes most significant first.
def fixed_block(*codes):
    bits = [1, 1, 0]  # final, type 1
    for code, n in codes:
        bits += [(code >> i) & 1 for i in reversed(range(n))]
    bits += [0] * (-len(bits) % 8)
    return bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))
literal_a = (0x30 + ord("a"), 8)
length3 = (1, 7)
end = (0, 7)
good = raw(text, 6)
damaged = {
    "truncated": good[: len(good) // 2],
    "reserved": b"\x07\x00",
    "empty_input": b"",
    "no_final_block": b"\x00\x05\x00\xfa\xffhello",
    "stored_complement": b"\x01\x05\x00\x00\x00hello",
    "distance_too_far": fixed_block(literal_a, length3, (1, 5), end),
    "length_code_286": fixed_block((0xC6, 8), end),
    "distance_code_30": fixed_block(literal_a, length3, (30, 5), end),
}
for name, stream in damaged.items():
    d = zlib.decompressobj(-15)
    try:
        d.decompress(stream)
        d.flush()
        assert not d.eof, name + ": zlib accepts it"
    except zlib.error:
        pass
    open(os.path.join(work, name + ".bad"), "wb").write(stream)
PY
}
oracle "zlib streams" "$work/streams.log" make_streams || { cli_test_end; exit 1; }

for stream in "$work"/*.deflate; do
  name=$(basename "$stream" .deflate)
  for mode in "" "--memory"; do
    # shellcheck disable=SC2086
    tavlin_ok "$name $mode" inflate $mode <"$stream" &&
      same_file "$name $mode: output" "$work/$name.raw" "$work/out"
  done
done

damaged=(
  "truncated|Input ended in compressed data."
  "reserved|Reserved block type 3."
  "empty_input|Input ended in a block header."
  "no_final_block|Input ended in a block header."
  "stored_complement|Stored block length does not match its complement."
  "distance_too_far|Distance reaches back before the start of the output."
  "length_code_286|Invalid literal/length code."
  "distance_code_30|Invalid distance code."
)
checks=$((checks + 1))
[[ $(ls "$work"/*.bad | wc -l) -eq ${#damaged[@]} ]] || fail "the damaged streams and their table differ"
for c in "${damaged[@]}"; do
  name=${c%%|*}
  message=${c#*|}
  [[ -f "$work/$name.bad" ]] || { fail "$name: no such damaged stream"; continue; }
  for mode in "" "--memory"; do
    # An empty buffer is nothing to decode for the whole-buffer decoder
    # (inflateDataB); only the streaming decoder waits for a block header.
    [[ $name == empty_input && $mode == --memory ]] && continue
    # shellcheck disable=SC2086
    tavlin_fails "$name $mode" 1 "$message" inflate $mode <"$work/$name.bad"
  done
done
expect_output "empty input --memory" "" inflate --memory </dev/null

usage_error "tavlin inflate: unexpected argument (usage: tavlin inflate [--memory])" inflate extra
usage_error "tavlin inflate: unexpected argument" inflate --memory --memory
usage_error "tavlin inflate: unexpected argument" inflate --Memory

cli_test_end
