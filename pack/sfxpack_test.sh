#!/usr/bin/env bash
# End-to-end checks of sfxpack: what it packs is read back by an
# independent reader written from the container format alone
# (payload/read_payload.py, with python3's own zlib, and the openssl
# command for encrypted payloads) and by sfxpack --list; damaged payloads,
# marker-carrying stubs, empty passwords and bad usage fail as they should;
# a 1 GiB file packs in bounded memory and reads back whole. Every failure
# case checks the exact exit code and the message, so that a crash or a
# sanitizer's abort never passes for a refusal.
#
#   sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR
#
# Exit 0 when everything holds, 1 otherwise (a missing tool that
# scripts/install-deps.sh provides is a failure too). With
# TAVLIN_SKIP_MEMORY_CHECK=1 (the sanitizer build) the peak-memory bounds
# are not checked; everything else is.
set -u

sfxpack=${1:?usage: sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR}
src_dir=${2:?usage: sfxpack_test.sh PATH_TO_SFXPACK SOURCE_DIR}
reader="$src_dir/payload/read_payload.py"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
. "$src_dir/testing/test_lib.sh"
require_tools python3 openssl sha1sum /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxpack_test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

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
[ "$(grep -v '^arg \|^checksums ' "$work/read.txt")" = "$expected_order" ] || fail "entry order: $(cat "$work/read.txt")"
# Every file's record matches the CRC-32 of Python's zlib, and the payload
# has the length it records.
grep -qx 'checksums 6 of 6 files' "$work/read.txt" || fail "the reader's checksums: $(cat "$work/read.txt")"
grep -q '^arg payloadLength 20$' "$work/read.txt" || fail "no payloadLength argument: $(cat "$work/read.txt")"

# A reader that knows nothing of the records (it skips type 3 as any
# unknown type) gets the same files byte for byte.
if python3 "$reader" --no-records "$work/a.sfx" "$work/out-plain" > "$work/read-plain.txt"; then
  diff -r "$tree" "$work/out-plain" > /dev/null || fail "the reader without records got different files"
  [ "$(grep -c '^? 0 v1;crc32=[0-9A-F]\{8\};size=[0-9]*$' "$work/read-plain.txt")" = 6 ] \
    || fail "the reader without records: $(cat "$work/read-plain.txt")"
else
  fail "the reader without records rejected the payload"
fi

"$sfxpack" --list "$work/a.sfx" > "$work/list.txt" || fail "--list rejected a good payload"
[ "$(wc -l < "$work/list.txt")" -eq 11 ] || fail "--list lines: $(cat "$work/list.txt")"
grep -q '^F  *1988895 crc-ok  *docs\\deep\\deeper\\numbers.txt$' "$work/list.txt" || fail "--list sizes: $(cat "$work/list.txt")"
[ "$(grep -c '^F  *[0-9]* crc-ok ' "$work/list.txt")" = 6 ] || fail "--list checksums: $(cat "$work/list.txt")"

# --no-checksums: no records (both readers say so), the length stays.
"$sfxpack" --quiet --no-checksums --stub "$work/stub" --set ShowMain=0 --set AutoTemp=1 -o "$work/nocrc.sfx" "$tree" \
  || fail "packing with --no-checksums failed"
python3 "$reader" "$work/nocrc.sfx" "$work/out-nocrc" > "$work/nocrc.txt" || fail "the reader rejected the --no-checksums payload"
diff -r "$tree" "$work/out-nocrc" > /dev/null || fail "--no-checksums: the reader got different files"
grep -qx 'checksums 0 of 6 files' "$work/nocrc.txt" && grep -q '^arg payloadLength 20$' "$work/nocrc.txt" \
  || fail "--no-checksums: $(cat "$work/nocrc.txt")"
"$sfxpack" --list "$work/nocrc.sfx" > "$work/list-nocrc.txt" || fail "--list rejected the --no-checksums payload"
[ "$(grep -c '^F  *[0-9]* no-crc ' "$work/list-nocrc.txt")" = 6 ] || fail "--list --no-checksums: $(cat "$work/list-nocrc.txt")"
[ "$(stat -c %s "$work/nocrc.sfx")" -lt "$(stat -c %s "$work/a.sfx")" ] || fail "--no-checksums wrote as much as with records"

# The same tree packs to the same bytes.
"$sfxpack" --quiet --stub "$work/stub" --set ShowMain=0 --set AutoTemp=1 -o "$work/b.sfx" "$tree" 2>/dev/null \
  || fail "packing the same tree again failed"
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
python3 "$reader" "$work/self/me.sfx" > "$work/self.txt" 2>&1
if expect_exit "reading the payload packed beside its output" 0 $?; then
  grep -qx 'F 6 readme.txt' "$work/self.txt" || fail "the tree around the output was not packed: $(cat "$work/self.txt")"
  expect_absent "the output was packed into itself" "$work/self.txt" "me.sfx"
fi

# ---- Damage is found ------------------------------------------------------
# Each damaged copy of a.sfx: exit code 1, the packer's line and the
# reader's reason.
python3 - "$work/a.sfx" "$work/dmg" <<'PY' || fail "could not make the damaged copies"
import struct, sys
data = open(sys.argv[1], "rb").read()
out = sys.argv[2]
marker = data.find(bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA]))
first_entry = data.find(struct.pack("<I", 0x6D27E59B), marker)
noise_chunk = data.find(b"bin\\noise.bin") + len(b"bin\\noise.bin") + 12
assert marker == 7 and first_entry > marker and noise_chunk > first_entry

def flipped(at, n):
    d = bytearray(data)
    for i in range(at, at + n):
        d[i] ^= 0x5A
    return bytes(d)

def chunk_word(word):
    d = bytearray(data)
    d[noise_chunk:noise_chunk + 4] = struct.pack("<I", word)
    return bytes(d)

cases = {
    # bytes in the middle of the compressed numbers chunk
    "chunk": flipped(data.find(b"numbers.txt") + 200, 8),
    "cut-in-chunk": data[:1000],
    "cut-in-chunk-no-length": data[:1000].replace(b"payloadLength", b"payloadLengtX"),
    "stub-only": data[:marker],
    "cut-in-header": data[:marker + 8 + 3],
    "cut-in-args": data[:marker + 8 + 6 + 5],
    "no-end-entry": data[:-5],
    "entry-marker": flipped(first_entry, 1),
    "chunk-over-limit": chunk_word(2048576),
    "chunk-length-huge": chunk_word(0x7FFFFFFF),
}
for name, content in cases.items():
    assert content != data
    open("%s.%s.sfx" % (out, name), "wb").write(content)
PY
payload_length=$(( $(stat -c %s "$work/a.sfx") - 7 ))
while IFS='|' read -r case message reason; do
  message=${message//\$((LEN - 5))/$((payload_length - 5))}
  message=${message//LEN/$payload_length}
  "$sfxpack" --list "$work/dmg.$case.sfx" > /dev/null 2> "$work/dmg.$case.err"
  expect_exit "--list, damaged ($case)" 1 $? "$work/dmg.$case.err" "sfxpack: $work/dmg.$case.sfx$message" &&
    { [ -z "$reason" ] || grep -qF -- "  $reason" "$work/dmg.$case.err" \
        || fail "--list, damaged ($case): no reason '$reason': $(cat "$work/dmg.$case.err")"; }
done <<'CASES'
chunk|: damaged at docs\deep\deeper\numbers.txt|Failed to decompress a chunk.
cut-in-chunk|: the archive is incomplete: it should hold LEN bytes after the stub but holds 993|
cut-in-chunk-no-length|: damaged at bin\noise.bin|Failed to read compressed data.
stub-only| has no payload|
cut-in-header|: Failed to get all bytes|
cut-in-args|: the argument table is damaged|
no-end-entry|: the archive is incomplete: it should hold LEN bytes after the stub but holds $((LEN - 5))|
entry-marker|: damaged at an entry|File marker is invalid.
chunk-over-limit|: damaged at bin\noise.bin|Too much data.
chunk-length-huge|: damaged at bin\noise.bin|Too much data.
CASES

# Damage the decoder cannot see, and lengths that do not hold: --list
# lists every file and fails, the independent reader (zlib's CRC-32) too; a
# file with more behind its payload (a signature table) is fine.
python3 - "$work/a.sfx" "$work/chk" <<'PY' || fail "could not make the copies with bad records or lengths"
import sys
data = open(sys.argv[1], "rb").read()
out = sys.argv[2]
noise_chunk = data.find(b"bin\\noise.bin") + len(b"bin\\noise.bin") + 12
digits = data.find(b"payloadLength") + len(b"payloadLength") + 2
length = int(data[digits:digits + 20])
assert length == len(data) - 7
def with_bytes(at, new):
    return data[:at] + new + data[at + len(new):]
cases = {
    "crc": with_bytes(noise_chunk + 4 + 1000, bytes([data[noise_chunk + 4 + 1000] ^ 1])),
    "length-short": with_bytes(digits, b"%020d" % (length - 1)),
    "length-nan": with_bytes(digits, b"-%019d" % length),
    "signed": data + b"\0" * 8 + b"signature table",
}
for name, content in cases.items():
    open("%s.%s.sfx" % (out, name), "wb").write(content)
PY
while IFS='|' read -r case status message reader_message; do
  "$sfxpack" --list "$work/chk.$case.sfx" > "$work/chk.$case.out" 2> "$work/chk.$case.err"
  expect_exit "--list ($case)" "$status" $? ${message:+"$work/chk.$case.err" "$message"}
  python3 "$reader" "$work/chk.$case.sfx" > /dev/null 2> "$work/chk.$case.rerr"
  expect_exit "the independent reader ($case)" "$status" $? ${reader_message:+"$work/chk.$case.rerr" "$reader_message"}
done <<CASES
crc|1|sfxpack: $work/chk.crc.sfx: 1 file does not match its CRC-32 record|read_payload: CRC mismatch in bin\noise.bin
length-short|1|sfxpack: $work/chk.length-short.sfx: the payload is $payload_length bytes long, not the $((payload_length - 1)) it records|read_payload: the payload is $payload_length bytes long, not the $((payload_length - 1)) it records
length-nan|1|sfxpack: $work/chk.length-nan.sfx: the payload's length argument is not a number|read_payload: the payloadLength argument is not a number
signed|0||
CASES
grep -q '^F  *2500000 CRC-BAD  *bin\\noise.bin$' "$work/chk.crc.out" && [ "$(grep -c ' crc-ok ' "$work/chk.crc.out")" = 5 ] \
  || fail "--list of a damaged file: $(cat "$work/chk.crc.out")"
grep -qF '  CRC mismatch in bin\noise.bin.' "$work/chk.crc.err" || fail "--list: no mismatch named: $(cat "$work/chk.crc.err")"

"$sfxpack" --list "$work/no-such.sfx" > /dev/null 2> "$work/nosuch.err"
expect_exit "--list of a missing file" 1 $? "$work/nosuch.err" "sfxpack: cannot open $work/no-such.sfx"

# ---- Encrypted payloads ---------------------------------------------------
# Read back by the independent reader, which decrypts through openssl.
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
    [ "$(grep -v '^arg \|^encrypted \|^checksums ' "$work/e$bits.txt")" = "$expected_order" ] || fail "encrypted $bits: entries"
    grep -qx 'checksums 6 of 6 files' "$work/e$bits.txt" || fail "encrypted $bits: checksums $(cat "$work/e$bits.txt")"
  else
    fail "the independent reader rejected the $bits-bit payload: $(cat "$work/e$bits.rerr")"
  fi
  expect_absent "encrypted $bits: a name in clear" "$work/e$bits.sfx" 'numbers.txt'
  grep -q '<Encryption>1</Encryption>' "$work/e$bits.sfx" || fail "encrypted $bits: configuration not marked"
  "$sfxpack" --password-file "$work/pw" --list "$work/e$bits.sfx" > "$work/le$bits.txt" 2> "$work/le$bits.err" \
    || fail "--list with the password rejected the $bits-bit payload: $(cat "$work/le$bits.err")"
  diff "$work/list.txt" "$work/le$bits.txt" > /dev/null || fail "--list $bits: $(cat "$work/le$bits.txt")"
done

# The same password from the environment gives the same bytes (no salt,
# zero iv); 256 bits by default.
SFX_PW='pass word' "$sfxpack" --quiet --stub "$work/stub" --chunk-size 2048575 --password-env SFX_PW \
  --key-bits 192 -o "$work/env192.sfx" "$tree" || fail "--password-env packing failed"
cmp -s "$work/e192.sfx" "$work/env192.sfx" || fail "--password-env and --password-file gave different payloads"
SFX_PW='pass word' "$sfxpack" --quiet --stub "$work/stub" --password-env SFX_PW -o "$work/envdef.sfx" "$tree" \
  || fail "--password-env packing failed"
python3 "$reader" --password-file "$work/pw" "$work/envdef.sfx" > "$work/envdef.txt" \
  || fail "the independent reader rejected the --password-env payload"
[ "$(head -1 "$work/envdef.txt")" = 'encrypted 256' ] || fail "the default key length is not 256 bits"
SFX_PW='pass word' "$sfxpack" --password-env SFX_PW --list "$work/envdef.sfx" > /dev/null \
  || fail "--list --password-env rejected the payload"

# --list without the password, or with a wrong one, says why.
"$sfxpack" --list "$work/e128.sfx" > /dev/null 2> "$work/nopw.err"
expect_exit "--list without a password" 1 $? "$work/nopw.err" \
  "sfxpack: $work/e128.sfx is encrypted: give its password with --password-file or --password-env"
printf 'pass Word\n' > "$work/wrongpw"
"$sfxpack" --password-file "$work/wrongpw" --list "$work/e128.sfx" > /dev/null 2> "$work/wrongpw.err"
expect_exit "--list with a wrong password" 1 $? "$work/wrongpw.err" "sfxpack: $work/e128.sfx: wrong password"
python3 "$reader" --password-file "$work/wrongpw" "$work/e128.sfx" > /dev/null 2> "$work/wrongpw-reader.err"
expect_exit "the independent reader with a wrong password" 1 $? "$work/wrongpw-reader.err" "read_payload: wrong password"

# An empty password is refused (the stub never tries one): an empty file,
# a file with only a line end, an empty variable; nothing is written.
printf '' > "$work/empty-pw"
printf '\r\n' > "$work/eol-pw"
for how in "--password-file $work/empty-pw" "--password-file $work/eol-pw" "--password-env SFX_EMPTY"; do
  # shellcheck disable=SC2086
  SFX_EMPTY='' "$sfxpack" --quiet --stub "$work/stub" $how -o "$work/nopw.sfx" "$tree" 2> "$work/empty.err"
  expect_exit "empty password ($how)" 1 $? "$work/empty.err" \
    "sfxpack: the password is empty; the stub never tries an empty password"
  [ -e "$work/nopw.sfx" ] && fail "empty password ($how): an output was written"
done
env -u SFX_UNSET "$sfxpack" --quiet --stub "$work/stub" --password-env SFX_UNSET -o "$work/nopw.sfx" "$tree" \
  2> "$work/unset.err"
expect_exit "an unset --password-env variable" 1 $? "$work/unset.err" \
  "sfxpack: the environment variable SFX_UNSET is not set"
"$sfxpack" --quiet --stub "$work/stub" --password-file "$work/no-such-pw" -o "$work/nopw.sfx" "$tree" \
  2> "$work/nopwfile.err"
expect_exit "a missing password file" 1 $? "$work/nopwfile.err" \
  "sfxpack: cannot read the password file $work/no-such-pw"
[ -e "$work/nopw.sfx" ] && fail "a refused password left an output file"

# A password outside ASCII: a warning, and its bytes are the password.
printf 'p\xc3\xa4ss\n' > "$work/utf8-pw"
"$sfxpack" --quiet --stub "$work/stub" --password-file "$work/utf8-pw" -o "$work/u8.sfx" "$tree" 2> "$work/u8.err" \
  || fail "a non-ASCII password was refused"
grep -q 'warning: the password has characters outside ASCII' "$work/u8.err" || fail "no non-ASCII warning: $(cat "$work/u8.err")"
python3 "$reader" --password-file "$work/utf8-pw" "$work/u8.sfx" > /dev/null || fail "non-ASCII password: payload unreadable"
"$sfxpack" --quiet --stub "$work/stub" --password-file "$work/pw" -o "$work/ascii.sfx" "$tree" 2> "$work/ascii.err"
expect_exit "packing with an ASCII password" 0 $? &&
  expect_absent "an ASCII password gave a warning" "$work/ascii.err" "warning"

# "Encryption" set over a plain payload: no password could open it.
"$sfxpack" --quiet --stub "$work/stub" --set Encryption=1 -o "$work/flag.sfx" "$tree" 2> "$work/flag.err" \
  || fail "Encryption=1 without a password was refused"
grep -q 'warning: the configuration asks for a password but the payload is not encrypted' "$work/flag.err" \
  || fail "no warning for Encryption=1 without a password: $(cat "$work/flag.err")"

# ---- Refusals and usage ----------------------------------------------------
python3 -c 'import sys; sys.stdout.buffer.write(b"MZ" + bytes([7,0xD2,0x6C,0xBF,0x21,0x59,0xAB,0xAA]) + b"rest")' > "$work/marked"
"$sfxpack" --quiet --stub "$work/marked" -o "$work/m.sfx" "$tree" 2> "$work/marked.err"
expect_exit "a stub with the marker" 1 $? "$work/marked.err" "contains the payload marker"
[ -e "$work/m.sfx" ] && fail "a refused pack left an output file"

printf '<Other><ShowMain>1</ShowMain></Other>' > "$work/other.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/other.xml" -o "$work/o.sfx" "$tree" 2> "$work/other.err"
expect_exit "a configuration with another root" 1 $? "$work/other.err" \
  "sfxpack: the configuration $work/other.xml does not have the root SfxConfig"
printf 'not xml at all' > "$work/junk.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/junk.xml" -o "$work/o.sfx" "$tree" 2> "$work/junk.err"
expect_exit "a configuration that is not XML" 1 $? "$work/junk.err" \
  "sfxpack: the configuration $work/junk.xml is not an XML document"
[ -e "$work/o.sfx" ] && fail "a refused configuration left an output file"
printf '<SfxConfig><ShowFin>1</ShowFin></SfxConfig>' > "$work/good.xml"
"$sfxpack" --quiet --stub "$work/stub" --config "$work/good.xml" -o "$work/g.sfx" "$tree" 2> /dev/null \
  || fail "a good --config was refused"
grep -q '<ShowFin>1</ShowFin>' "$work/g.sfx" || fail "--config document not embedded"

# Bad usage: exit code 2, the reason, then the usage text.
while IFS='|' read -r bad why; do
  # shellcheck disable=SC2086
  "$sfxpack" $bad -o "$work/u.sfx" > /dev/null 2> "$work/usage.err" <&-
  expect_exit "usage '$bad'" 2 $? "$work/usage.err" "sfxpack: $why" &&
    { grep -qxF "usage: sfxpack [options] -o OUTPUT SOURCE_DIR" "$work/usage.err" \
        || fail "usage '$bad': no usage text: $(cat "$work/usage.err")"; }
done <<'CASES'
--level 12|--level takes a number from 0 to 9
--chunk-size 0|--chunk-size takes a number from 1 to 2048575
--chunk-size 2048576|--chunk-size takes a number from 1 to 2048575
--key-bits 100|--key-bits takes 128, 192 or 256
--key-bits|--key-bits takes 128, 192 or 256
--bogus|unknown option --bogus
|no source directory
CASES
[ -e "$work/u.sfx" ] && fail "bad usage left an output file"
"$sfxpack" --quiet --stub "$work/stub" -o "$work/n.sfx" "$work/no-such-dir" 2> "$work/nodir.err"
expect_exit "a missing source directory" 1 $? "$work/nodir.err" "sfxpack: cannot read $work/no-such-dir"
"$sfxpack" --version > "$work/version.txt" 2>&1
expect_exit "--version" 0 $? "$work/version.txt" "sfxpack "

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

# ---- A 1 GiB file packs in bounded memory and reads back whole ------------
# Mostly zeros, so that it packs in seconds, with its block number at the
# start of every 64 KiB, so that a lost, repeated or misplaced chunk changes
# the digest. Packed, listed and read back (by a streaming reader of the
# format written here: read_payload.py holds the whole file in memory), each
# under /usr/bin/time.
memory_limit_kb=65536
# timed NAME COMMAND...: runs COMMAND under /usr/bin/time, its standard
# output in $work/NAME.out, its errors in $work/NAME.err; returns its exit
# code and checks its peak resident memory.
timed() {
  local name=$1 status rss_kb
  shift
  /usr/bin/time -v -o "$work/$name.time" "$@" > "$work/$name.out" 2> "$work/$name.err"
  status=$?
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/$name.time")
  echo "$name: peak resident memory ${rss_kb} KiB, $(grep -o 'Elapsed.*' "$work/$name.time")"
  if [ "${TAVLIN_SKIP_MEMORY_CHECK:-0}" != 1 ] && [ "$status" = 0 ]; then
    [ -n "$rss_kb" ] && [ "$rss_kb" -lt "$memory_limit_kb" ] \
      || fail "$name: peak resident memory ${rss_kb:-unknown} KiB (limit $memory_limit_kb KiB)"
  fi
  return "$status"
}
if [ "${TAVLIN_SKIP_MEMORY_CHECK:-0}" = 1 ]; then
  echo "NOTE: TAVLIN_SKIP_MEMORY_CHECK=1 (sanitizer build): the 1 GiB file is packed and read back," \
       "but the peak-memory bound of $memory_limit_kb KiB is not checked"
fi
mkdir -p "$work/large"
python3 - "$work/large/gig.bin" <<'PY' || fail "could not write the 1 GiB file"
import struct, sys
block = bytearray(65536)
with open(sys.argv[1], "wb") as f:
    for n in range(16384):
        block[0:8] = struct.pack("<Q", n)
        f.write(block)
PY
gig_sha1=$(sha1sum < "$work/large/gig.bin" | cut -d' ' -f1)
timed pack-gig "$sfxpack" --quiet --stub "$work/stub" --level 1 -o "$work/large.sfx" "$work/large"
expect_exit "packing 1 GiB" 0 $? || cat "$work/pack-gig.err"
rm -f "$work/large/gig.bin"
timed list-gig "$sfxpack" --list "$work/large.sfx"
if expect_exit "--list of the 1 GiB payload" 0 $?; then
  grep -qx 'F  *1073741824 crc-ok  *gig.bin' "$work/list-gig.out" || fail "--list of the 1 GiB payload: $(cat "$work/list-gig.out")"
fi
timed read-gig python3 - "$work/large.sfx" <<'PY'
# A streaming reader of an unencrypted payload: one chunk in memory at a
# time; prints each file's name, size and SHA-1.
import hashlib, struct, sys, zlib
MARKER = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA])
ENTRY_MARKER, MAX_CHUNK, MAX_CHUNK_OUT = 0x6D27E59B, 2048575, 1 << 24
f = open(sys.argv[1], "rb")
def take(n):
    b = f.read(n)
    if len(b) != n:
        sys.exit("truncated at offset %d" % f.tell())
    return b
start = f.read(1 << 20).find(MARKER)
if start < 0:
    sys.exit("no payload marker in the first MiB")
f.seek(start + len(MARKER))
header = take(6)
if header[4] != 0:
    sys.exit("encrypted")
while True:
    (n,) = struct.unpack("<H", take(2))
    if n == 0:
        break
    take(n)
    (v,) = struct.unpack("<H", take(2))
    take(v)
while True:
    marker, kind = struct.unpack("<IB", take(5))
    if marker != ENTRY_MARKER:
        sys.exit("bad entry marker")
    if kind == 0:
        break
    (n,) = struct.unpack("<H", take(2))
    name = take(n).decode("utf-8")
    take(12)
    if kind != 2:
        continue
    size, digest = 0, hashlib.sha1()
    while True:
        (word,) = struct.unpack("<I", take(4))
        if word == 0:
            break
        if word & 0x7FFFFFFF > MAX_CHUNK:
            sys.exit("chunk of %d bytes" % (word & 0x7FFFFFFF))
        chunk = take(word & 0x7FFFFFFF)
        if not word & 0x80000000:
            d = zlib.decompressobj(-15)
            chunk = d.decompress(chunk, MAX_CHUNK_OUT)
            if not d.eof or d.unused_data or d.unconsumed_tail:
                sys.exit("a chunk of %s does not decode whole" % name)
        size += len(chunk)
        digest.update(chunk)
    print("F %d %s %s" % (size, digest.hexdigest(), name))
if f.read(1):
    sys.exit("bytes after the end of the archive")
PY
if expect_exit "reading back the 1 GiB payload" 0 $?; then
  [ "$(cat "$work/read-gig.out")" = "F 1073741824 $gig_sha1 gig.bin" ] \
    || fail "the 1 GiB payload reads back as $(cat "$work/read-gig.out"), wanted size 1073741824, SHA-1 $gig_sha1"
else
  cat "$work/read-gig.err"
fi
rm -rf "$work/large" "$work/large.sfx"

if [ $failed -eq 0 ]; then echo "sfxpack: all checks passed"; fi
exit $failed
