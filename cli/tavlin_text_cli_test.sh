#!/usr/bin/env bash
# Cross-checks the tavlin text commands against independent tools: coreutils
# base64 (both ways, on random data), iconv (character-set conversion) and,
# for the one table page glibc's iconv does not have with data, Python's
# codec; checks the exit codes and messages of lossy conversions and bad
# command lines.
#
#   tavlin_text_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything agrees, 1 on a mismatch or when a tool the install
# step provides (python3, iconv, coreutils) is missing.
set -u

tavlin=${1:?usage: tavlin_text_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_text_cli_test python3 base64 iconv cmp head od tr wc

hex() { od -An -tx1 | tr -d ' \n'; }
unhex() {  # HEX: the bytes
  local out="" i
  for ((i = 0; i < ${#1}; i += 2)); do out+="\\x${1:i:2}"; done
  printf '%b' "$out"
}

# expect_hex WHAT HEX ARGS...: tavlin succeeds and prints the bytes HEX.
expect_hex() {
  local what=$1 want=$2
  shift 2
  tavlin_ok "$what" "$@" && expect_equal "$what" "$want" "$(hex <"$work/out")"
}

# ---- base64 against coreutils --------------------------------------------

# Sizes around the group of three and around the 1 MiB read pieces.
for size in 0 1 2 3 4 5 57 58 59 60 1000 1048575 1048576 1048577 3145730; do
  f="$work/r$size"
  head -c "$size" /dev/urandom >"$f"
  oracle "base64 of $size bytes" "$f.ref64" base64 -w0 "$f" &&
    oracle "wrapped base64 of $size bytes" "$f.ref76" base64 "$f" || continue
  if tavlin_ok "base64-encode $size bytes" base64-encode <"$f"; then
    same_file "base64-encode $size bytes" "$f.ref64" "$work/out"
    mv "$work/out" "$f.our64"
    oracle "coreutils decodes ours, $size bytes" "$f.refdec" base64 -d "$f.our64" &&
      same_file "coreutils decodes ours, $size bytes" "$f" "$f.refdec"
  fi
  tavlin_ok "base64-decode of coreutils' text, $size bytes" base64-decode <"$f.ref64" &&
    same_file "base64-decode of coreutils' text, $size bytes" "$f" "$work/out"
  # coreutils' own line breaks (76 columns) are skipped.
  tavlin_ok "base64-decode of wrapped text, $size bytes" base64-decode <"$f.ref76" &&
    same_file "base64-decode of wrapped text, $size bytes" "$f" "$work/out"
done

expect_output "base64-encode ab" "YWI=" base64-encode < <(printf 'ab')
expect_hex "base64-decode stops at =" 616263 base64-decode < <(printf 'YWJj=ZZZ')
expect_hex "base64-decode empty" "" base64-decode </dev/null

# ---- quoted-printable ------------------------------------------------------

expect_output "qp From" "=46rom x" qp-encode < <(printf 'From x')
expect_output "qp escapes" "a=3Db=0A=C3=A9=20" qp-encode < <(printf 'a=b\n\xc3\xa9 ')
expect_hex "qp soft break" "$(printf '%076d=\r\n0000' 0 | hex)" qp-encode < <(printf '%080d' 0)

# ---- convert: Unicode forms against iconv ----------------------------------

# Every BMP character outside the surrogates, then characters beyond the BMP
# (four UTF-8 bytes, a surrogate pair in UTF-16), as UTF-8.
unicode_text() {
  python3 -c '
import sys
bmp = "".join(chr(c) for c in range(1, 0x10000) if not 0xD800 <= c < 0xE000)
astral = "".join(chr(c) for c in (0x10000, 0x1F600, 0x2A6D6, 0xE0001, 0x10FFFD, 0x10FFFF))
sys.stdout.buffer.write((bmp + astral).encode())
'
}
if oracle "Unicode text" "$work/uni.utf8" unicode_text &&
   oracle "UTF-8 -> UTF-16LE" "$work/uni.ref16" iconv -f UTF-8 -t UTF-16LE "$work/uni.utf8" &&
   oracle "UTF-8 -> UTF-16BE" "$work/uni.ref16be" iconv -f UTF-8 -t UTF-16BE "$work/uni.utf8"; then
  tavlin_ok "convert 65001 1200" convert 65001 1200 <"$work/uni.utf8" &&
    same_file "convert UTF-8 -> UTF-16LE" "$work/uni.ref16" "$work/out"
  tavlin_ok "convert utf-16 utf-8" convert utf-16 utf-8 <"$work/uni.ref16" &&
    same_file "convert UTF-16LE -> UTF-8 by name" "$work/uni.utf8" "$work/out"
  tavlin_ok "convert 1201 65001" convert 1201 65001 <"$work/uni.ref16be" &&
    same_file "convert UTF-16BE -> UTF-8" "$work/uni.utf8" "$work/out"
fi

# ---- convert: single-byte pages against iconv --------------------------------

python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(1, 256)))' >"$work/all-bytes" ||
  fail "python3 could not write the 255 bytes"

# check_page CP LABEL: $work/CP.utf8 (what the page's bytes decode to) and
# $work/CP.ref (that text encoded back by the reference) against tavlin.
check_page() {
  local cp=$1 label=$2
  # A reference that decoded nothing would make empty files that "agree"
  # with anything: the ASCII part and most of the upper half must be there.
  checks=$((checks + 1))
  if ! head -c 127 "$work/$cp.utf8" | cmp -s - <(head -c 127 "$work/all-bytes") ||
     (($(wc -c <"$work/$cp.utf8") < 127 + 2 * 96)); then
    fail "$label: the reference decoded too little of the page ($(wc -c <"$work/$cp.utf8") bytes)"
    return
  fi
  tavlin_ok "convert utf-8 $cp" convert utf-8 "$cp" <"$work/$cp.utf8" &&
    same_file "convert UTF-8 -> $cp ($label)" "$work/$cp.ref" "$work/out"
  tavlin_ok "convert $cp 65001" convert "$cp" 65001 <"$work/$cp.ref" &&
    same_file "convert $cp -> UTF-8 ($label)" "$work/$cp.utf8" "$work/out"
}

# Every byte iconv can decode, both ways.
for pair in 1250:CP1250 1251:CP1251 1252:CP1252 1253:CP1253 1254:CP1254 1256:CP1256 \
            1257:CP1257 437:IBM437 850:IBM850 866:IBM866 28603:ISO-8859-13 28605:ISO-8859-15; do
  cp=${pair%%:*}
  name=${pair#*:}
  # -c leaves out the bytes the page does not map (exit 1 when it did);
  # a page iconv does not know is a failure, not an empty reference.
  iconv -c -f "$name" -t UTF-8 <"$work/all-bytes" >"$work/$cp.utf8" 2>"$work/iconv.err"
  status=$?
  if ((status > 1)) || grep -q "unsupported\|failed to start" "$work/iconv.err"; then
    fail "iconv cannot decode $name (exit $status): $(head -c 300 "$work/iconv.err")"
    continue
  fi
  oracle "UTF-8 -> $name" "$work/$cp.ref" iconv -f UTF-8 -t "$name" "$work/$cp.utf8" || continue
  check_page "$cp" "iconv $name"
done

# glibc has no code page 720 (DOS Arabic); Python's cp720 codec, generated
# from Microsoft's mapping table, is the reference for it.
python_codec() {  # decode|encode CODEC FILE
  python3 - "$@" <<'PY'
import sys
way, codec, path = sys.argv[1:]
data = open(path, "rb").read()
if way == "decode":
    sys.stdout.buffer.write(data.decode(codec, errors="ignore").encode("utf-8"))
else:
    sys.stdout.buffer.write(data.decode("utf-8").encode(codec))
PY
}
oracle "Python cp720 decodes" "$work/720.utf8" python_codec decode cp720 "$work/all-bytes" &&
  oracle "Python cp720 encodes" "$work/720.ref" python_codec encode cp720 "$work/720.utf8" &&
  check_page 720 "Python cp720"

# Code page 708 (Arabic, ASMO 708) has neither: glibc's ASMO-708 is ISO
# 8859-6, which lacks the DOS box drawing and symbols of Microsoft's page.
# A few bytes of Microsoft's table for 708 (Arabic letters where ISO 8859-6
# has them, box drawing, block and symbols elsewhere), written down by hand.
cp708_bytes=(80 82 a4 ac b0 bb bf c1 da e0 f2 fe ff)
cp708_units=(2502 00e9 00a4 060c 2591 061b 061f 0621 063a 0640 0652 25a0 00a0)
cp708_utf16=""
for u in "${cp708_units[@]}"; do cp708_utf16+="${u:2:2}${u:0:2}"; done
unhex "$(printf '%s' "${cp708_bytes[@]}")" >"$work/708.bytes"
unhex "$cp708_utf16" >"$work/708.utf16"
expect_hex "convert 708 -> UTF-16LE, known answer" "$cp708_utf16" convert 708 1200 <"$work/708.bytes"
expect_hex "convert UTF-16LE -> 708, known answer" "$(printf '%s' "${cp708_bytes[@]}")" \
  convert 1200 708 <"$work/708.utf16"

# ---- convert: what cannot be converted -----------------------------------------

# A lossy conversion writes what it can and exits 1 saying so.
run_tavlin convert utf-8 windows-1252 < <(printf 'a\xd0\x96b')
check_exit "lossy convert" 1 "$rc" "$work/err" \
  "tavlin convert: not every character could be converted from 65001 to 1252"
expect_equal "lossy convert output" 6162 "$(hex <"$work/out")"
# 28600 is a known page without table data and not ASCII-based: nothing
# comes through.
run_tavlin convert 65001 28600 < <(printf 'x')
check_exit "page without data" 1 "$rc" "$work/err" \
  "tavlin convert: not every character could be converted from 65001 to 28600"
expect_equal "page without data output" "" "$(hex <"$work/out")"
expect_hex "convert keeps a same-page text" efbbbf41 convert 65001 65001 < <(printf '\xef\xbb\xbfA')
expect_output "convert UTF-7" "Hiab!" convert utf-7 utf-8 < <(printf 'Hi+AGEAYg-!')

# ---- Bad command lines: exit 2, one line on stderr, nothing on stdout --------

convert_usage="(usage: tavlin convert FROM TO)"
usage_error "tavlin convert: needs FROM and TO $convert_usage" convert
usage_error "tavlin convert: needs FROM and TO $convert_usage" convert 65001
usage_error "tavlin convert: needs FROM and TO $convert_usage" convert 65001 1252 extra
for bad in iso-8859-9 klingon 70000 65536 0 "" -1; do
  usage_error "tavlin convert: unknown code page or charset name '$bad' $convert_usage" convert utf-8 "$bad"
done
usage_error "tavlin convert: unknown code page or charset name 'klingon' $convert_usage" convert klingon 1252
# A long name is cut to 60 characters in the message.
long=$(printf '%0100d' 0 | tr 0 k)
usage_error "tavlin convert: unknown code page or charset name '${long:0:60}' $convert_usage" convert "$long" 1252
for cmd in base64-encode base64-decode qp-encode; do
  usage_error "tavlin $cmd: takes no arguments (it reads standard input)" "$cmd" -
done

cli_test_end
