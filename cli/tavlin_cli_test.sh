#!/usr/bin/env bash
# Cross-checks the tavlin digest commands against independent tools:
# md5sum, sha1sum, OpenSSL (HMAC, PBKDF2) and zlib (CRC-32, through
# python3), and checks the exit codes and messages of bad command lines and
# unreadable files.
#
#   tavlin_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when a tool the install
# step provides is missing. TAVLIN_CLI_SKIP_LARGE=1 leaves out the 4 GiB
# stream (and says so).
set -u

tavlin=${1:?usage: tavlin_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_cli_test openssl python3 md5sum sha1sum head tail od awk cut tr wc

# ---- Oracles ------------------------------------------------------------
# Each fails when any command of its pipe fails.

md5_oracle() {  # FILE
  local -
  set -o pipefail
  md5sum <"$1" | cut -c1-32
}

sha1_oracle() {  # FILE
  local -
  set -o pipefail
  sha1sum <"$1" | cut -c1-40
}

crc32_oracle() {  # FILE
  python3 - "$1" <<'PY'
import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    while True:
        block = f.read(1 << 24)
        if not block:
            break
        crc = zlib.crc32(block, crc)
print("%08x" % crc)
PY
}

# MD5 of COUNT zero bytes, made here rather than read.
zeros_md5_oracle() {  # COUNT
  python3 - "$1" <<'PY'
import hashlib, sys
left = int(sys.argv[1])
zeros = memoryview(bytes(1 << 24))
md5 = hashlib.md5()
while left > 0:
    n = min(left, len(zeros))
    md5.update(zeros[:n])
    left -= n
print(md5.hexdigest())
PY
}

hmac_oracle() {  # KEYHEX FILE
  local -
  set -o pipefail
  openssl dgst -sha1 -mac HMAC -macopt "hexkey:$1" <"$2" | awk '{print $NF}'
}

pbkdf2_oracle() {  # PASSWORD SALTHEX ITERATIONS LENGTH
  local -
  set -o pipefail
  openssl kdf -keylen "$4" -kdfopt digest:SHA1 -kdfopt "pass:$1" -kdfopt "hexsalt:$2" \
    -kdfopt "iter:$3" PBKDF2 | tr -d ':\n' | tr 'A-F' 'a-f'
}

# ---- Inputs -------------------------------------------------------------

: >"$work/empty"
printf 'a' >"$work/one"
head -c 3145728 /dev/urandom >"$work/random3m"
head -c 1000003 /dev/urandom >"$work/odd"
files=(empty one random3m odd)

keys=(
  "6b6579"                                     # "key"
  "$(printf '%0128x' 0 | tr 0 a)"              # exactly one block (64 bytes)
  "$(head -c 100 /dev/urandom | od -An -tx1 | tr -d ' \n')"  # longer than a block
)
# (OpenSSL refuses an empty hexkey; the empty key has a known answer below.)

for f in "${files[@]}"; do
  p="$work/$f"
  oracle_value want "md5 $f" md5_oracle "$p" && expect_output "md5 $f" "$want" md5 "$p"
  oracle_value want "sha1 $f" sha1_oracle "$p" && expect_output "sha1 $f" "$want" sha1 "$p"
  oracle_value want "crc32 $f" crc32_oracle "$p" && expect_output "crc32 $f" "$want" crc32 "$p"
  for k in "${keys[@]}"; do
    oracle_value want "hmac-sha1 ${k:0:8}.. $f" hmac_oracle "$k" "$p" &&
      expect_output "hmac-sha1 ${k:0:8}.. $f" "$want" hmac-sha1 "$k" "$p"
  done
done

# Standard input: redirected from a file, a pipe, and named "-".
p="$work/random3m"
oracle_value want "md5 <stdin" md5_oracle "$p" && expect_output "md5 <stdin" "$want" md5 <"$p"
oracle_value want "sha1 from a pipe" sha1_oracle "$p" &&
  expect_output "sha1 from a pipe" "$want" sha1 < <(cat "$p")
oracle_value want "crc32 -" crc32_oracle "$p" && expect_output "crc32 -" "$want" crc32 - <"$p"
oracle_value want "hmac-sha1 from a pipe" hmac_oracle 6b6579 "$p" &&
  expect_output "hmac-sha1 from a pipe" "$want" hmac-sha1 6b6579 < <(cat "$p")

# Known answers that need no oracle.
expect_output "md5 of empty standard input" d41d8cd98f00b204e9800998ecf8427e md5 </dev/null
expect_output "crc32 123456789" cbf43926 crc32 < <(printf '123456789')
expect_output "crc32 empty" 00000000 crc32 "$work/empty"
# RFC 2202 test case 2 (key "Jefe"), its key in upper-case digits, and the
# empty key (HMAC of "" with "" is a fixed value).
printf 'what do ya want for nothing?' >"$work/rfc2202"
expect_output "hmac-sha1 rfc2202" effcdf6ae5eb2fa2d27416d5f184df9c259a7c79 \
  hmac-sha1 4a656665 "$work/rfc2202"
expect_output "hmac-sha1 upper-case key" effcdf6ae5eb2fa2d27416d5f184df9c259a7c79 \
  hmac-sha1 4A656665 "$work/rfc2202"
expect_output "hmac-sha1 empty key" fbdb1d1b18aa6c08324b7d64b71fb76370690e1d \
  hmac-sha1 "" "$work/empty"

# Output is exactly 40 digits and a "\n".
if tavlin_ok "sha1 output layout" sha1 "$work/one"; then
  expect_equal "sha1 output layout" "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8 0a 41" \
    "$(head -c 40 "$work/out") $(tail -c 1 "$work/out" | od -An -tx1 | tr -d ' ') $(wc -c <"$work/out")"
fi

# ---- PBKDF2 -------------------------------------------------------------

# RFC 6070.
expect_output "pbkdf2 rfc6070 1" 0c60c80f961f0e71f3a9b524af6012062fe037a6 \
  pbkdf2-sha1 password 73616c74 1 20
expect_output "pbkdf2 rfc6070 4096" 4b007901b765489abead49d926f721d065a429c1 \
  pbkdf2-sha1 password 73616c74 4096 20
expect_output "pbkdf2 rfc6070 25" 3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038 \
  pbkdf2-sha1 passwordPASSWORDpassword 73616c7453414c5473616c7453414c5473616c7453414c5473616c7453414c5473616c74 4096 25

pbkdf2_cases=(
  "password|73616c74|2|20"
  "pass word|0001020304050607|1000|32"   # WinZip AES-256: 2 keys + verifier
  "x|ff|1|1"
  "secret|deadbeef|3|66"                 # four blocks, 6 bytes of the last
  "long password of more than sixty-four bytes, so HMAC hashes it first.|00|5|41"
  "p|$(printf '%0200x' 7)|7|19"          # 100-byte salt
)
for c in "${pbkdf2_cases[@]}"; do
  IFS='|' read -r pw salt iter len <<<"$c"
  what="pbkdf2 '$pw' ${salt:0:16} $iter $len"
  oracle_value want "$what" pbkdf2_oracle "$pw" "$salt" "$iter" "$len" &&
    expect_output "$what" "$want" pbkdf2-sha1 "$pw" "$salt" "$iter" "$len"
done

# ---- Bad command lines: exit 2, one line on stderr, nothing on stdout ----

usage_error "tavlin: no command given (try 'tavlin --help')"
usage_error "tavlin: unknown command 'frobnicate' (try 'tavlin --help')" frobnicate
usage_error "tavlin: unknown command 'MD5' (try 'tavlin --help')" MD5 "$work/one"
usage_error "tavlin md5: too many arguments (usage: tavlin md5 [FILE])" md5 "$work/one" "$work/one"
usage_error "tavlin crc32: too many arguments (usage: tavlin crc32 [FILE])" crc32 a b
usage_error "tavlin sha1: too many arguments (usage: tavlin sha1 [FILE])" sha1 a b c
usage_error "tavlin hmac-sha1: missing KEYHEX (usage: tavlin hmac-sha1 KEYHEX [FILE])" hmac-sha1
usage_error "tavlin hmac-sha1: too many arguments" hmac-sha1 00 "$work/one" extra
for bad in abc zz 0x12 "12 34" "0 " "é"; do   # odd count, not hex, prefix, spaces, a multi-byte character
  usage_error "tavlin hmac-sha1: KEYHEX must be an even number of hex digits" hmac-sha1 "$bad" "$work/one"
done
pbkdf2_usage="(usage: tavlin pbkdf2-sha1 PASSWORD SALTHEX ITERATIONS LENGTH)"
usage_error "tavlin pbkdf2-sha1: missing arguments $pbkdf2_usage" pbkdf2-sha1
usage_error "tavlin pbkdf2-sha1: missing arguments $pbkdf2_usage" pbkdf2-sha1 pw 00 1
usage_error "tavlin pbkdf2-sha1: too many arguments $pbkdf2_usage" pbkdf2-sha1 pw 00 1 20 extra
usage_error "tavlin pbkdf2-sha1: SALTHEX must be an even number of hex digits" pbkdf2-sha1 pw 0g 1 20
usage_error "tavlin pbkdf2-sha1: SALTHEX must be an even number of hex digits" pbkdf2-sha1 pw 000 1 20
for bad in "" abc -1 +1 " 1" "1 " 1x 0x10 4294967296 99999999999999999999 0; do
  usage_error "tavlin pbkdf2-sha1: ITERATIONS must be a whole number from 1 to 4294967295" \
    pbkdf2-sha1 pw 00 "$bad" 20
  usage_error "tavlin pbkdf2-sha1: LENGTH must be a whole number from 1 to 4294967295" \
    pbkdf2-sha1 pw 00 1 "$bad"
done

# ---- Unreadable files: exit 1 naming the file and the reason ---------------

for cmd in crc32 md5 sha1 "hmac-sha1 00"; do
  # shellcheck disable=SC2086
  tavlin_fails "$cmd on a missing file" 1 \
    "tavlin: cannot open '$work/does-not-exist': No such file or directory" \
    $cmd "$work/does-not-exist" </dev/null &&
    { [[ ! -s "$work/out" ]] || fail "$cmd on a missing file printed a result"; }
done
tavlin_fails "md5 of a directory" 1 "tavlin: cannot read '$work': Is a directory" md5 "$work" &&
  { [[ ! -s "$work/out" ]] || fail "md5 of a directory printed a result"; }

# ---- Help ---------------------------------------------------------------

if tavlin_ok "--help" --help; then
  for cmd in crc32 md5 sha1 hmac-sha1 pbkdf2-sha1 aes-encrypt aes-decrypt xml convert \
             base64-encode base64-decode qp-encode inflate deflate; do
    checks=$((checks + 1))
    grep -q "^  tavlin $cmd " "$work/out" || fail "--help does not list $cmd"
  done
fi

# ---- A stream longer than 4 GiB ----------------------------------------

if [[ "${TAVLIN_CLI_SKIP_LARGE:-0}" == 1 ]]; then
  skip_part "md5 of a 4 GiB stream left out (TAVLIN_CLI_SKIP_LARGE=1)"
else
  # Past 4 GiB every 32-bit byte count has wrapped (and MD5's low bit-count
  # word many times): the stream must still hash like hashlib's.
  big=$((4 * 1024 * 1024 * 1024 + 3))
  oracle_value want "md5 of 4 GiB + 3 zero bytes" zeros_md5_oracle "$big" &&
    expect_output "md5 of 4 GiB + 3 zero bytes" "$want" md5 < <(head -c "$big" /dev/zero)
fi

cli_test_end
