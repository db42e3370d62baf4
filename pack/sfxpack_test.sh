#!/usr/bin/env bash
# End-to-end checks of sfxpack: what it packs is read back by an
# independent reader written from the container format alone
# (payload/read_payload.py, with python3's own zlib, and the openssl
# command for encrypted payloads) and by sfxpack --list; damaged payloads,
# marker-carrying stubs, empty passwords and bad usage fail as they should;
# a 1 GiB file packs in bounded memory.
#
#   sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR
#
# Exit 0 when everything holds, 1 otherwise, 77 (skipped) without python3.
set -u

sfxpack=${1:?usage: sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR}
src_dir=${2:?usage: sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR}
reader="$src_dir/payload/read_payload.py"
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 not found"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxpack_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# ---- A tree with the shapes that matter ---------------------------------
tree="$work/tree"
mkdir -p "$tree/docs/deep/deeper" "$tree/empty dir" "$tree/bin"
printf 'hello\n' > "$tree/readme.txt"
: > "$tree/zero.bin"
seq 1 300000 > "$tree/docs/deep/deeper/numbers.txt"
head -c 2500000 /dev/urandom > "$tree/bin/noise.bin"
printf 'Жук' > "$tree/docs/Жук.txt"
printf 'a b' > "$tree/docs/with space.txt"
ln -s readme.txt "$tree/link"
printf 'MZ-stub' > "$work/stub"

# ---- Pack, read back independently, list --------------------------------
if ! "$sfxpack" --quiet --stub "$work/stub" --set ShowMain=0 --set AutoTemp=1 -o "$work/a.sfx" "$tree" \
     2> "$work/pack.err"; then
  fail "packing failed: $(cat "$work/pack.err")"
fi
grep -q "skipped link" "$work/pack.err" || fail "the symbolic link was not reported as skipped"
[ -x "$work/a.sfx" ] || fail "the output is not executable"
head -c 7 "$work/a.sfx" | cmp -s - "$work/stub" || fail "the stub is not at the front"

if ! python3 "$reader" "$work/a.sfx" "$work/out" > "$work/read.txt"; then
  fail "the independent reader rejected the payload"
fi
rm "$tree/link"
diff -r "$tree" "$work/out" > /dev/null || fail "the independent reader got different files: $(diff -rq "$tree" "$work/out")"
grep -q '^arg xmlConfig ' "$work/read.txt" || fail "no xmlConfig argument"
python3 - "$work/a.sfx" <<'PY' || fail "the configuration does not carry the --set keys"
import sys
data = open(sys.argv[1], "rb").read()
assert b"<ShowMain>0</ShowMain>" in data and b"<AutoTemp>1</AutoTemp>" in data
assert b"<VersionCreatedBy>" in data
PY

# Directories before their contents, names in byte order.
expected_order='D 0 bin
F 2500000 bin\noise.bin
D 0 docs
D 0 docs\deep
D 0 docs\deep\deeper
F 1988895 docs\deep\deeper\numbers.txt
F 3 docs\with space.txt
F 6 docs\Жук.txt
D 0 empty dir
F 6 readme.txt
F 0 zero.bin'
[ "$(grep -v '^arg ' "$work/read.txt")" = "$expected_order" ] || fail "entry order: $(cat "$work/read.txt")"

"$sfxpack" --list "$work/a.sfx" > "$work/list.txt" || fail "--list rejected a good payload"
[ "$(wc -l < "$work/list.txt")" -eq 11 ] || fail "--list lines: $(cat "$work/list.txt")"
grep -q '^F  *1988895 docs\\deep\\deeper\\numbers.txt$' "$work/list.txt" || fail "--list sizes: $(cat "$work/list.txt")"

# The same tree packs to the same bytes.
"$sfxpack" --quiet --stub "$work/stub" --set ShowMain=0 --set AutoTemp=1 -o "$work/b.sfx" "$tree" 2>/dev/null
cmp -s "$work/a.sfx" "$work/b.sfx" || fail "packing twice gave different payloads"

# Level 0 stores everything, and small chunks still read back.
"$sfxpack" --quiet --stub "$work/stub" --level 0 --chunk-size 1000 -o "$work/c.sfx" "$tree" 2>/dev/null \
  || fail "level 0 packing failed"
python3 "$reader" "$work/c.sfx" "$work/out0" > /dev/null && diff -r "$tree" "$work/out0" > /dev/null \
  || fail "level 0 payload reads back differently"

# An output inside the source tree, left from an earlier run, is not packed
# into itself.
cp -r "$tree" "$work/self"
printf 'old' > "$work/self/me.sfx"
"$sfxpack" --quiet --stub "$work/stub" -o "$work/self/me.sfx" "$work/self" 2> "$work/self.err" \
  || fail "packing into the source tree failed"
grep -q "skipped me.sfx: the output file itself" "$work/self.err" || fail "the output was not skipped: $(cat "$work/self.err")"
python3 "$reader" "$work/self/me.sfx" | grep -q 'me.sfx' && fail "the output was packed into itself"

# ---- Damage is found ------------------------------------------------------
python3 - "$work/a.sfx" "$work/bad.sfx" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
# Flip bytes in the middle of the compressed numbers chunk.
at = data.find(b"numbers.txt") + 200
for i in range(at, at + 8):
    data[i] ^= 0x5A
open(sys.argv[2], "wb").write(bytes(data))
PY
if "$sfxpack" --list "$work/bad.sfx" > /dev/null 2> "$work/bad.err"; then
  fail "--list accepted a damaged payload"
fi
head -c 1000 "$work/a.sfx" > "$work/cut.sfx"
"$sfxpack" --list "$work/cut.sfx" > /dev/null 2>&1 && fail "--list accepted a truncated payload"

# ---- Encrypted payloads ---------------------------------------------------
# Read back by the independent reader, which decrypts through openssl.
if ! command -v openssl > /dev/null 2>&1; then
  fail "openssl not found: the independent reader needs it for encrypted payloads"
else
  printf 'pass word\n' > "$work/pw"
  # Every key length; the password is the file's line without its end; a
  # chunk size at the format's limit is cut so that the ciphertext fits (the
  # noise file's chunks are stored at full length).
  for bits in 128 192 256; do
    "$sfxpack" --quiet --stub "$work/stub" --chunk-size 2048575 --password-file "$work/pw" --key-bits $bits \
      -o "$work/e$bits.sfx" "$tree" 2> "$work/e$bits.err" || fail "packing encrypted $bits failed: $(cat "$work/e$bits.err")"
    if python3 "$reader" --password-file "$work/pw" "$work/e$bits.sfx" "$work/oute$bits" > "$work/e$bits.txt" \
         2> "$work/e$bits.rerr"; then
      diff -r "$tree" "$work/oute$bits" > /dev/null || fail "encrypted $bits: the independent reader got different files"
      [ "$(head -1 "$work/e$bits.txt")" = "encrypted $bits" ] || fail "encrypted $bits: header $(head -1 "$work/e$bits.txt")"
      [ "$(grep -v '^arg \|^encrypted ' "$work/e$bits.txt")" = "$expected_order" ] || fail "encrypted $bits: entries"
    else
      fail "the independent reader rejected the $bits-bit payload: $(cat "$work/e$bits.rerr")"
    fi
    grep -q 'numbers.txt' "$work/e$bits.sfx" && fail "encrypted $bits: a name in clear"
    grep -q '<Encryption>1</Encryption>' "$work/e$bits.sfx" || fail "encrypted $bits: configuration not marked"
    "$sfxpack" --password-file "$work/pw" --list "$work/e$bits.sfx" > "$work/le$bits.txt" 2> "$work/le$bits.err" \
      || fail "--list with the password rejected the $bits-bit payload: $(cat "$work/le$bits.err")"
    [ "$(wc -l < "$work/le$bits.txt")" -eq 11 ] || fail "--list $bits lines: $(cat "$work/le$bits.txt")"
  done

  # The same password from the environment gives the same bytes (no salt,
  # zero iv); 256 bits by default.
  SFX_PW='pass word' "$sfxpack" --quiet --stub "$work/stub" --chunk-size 2048575 --password-env SFX_PW \
    --key-bits 192 -o "$work/env192.sfx" "$tree" || fail "--password-env packing failed"
  cmp -s "$work/e192.sfx" "$work/env192.sfx" || fail "--password-env and --password-file gave different payloads"
  SFX_PW='pass word' "$sfxpack" --quiet --stub "$work/stub" --password-env SFX_PW -o "$work/envdef.sfx" "$tree" \
    || fail "--password-env packing failed"
  python3 "$reader" --password-file "$work/pw" "$work/envdef.sfx" | head -1 | grep -qx 'encrypted 256' \
    || fail "the default key length is not 256 bits"
  SFX_PW='pass word' "$sfxpack" --password-env SFX_PW --list "$work/envdef.sfx" > /dev/null \
    || fail "--list --password-env rejected the payload"

  # --list without the password, or with a wrong one, says why.
  "$sfxpack" --list "$work/e128.sfx" > /dev/null 2> "$work/nopw.err" && fail "--list without a password succeeded"
  grep -q 'is encrypted: give its password with --password-file or --password-env' "$work/nopw.err" \
    || fail "--list without a password: $(cat "$work/nopw.err")"
  printf 'pass Word\n' > "$work/wrongpw"
  "$sfxpack" --password-file "$work/wrongpw" --list "$work/e128.sfx" > /dev/null 2> "$work/wrongpw.err" \
    && fail "--list with a wrong password succeeded"
  grep -q 'wrong password' "$work/wrongpw.err" || fail "--list with a wrong password: $(cat "$work/wrongpw.err")"
  python3 "$reader" --password-file "$work/wrongpw" "$work/e128.sfx" > /dev/null 2>&1 \
    && fail "the independent reader took a wrong password"

  # An empty password is refused (the stub never tries one): an empty file,
  # a file with only a line end, an empty variable; nothing is written.
  printf '' > "$work/empty-pw"
  printf '\r\n' > "$work/eol-pw"
  for how in "--password-file $work/empty-pw" "--password-file $work/eol-pw" "--password-env SFX_EMPTY"; do
    # shellcheck disable=SC2086
    SFX_EMPTY='' "$sfxpack" --quiet --stub "$work/stub" $how -o "$work/nopw.sfx" "$tree" 2> "$work/empty.err"
    rc=$?
    [ $rc -eq 1 ] && grep -q 'the password is empty' "$work/empty.err" || fail "empty password ($how): exit $rc, $(cat "$work/empty.err")"
    [ -e "$work/nopw.sfx" ] && fail "empty password ($how): an output was written"
  done
  env -u SFX_UNSET "$sfxpack" --quiet --stub "$work/stub" --password-env SFX_UNSET -o "$work/nopw.sfx" "$tree" 2> /dev/null
  [ $? -eq 1 ] || fail "an unset --password-env variable did not exit 1"
  "$sfxpack" --quiet --stub "$work/stub" --password-file "$work/no-such-pw" -o "$work/nopw.sfx" "$tree" 2> /dev/null
  [ $? -eq 1 ] || fail "a missing password file did not exit 1"

  # A password outside ASCII: a warning, and its bytes are the password.
  printf 'p\xc3\xa4ss\n' > "$work/utf8-pw"
  "$sfxpack" --quiet --stub "$work/stub" --password-file "$work/utf8-pw" -o "$work/u8.sfx" "$tree" 2> "$work/u8.err" \
    || fail "a non-ASCII password was refused"
  grep -q 'warning: the password has characters outside ASCII' "$work/u8.err" || fail "no non-ASCII warning: $(cat "$work/u8.err")"
  python3 "$reader" --password-file "$work/utf8-pw" "$work/u8.sfx" > /dev/null || fail "non-ASCII password: payload unreadable"
  "$sfxpack" --quiet --stub "$work/stub" --password-file "$work/pw" -o "$work/ascii.sfx" "$tree" 2> "$work/ascii.err"
  grep -q warning "$work/ascii.err" && fail "an ASCII password gave a warning"

  # "Encryption" set over a plain payload: no password could open it.
  "$sfxpack" --quiet --stub "$work/stub" --set Encryption=1 -o "$work/flag.sfx" "$tree" 2> "$work/flag.err" \
    || fail "Encryption=1 without a password was refused"
  grep -q 'warning: the configuration asks for a password but the payload is not encrypted' "$work/flag.err" \
    || fail "no warning for Encryption=1 without a password: $(cat "$work/flag.err")"
fi

# ---- Refusals and usage ----------------------------------------------------
python3 -c 'import sys; sys.stdout.buffer.write(b"MZ" + bytes([7,0xD2,0x6C,0xBF,0x21,0x59,0xAB,0xAA]) + b"rest")' > "$work/marked"
"$sfxpack" --quiet --stub "$work/marked" -o "$work/m.sfx" "$tree" 2> "$work/marked.err"
[ $? -eq 1 ] || fail "a stub with the marker was not refused"
grep -q "contains the payload marker" "$work/marked.err" || fail "marker refusal message: $(cat "$work/marked.err")"
[ -e "$work/m.sfx" ] && fail "a refused pack left an output file"

printf '<Other><ShowMain>1</ShowMain></Other>' > "$work/other.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/other.xml" -o "$work/o.sfx" "$tree" 2> /dev/null
[ $? -eq 1 ] || fail "a configuration with another root was accepted"
printf 'not xml at all' > "$work/junk.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/junk.xml" -o "$work/o.sfx" "$tree" 2> /dev/null
[ $? -eq 1 ] || fail "a configuration that is not XML was accepted"
printf '<SfxConfig><ShowFin>1</ShowFin></SfxConfig>' > "$work/good.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/good.xml" -o "$work/g.sfx" "$tree" 2> /dev/null \
  || fail "a good --config was refused"
grep -q '<ShowFin>1</ShowFin>' "$work/g.sfx" || fail "--config document not embedded"

for bad in "--level 12" "--chunk-size 0" "--chunk-size 2048576" "--key-bits 100" "--key-bits" "--bogus" ""; do
  # shellcheck disable=SC2086
  "$sfxpack" $bad -o "$work/u.sfx" > /dev/null 2>&1 <&-
  rc=$?
  [ $rc -eq 2 ] || fail "usage '$bad' exited $rc"
done
"$sfxpack" --quiet --stub "$work/stub" -o "$work/n.sfx" "$work/no-such-dir" 2> /dev/null
[ $? -eq 1 ] || fail "a missing source directory did not exit 1"
"$sfxpack" --version | grep -q '^sfxpack ' || fail "--version"

# ---- Names a stub would refuse are left out, and said so ------------------
# The test stub above starts with "MZ", so the Windows rules apply to it;
# an ELF stub gets the POSIX ones.
names="$work/names"
mkdir -p "$names/ok" "$names/dots.d."
printf plain > "$names/a.txt"
printf smile > "$names/a😀.txt"
printf ext-b > "$names/𠀀.txt"
printf in-ok > "$names/ok/in.txt"
printf con > "$names/CON.txt"
printf dot > "$names/trail."
printf space > "$names/ lead"
printf inside > "$names/dots.d./inside.txt"
python3 -c 'import os, sys; open(os.fsencode(sys.argv[1]) + b"/bad\x80name", "wb").close()' "$names"
printf '\177ELF-stub' > "$work/elf-stub"
check_names() {  # STUB OUT SKIPPED EXPECTED-TREE...
  local stub=$1 out=$2 count=$3
  shift 3
  "$sfxpack" --quiet --stub "$stub" -o "$work/$out.sfx" "$names" 2> "$work/$out.err"
  [ $? -eq 0 ] || fail "$out: packing failed: $(cat "$work/$out.err")"
  grep -qx "sfxpack: $count entries skipped (named above)" "$work/$out.err" \
    || fail "$out: the count of skipped entries: $(cat "$work/$out.err")"
  [ "$(grep -c '^sfxpack: skipped ' "$work/$out.err")" = "$count" ] || fail "$out: skipped lines: $(cat "$work/$out.err")"
  python3 "$reader" "$work/$out.sfx" "$work/$out.tree" > /dev/null || fail "$out: the reader rejected the payload"
  local got want
  got=$(cd "$work/$out.tree" && find . -mindepth 1 | LC_ALL=C sort)
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "$out: packed $(echo $got), wanted $(echo $want)"
  cmp -s "$names/a😀.txt" "$work/$out.tree/a😀.txt" || fail "$out: a name beyond the BMP lost its file"
}
check_names "$work/stub" names-win 5 ./a.txt ./a😀.txt ./𠀀.txt ./ok ./ok/in.txt
grep -q "skipped CON.txt: a Windows stub would refuse the name" "$work/names-win.err" \
  || fail "the device name was not explained: $(cat "$work/names-win.err")"
grep -q "skipped bad.*name: the name is not valid UTF-8" "$work/names-win.err" \
  || fail "the name that is no UTF-8 was not explained: $(cat "$work/names-win.err")"
check_names "$work/elf-stub" names-posix 2 ./a.txt ./a😀.txt ./𠀀.txt ./ok ./ok/in.txt ./CON.txt ./trail. \
  ./dots.d. ./dots.d./inside.txt

# ---- A 1 GiB file packs in bounded memory ---------------------------------
if [ -x /usr/bin/time ] && [ "${TAVLIN_SKIP_MEMORY_CHECK:-0}" != 1 ]; then
  mkdir -p "$work/large"
  head -c 1073741824 /dev/zero > "$work/large/gig.bin"
  /usr/bin/time -v "$sfxpack" --quiet --stub "$work/stub" --level 1 -o "$work/large.sfx" "$work/large" \
    2> "$work/time.txt" || fail "packing 1 GiB failed"
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
  echo "peak resident memory packing 1 GiB: ${rss_kb} KiB"
  [ -n "$rss_kb" ] && [ "$rss_kb" -lt 65536 ] || fail "packing 1 GiB took ${rss_kb} KiB (limit 64 MiB)"
  rm -rf "$work/large" "$work/large.sfx"
fi

if [ $failed -eq 0 ]; then echo "sfxpack: all checks passed"; fi
exit $failed
