#!/usr/bin/env bash
# A code-signed SFX under Wine: a payload packed onto the Windows stub by the
# Windows sfxpack, signed with osslsigncode (Authenticode; the signature goes
# into the certificate table at the end of the file, behind the payload)
# with a throw-away self-signed certificate, must still verify, still list,
# and extract unattended to the same bytes.
#
#   sfxstub_signed_wine_test.sh WINE PATH_TO_SFXSTUB_EXE PATH_TO_SFXPACK_EXE
#
# Exit 0 when everything holds, 1 otherwise, 77 (skipped) without
# osslsigncode or openssl, or when Wine does not start programs here.
set -u

wine=${1:?usage: sfxstub_signed_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
stub=${2:?usage: sfxstub_signed_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
sfxpack=${3:?usage: sfxstub_signed_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
export WINEDEBUG=-all
for tool in osslsigncode openssl; do
  command -v $tool > /dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_signed.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
win() { printf 'Z:%s' "$1" | tr / '\\'; }

"$wine" "$sfxpack" --version > /dev/null 2>&1 || { echo "SKIP: wine cannot run $sfxpack"; exit 77; }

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

# The signature covers the payload: it verifies as signed, and a copy with one
# payload byte changed no longer does.
d=$(digests "$work/signed.exe")
same_digests "$d" || fail "signed: message digests differ or missing: $(cat "$work/signed.exe.verify")"
[ "$(cat "$work/signed.exe.verify.rc")" = 0 ] \
  || fail "signed: osslsigncode verify with the certificate as CA: $(tail -5 "$work/signed.exe.verify")"
python3 - "$work/signed.exe" "$work/tampered.exe" "$(stat -c %s "$stub")" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[int(sys.argv[3]) + 100] ^= 0x01   # inside the payload's argument table
open(sys.argv[2], "wb").write(bytes(data))
PY
d=$(digests "$work/tampered.exe")
same_digests "$d" && fail "tampered: a changed payload byte still verifies"
[ "$(cat "$work/tampered.exe.verify.rc")" = 0 ] && fail "tampered: osslsigncode verify succeeded"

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

# The packer's lister reads the signed file to its end-of-archive entry.
(cd "$work" && "$wine" "$sfxpack" --list signed.exe > list.out 2>&1) \
  || fail "sfxpack --list signed.exe: $(cat "$work/list.out")"

# Unattended extraction from the signed file: nothing shown, exit code 0,
# the same bytes.
(cd "$work" && TAVLIN_SFX_TRANSCRIPT="$(win "$work/signed.transcript")" "$wine" signed.exe \
   -log "$(win "$work/signed.log")" > /dev/null 2> "$work/signed.err")
rc=$?
[ "$rc" = 0 ] || fail "signed run: exit code $rc"
[ -s "$work/signed.transcript" ] && fail "signed run: the user saw $(cat "$work/signed.transcript")"
diff -r "$tree" "$work/out" > "$work/diff.out" 2>&1 || fail "signed run: extracted tree differs: $(head -5 "$work/diff.out")"
grep -q $'^Unzip complete...\r$' "$work/signed.log" 2>/dev/null || fail "signed run: log $(cat "$work/signed.log" 2>/dev/null)"

if [ $failed -eq 0 ]; then echo "signed sfxstub under Wine: all checks passed"; fi
exit $failed
