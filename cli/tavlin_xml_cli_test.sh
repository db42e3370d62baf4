#!/usr/bin/env bash
# Checks "tavlin xml": the serialized layout byte for byte, the round trip of
# configuration documents, files in other encodings, deep documents, and
# the exit codes, messages and log of inputs without an element.
#
#   tavlin_xml_cli_test.sh PATH_TO_TAVLIN
#
# Exit 0 when everything holds, 1 otherwise (also when python3, which the
# install step provides, is missing).
set -u

tavlin=${1:?usage: tavlin_xml_cli_test.sh PATH_TO_TAVLIN}
. "$(dirname "$0")/cli_test_lib.sh"
cli_test_begin tavlin_xml_cli_test python3 cmp grep od

# has WHAT FILE TEXT: a check that FILE holds the fixed text TEXT.
has() {
  checks=$((checks + 1))
  grep -qF -- "$3" "$2" || fail "$1: no '$3' in: $(head -c 400 "$2")"
}

# ---- The five-line document ----------------------------------------------

printf '<?xml version="1.0" encoding="utf-8"?><R><C>1</C></R>' >"$work/five.xml"
printf '<?xml version="1.0" encoding="utf-8" ?>\r\n\r\n<R>\r\n    <C>1</C>\r\n</R>\r\n' >"$work/five.expected"
tavlin_ok "five-line document from standard input" xml <"$work/five.xml" &&
  same_file "five-line document from standard input" "$work/five.expected" "$work/out"
tavlin_ok "five-line document from a file" xml "$work/five.xml" </dev/null &&
  same_file "five-line document from a file" "$work/five.expected" "$work/out"
tavlin_ok "five-line document from -" xml - <"$work/five.xml" &&
  same_file "five-line document from -" "$work/five.expected" "$work/out"

# ---- Configuration documents round-trip ----------------------------------

cat >"$work/config.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<SfxConfig>
  <AutoTemp>0</AutoTemp>
  <ShowMain>1</ShowMain>
  <ShowProgress>1</ShowProgress>
  <WaitForSetup>1</WaitForSetup>
  <Encryption>1</Encryption>
  <KeyLength>256</KeyLength>
  <UnzipDir>%TEMP%\Tavlin &amp; Co &lt;x&gt;</UnzipDir>
  <DefaultDir>C:\Program Files\Äpfel</DefaultDir>
  <SetupExe>setup.exe</SetupExe>
  <SetupExeArgs>/s /v"/qn REBOOT='no'"</SetupExeArgs>
  <VersionCreatedBy>14.3.0</VersionCreatedBy>
  <MainTitle>Install “Thing”</MainTitle>
  <MainCaption>Pick a folder.</MainCaption>
  <MainWidth>420</MainWidth>
  <ErrPwdCaption>Wrong password; try again.</ErrPwdCaption>
</SfxConfig>
XML
if tavlin_ok "configuration" xml <"$work/config.xml"; then
  mv "$work/out" "$work/config.1"
  has "configuration: escaped text kept" "$work/config.1" '<UnzipDir>%TEMP%\Tavlin &amp; Co &lt;x&gt;</UnzipDir>'
  has "configuration: quotes escaped" "$work/config.1" '<SetupExeArgs>/s /v&quot;/qn REBOOT=&apos;no&apos;&quot;</SetupExeArgs>'
  has "configuration: UTF-8 kept" "$work/config.1" '<MainTitle>Install “Thing”</MainTitle>'
  tavlin_ok "configuration, second round" xml <"$work/config.1" &&
    same_file "configuration round trip" "$work/config.1" "$work/out"
fi

# ---- Files in other encodings ---------------------------------------------

printf '<?xml version="1.0" encoding="windows-1252"?><r><c>\xe9\x80</c></r>' >"$work/cp1252.xml"
tavlin_ok "windows-1252 file" xml "$work/cp1252.xml" </dev/null &&
  has "windows-1252 file converted" "$work/out" "$(printf '<c>\xc3\xa9\xe2\x82\xac</c>')"
# UTF-16LE with a byte-order mark.
printf '\xff\xfe<\0r\0>\0\xe9\0<\0/\0r\0>\0' >"$work/utf16.xml"
tavlin_ok "UTF-16LE file with a byte-order mark" xml "$work/utf16.xml" </dev/null &&
  has "UTF-16LE file converted" "$work/out" "$(printf '<r>\xc3\xa9</r>')"

# ---- Deep documents --------------------------------------------------------

deep_document() {
  python3 -c 'import sys; n = 100000; sys.stdout.write("<e>" * n + "x" + "</e>" * n)'
}
if oracle "100,000 levels" "$work/deep.xml" deep_document &&
   tavlin_ok "100,000 levels" xml <"$work/deep.xml"; then
  mv "$work/out" "$work/deep.1"
  checks=$((checks + 1))
  [[ $(grep -c '<e>' "$work/deep.1") -eq 100000 && $(grep -c '<e>x</e>' "$work/deep.1") -eq 1 ]] ||
    fail "100,000 levels: not 100,000 elements around one text"
  tavlin_ok "100,000 levels, second round" xml <"$work/deep.1" &&
    same_file "100,000 levels: round trip" "$work/deep.1" "$work/out"
fi

# ---- No element: exit 1, the log on standard error, nothing on stdout --------

no_element() {  # WHAT INPUT LOG-TEXT
  tavlin_fails "$1" 1 "tavlin xml: no element in the input" xml < <(printf '%s' "$2") || return
  has "$1: log" "$work/err" "$3"
  checks=$((checks + 1))
  [[ ! -s "$work/out" ]] || fail "$1: wrote to standard output: $(head -c 200 "$work/out")"
}
no_element "empty input" "" "LoadXml:"
no_element "text without markup" "just text" "LoadXml:"
no_element "unclosed comment" "<!-- <r>" "Unclosed comment"
if tavlin_fails "missing file" 1 "tavlin xml: no element in the input" \
     xml "$work/no-such-file.xml" </dev/null; then
  has "missing file: the system's reason" "$work/err" "osErrorInfo: No such file or directory"
  has "missing file: the log's end" "$work/err" "Failed."
fi
usage_error "tavlin xml: too many arguments (usage: tavlin xml [FILE])" xml a b

cli_test_end
