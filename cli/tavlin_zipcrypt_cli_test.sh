#!/usr/bin/env bash
# Cross-checks `tavlin zip-encrypt` and `tavlin zip-decrypt` (the
# traditional ZIP encryption of one raw entry) against Info-ZIP and 7-Zip.
#
# Their way in: entries that `zip -P` and `7zz a -mem=ZipCrypto` made,
# stored and deflated, are cut out of the archives at the offsets that
# Python's zipfile reports; tavlin checks each header (against the time for
# Info-ZIP's entries, which carry a data descriptor, against the CRC for
# 7-Zip's, which do not) and decrypts, `tavlin inflate` decodes, and the
# result must be the original file. Our way out: entries that tavlin
# encrypts (from a file and from standard input, stored and deflated) are
# wrapped into a zip by a few lines of Python, and `unzip -P` and `7zz x -p`
# must extract them with no CRC or password error. Then the failures: a
# wrong password, a wrong time, a header cut short, bad arguments.
#
#   tavlin_zipcrypt_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 otherwise (a missing zip, unzip, 7zz or
# python3, which the install step provides, is a failure).
set -u

tavlin=${1:?usage: tavlin_zipcrypt_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_zipcrypt_cli_test python3 zip unzip 7zz cmp

password='Tr4d. pass, with spaces!'
# Passwords reach tavlin through the environment or a file, never the
# command line.
export TAVLIN_ZIP_PW=$password TAVLIN_ZIP_WRONG="wrong $password"
printf '%s\n' "$password" >"$work/password.txt"

make_inputs() {
  python3 - "$work/in" <<'PY'
import os, random, sys
d = sys.argv[1]
os.makedirs(d)
rng = random.Random(19)
words = [b"entry ", b"header ", b"keys\n", b"stream ", b"0123456789 ", b"check byte ", b"CRC, "]
text = b"".join(rng.choice(words) for _ in range(60000))
noise = bytes(rng.getrandbits(8) for _ in range(90000))
large = b"".join(text[rng.randrange(0, 300000):][:50000] + noise[:rng.randrange(1, 9000)] for _ in range(70))
assert len(large) > 3000000
cases = {"empty": b"", "one": b"Z", "text": text, "noise": noise, "large": large}
for name, data in cases.items():
    open(os.path.join(d, name), "wb").write(data)
PY
}
oracle "inputs" "$work/inputs.log" make_inputs || { cli_test_end; exit 1; }
names="empty one text noise large"

# The raw data of the only entry of ZIP, and what tavlin zip-decrypt needs
# to check its header: "OFFSET-FREE-FIELDS" as "method crc time descriptor".
entry_info() {  # ZIP RAW_OUT
  python3 - "$@" <<'PY'
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
(i,) = z.infolist()
raw = open(sys.argv[1], "rb").read()
o = i.header_offset
assert raw[o:o + 4] == b"PK\x03\x04"
n, m = struct.unpack("<HH", raw[o + 26:o + 30])
start = o + 30 + n + m
open(sys.argv[2], "wb").write(raw[start:start + i.compress_size])
if not i.flag_bits & 1:
    sys.exit("entry is not encrypted")
dostime = struct.unpack("<H", raw[o + 10:o + 12])[0]
print(i.compress_type, "%08x" % i.CRC, "%04x" % dostime, 1 if i.flag_bits & 8 else 0)
PY
}

# ---- Their entries, our decryption ----------------------------------------

check_their_entry() {  # WHAT ZIP ORIGINAL
  local what=$1 zipfile=$2 original=$3 info method crc time descriptor
  oracle_value info "$what: zipfile's offsets" entry_info "$zipfile" "$work/raw" || return
  read -r method crc time descriptor <<<"$info"
  local args=(--password-env TAVLIN_ZIP_PW "$crc")
  [[ $descriptor == 1 ]] && args=(--time "$time" "${args[@]}")
  tavlin_ok "$what: zip-decrypt" zip-decrypt "${args[@]}" <"$work/raw" || return
  mv "$work/out" "$work/dec"
  if [[ $method == 8 ]]; then
    tavlin_ok "$what: inflate" inflate <"$work/dec" || return
    mv "$work/out" "$work/dec"
  else
    expect_equal "$what: method" 0 "$method"
  fi
  same_file "$what: decrypted" "$original" "$work/dec"
}

descriptors=0
for name in $names; do
  for level in 0 6; do
    rm -f "$work/z.zip"
    (cd "$work/in" && zip -q -X "-$level" -P "$password" "$work/z.zip" "$name") ||
      { fail "zip -$level $name failed"; continue; }
    check_their_entry "Info-ZIP -$level $name" "$work/z.zip" "$work/in/$name"
    python3 -c 'import sys,zipfile; sys.exit(0 if zipfile.ZipFile(sys.argv[1]).infolist()[0].flag_bits & 8 else 1)' \
      "$work/z.zip" && descriptors=$((descriptors + 1))
    rm -f "$work/z.zip"
    (cd "$work/in" && 7zz a -tzip -mem=ZipCrypto "-mx$level" "-p$password" "$work/z.zip" "$name" >/dev/null) ||
      { fail "7zz -mx$level $name failed"; continue; }
    check_their_entry "7-Zip -mx$level $name" "$work/z.zip" "$work/in/$name"
  done
done
# The time check must have been exercised, not only the CRC one.
checks=$((checks + 1))
((descriptors > 0)) || fail "Info-ZIP wrote no entry with a data descriptor: the time check went untested"

# ---- Our entries, their extraction ----------------------------------------

# Wraps RAW (a tavlin zip-encrypt result for ORIGINAL) into ZIP as NAME.
wrap_entry() {  # RAW ORIGINAL METHOD NAME ZIP
  python3 - "$@" <<'PY'
import struct, sys, zlib
raw = open(sys.argv[1], "rb").read()
data = open(sys.argv[2], "rb").read()
method, name, out = int(sys.argv[3]), sys.argv[4].encode(), sys.argv[5]
crc = zlib.crc32(data) & 0xFFFFFFFF
dostime, dosdate = (12 << 11) | (34 << 5) | 28, ((2024 - 1980) << 9) | (5 << 5) | 17
fixed = struct.pack("<HHHHHIII", 20, 1, method, dostime, dosdate, crc, len(raw), len(data))
local = b"PK\x03\x04" + fixed + struct.pack("<HH", len(name), 0) + name
central = (b"PK\x01\x02" + struct.pack("<H", 20) + fixed + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0o100644 << 16, 0)
           + name)
end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local) + len(raw), 0)
open(out, "wb").write(local + raw + central + end)
PY
}

check_our_entry() {  # WHAT RAW ORIGINAL METHOD
  local what=$1 raw=$2 original=$3 method=$4
  rm -rf "$work/x" "$work/z.zip"
  mkdir -p "$work/x"
  oracle "$what: wrap" "$work/wrap.log" wrap_entry "$raw" "$original" "$method" entry.bin "$work/z.zip" || return
  oracle "$what: unzip -P" "$work/unzip.log" unzip -q -P "$password" -d "$work/x/unzip" "$work/z.zip" &&
    same_file "$what: unzip extracted" "$original" "$work/x/unzip/entry.bin"
  oracle "$what: 7zz x -p" "$work/7zz.log" 7zz x -y "-p$password" "-o$work/x/7zz" "$work/z.zip" &&
    same_file "$what: 7zz extracted" "$original" "$work/x/7zz/entry.bin"
}

for name in $names; do
  original="$work/in/$name"
  for mode in stored deflated; do
    args=()
    method=0
    [[ $mode == deflated ]] && args=(--deflate 6) && method=8
    tavlin_ok "$mode $name from a file" zip-encrypt "${args[@]}" --password-file "$work/password.txt" "$original" || continue
    mv "$work/out" "$work/ours.file"
    tavlin_ok "$mode $name from standard input" zip-encrypt "${args[@]}" --password-env TAVLIN_ZIP_PW <"$original" || continue
    mv "$work/out" "$work/ours.stdin"
    if [[ $mode == stored ]]; then
      expect_equal "stored $name: 12 bytes of header" $(($(wc -c <"$original") + 12)) "$(wc -c <"$work/ours.file")"
    fi
    # Two encryptions of the same input differ in the header's random bytes.
    if cmp -s "$work/ours.file" "$work/ours.stdin"; then fail "$mode $name: two encryptions made the same bytes"; fi
    checks=$((checks + 1))
    check_our_entry "$mode $name (file)" "$work/ours.file" "$original" "$method"
    check_our_entry "$mode $name (stdin)" "$work/ours.stdin" "$original" "$method"
  done
done

# ---- Failures ----------------------------------------------------------------

crc_text=$("$tavlin" crc32 "$work/in/text")
# One wrong password in 256 passes a header's check byte; the header's ten
# random bytes change with every encryption, so encrypt again (a few times
# at most) until the wrong password is one the check refuses.
for try in 1 2 3 4 5 6; do
  "$tavlin" zip-encrypt --password-env TAVLIN_ZIP_PW "$work/in/text" >"$work/text.enc" || fail "zip-encrypt text"
  "$tavlin" zip-decrypt --password-env TAVLIN_ZIP_WRONG "$crc_text" <"$work/text.enc" >/dev/null 2>"$work/try.err" ||
    true
  grep -qF "Password incorrect for password-protected Zip" "$work/try.err" && break
done
tavlin_fails "wrong password" 1 "Password incorrect for password-protected Zip" \
  zip-decrypt --password-env TAVLIN_ZIP_WRONG "$crc_text" <"$work/text.enc"
[[ -s "$work/out" ]] && fail "wrong password: output written"
checks=$((checks + 1))
# The header was checked against the CRC: the time check byte is another.
tavlin_fails "time check on a CRC-checked entry" 1 "Password incorrect for password-protected Zip" \
  zip-decrypt --time "0000" --password-env TAVLIN_ZIP_PW "$crc_text" <"$work/text.enc"
for cut in 0 1 11; do
  tavlin_fails "header cut to $cut bytes" 1 "Source is password-protected, but less than 12 bytes" \
    zip-decrypt --password-file "$work/password.txt" "$crc_text" < <(head -c "$cut" "$work/text.enc")
done
tavlin_fails "missing file" 1 "" zip-encrypt --password-env TAVLIN_ZIP_PW "$work/no such file"
tavlin_fails "missing password variable" 1 "environment variable 'TAVLIN_NO_SUCH_VAR' is not set" \
  zip-encrypt --password-env TAVLIN_NO_SUCH_VAR "$work/in/text"
tavlin_fails "missing password file" 1 "no such file" \
  zip-decrypt --password-file "$work/no such file" 0 <"$work/text.enc"

usage_error "tavlin zip-decrypt: missing --password-env VAR or --password-file FILE (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt 0
usage_error "tavlin zip-decrypt: missing CRCHEX (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" zip-decrypt --password-env TAVLIN_ZIP_PW
usage_error "tavlin zip-decrypt: CRCHEX must be 1 to 8 hex digits (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt --password-env TAVLIN_ZIP_PW 123456789
usage_error "tavlin zip-decrypt: CRCHEX must be 1 to 8 hex digits (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt --password-env TAVLIN_ZIP_PW 12g4
usage_error "tavlin zip-decrypt: --time takes the DOS time as 1 to 4 hex digits (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt --time 10000 --password-env TAVLIN_ZIP_PW 0
usage_error "tavlin zip-decrypt: too many arguments (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt --password-env TAVLIN_ZIP_PW 0 extra
usage_error "tavlin zip-decrypt: give the password once (usage: tavlin zip-decrypt [--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX)" \
  zip-decrypt --password-env TAVLIN_ZIP_PW --password-env TAVLIN_ZIP_PW 0
usage_error "tavlin zip-encrypt: missing --password-env VAR or --password-file FILE (usage: tavlin zip-encrypt [--deflate LEVEL] (--password-env VAR | --password-file F) [FILE])" zip-encrypt
usage_error "tavlin zip-encrypt: unknown option (usage: tavlin zip-encrypt [--deflate LEVEL] (--password-env VAR | --password-file F) [FILE])" zip-encrypt --password pw
usage_error "tavlin zip-encrypt: --deflate takes a LEVEL from 0 to 9 (usage: tavlin zip-encrypt [--deflate LEVEL] (--password-env VAR | --password-file F) [FILE])" \
  zip-encrypt --deflate 10 --password-env TAVLIN_ZIP_PW
usage_error "tavlin zip-encrypt: too many arguments (usage: tavlin zip-encrypt [--deflate LEVEL] (--password-env VAR | --password-file F) [FILE])" \
  zip-encrypt --password-env TAVLIN_ZIP_PW a b

cli_test_end
