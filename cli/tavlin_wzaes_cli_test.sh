#!/usr/bin/env bash
# Cross-checks `tavlin wzaes-encrypt` and `tavlin wzaes-decrypt` (the data of
# one WinZip AES ZIP entry) against 7-Zip.
#
# Their way in: entries that `7zz a -tzip -mem=AES128|AES192|AES256` made,
# stored and deflated, are cut out of the archives (wzaes_zip_tool.py reads
# the offsets and the 0x9901 extra field through Python's zipfile); tavlin
# checks and decrypts each one, from a file and from standard input,
# `tavlin inflate` decodes the deflated ones, and the result must be the
# original file. 7-Zip writes every AES entry as AE-2 (no CRC); the entry
# data of AE-1 is the same, only its headers carry the CRC.
#
# Our way out: entries that tavlin encrypts, in every strength, stored and
# deflated (by `tavlin deflate`), are wrapped into a zip with the 0x9901
# field, as AE-1 (with the CRC, which 7-Zip then checks) and as AE-2, and
# `7zz x -p` must extract them byte for byte. A wrong CRC in an AE-1 header
# must make 7-Zip complain, so the AE-1 checks are known to bite.
#
# Then the failures: a wrong password, a changed byte (in our entries and in
# 7-Zip's, and 7-Zip refusing ours), entries cut short, passwords of 128
# and 129 bytes, password files, and the command line.
#
#   tavlin_wzaes_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 otherwise (a missing 7zz or python3,
# which the install step provides, is a failure).
set -u

tavlin=${1:?usage: tavlin_wzaes_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_wzaes_cli_test python3 7zz cmp
zip_tool="$(cd "$(dirname "$0")" && pwd)/wzaes_zip_tool.py"

# 7-Zip takes only ASCII passwords (at most 99 bytes) for WinZip AES.
password='W1nZip AES: pass, with spaces & symbols!'
export TAVLIN_WZ_PASSWORD="$password"
export TAVLIN_WZ_WRONG="wrong $password"
pw=(--password-env TAVLIN_WZ_PASSWORD)

make_inputs() {
  python3 - "$work/in" <<'PY'
import os, random, sys
d = sys.argv[1]
os.makedirs(d)
rng = random.Random(20)
words = [b"salt ", b"verifier ", b"counter\n", b"HMAC ", b"0123456789 ", b"AES-CTR ", b"code, "]
text = b"".join(rng.choice(words) for _ in range(60000))
noise = bytes(rng.getrandbits(8) for _ in range(90000))
large = b"".join(text[rng.randrange(0, 300000):][:50000] + noise[:rng.randrange(1, 9000)] for _ in range(70))
assert len(large) > 3000000
cases = {"empty": b"", "one": b"Z", "piece": noise[:8096], "twopieces": noise[:2 * 8096 + 1],
         "text": text, "noise": noise, "large": large}
for name, data in cases.items():
    open(os.path.join(d, name), "wb").write(data)
PY
}
oracle "inputs" "$work/inputs.log" make_inputs || { cli_test_end; exit 1; }
names="empty one piece twopieces text noise large"

# ---- Their entries, our decryption ------------------------------------------

check_their_entry() {  # WHAT ZIP NAME ORIGINAL STRENGTH
  local what=$1 zipfile=$2 name=$3 original=$4 strength=$5 info
  oracle_value info "$what: zipfile's offsets" python3 "$zip_tool" extract "$zipfile" "$name" "$work/raw" || return
  local fields=($info) method
  expect_equal "$what: key strength" "strength=$strength" "${fields[0]}"
  method=${fields[2]#method=}
  tavlin_ok "$what: wzaes-decrypt FILE" wzaes-decrypt "$strength" "${pw[@]}" "$work/raw" || return
  mv "$work/out" "$work/dec"
  tavlin_ok "$what: wzaes-decrypt from standard input" wzaes-decrypt "$strength" "${pw[@]}" <"$work/raw" &&
    same_file "$what: file and standard input" "$work/dec" "$work/out"
  if [[ $method == 8 ]]; then
    tavlin_ok "$what: inflate" inflate <"$work/dec" || return
    mv "$work/out" "$work/dec"
  else
    expect_equal "$what: method" 0 "$method"
  fi
  same_file "$what: decrypted" "$original" "$work/dec"
}

bits=(0 128 192 256)
for name in $names; do
  for strength in 1 2 3; do
    for level in 0 5; do
      rm -f "$work/z.zip"
      (cd "$work/in" && 7zz a -tzip "-mem=AES${bits[$strength]}" "-mx$level" "-p$password" "$work/z.zip" "$name" \
        >/dev/null) || { fail "7zz AES${bits[$strength]} -mx$level $name failed"; continue; }
      check_their_entry "7-Zip AES${bits[$strength]} -mx$level $name" "$work/z.zip" "$name" "$work/in/$name" "$strength"
    done
  done
done

# ---- Our entries, their extraction ------------------------------------------

check_our_entry() {  # WHAT RAW ORIGINAL STRENGTH METHOD
  local what=$1 raw=$2 original=$3 strength=$4 method=$5 crc size vendor
  crc=$("$tavlin" crc32 "$original") || { fail "$what: crc32"; return; }
  size=$(wc -c <"$original")
  for vendor in 1 2; do
    rm -rf "$work/x" "$work/z.zip"
    oracle "$what AE-$vendor: wrap" "$work/wrap.log" \
      python3 "$zip_tool" wrap "$raw" "$work/z.zip" entry.bin "$strength" "$vendor" "$method" "$crc" "$size" || continue
    oracle "$what AE-$vendor: 7zz x -p" "$work/7zz.log" 7zz x -y "-p$password" "-o$work/x" "$work/z.zip" &&
      same_file "$what AE-$vendor: 7zz extracted" "$original" "$work/x/entry.bin"
  done
}

for name in $names; do
  original="$work/in/$name"
  tavlin_ok "deflate $name" deflate 6 <"$original" || continue
  mv "$work/out" "$work/deflated"
  for strength in 1 2 3; do
    tavlin_ok "AES-$strength stored $name from a file" wzaes-encrypt "$strength" "${pw[@]}" "$original" "$work/ours.file" ||
      continue
    tavlin_ok "AES-$strength stored $name from standard input" wzaes-encrypt "${bits[$strength]}" "${pw[@]}" <"$original" ||
      continue
    mv "$work/out" "$work/ours.stdin"
    expect_equal "AES-$strength $name: size" $(($(wc -c <"$original") + 16 + 4 * strength)) "$(wc -c <"$work/ours.file")"
    # Two encryptions of the same input differ: a fresh salt each time.
    if cmp -s "$work/ours.file" "$work/ours.stdin"; then fail "AES-$strength $name: two encryptions made the same bytes"; fi
    checks=$((checks + 1))
    check_our_entry "AES-$strength stored $name (file)" "$work/ours.file" "$original" "$strength" 0
    check_our_entry "AES-$strength stored $name (stdin)" "$work/ours.stdin" "$original" "$strength" 0
    tavlin_ok "AES-$strength deflated $name" wzaes-encrypt "$strength" "${pw[@]}" "$work/deflated" "$work/ours.deflated" &&
      check_our_entry "AES-$strength deflated $name" "$work/ours.deflated" "$original" "$strength" 8
    # And back through our own decryption, standard input to a file.
    tavlin_ok "AES-$strength $name: decrypt to OUT" wzaes-decrypt "$strength" "${pw[@]}" - "$work/back" <"$work/ours.stdin" &&
      same_file "AES-$strength $name: decrypted OUT" "$original" "$work/back"
  done
done

# The AE-1 checks above only mean something if 7-Zip reads the CRC there.
"$tavlin" wzaes-encrypt 1 "${pw[@]}" "$work/in/text" "$work/t.raw" || fail "wzaes-encrypt text"
python3 "$zip_tool" wrap "$work/t.raw" "$work/bad.zip" entry.bin 1 1 0 12345678 "$(wc -c <"$work/in/text")" ||
  fail "wrap with a wrong CRC"
rm -rf "$work/x"
7zz x -y "-p$password" "-o$work/x" "$work/bad.zip" >"$work/7zz.log" 2>&1
check_exit "7zz on an AE-1 entry with a wrong CRC" 2 $? "$work/7zz.log" "CRC Failed"

# ---- Failures ----------------------------------------------------------------

# "Tavlin WinZip AES known answer\n" as 7zz (AES-256, stored) wrote it
# under $password; its verifier refuses $TAVLIN_WZ_WRONG.
known_entry=11bbd4f252dbfaf059939ad3d303f37db0dbea1d42bbe56e44a373822fdcf391927f2284add02b103ba8e419fe2bd317739ed49f862508893da8b9
python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$known_entry" >"$work/known.raw" ||
  fail "known entry"
tavlin_ok "known entry" wzaes-decrypt 256 "${pw[@]}" "$work/known.raw" &&
  expect_equal "known entry: decrypted" "Tavlin WinZip AES known answer" "$(cat "$work/out")"

enc="$work/t.raw"
# A wrong password: refused at the verifier, except once in 65,536 salts,
# where it passes the verifier and the authentication code refuses it.
wrong_password() {  # WHAT ARGS...
  local what=$1
  shift
  run_tavlin "$@"
  checks=$((checks + 1))
  check_status "$what" 1 "$rc" || return 1
  grep -qF "Invalid password for WinZip AES decryption" "$work/err" ||
    grep -qF "WinZip AES authentication code mismatch" "$work/err" ||
    fail "$what: neither a wrong password nor a wrong code in: $(head -c 400 "$work/err")"
}
wrong_password "wrong password" \
  wzaes-decrypt 1 --password-env TAVLIN_WZ_WRONG <"$enc"
# (Past a lucky verifier the plaintext streams out before the code fails.)
grep -qF "Invalid password" "$work/err" && [[ -s "$work/out" ]] && fail "wrong password: output written"
checks=$((checks + 1))
wrong_password "wrong password, to OUT" \
  wzaes-decrypt 1 --password-env TAVLIN_WZ_WRONG "$enc" "$work/wrong.out"
[[ -e "$work/wrong.out" ]] && fail "wrong password: OUT left behind"
checks=$((checks + 1))
tavlin_fails "wrong strength" 1 "" wzaes-decrypt 3 "${pw[@]}" "$enc"

flip() {  # IN OUT OFFSET
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[int(sys.argv[3])] ^= 1; open(sys.argv[2], "wb").write(d)' "$@"
}
size=$(wc -c <"$enc")
for at in 20 8115 $((size - 11)) $((size - 1)); do
  flip "$enc" "$work/flipped" "$at" || { fail "flip"; continue; }
  tavlin_fails "byte $at changed" 1 "WinZip AES authentication code mismatch" \
    wzaes-decrypt 1 "${pw[@]}" "$work/flipped" "$work/flipped.out"
  [[ -e "$work/flipped.out" ]] && fail "byte $at changed: OUT left behind"
  checks=$((checks + 1))
  # 7-Zip must refuse the same damage.
  python3 "$zip_tool" wrap "$work/flipped" "$work/flipped.zip" entry.bin 1 2 0 0 "$(wc -c <"$work/in/text")" ||
    fail "wrap flipped"
  rm -rf "$work/x"
  7zz x -y "-p$password" "-o$work/x" "$work/flipped.zip" >"$work/7zz.log" 2>&1
  check_exit "7zz on our entry with byte $at changed" 2 $?
done
# A changed byte in an entry 7-Zip wrote.
rm -f "$work/z.zip"
(cd "$work/in" && 7zz a -tzip -mem=AES256 -mx0 "-p$password" "$work/z.zip" noise >/dev/null) || fail "7zz noise"
python3 "$zip_tool" extract "$work/z.zip" noise "$work/theirs.raw" >/dev/null || fail "extract noise"
flip "$work/theirs.raw" "$work/flipped" 5000 || fail "flip"
# The verifier's own message, on an entry whose verifier is known to refuse
# this wrong password.
tavlin_fails "wrong password on a 7-Zip entry" 1 "Invalid password for WinZip AES decryption" \
  wzaes-decrypt 256 --password-env TAVLIN_WZ_WRONG "$work/known.raw"
tavlin_fails "7-Zip entry with a changed byte" 1 "WinZip AES authentication code mismatch" \
  wzaes-decrypt 256 "${pw[@]}" <"$work/flipped"

tavlin_fails "entry cut to 5 bytes" 1 "Failed to read salt value for AES decryption" \
  wzaes-decrypt 1 "${pw[@]}" < <(head -c 5 "$enc")
tavlin_fails "entry cut to 9 bytes" 1 "Failed to read pwd verification for AES decryption" \
  wzaes-decrypt 1 "${pw[@]}" < <(head -c 9 "$enc")
tavlin_fails "entry cut short by one byte" 1 "WinZip AES authentication code mismatch" \
  wzaes-decrypt 1 "${pw[@]}" < <(head -c $((size - 1)) "$enc")
tavlin_fails "empty input" 1 "Failed to read salt value for AES decryption" wzaes-decrypt 1 "${pw[@]}" </dev/null

# Password files: one line end is not part of the password.
printf '%s\n' "$password" >"$work/pw.lf"
printf '%s\r\n' "$password" >"$work/pw.crlf"
printf '%s' "$password" >"$work/pw.bare"
for f in lf crlf bare; do
  tavlin_ok "password file ($f)" wzaes-decrypt 1 --password-file "$work/pw.$f" "$enc" &&
    same_file "password file ($f): decrypted" "$work/in/text" "$work/out"
done
printf '%s\n\n' "$password" >"$work/pw.two"
wrong_password "password file with two line ends" \
  wzaes-decrypt 1 --password-file "$work/pw.two" "$enc"
tavlin_fails "missing password file" 1 "cannot open the password file" \
  wzaes-decrypt 1 --password-file "$work/no such file" "$enc"
head -c 5000 /dev/zero | tr '\0' 'p' >"$work/pw.huge"
tavlin_fails "huge password file" 1 "too large for a password file" wzaes-encrypt 1 --password-file "$work/pw.huge" "$enc"

# 128 bytes are accepted, 129 are not. (7-Zip stops at 99, so this one is
# our own round trip; the UTF-8 bytes go through unchanged.)
export TAVLIN_WZ_128="$(printf 'k%.0s' {1..126})é"
export TAVLIN_WZ_129="$(printf 'k%.0s' {1..127})é"
tavlin_ok "128-byte password" wzaes-encrypt 2 --password-env TAVLIN_WZ_128 "$work/in/text" "$work/long.raw" &&
  tavlin_ok "128-byte password: decrypt" wzaes-decrypt 2 --password-env TAVLIN_WZ_128 "$work/long.raw" &&
  same_file "128-byte password: decrypted" "$work/in/text" "$work/out"
tavlin_fails "129-byte password" 1 "Password too long" wzaes-encrypt 2 --password-env TAVLIN_WZ_129 "$work/in/one" "$work/long2.raw"
[[ -e "$work/long2.raw" ]] && fail "129-byte password: OUT left behind"
checks=$((checks + 1))

tavlin_fails "missing IN" 1 "" wzaes-encrypt 1 "${pw[@]}" "$work/no such file" "$work/never.raw"
[[ -e "$work/never.raw" ]] && fail "missing IN: OUT created"
checks=$((checks + 1))

usage="(usage: tavlin wzaes-encrypt MODE (--password-file F | --password-env VAR) [IN [OUT]])"
usage_error "tavlin wzaes-encrypt: missing MODE $usage" wzaes-encrypt
usage_error "tavlin wzaes-encrypt: missing --password-file F or --password-env VAR $usage" wzaes-encrypt 1
usage_error "tavlin wzaes-encrypt: missing --password-file F or --password-env VAR $usage" wzaes-encrypt 1 secret
usage_error "tavlin wzaes-encrypt: the password comes from --password-file F or --password-env VAR $usage" \
  wzaes-encrypt 1 --password secret
for mode in 0 4 127 255 512 -1 1x; do
  usage_error "tavlin wzaes-encrypt: MODE must be 1, 2, 3 or 128, 192, 256 $usage" wzaes-encrypt "$mode" "${pw[@]}"
done
usage_error "tavlin wzaes-encrypt: too many arguments $usage" wzaes-encrypt 1 "${pw[@]}" a b c
tavlin_fails "unset password variable" 1 "tavlin wzaes-encrypt: environment variable 'TAVLIN_WZ_UNSET' is not set" \
  wzaes-encrypt 1 --password-env TAVLIN_WZ_UNSET "$work/in/one" "$work/unset.raw"
cp "$work/in/text" "$work/same"
usage_error "tavlin wzaes-encrypt: IN and OUT are the same file $usage" wzaes-encrypt 1 "${pw[@]}" "$work/same" "$work/same"
same_file "IN and OUT the same: IN untouched" "$work/in/text" "$work/same"
usage_error "tavlin wzaes-decrypt: MODE must be 1, 2, 3 or 128, 192, 256 (usage: tavlin wzaes-decrypt MODE (--password-file F | --password-env VAR) [IN [OUT]])" \
  wzaes-decrypt 64 "${pw[@]}"

cli_test_end
