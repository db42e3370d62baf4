#!/usr/bin/env bash
# Cross-checks tavlin aes-encrypt and aes-decrypt against OpenSSL: CBC both
# ways on random data of sizes around the block and the eight-block groups,
# for the three key lengths; CTR against the ECB encryption of the counter
# values its little-endian increment produces; refused paddings, a wrong
# key and bad command lines, each with its exit code and message. Run once
# with the automatic path and once with TAVLIN_AES_PORTABLE=1.
#
#   tavlin_aes_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when OpenSSL or python3
# (both provided by the install step) is missing.
set -u

tavlin=${1:?usage: tavlin_aes_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_aes_cli_test openssl python3 cmp head od tr

randhex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# Counter blocks for COUNT blocks of CTR from COUNTERHEX: the first 8 bytes
# count little-endian, bytes 8 to 15 stay.
ctr_counters() {  # COUNTERHEX COUNT
  python3 - "$1" "$2" <<'PY'
import sys
counter = bytearray.fromhex(sys.argv[1])
out = sys.stdout.buffer
for _ in range(int(sys.argv[2])):
    low = (int.from_bytes(counter[:8], "little") + 1) % (1 << 64)
    counter[:8] = low.to_bytes(8, "little")
    out.write(counter)
PY
}

xor_files() {  # DATA KEYSTREAM: DATA xor the keystream, as long as DATA
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
stream = open(sys.argv[2], "rb").read()
if len(stream) < len(data):
    sys.exit("keystream shorter than the data")
sys.stdout.buffer.write(bytes(a ^ b for a, b in zip(data, stream)))
PY
}

padding_error="the padding is invalid (wrong key or iv, or damaged data)"

for mode in auto portable; do
  if [[ $mode == portable ]]; then export TAVLIN_AES_PORTABLE=1; else unset TAVLIN_AES_PORTABLE; fi

  # ---- CBC against openssl enc, both ways ----------------------------------
  for bits in 128 192 256; do
    key=$(randhex $((bits / 8)))
    iv=$(randhex 16)
    for size in 0 1 15 16 17 127 128 129 144 1000 65536 1048573; do
      f="$work/p$size"
      what="$mode aes-$bits-cbc, $size bytes"
      head -c "$size" /dev/urandom >"$f"
      oracle "$what" "$f.ref" openssl enc -aes-$bits-cbc -K "$key" -iv "$iv" -in "$f" || continue
      if tavlin_ok "$what: encrypt" aes-encrypt cbc "$key" "$iv" <"$f"; then
        same_file "$what: encrypt" "$f.ref" "$work/out"
        mv "$work/out" "$f.our"
        oracle "$what: OpenSSL decrypts ours" "$f.refdec" \
          openssl enc -d -aes-$bits-cbc -K "$key" -iv "$iv" -in "$f.our" &&
          same_file "$what: OpenSSL decrypts ours" "$f" "$f.refdec"
      fi
      tavlin_ok "$what: decrypt OpenSSL's" aes-decrypt cbc "$key" "$iv" <"$f.ref" &&
        same_file "$what: decrypt OpenSSL's" "$f" "$work/out"
    done
  done

  # ---- CTR: the keystream is E(counter + 1), E(counter + 2), ... ----------
  # The expected keystream comes from OpenSSL's ECB over counter blocks made
  # here, so the two implementations share nothing but AES.
  for bits in 128 256; do
    key=$(randhex $((bits / 8)))
    for counter in 00000000000000000000000000000000 fdffffffffffffff0011223344556677 \
                   ffffffffffffffffffffffffffffffff; do
      size=1000
      f="$work/ctr$bits$counter"
      what="$mode aes-$bits-ctr from counter $counter"
      head -c "$size" /dev/urandom >"$f"
      oracle "$what: counters" "$f.counters" ctr_counters "$counter" $(((size + 15) / 16)) &&
        oracle "$what: keystream" "$f.stream" \
          openssl enc -aes-$bits-ecb -nopad -K "$key" -in "$f.counters" &&
        oracle "$what: expected" "$f.ref" xor_files "$f" "$f.stream" || continue
      if tavlin_ok "$what" aes-encrypt ctr "$key" "$counter" <"$f"; then
        same_file "$what" "$f.ref" "$work/out"
        mv "$work/out" "$f.our"
        tavlin_ok "$what: back" aes-decrypt ctr "$key" "$counter" <"$f.our" &&
          same_file "$what: back" "$f" "$work/out"
      fi
    done
  done

  # ---- Refused ciphertexts ----------------------------------------------------
  # Plaintexts ending in a count of 0, 17 and 255, encrypted without padding:
  # their decryption fails instead of returning a cut message.
  key=$(randhex 32)
  iv=$(randhex 16)
  for last in 00 11 ff; do
    what="$mode padding count 0x$last refused"
    python3 -c "import sys; sys.stdout.buffer.write(b'\x41' * 31 + bytes.fromhex('$last'))" >"$work/bad$last"
    oracle "$what" "$work/bad$last.enc" \
      openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" -in "$work/bad$last" || continue
    tavlin_fails "$what" 1 "tavlin aes-decrypt: $padding_error" \
      aes-decrypt cbc "$key" "$iv" <"$work/bad$last.enc" &&
      { [[ ! -s "$work/out" ]] || fail "$what: wrote a plaintext"; }
  done
  # A wrong key: these fixed values decrypt to a last byte of 0xb8, no
  # padding count.
  printf 'attack at dawn, bring the maps' >"$work/dawn"
  if oracle "$mode wrong key" "$work/dawn.enc" openssl enc -aes-128-cbc \
       -K 000102030405060708090a0b0c0d0e0f -iv f0e1d2c3b4a5968778695a4b3c2d1e0f -in "$work/dawn"; then
    tavlin_ok "$mode right key" aes-decrypt cbc 000102030405060708090a0b0c0d0e0f \
      f0e1d2c3b4a5968778695a4b3c2d1e0f <"$work/dawn.enc" &&
      same_file "$mode right key" "$work/dawn" "$work/out"
    tavlin_fails "$mode wrong key" 1 "tavlin aes-decrypt: $padding_error" aes-decrypt cbc \
      0f0e0d0c0b0a09080706050403020100 f0e1d2c3b4a5968778695a4b3c2d1e0f <"$work/dawn.enc" &&
      { [[ ! -s "$work/out" ]] || fail "$mode wrong key: wrote a plaintext"; }
  fi
  head -c 20 /dev/urandom >"$work/ragged"
  tavlin_fails "$mode 20 bytes are no whole blocks" 1 \
    "tavlin aes-decrypt: the input must be a whole number of 16-byte blocks, at least one (got 20 bytes)" \
    aes-decrypt cbc "$key" "$iv" <"$work/ragged"
  tavlin_fails "$mode empty ciphertext" 1 \
    "tavlin aes-decrypt: the input must be a whole number of 16-byte blocks, at least one (got 0 bytes)" \
    aes-decrypt cbc "$key" "$iv" </dev/null
done
unset TAVLIN_AES_PORTABLE

# ---- Command lines ----------------------------------------------------------------
key=$(randhex 16)
iv=$(randhex 16)
key_error="KEYHEX must be 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key)"
usage_error "tavlin aes-encrypt: needs MODE, KEYHEX and IVHEX (usage: tavlin aes-encrypt MODE KEYHEX IVHEX)" aes-encrypt
usage_error "tavlin aes-decrypt: needs MODE, KEYHEX and IVHEX" aes-decrypt cbc "$key"
usage_error "tavlin aes-encrypt: too many arguments" aes-encrypt cbc "$key" "$iv" extra
for bad in ecb CBC "" "cbc "; do
  usage_error "tavlin aes-encrypt: MODE must be cbc or ctr" aes-encrypt "$bad" "$key" "$iv"
done
usage_error "tavlin aes-encrypt: $key_error" aes-encrypt cbc "${key}0" "$iv"            # odd count
usage_error "tavlin aes-decrypt: $key_error" aes-decrypt cbc "${key}00112233" "$iv"     # 20 bytes
usage_error "tavlin aes-decrypt: $key_error" aes-decrypt ctr "" "$iv"                   # none
usage_error "tavlin aes-encrypt: $key_error" aes-encrypt cbc "${key:0:30}zz" "$iv"       # not hex
usage_error "tavlin aes-decrypt: IVHEX must be 32 hex digits (16 bytes)" aes-decrypt ctr "$key" 0011
usage_error "tavlin aes-encrypt: IVHEX must be 32 hex digits (16 bytes)" aes-encrypt cbc "$key" "${iv}00"
usage_error "tavlin aes-encrypt: IVHEX must be 32 hex digits (16 bytes)" aes-encrypt cbc "$key" "${iv:0:31}g"

cli_test_end
