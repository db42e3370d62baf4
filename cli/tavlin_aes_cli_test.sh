#!/usr/bin/env bash
# Cross-checks tavlin aes-encrypt and aes-decrypt against OpenSSL: CBC both
# ways on random data of sizes around the block and the eight-block groups,
# for the three key lengths; CTR against the ECB encryption of the counter
# values its little-endian increment produces; refused paddings and bad
# command lines. Run once with the automatic path and once with
# TAVLIN_AES_PORTABLE=1.
#
#   tavlin_aes_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch, 77 (skipped) when OpenSSL
# or python3 is missing.
set -u

tavlin=${1:?usage: tavlin_aes_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_aes_cli_test openssl python3 cmp head od

# expect_exit WHAT CODE COMMAND... (standard input from /dev/null unless redirected by the caller)
expect_exit() {
  local what=$1 code=$2
  shift 2
  checks=$((checks + 1))
  "$@" >/dev/null 2>"$work/stderr"
  local got=$?
  [[ $got -eq $code ]] || fail "$what: exit $got, expected $code"
  [[ $code -eq 0 || -s "$work/stderr" ]] || fail "$what: no message on standard error"
}

randhex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }

for mode in auto portable; do
  if [[ $mode == portable ]]; then export TAVLIN_AES_PORTABLE=1; else unset TAVLIN_AES_PORTABLE; fi

  # ---- CBC against openssl enc, both ways ----------------------------------
  for bits in 128 192 256; do
    key=$(randhex $((bits / 8)))
    iv=$(randhex 16)
    for size in 0 1 15 16 17 127 128 129 144 1000 65536 1048573; do
      f="$work/p$size"
      head -c "$size" /dev/urandom >"$f"
      openssl enc -aes-$bits-cbc -K "$key" -iv "$iv" <"$f" >"$f.ref" 2>/dev/null
      "$tavlin" aes-encrypt cbc "$key" "$iv" <"$f" >"$f.our"
      same_file "$mode aes-$bits-cbc encrypt, $size bytes" "$f.ref" "$f.our"
      "$tavlin" aes-decrypt cbc "$key" "$iv" <"$f.ref" >"$f.dec"
      same_file "$mode aes-$bits-cbc decrypt of OpenSSL's, $size bytes" "$f" "$f.dec"
      openssl enc -d -aes-$bits-cbc -K "$key" -iv "$iv" <"$f.our" >"$f.refdec" 2>/dev/null
      same_file "$mode OpenSSL decrypts ours, aes-$bits-cbc, $size bytes" "$f" "$f.refdec"
    done
  done

  # ---- CTR: the keystream is E(counter + 1), E(counter + 2), ... ----------
  # The counter's first 8 bytes count little-endian; bytes 8 to 15 stay.
  # The expected keystream comes from OpenSSL's ECB over counter blocks made
  # here, so the two implementations share nothing but AES.
  for bits in 128 256; do
    key=$(randhex $((bits / 8)))
    for counter in 00000000000000000000000000000000 fdffffffffffffff0011223344556677 \
                   ffffffffffffffffffffffffffffffff; do
      size=1000
      f="$work/ctr$bits$counter"
      head -c "$size" /dev/urandom >"$f"
      python3 - "$counter" $(((size + 15) / 16)) >"$f.counters" <<'PY'
import sys
counter = bytearray.fromhex(sys.argv[1])
out = sys.stdout.buffer
for _ in range(int(sys.argv[2])):
    low = (int.from_bytes(counter[:8], "little") + 1) % (1 << 64)
    counter[:8] = low.to_bytes(8, "little")
    out.write(counter)
PY
      openssl enc -aes-$bits-ecb -nopad -K "$key" <"$f.counters" >"$f.stream" 2>/dev/null
      python3 - "$f" "$f.stream" >"$f.ref" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
stream = open(sys.argv[2], "rb").read()
sys.stdout.buffer.write(bytes(a ^ b for a, b in zip(data, stream)))
PY
      "$tavlin" aes-encrypt ctr "$key" "$counter" <"$f" >"$f.our"
      same_file "$mode aes-$bits-ctr from counter $counter" "$f.ref" "$f.our"
      "$tavlin" aes-decrypt ctr "$key" "$counter" <"$f.our" >"$f.back"
      same_file "$mode aes-$bits-ctr back, counter $counter" "$f" "$f.back"
    done
  done

  # ---- Refused paddings -------------------------------------------------------
  # Plaintexts ending in a count of 0, 17 and 255, encrypted without padding:
  # their decryption fails instead of returning a cut message.
  key=$(randhex 32)
  iv=$(randhex 16)
  for last in 00 11 ff; do
    python3 -c "import sys; sys.stdout.buffer.write(b'\x41' * 31 + bytes.fromhex('$last'))" >"$work/bad$last"
    openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" <"$work/bad$last" >"$work/bad$last.enc" 2>/dev/null
    expect_exit "$mode padding count 0x$last refused" 1 "$tavlin" aes-decrypt cbc "$key" "$iv" <"$work/bad$last.enc"
  done
  head -c 20 /dev/urandom >"$work/ragged"
  expect_exit "$mode 20 bytes are no whole blocks" 1 "$tavlin" aes-decrypt cbc "$key" "$iv" <"$work/ragged"
  expect_exit "$mode empty ciphertext" 1 "$tavlin" aes-decrypt cbc "$key" "$iv" </dev/null
done
unset TAVLIN_AES_PORTABLE

# ---- Command lines ----------------------------------------------------------------
key=$(randhex 16)
iv=$(randhex 16)
expect_exit "no arguments" 2 "$tavlin" aes-encrypt </dev/null
expect_exit "unknown mode" 2 "$tavlin" aes-encrypt ecb "$key" "$iv" </dev/null
expect_exit "odd key hex" 2 "$tavlin" aes-encrypt cbc "${key}0" "$iv" </dev/null
expect_exit "20-byte key" 2 "$tavlin" aes-decrypt cbc "${key}00112233" "$iv" </dev/null
expect_exit "short iv" 2 "$tavlin" aes-decrypt ctr "$key" 0011 </dev/null
expect_exit "not hex" 2 "$tavlin" aes-encrypt cbc "${key:0:30}zz" "$iv" </dev/null
expect_exit "extra argument" 2 "$tavlin" aes-encrypt cbc "$key" "$iv" extra </dev/null

cli_test_end
