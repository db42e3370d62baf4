#!/usr/bin/env bash
# Cross-checks `tavlin deflate` against zlib (python3's zlib module): for
# every level, inputs of several kinds and sizes (one over 4 MB, so the
# command streams through several reads) come out as raw DEFLATE that
# zlib decodes to the original, with sizes close to zlib's own at that
# level; level 0 sends stored blocks of 65,535 bytes (5 bytes of header
# each), the last one with the rest. Bad levels are usage errors (exit 2).
#
#   tavlin_deflate_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when python3 (which the
# install step provides) is missing.
set -u

tavlin=${1:?usage: tavlin_deflate_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_deflate_cli_test python3 cmp

make_inputs() {
  python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(11)
words = [b"deflate ", b"window ", b"chain\n", b"Huffman ", b"0123456789 ", b"lazy ", b"match, "]
text = b"".join(rng.choice(words) for _ in range(80000))
noise = bytes(rng.getrandbits(8) for _ in range(70000))
large = b"".join(text[rng.randrange(0, 500000):][:60000] + noise[:rng.randrange(1, 5000)] for _ in range(80))
assert len(large) > 4000000
cases = {"empty": b"", "byte": b"Z", "zeros": bytes(65536), "text": text, "noise": noise, "large": large}
for name, data in cases.items():
    open(os.path.join(work, name + ".raw"), "wb").write(data)
PY
}
oracle "inputs" "$work/inputs.log" make_inputs || { cli_test_end; exit 1; }

# zlib's verdict on one of our streams: "ok" when it decodes to exactly the
# original and its size is within 0.5 % (+8 bytes) of zlib's at that level,
# or exactly the stored size at level 0.
zlib_verdict() {  # RAW OURS LEVEL
  python3 - "$@" <<'PY'
import sys, zlib
raw = open(sys.argv[1], "rb").read()
ours = open(sys.argv[2], "rb").read()
level = int(sys.argv[3])
d = zlib.decompressobj(-15)
try:
    back = d.decompress(ours) + d.flush()
except zlib.error as e:
    print("zlib rejects the stream: %s" % e); sys.exit()
if back != raw or not d.eof or d.unused_data:
    print("decodes to %d bytes of %d (eof %s, %d bytes after)" % (len(back), len(raw), d.eof, len(d.unused_data)))
    sys.exit()
if level == 0:
    # zlib's own stored blocks depend on its caller's output buffer.
    theirs, slack = len(raw) + 5 * max(1, (len(raw) + 65534) // 65535), 0
else:
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8)
    theirs = len(c.compress(raw) + c.flush())
    slack = theirs * 0.005 + 8
if abs(len(ours) - theirs) > slack:
    print("size %d, zlib %d" % (len(ours), theirs))
else:
    print("ok")
PY
}

# Each input at each level (the large one at 0, 1, 6, 9).
for raw in "$work"/*.raw; do
  name=$(basename "$raw" .raw)
  for level in 0 1 2 3 4 5 6 7 8 9; do
    [[ $name == large && $level != 0 && $level != 1 && $level != 6 && $level != 9 ]] && continue
    out="$work/$name.$level.deflate"
    tavlin_ok "$name level $level" deflate "$level" <"$raw" || continue
    mv "$work/out" "$out"
    oracle_value verdict "$name level $level: zlib's verdict" zlib_verdict "$raw" "$out" "$level" &&
      expect_equal "$name level $level" ok "$verdict"
  done
done

# The default level is 6.
tavlin_ok "default level" deflate <"$work/text.raw" &&
  same_file "no LEVEL is level 6" "$work/text.6.deflate" "$work/out"

for bad in 10 -1 x "" " 6" 4294967302; do
  usage_error "tavlin deflate: LEVEL must be a number from 0 to 9 (usage: tavlin deflate [LEVEL])" deflate "$bad"
done
usage_error "tavlin deflate: too many arguments (usage: tavlin deflate [LEVEL])" deflate 6 7

cli_test_end
