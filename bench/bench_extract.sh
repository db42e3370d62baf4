#!/usr/bin/env bash
# Extraction speed, peak memory and stub size of the self-extractor.
#
#   bench_extract.sh BENCH_BUILD_DIR [WIN32_BUILD_DIR]
#
# 1. Speed: the DEFLATE benchmark corpus, cut into the same tree of 218
#    files as bench_pack.sh, is packed with the Release sfxpack (1 MiB
#    chunks, level 6) onto the Release sfxstub and extracted by the stub in
#    its unattended flow (no dialogs, "-unzipDir"), and in the same run by
#    `unzip -q` and `7z x` on the same tree zipped with `zip -6 -r`, by
#    `bsdtar -xf` on it as a .tar.gz, and by `cp -r` of the plain files.
#    Everything lives on tmpfs (/dev/shm); every run goes into a fresh
#    directory and the best of three wall-clock times counts (of seven,
#    taken in turn, for the stub with and without encryption). Every
#    extraction is compared with the source tree. Target: sfxstub / unzip
#    <= 0.8. The same tree is also packed encrypted (AES, 256-bit key) and
#    extracted with "-pwd". Target: encrypted / unencrypted sfxstub <= 1.10.
#    And it is packed with --no-checksums (no CRC-32 records), the two
#    extracted in turn. Target: with records / without <= 1.03.
# 2. Memory: a 1 GiB tree (one large file of compressible and random
#    blocks, and 4 MiB files) is packed and extracted once under
#    `/usr/bin/time -f %M`. Target: peak RSS <= 16 MiB. BENCH_EXTRACT_BIG=0
#    leaves this part out.
# 3. Size: the i686 stub of WIN32_BUILD_DIR, stripped. Target <= 512 KiB.
#
# Prints one line per target with PASS or BELOW TARGET; a missed target
# does not change the exit status (1 only when the benchmark itself cannot
# run or an extraction is wrong).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench_dir=${1:?usage: bench_extract.sh BENCH_BUILD_DIR [WIN32_BUILD_DIR]}
win32_dir=${2:-}
corpus="$bench_dir/inflate_corpus"
sfxpack="$bench_dir/bin/sfxpack"
stub="$bench_dir/bin/sfxstub"
for f in "$sfxpack" "$stub" "$corpus/whole.deflate"; do
  [ -e "$f" ] || { echo "bench_extract: $f missing (make bench builds it)" >&2; exit 1; }
done
sevenzip=$(command -v 7z || command -v 7zz || true)
for tool in zip unzip bsdtar python3; do
  command -v $tool >/dev/null || { echo "bench_extract: $tool not found (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -n "$sevenzip" ] || { echo "bench_extract: 7z/7zz not found (scripts/install-deps.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_extract: /usr/bin/time not found (package time)" >&2; exit 1; }

# tmpfs so that the disk does not set the pace; fall back to TMPDIR.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/bench_extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
avail_mib() { df -Pm "$1" | awk 'NR == 2 { print $4 }'; }

# ---- 1. Speed ---------------------------------------------------------------
# The tree of bench_pack.sh (make_tree.py).
echo "bench_extract: $(python3 "$here/make_tree.py" "$corpus/whole.deflate" "$work/tree"), on $work"
"$sfxpack" --quiet --stub "$stub" --level 6 --chunk-size 1048576 \
  --set ShowMain=0 --set ShowProgress=0 -o "$work/t.sfx" "$work/tree"
BENCH_PW='bench password' "$sfxpack" --quiet --stub "$stub" --level 6 --chunk-size 1048576 \
  --password-env BENCH_PW --key-bits 256 --set ShowMain=0 --set ShowProgress=0 -o "$work/t.enc.sfx" "$work/tree"
"$sfxpack" --quiet --stub "$stub" --level 6 --chunk-size 1048576 --no-checksums \
  --set ShowMain=0 --set ShowProgress=0 -o "$work/t.nocrc.sfx" "$work/tree"
(cd "$work/tree" && zip -6 -r -q "$work/t.zip" . && tar -czf "$work/t.tar.gz" .)

python3 - "$work" "$sevenzip" <<'PY'
import os, shutil, subprocess, sys, time
work, sevenzip = sys.argv[1], sys.argv[2]
tree = os.path.join(work, "tree")
out = os.path.join(work, "out")

def same_as_tree(d):
    return subprocess.run(["diff", "-r", "-q", tree, d], stdout=subprocess.DEVNULL).returncode == 0

def timed(label, cmd, cwd_in_out=False):
    """Wall time of one run into a fresh `out`, whose result is compared
    with the source tree."""
    shutil.rmtree(out, ignore_errors=True)
    if cwd_in_out:
        os.mkdir(out)
    start = time.perf_counter()
    r = subprocess.run(cmd, cwd=out if cwd_in_out else work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("bench_extract: %s exited with %d" % (label, r.returncode))
    if not same_as_tree(out):
        sys.exit("bench_extract: %s extracted a tree that differs from the source" % label)
    shutil.rmtree(out, ignore_errors=True)
    return elapsed

def report(label, times):
    print("  %-22s %6.3f s   (runs %s)" % (label, min(times), " ".join("%.3f" % t for t in times)))
    return min(times)

def best(label, cmd, cwd_in_out=False):
    """Best wall time of three runs."""
    return report(label, [timed(label, cmd, cwd_in_out) for _ in range(3)])

def best_pair(label_a, cmd_a, label_b, cmd_b, runs=7):
    """Best wall times of two commands run in turn, so that whatever else
    the machine does weighs on both alike."""
    a, b = [], []
    for _ in range(runs):
        a.append(timed(label_a, cmd_a))
        b.append(timed(label_b, cmd_b))
    return report(label_a, a), report(label_b, b)

sfx = os.path.join(work, "t.sfx")
print("  archives: sfx %d bytes, zip %d, tar.gz %d" % tuple(
    os.path.getsize(os.path.join(work, n)) for n in ("t.sfx", "t.zip", "t.tar.gz")))
t_sfx, t_enc = best_pair("sfxstub -unzipDir", [sfx, "-unzipDir", out], "sfxstub AES-256 -pwd",
                         [os.path.join(work, "t.enc.sfx"), "-pwd", "bench password", "-unzipDir", out])
t_crc, t_nocrc = best_pair("sfxstub (CRC records)", [sfx, "-unzipDir", out], "sfxstub --no-checksums",
                           [os.path.join(work, "t.nocrc.sfx"), "-unzipDir", out])
t_unzip = best("unzip -q", ["unzip", "-q", os.path.join(work, "t.zip"), "-d", out])
t_7z = best(os.path.basename(sevenzip) + " x (zip)", [sevenzip, "x", "-bd", "-y", "-o" + out, os.path.join(work, "t.zip")])
t_tar = best("bsdtar -xf (tar.gz)", ["bsdtar", "-xf", os.path.join(work, "t.tar.gz")], cwd_in_out=True)
t_cp = best("cp -r (plain files)", ["cp", "-r", tree, out])
ratio = t_sfx / t_unzip
print("sfxstub / unzip time: %.2fx (target <= 0.8x) %s" % (ratio, "PASS" if ratio <= 0.8 else "BELOW TARGET"))
enc_ratio = t_enc / t_sfx
print("sfxstub encrypted / unencrypted time: %.2fx (target <= 1.10x) %s" % (
    enc_ratio, "PASS" if enc_ratio <= 1.10 else "BELOW TARGET"))
crc_ratio = t_crc / t_nocrc
print("sfxstub with / without CRC records time: %.3fx (target <= 1.03x) %s" % (
    crc_ratio, "PASS" if crc_ratio <= 1.03 else "BELOW TARGET"))
print("sfxstub / %s x time: %.2fx" % (os.path.basename(sevenzip), t_sfx / t_7z))
print("sfxstub / bsdtar tar.gz time: %.2fx" % (t_sfx / t_tar))
print("sfxstub / cp -r time: %.2fx" % (t_sfx / t_cp))
PY
rm -rf "$work/tree" "$work"/t.*

# ---- 2. Peak memory on a 1 GiB payload ----------------------------------------
if [ "${BENCH_EXTRACT_BIG:-1}" != 0 ]; then
  # Source, SFX (about 0.6 GiB) and the extracted copy, with room to spare.
  if [ "$(avail_mib "$work")" -lt 3500 ]; then
    echo "peak RSS: skipped, less than 3.5 GiB free in $work"
  else
    big="$work/big"
    # 768 MiB in one file, 1 MiB blocks: three of every five are corpus
    # bytes (compressible), two are random; then 64 files of 4 MiB alike.
    python3 - "$corpus/whole.deflate" "$big" <<'PY'
import os, sys, zlib
data = zlib.decompress(open(sys.argv[1], "rb").read(), -15)
MiB = 1 << 20
os.makedirs(os.path.join(sys.argv[2], "parts"))
block = 0
def write(path, mib):
    global block
    with open(path, "wb") as f:
        for _ in range(mib):
            if block % 5 < 3:
                at = (block * 7919 * 4096) % (len(data) - MiB)
                f.write(data[at:at + MiB])
            else:
                f.write(os.urandom(MiB))
            block += 1
write(os.path.join(sys.argv[2], "large.bin"), 768)
for i in range(64):
    write(os.path.join(sys.argv[2], "parts", "p%02d.bin" % i), 4)
PY
    # Level 1: the level does not change what decoding needs, only how
    # long packing takes.
    "$sfxpack" --quiet --stub "$stub" --level 1 --chunk-size 1048576 \
      --set ShowMain=0 --set ShowProgress=0 -o "$work/big.sfx" "$big"
    /usr/bin/time -f '%M %e' -o "$work/rss" "$work/big.sfx" -unzipDir "$work/big-out" < /dev/null \
      || { echo "bench_extract: the 1 GiB extraction failed" >&2; exit 1; }
    read -r rss_kib seconds < <(tail -1 "$work/rss")
    (cd "$big" && find . -type f -print0 | sort -z | xargs -0 md5sum) > "$work/src.md5"
    (cd "$work/big-out" && md5sum --quiet -c "$work/src.md5") \
      || { echo "bench_extract: the 1 GiB extraction differs from its source" >&2; exit 1; }
    echo "  1 GiB tree packed into $(stat -c %s "$work/big.sfx") bytes, extracted in $seconds s and checked"
    awk -v k="$rss_kib" 'BEGIN { printf "sfxstub peak RSS [1 GiB]: %.1f MiB (target <= 16 MiB) %s\n",
                                  k / 1024, (k <= 16384 ? "PASS" : "BELOW TARGET") }'
    rm -rf "$big" "$work/big-out" "$work/big.sfx"
  fi
fi

# ---- 3. Size of the release stub ------------------------------------------------
if [ -n "$win32_dir" ] && [ -f "$win32_dir/bin/sfxstub.exe" ] && command -v i686-w64-mingw32-strip >/dev/null; then
  cp "$win32_dir/bin/sfxstub.exe" "$work/stub32.exe"
  i686-w64-mingw32-strip "$work/stub32.exe"
  size=$(stat -c %s "$work/stub32.exe")
  awk -v s="$size" 'BEGIN { printf "i686 sfxstub.exe stripped: %d bytes = %.0f KiB (target <= 512 KiB) %s\n",
                             s, s / 1024, (s <= 524288 ? "PASS" : "BELOW TARGET") }'
else
  echo "i686 sfxstub.exe stripped: skipped (no ${win32_dir:-WIN32_BUILD_DIR}/bin/sfxstub.exe)"
fi
