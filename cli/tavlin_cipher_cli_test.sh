#!/usr/bin/env bash
# Checks tavlin twofish-*, blowfish-* and *-by-type: Twofish against the
# paper's vectors (through the fixed iv) and round trips for the three key
# lengths; Blowfish against OpenSSL's legacy provider (halves byte-swapped
# to its big-endian order); the password key against Python's MD5 and
# base64; AES by type against openssl enc; the byte-range, buffer and file
# forms against each other; wrong passwords, ragged input and bad command
# lines, each with its exit code and message.
#
#   tavlin_cipher_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when OpenSSL or python3
# (both provided by the install step) is missing.
set -u

tavlin=${1:?usage: tavlin_cipher_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_cipher_cli_test openssl python3 cmp head od tr

randhex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }
padding_error="the padding is invalid (wrong key or password, or damaged data)"

# passwordKey: MD5 of the password, then MD5 of its base64 text; the first
# BITS / 8 bytes in hex.
password_key() {  # PASSWORD BITS
  python3 - "$1" "$2" <<'PY'
import base64, hashlib, sys
p = sys.argv[1].encode()
key = hashlib.md5(p).digest() + hashlib.md5(base64.b64encode(p)).digest()
print(key[: int(sys.argv[2]) // 8].hex())
PY
}

# PKCS#7 padding to 16, optionally twice, and a byte swap of every 32-bit
# word (Blowfish's little-endian halves to OpenSSL's big-endian ones).
pad16() { python3 -c 'import sys; d = sys.stdin.buffer.read(); p = 16 - len(d) % 16; sys.stdout.buffer.write(d + bytes([p]) * p)'; }
swap_words() {
  python3 -c '
import sys
d = sys.stdin.buffer.read()
assert len(d) % 4 == 0
sys.stdout.buffer.write(b"".join(d[i:i + 4][::-1] for i in range(0, len(d), 4)))'
}

export TAVLIN_TEST_PW='pässwörd 1'
sizes="0 1 15 16 17 100 4096 65537"

# ---- Twofish: the paper's vectors through the fixed iv -----------------------------
# A first block equal to the iv makes the first CBC step E(0).
iv=6a09e667f3bcc908b2fb1366ea957d3e
python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex('$iv'))" >"$work/iv.bin"
while read -r key expected; do
  if tavlin_ok "twofish vector, ${#key} hex digits" twofish-encrypt "$key" <"$work/iv.bin"; then
    got=$(head -c 16 "$work/out" | od -An -tx1 | tr -d ' \n')
    expect_equal "twofish vector, ${#key} hex digits" "$expected" "$got"
    check_exit "twofish vector length" 0 "$([[ $(wc -c <"$work/out") -eq 32 ]]; echo $?)"
  fi
done <<'EOF_VECTORS'
00000000000000000000000000000000 9f589f5cf6122c32b6bfec2f2ae8c35a
0123456789abcdeffedcba98765432100011223344556677 cfd1d2e5a9be9cdf501f13b892bd2248
0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff 37527be0052334b89f0cfccae87cfa20
EOF_VECTORS

# ---- Round trips; the password key equals its raw form --------------------------------
for cipher in twofish blowfish; do
  for bits in 128 192 256; do
    key=$(randhex $((bits / 8)))
    pwkey=$(password_key "$TAVLIN_TEST_PW" "$bits")
    for size in $sizes; do
      f="$work/$cipher$bits.$size"
      what="$cipher-$bits, $size bytes"
      head -c "$size" /dev/urandom >"$f"
      if tavlin_ok "$what: encrypt" $cipher-encrypt "$key" <"$f"; then
        mv "$work/out" "$f.enc"
        expect_equal "$what: length" $(((size / 16 + 1) * 16)) "$(wc -c <"$f.enc")"
        tavlin_ok "$what: decrypt" $cipher-decrypt "$key" <"$f.enc" && same_file "$what: decrypt" "$f" "$work/out"
      fi
      if tavlin_ok "$what: password" $cipher-encrypt --password-env TAVLIN_TEST_PW "$bits" <"$f"; then
        mv "$work/out" "$f.pw"
        tavlin_ok "$what: raw password key" $cipher-encrypt "$pwkey" <"$f" && same_file "$what: raw password key" "$f.pw" "$work/out"
        tavlin_ok "$what: password back" $cipher-decrypt --password-env TAVLIN_TEST_PW "$bits" <"$f.pw" &&
          same_file "$what: password back" "$f" "$work/out"
      fi
    done
  done
done

# ---- Blowfish against OpenSSL's legacy provider --------------------------------------
if openssl enc -bf-ecb -provider legacy -provider default -nopad -K 00112233445566778899aabbccddeeff \
     </dev/null >/dev/null 2>&1; then
  for keybytes in 5 8 16 33 56; do
    key=$(randhex "$keybytes")
    for size in 0 1 8 15 16 31 1000 65536; do
      f="$work/bf$keybytes.$size"
      what="blowfish, $keybytes-byte key, $size bytes, against OpenSSL"
      head -c "$size" /dev/urandom >"$f"
      pad16 <"$f" | swap_words >"$f.be"
      # openssl enc pads or cuts -K to Blowfish's default 16 bytes; the
      # other key lengths are compared with OpenSSL and nettle in the unit
      # tests (crypto/blowfish_test.cpp) and only round-trip here.
      if [[ $keybytes -eq 16 ]]; then
        oracle "$what" "$f.ref.be" openssl enc -bf-ecb -provider legacy -provider default -nopad \
          -K "$key" -in "$f.be" || continue
        swap_words <"$f.ref.be" >"$f.ref"
        tavlin_ok "$what" blowfish-encrypt "$key" <"$f" && same_file "$what" "$f.ref" "$work/out"
        tavlin_ok "$what: ours decrypts OpenSSL's" blowfish-decrypt "$key" <"$f.ref" &&
          same_file "$what: ours decrypts OpenSSL's" "$f" "$work/out"
      else
        tavlin_ok "$what: round trip" blowfish-encrypt "$key" <"$f" && mv "$work/out" "$f.enc" &&
          tavlin_ok "$what: round trip back" blowfish-decrypt "$key" <"$f.enc" &&
          same_file "$what: round trip" "$f" "$work/out"
      fi
    done
  done
else
  skip_part "OpenSSL's legacy provider (Blowfish) does not load here; the Blowfish comparison is left out"
fi

# ---- By type: AES against openssl enc, the three forms against each other -------------------
for type in 1 2 3; do
  for bits in 128 256; do
    for size in 0 1 16 1000 800000 800001; do
      f="$work/t$type.$bits.$size"
      what="type $type, $bits bits, $size bytes"
      head -c "$size" /dev/urandom >"$f"
      tavlin_ok "$what: buffer" encrypt-by-type $type $bits TAVLIN_TEST_PW <"$f" || continue
      mv "$work/out" "$f.buf"
      tavlin_ok "$what: file" encrypt-by-type $type $bits TAVLIN_TEST_PW "$f" "$f.file" &&
        same_file "$what: file = buffer" "$f.buf" "$f.file"
      tavlin_ok "$what: file back" decrypt-by-type $type $bits TAVLIN_TEST_PW "$f.file" "$f.back" &&
        same_file "$what: file back" "$f" "$f.back"
      tavlin_ok "$what: buffer back" decrypt-by-type $type $bits TAVLIN_TEST_PW <"$f.buf" &&
        same_file "$what: buffer back" "$f" "$work/out"
      tavlin_ok "$what: bytes" encrypt-by-type $type $bits TAVLIN_TEST_PW --bytes <"$f" || continue
      mv "$work/out" "$f.bytes"
      if [[ $size -ne 0 ]]; then
        expect_equal "$what: bytes length" $(((size / 16 + 2) * 16)) "$(wc -c <"$f.bytes")"
      fi
      tavlin_ok "$what: bytes back" decrypt-by-type $type $bits TAVLIN_TEST_PW --bytes <"$f.bytes" &&
        same_file "$what: bytes back" "$f" "$work/out"
      if [[ $type -eq 1 && $size -ne 0 ]]; then
        key=$(password_key "$TAVLIN_TEST_PW" "$bits")
        oracle "$what: openssl" "$f.ref" openssl enc -aes-$bits-cbc -K "$key" -iv 00000000000000000000000000000000 -in "$f" &&
          same_file "$what: openssl" "$f.ref" "$f.buf"
        pad16 <"$f" >"$f.padded"
        oracle "$what: openssl bytes" "$f.refbytes" openssl enc -aes-$bits-cbc -K "$key" -iv 00000000000000000000000000000000 -in "$f.padded" &&
          same_file "$what: openssl bytes" "$f.refbytes" "$f.bytes"
      fi
    done
  done
done

# ---- Refusals ----------------------------------------------------------------------------
# Fixed data and passwords: each wrong password leaves a padding count that
# cannot be (a random one would pass about once in 16).
printf 'attack at dawn, bring the maps' >"$work/dawn"
export TAVLIN_TEST_WRONG='not the password'
for cipher in twofish blowfish; do
  tavlin_ok "$cipher dawn" $cipher-encrypt --password-env TAVLIN_TEST_PW 128 <"$work/dawn" || continue
  mv "$work/out" "$work/dawn.$cipher"
  tavlin_fails "$cipher wrong password" 1 "tavlin $cipher-decrypt: $padding_error" \
    $cipher-decrypt --password-env TAVLIN_TEST_WRONG 128 <"$work/dawn.$cipher" &&
    { [[ ! -s "$work/out" ]] || fail "$cipher wrong password: wrote a plaintext"; }
  head -c 31 "$work/dawn.$cipher" >"$work/dawn.$cipher.cut"
  block=$([[ $cipher == twofish ]] && echo 16 || echo 8)
  tavlin_fails "$cipher ragged" 1 \
    "tavlin $cipher-decrypt: the input must be a whole number of $block-byte blocks, at least one (got 31 bytes)" \
    $cipher-decrypt --password-env TAVLIN_TEST_PW 128 <"$work/dawn.$cipher.cut"
done
for type in 1 2 3; do
  tavlin_ok "type $type dawn" encrypt-by-type $type 128 TAVLIN_TEST_PW --bytes <"$work/dawn" || continue
  mv "$work/out" "$work/dawn.t$type"
  tavlin_fails "type $type wrong password" 1 "tavlin decrypt-by-type: $padding_error" \
    decrypt-by-type $type 128 TAVLIN_TEST_WRONG --bytes <"$work/dawn.t$type"
  tavlin_fails "type $type wrong password, file" 1 "tavlin decrypt-by-type: $padding_error" \
    decrypt-by-type $type 128 TAVLIN_TEST_WRONG "$work/dawn.t$type" "$work/dawn.t$type.out"
  [[ -e "$work/dawn.t$type.out" ]] && fail "type $type wrong password, file: left an output file"
  head -c 40 "$work/dawn.t$type" >"$work/dawn.t$type.cut"
  tavlin_fails "type $type ragged" 1 \
    "tavlin decrypt-by-type: the input must be a whole number of 16-byte blocks (got 40 bytes)" \
    decrypt-by-type $type 128 TAVLIN_TEST_PW --bytes <"$work/dawn.t$type.cut"
  tavlin_fails "type $type ragged file" 1 "tavlin decrypt-by-type: Decryption failed" \
    decrypt-by-type $type 128 TAVLIN_TEST_PW "$work/dawn.t$type.cut" "$work/cut.out"
done
tavlin_fails "missing input file" 1 "tavlin encrypt-by-type:" \
  encrypt-by-type 2 128 TAVLIN_TEST_PW "$work/no such file" "$work/never"
[[ -e "$work/never" ]] && fail "missing input file: created the output"

# ---- Command lines --------------------------------------------------------------------------
if tavlin_ok "--help" --help; then
  for cmd in twofish-encrypt twofish-decrypt blowfish-encrypt blowfish-decrypt encrypt-by-type \
             decrypt-by-type; do
    checks=$((checks + 1))
    grep -q "^  tavlin $cmd " "$work/out" || fail "--help does not list $cmd"
  done
fi
key16=$(randhex 16)
usage_error "tavlin twofish-encrypt: needs KEYHEX or --password-env VAR BITS (usage: tavlin twofish-encrypt KEYHEX | --password-env VAR BITS)" twofish-encrypt
usage_error "tavlin twofish-encrypt: KEYHEX must be 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key)" twofish-encrypt "${key16}00"
usage_error "tavlin twofish-decrypt: KEYHEX must be 32, 48 or 64 hex digits" twofish-decrypt "zz${key16:2}"
usage_error "tavlin blowfish-encrypt: KEYHEX must be 10 to 112 hex digits (a 40- to 448-bit key)" blowfish-encrypt 00112233
usage_error "tavlin blowfish-encrypt: too many arguments" blowfish-encrypt "$key16" extra
usage_error "tavlin twofish-encrypt: BITS must be 128, 192 or 256" twofish-encrypt --password-env TAVLIN_TEST_PW 129
usage_error "tavlin blowfish-encrypt: BITS must be a multiple of 8 from 40 to 448" blowfish-encrypt --password-env TAVLIN_TEST_PW 36
usage_error "tavlin blowfish-decrypt: --password-env needs VAR and BITS" blowfish-decrypt --password-env TAVLIN_TEST_PW
usage_error "tavlin twofish-encrypt: environment variable 'TAVLIN_TEST_UNSET_VARIABLE' is not set" \
  twofish-encrypt --password-env TAVLIN_TEST_UNSET_VARIABLE 128
usage_error "tavlin encrypt-by-type: needs TYPE, BITS and VAR" encrypt-by-type 1 128
usage_error "tavlin encrypt-by-type: TYPE must be 1 (AES), 2 (Twofish) or 3 (Blowfish)" encrypt-by-type 4 128 TAVLIN_TEST_PW
usage_error "tavlin decrypt-by-type: BITS must be 128, 192 or 256" decrypt-by-type 1 64 TAVLIN_TEST_PW
usage_error "tavlin encrypt-by-type: needs --bytes or IN and OUT" encrypt-by-type 3 128 TAVLIN_TEST_PW --byte
usage_error "tavlin encrypt-by-type: too many arguments" encrypt-by-type 3 128 TAVLIN_TEST_PW a b c

cli_test_end
