#!/usr/bin/env bash
# Packing speed: sfxpack against `zip -6 -r -q` on the same directory tree,
# in the same run. The tree is the DEFLATE benchmark corpus cut into files
# of mixed sizes (1 KiB to 4 MiB) across a few directories.
#
#   bench_pack.sh BENCH_BUILD_DIR NATIVE_BUILD_DIR
#
# Prints the best of three wall-clock times of each and their ratio
# (target: sfxpack / zip <= 1.0). Then sfxpack with and without its CRC-32
# records (--no-checksums), run in turn, best of five each (target: with /
# without <= 1.03).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench_dir=${1:?usage: bench_pack.sh BENCH_BUILD_DIR NATIVE_BUILD_DIR}
native_dir=${2:?usage: bench_pack.sh BENCH_BUILD_DIR NATIVE_BUILD_DIR}
corpus="$bench_dir/inflate_corpus"
sfxpack="$native_dir/bin/sfxpack"
for tool in zip python3; do
  command -v $tool >/dev/null || { echo "bench_pack: $tool not found" >&2; exit 1; }
done
[ -x "$sfxpack" ] || { echo "bench_pack: build $sfxpack first (make native)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "bench_pack: $(python3 "$here/make_tree.py" "$corpus/whole.deflate" "$work/tree")"
printf 'stub' > "$work/stub"

python3 - "$sfxpack" "$work" <<'PY'
import os, subprocess, sys, time
sfxpack, work = sys.argv[1], sys.argv[2]

def best(cmd, out, cwd=None):
    times = []
    for _ in range(3):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        subprocess.run(cmd, check=True, cwd=cwd)
        times.append(time.perf_counter() - start)
    return min(times)

sfx = os.path.join(work, "t.sfx")
zp = os.path.join(work, "t.zip")
t_pack = best([sfxpack, "--quiet", "--level", "6", "--stub", os.path.join(work, "stub"), "-o", sfx,
               os.path.join(work, "tree")], sfx)
t_zip = best(["zip", "-6", "-r", "-q", zp, "."], zp, cwd=os.path.join(work, "tree"))
print("sfxpack -6: %.2f s, %d bytes" % (t_pack, os.path.getsize(sfx)))
print("zip -6 -r:  %.2f s, %d bytes" % (t_zip, os.path.getsize(zp)))
print("sfxpack / zip time: %.2fx (target <= 1.0x)" % (t_pack / t_zip))

# In turn, so that whatever else the machine does weighs on both alike.
pack = [sfxpack, "--quiet", "--level", "6", "--stub", os.path.join(work, "stub"), "-o", sfx,
        os.path.join(work, "tree")]
with_crc, without = [], []
for _ in range(5):
    for times, extra in ((with_crc, []), (without, ["--no-checksums"])):
        os.remove(sfx)
        start = time.perf_counter()
        subprocess.run(pack[:1] + extra + pack[1:], check=True)
        times.append(time.perf_counter() - start)
ratio = min(with_crc) / min(without)
print("sfxpack with / without CRC records time: %.3fx (%.2f s, %.2f s; target <= 1.03x) %s" % (
    ratio, min(with_crc), min(without), "PASS" if ratio <= 1.03 else "BELOW TARGET"))
PY
