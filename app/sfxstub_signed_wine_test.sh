#!/usr/bin/env bash
# A code-signed SFX under Wine: a payload packed onto the Windows stub by the
# Windows sfxpack, signed with osslsigncode (Authenticode; the signature goes
# into the certificate table at the end of the file, behind the payload)
# with a throw-away self-signed certificate, must still verify, still list,
# and extract unattended to the same bytes; a payload changed after signing
# no longer verifies, and the stub refuses the damaged entry.
#
#   sfxstub_signed_wine_test.sh WINE PATH_TO_SFXSTUB_EXE PATH_TO_SFXPACK_EXE PATH_TO_PROBE_EXE
#
# The probe (a console program of the tests' own) shows first that Wine
# starts programs at all. Exit 0 when everything holds, 1 otherwise: a
# missing tool that scripts/install-deps.sh provides, or a Wine that cannot
# start the probe, is a failure too.
set -u

usage="usage: sfxstub_signed_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE PROBE_EXE"
wine=${1:?$usage}
stub=${2:?$usage}
sfxpack=${3:?$usage}
probe=${4:?$usage}
export WINEDEBUG=-all
failed=0
fail() { echo "FAIL: $*"; failed=1; }
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../testing/test_lib.sh"
. "$here/wine_test_lib.sh"
require_tools osslsigncode openssl python3
require_wine "$wine" "$probe"
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_signed.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
win() { printf 'Z:%s' "$1" | tr / '\\'; }

# A throw-away code-signing certificate, valid for two days.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavlin SFX test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1 \
  || { echo "FAIL: openssl could not make a certificate"; exit 1; }

# Several chunks per file (64 KiB chunks), a stored one among them (random
# bytes), a directory and an empty file.
tree="$work/tree"
mkdir -p "$tree/sub/deeper"
printf 'signed hello\r\n' > "$tree/readme.txt"
seq 1 40000 > "$tree/sub/numbers.txt"
head -c 200000 /dev/urandom > "$tree/sub/deeper/noise.bin"
: > "$tree/sub/empty.txt"
(cd "$work" && "$wine" "$sfxpack" --quiet --stub "$(win "$stub")" --chunk-size 65536 \
   --set ShowMain=0 --set ShowProgress=0 --set "UnzipDir=$(win "$work/out")" -o plain.exe tree) \
  > /dev/null 2>&1 || { echo "FAIL: packing failed"; exit 1; }

osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Tavlin SFX test" \
  -in "$work/plain.exe" -out "$work/signed.exe" > "$work/sign.out" 2>&1 \
  || { echo "FAIL: osslsigncode sign: $(cat "$work/sign.out")"; exit 1; }

# digests FILE: the "Current" (stored in the signature) and "Calculated"
# (over the file as it is) message digests that `osslsigncode verify` prints.
digests() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" > "$1.verify" 2>&1
  echo $? > "$1.verify.rc"
  sed -n 's/^Current message digest *: *\([0-9A-Fa-f]*\).*/current \1/p;
          s/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/calculated \1/p' "$1.verify"
}
same_digests() {
  local current calculated
  current=$(awk '$1 == "current" { print $2 }' <<< "$1")
  calculated=$(awk '$1 == "calculated" { print $2 }' <<< "$1")
  [ -n "$current" ] && [ "$current" = "$calculated" ]
}

# The signature covers the payload: it verifies as signed, and a copy with
# bytes of a compressed chunk changed no longer does.
d=$(digests "$work/signed.exe")
same_digests "$d" || fail "signed: message digests differ or missing: $(cat "$work/signed.exe.verify")"
[ "$(cat "$work/signed.exe.verify.rc")" = 0 ] \
  || fail "signed: osslsigncode verify with the certificate as CA: $(tail -5 "$work/signed.exe.verify")"
signed_digest=$(awk '$1 == "current" { print $2 }' <<< "$d")
# tampered.exe: 16 bytes inside the first chunk of sub\numbers.txt flipped;
# prints where.
tamper_at=$(damage_after 'sub\numbers.txt' "$work/signed.exe" "$work/tampered.exe") || fail "tampered: could not write the copy"
# The tampering happened where it was meant to: the same length, exactly
# those 16 bytes differ, and they lie in the payload (behind the stub,
# before the signature).
stub_size=$(stat -c %s "$stub")
[ "$(stat -c %s "$work/tampered.exe" 2>/dev/null)" = "$(stat -c %s "$work/signed.exe")" ] \
  || fail "tampered: the copy has another length"
changed=$(cmp -l "$work/signed.exe" "$work/tampered.exe" 2>/dev/null | awk '{ print $1 - 1 }' | paste -sd' ')
[ -n "$changed" ] && [ "$changed" = "$(seq -s' ' "$tamper_at" $((tamper_at + 15)))" ] \
  && [ "$tamper_at" -gt "$stub_size" ] && [ $((tamper_at + 16)) -le "$(stat -c %s "$work/plain.exe")" ] \
  || fail "tampered: changed bytes at offsets '$changed', wanted 16 from $tamper_at"
# osslsigncode finds the stored digest unchanged and the file's digest
# different, and fails the verification.
d=$(digests "$work/tampered.exe")
[ "$(cat "$work/tampered.exe.verify.rc")" = 1 ] || fail "tampered: osslsigncode verify exit code $(cat "$work/tampered.exe.verify.rc")"
[ "$(awk '$1 == "current" { print $2 }' <<< "$d")" = "$signed_digest" ] \
  || fail "tampered: the stored digest changed: $(cat "$work/tampered.exe.verify")"
same_digests "$d" && fail "tampered: a changed payload still verifies"
grep -q '^Calculated message digest.*MISMATCH' "$work/tampered.exe.verify" \
  || fail "tampered: no digest mismatch reported: $(cat "$work/tampered.exe.verify")"
# The stub does not check signatures; it finds the damaged chunk, says so,
# removes the partial file and fails, after extracting what came before.
(cd "$work" && TAVLIN_SFX_SCRIPT= TAVLIN_SFX_TRANSCRIPT="$(win "$work/tampered.transcript")" "$wine" tampered.exe \
   -unzipDir "$(win "$work/out-tampered")" > /dev/null 2> "$work/tampered.err")
expect_exit "tampered run" 1 $?
grep -q '^message | Error | .*Failed to decompress a chunk' "$work/tampered.transcript" 2> /dev/null \
  || fail "tampered run: transcript $(cat "$work/tampered.transcript" 2>/dev/null)"
[ -e "$work/out-tampered/sub/numbers.txt" ] && fail "tampered run: the damaged file stayed"
cmp -s "$tree/readme.txt" "$work/out-tampered/readme.txt" || fail "tampered run: the entries before the damage are missing"

# The certificate table follows the payload: the signed file is the unsigned
# one, apart from the PE checksum and the table's directory entry, with the
# table added at the end.
python3 - "$work/plain.exe" "$work/signed.exe" <<'PY' || fail "signed: the signature did not go behind the payload"
import struct, sys
plain, signed = (bytearray(open(p, "rb").read()) for p in sys.argv[1:3])
pe = struct.unpack_from("<I", signed, 0x3C)[0]
optional = pe + 24
dirs = optional + (112 if struct.unpack_from("<H", signed, optional)[0] == 0x20B else 96)
at, size = struct.unpack_from("<II", signed, dirs + 4 * 8)   # entry 4: certificate table
assert at >= len(plain) and at + size == len(signed), (at, size, len(plain), len(signed))
for lo, hi in ((optional + 64, optional + 68), (dirs + 32, dirs + 40)):
    plain[lo:hi] = signed[lo:hi]
assert signed[:len(plain)] == plain
PY

# The packer's lister reads the signed file to its end-of-archive entry,
# every file matching its record; the payload records its length, and the
# signature table behind it is more than that length, which is fine.
grep -qa 'payloadLength' "$work/signed.exe" || fail "signed: the payload records no length"
(cd "$work" && "$wine" "$sfxpack" --list signed.exe > list.out 2> list.err)
if expect_exit "sfxpack --list signed.exe" 0 $?; then
  want=$(cd "$tree" && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do
           f=${f#./}
           if [ -d "$tree/$f" ]; then echo "D - - ${f//\//\\}"; else echo "F $(stat -c %s "$tree/$f") crc-ok ${f//\//\\}"; fi
         done)
  [ "$(tr -d '\r' < "$work/list.out" | tr -s ' ')" = "$want" ] \
    || fail "sfxpack --list signed.exe: $(cat "$work/list.out"), wanted $want"
fi

# Unattended extraction from the signed file: nothing shown, exit code 0,
# the same bytes.
(cd "$work" && TAVLIN_SFX_SCRIPT= TAVLIN_SFX_TRANSCRIPT="$(win "$work/signed.transcript")" "$wine" signed.exe \
   -log "$(win "$work/signed.log")" > /dev/null 2> "$work/signed.err")
rc=$?
[ "$rc" = 0 ] || fail "signed run: exit code $rc"
[ -s "$work/signed.transcript" ] && fail "signed run: the user saw $(cat "$work/signed.transcript")"
diff -r "$tree" "$work/out" > "$work/diff.out" 2>&1 || fail "signed run: extracted tree differs: $(head -5 "$work/diff.out")"
grep -q $'^Unzip complete...\r$' "$work/signed.log" 2>/dev/null || fail "signed run: log $(cat "$work/signed.log" 2>/dev/null)"

if [ $failed -eq 0 ]; then echo "signed sfxstub under Wine: all checks passed"; fi
exit $failed
