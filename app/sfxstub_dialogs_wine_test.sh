#!/usr/bin/env bash
# The Windows stub's real dialogs under Wine, driven from outside by
# sfx_dialog_driver (a console program of the tests' own, run beside the
# stub under the same wineserver): each dialog's controls, texts, positions
# and sizes in dialog units, the configuration's overrides and the centring,
# closing by title bar, Escape and Enter, the folder browser, message boxes
# and their owners, the progress bars, a run into a typed directory, and
# whether the dialogs keep answering while a long extraction and a setup
# program run.
#
#   sfxstub_dialogs_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE DRIVER_EXE ANSI_CODE_PAGE_PROBE_EXE
#
# The windows live under Wine's null display driver (scripts/wine-prefix.sh):
# no X server. Every check compares the driver's exact output; the driver
# prints the stub's exit code, so a crash never passes for an expected
# result. Exit 0 when everything holds, 1 otherwise.
set -u

usage="usage: sfxstub_dialogs_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE DRIVER_EXE ANSI_CODE_PAGE_PROBE_EXE"
wine=${1:?$usage}
stub=${2:?$usage}
sfxpack=${3:?$usage}
driver=${4:?$usage}
probe=${5:?$usage}
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")
driver=$(realpath "$driver")
probe=$(realpath "$probe")
failed=0
fail() { echo "FAIL: $*"; failed=1; }
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../testing/test_lib.sh"
. "$here/wine_test_lib.sh"
require_tools python3 wineserver diff cmp
require_wine "$wine" "$probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_dialogs.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
win() { printf 'Z:%s' "$1" | tr / '\\'; }

tree="$work/tree"
mkdir -p "$tree/sub"
printf 'hello\r\n' > "$tree/readme.txt"
seq 1 5000 > "$tree/sub/numbers.txt"
head -c 300000 /dev/urandom > "$tree/data.bin"
# The setup program of the progress runs: the driver, which sleeps and
# exits with the code it is given. It keeps the progress dialog up.
cp "$driver" "$tree/setup.exe"

# pack NAME KEY=VALUE...: $work/NAME.exe from $tree (PACK_TREE), with
# ShowMain and ShowProgress 0 unless KEY=VALUE sets them (PACK_OPTS: more
# options for sfxpack).
pack() {
  local name=$1
  shift
  local sets=(--set ShowMain=0 --set ShowProgress=0)
  for kv in "$@"; do sets+=(--set "$kv"); done
  (cd "$work" && "$wine" "$sfxpack" --quiet ${PACK_OPTS:-} --stub "$(win "$stub")" "${sets[@]}" -o "$name.exe" \
     "${PACK_TREE:-tree}") > "$work/$name.pack" 2>&1 || fail "packing $name failed: $(head -c 400 "$work/$name.pack")"
}

# drive LABEL SFX [ARGS...] < STEPS: runs $work/SFX.exe with ARGS under the
# driver, the steps from standard input; its output (line ends as on Unix)
# in $work/LABEL.out.
drive() {
  local label=$1 sfx=$2
  shift 2
  (cd "$work" && "$wine" "$driver" run --exit-timeout "${EXIT_TIMEOUT:-60}" "$(win "$work/$sfx.exe")" "$@" \
     > "$work/$label.raw" 2> "$work/$label.err")
  tr -d '\r' < "$work/$label.raw" > "$work/$label.out"
}

# check WHAT LABEL < EXPECTED: the driver printed exactly EXPECTED, apart
# from its "where" and "watch" lines, which are checked on their own.
check() {
  local what=$1 label=$2
  grep -v -e '^where ' -e '^watch ' "$work/$label.out" > "$work/$label.cmp"
  if ! diff -u - "$work/$label.cmp" > "$work/$label.diff"; then
    fail "$what: the driver's output differs (- expected, + got):"
    sed 's/^/      /' "$work/$label.diff"
    head -c 600 "$work/$label.err"
  fi
}

# centred WHAT LABEL [W0 H0]: the "where" of LABEL puts the window where
# centring on the desktop places a window of W0 x H0 pixels (by default
# its own size); then sets width and height to the window's size.
centred() {
  local what=$1 label=$2 m
  local re='^where at (-?[0-9]+),(-?[0-9]+) size ([0-9]+)x([0-9]+) desktop (-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$'
  width=0 height=0
  if ! [[ "$(grep '^where ' "$work/$label.out")" =~ $re ]]; then
    fail "$what: no position: $(cat "$work/$label.out")"
    return 1
  fi
  m=("${BASH_REMATCH[@]}")
  width=${m[3]} height=${m[4]}
  local w0=${3:-$width} h0=${4:-$height}
  local x=$((m[5] + (m[7] - w0) / 2)) y=$((m[6] + (m[8] - h0) / 2))
  [ "${m[1]},${m[2]}" = "$x,$y" ] \
    || fail "$what: at ${m[1]},${m[2]} (size ${width}x$height); centring a ${w0}x$h0 window puts it at $x,$y"
}

# watched LABEL KEY: a value of LABEL's "watch" line.
watched() { sed -n "s/^watch .*\b$2=\([^ ]*\).*/\1/p" "$work/$1.out"; }

main_title="Tavlin Zip Self-Extractor"
main_caption="To unzip all files to the specified folder, press the Unzip button."
pw_caption="This self-extracting EXE is encrypted. Enter a password to unzip:"

# resized LABEL: a dialog sized in pixels has no client size in dialog
# units to expect (its size is checked in pixels): "resized" stands for it.
resized() { sed -i 's/^\(window .* client \)[^ ]*/\1resized/' "$work/$1.out"; }

# The dialogs as the driver shows them; CLIENT: the client size when it is
# not the resource's.
# main_listing FIELD [OWNER TITLE CAPTION LABEL UNZIP CLOSE BROWSE RESULT DISABLED]:
# the main dialog (resource 129).
main_listing() {
  local field=$1 owner=${2:-OMBREL} title=${3:-$main_title} caption=${4:-$main_caption} label=${5:-Unzip to dir:}
  local unzip=${6:-Unzip} close=${7:-Close} browse=${8:-Browse} result=${9:-} unzipState=${10:-}
  cat <<EOF
window "$title" owner "$owner" client ${CLIENT:-321x94}
  Edit 1003 "$field" 7,44 206x13 autohscroll
  Button 1001 "$unzip" 264,7 50x14 default$unzipState
  Button 2 "$close" 264,24 50x14 push
  Button 1004 "$browse" 217,44 41x14 push
  Static 1014 "$caption" 7,7 254x23 left
  msctls_progress32 1008 "" 7,74 307x13
  Static 1016 "" 7,63 231x10 left
  Static 1013 "$result" 261,61 53x11 center
  Static 1017 "$label" 7,33 256x8 left
EOF
}
# password_listing [OWNER TITLE CAPTION OK CANCEL]: resource 130.
password_listing() {
  cat <<EOF
window "${2:-Enter Password}" owner "${1:-OMBREL}" client ${CLIENT:-246x47}
  Edit 1007 "" 7,29 161x12 password autohscroll
  Button 1 "${4:-OK}" 189,7 50x14 default
  Button 2 "${5:-Cancel}" 189,26 50x14 push
  Static 1014 "${3:-$pw_caption}" 7,7 120x20 left
EOF
}
# finished_listing [OWNER TITLE CAPTION OK]: resource 139.
finished_listing() {
  cat <<EOF
window "${2:-Finished.}" owner "${1:-OMBREL}" client ${CLIENT:-245x54}
  Button 1015 "${4:-OK}" 188,33 50x14 default
  Static 1014 "${3:-Finished.}" 7,7 231x27 left
EOF
}
# progress_listing [OWNER TITLE CAPTION]: resource 140.
progress_listing() {
  cat <<EOF
window "${2:-Unzipping...}" owner "${1:-OMBREL}" client ${CLIENT:-285x41}
  msctls_progress32 1008 "" 7,22 271x12
  Static 1014 "${3:-Unzip Progress...}" 7,7 271x10 left
EOF
}

# ---- The driver itself, on a dialog of its own -----------------------------
# Known controls (an odd layout, so that the conversion back to dialog units
# is exercised), Escape, Enter and the title bar's close, and a button that
# blocks its dialog for 3 s: the watch must see it.
cp "$driver" "$work/demo.exe"
drive demo1 demo demo <<'EOF'
wait "Driver check" 10
show
set 1003 "typed text"
text 1003
bar 1008
command 1002
watch 10 text 1013 rested
key escape
gone 10
EOF
check "driver: its own dialog" demo1 <<'EOF'
window "Driver check" owner none client 203x61
  Edit 1003 "start" 9,30 121x13 autohscroll
  Button 1001 "Go" 141,7 55x14 default
  Button 2 "Stop" 141,25 55x14 push
  Button 1002 "Busy" 141,43 55x14 push
  Button 1004 "Browse" 74,15 55x14 push
  Static 1013 "ready" 9,7 121x9 center
  Edit 1007 "" 9,17 61x11 password
  msctls_progress32 1008 "" 9,47 121x9
text 1003 "typed text"
bar 1008 pos 42 range 0-100
exit 2
EOF
busy=$(watched demo1 worst_ms)
[ "${busy:-0}" -ge 2500 ] || fail "driver: a dialog blocked for 3 s answered within ${busy:-?} ms"
for case in "enter 1001" "close 61536"; do
  set -- $case
  if [ "$1" = close ]; then step=close; else step="key $1"; fi
  printf 'wait "Driver check" 10\n%s\n' "$step" | drive demo2 demo demo
  check "driver: $step ends its dialog with $2" demo2 <<< "exit $2"
done

# ---- Main dialog (129) ---------------------------------------------------------
# The field shows the current directory; Browse opens the shell's browser
# owned by the dialog: Cancel leaves the field, a picked folder fills it;
# Unzip extracts there, the result text and the bar follow, the Unzip
# button stays disabled; the title bar's close ends the program.
pack main ShowMain=1
mkdir -p "$work/picked/here"
drive main main <<EOF
wait "$main_title"
show
where
click 1004
wait-owned
show
click 2
gone
wait "$main_title"
text 1003
click 1004
wait-owned
pick $(win "$work/picked/here")
click 1
gone
wait "$main_title"
text 1003
click 1001
wait-text 1013 Finished!
bar 1008
show
close
EOF
if grep -q '^error: ' "$work/main.out" && ! grep -q '^window ' "$work/main.out"; then
  # Every later check would only wait for its dialog until its time limit.
  fail "the stub shows no main dialog: $(cat "$work/main.out")"
  exit 1
fi
# The browser's layout is Wine's: what the stub asks of it is checked (its
# owner and the title text), and its listings are taken out of the rest.
awk -v owner="owner \"$main_title\"" -v browser="$work/browser.out" -v rest="$work/main.rest" '
  /^window / { inBrowser = index($0, owner) > 0 }
  /^[a-z]/ && !/^window / { inBrowser = 0 }
  { print > (inBrowser ? browser : rest) }' "$work/main.out"
mv "$work/main.rest" "$work/main.out"
[ "$(grep -c "^window .* owner \"$main_title\" client" "$work/browser.out" 2> /dev/null)" = 1 ] \
  && [ "$(grep -c '^  Static [0-9]* "Please select a folder." ' "$work/browser.out")" = 1 ] \
  || fail "Browse: not a browser owned by the main dialog with the title text: $(cat "$work/browser.out")"
check "main dialog" main <<EOF
$(main_listing "$(win "$work")")
text 1003 "$(win "$work")"
picked "here"
text 1003 "$(win "$work/picked/here")"
bar 1008 pos 100 range 0-100
$(main_listing "$(win "$work/picked/here")" OMBREL "" "" "" "" "" "" Finished! " disabled")
exit 0
EOF
centred "main dialog" main
main_w=$width main_h=$height
diff -r "$tree" "$work/picked/here" > /dev/null \
  || fail "main dialog: the picked folder holds $(ls -R "$work/picked/here")"

# A directory typed into the field, Enter (the default button Unzip),
# Escape (Close): byte for byte what was packed.
drive typed main <<EOF
wait "$main_title"
set 1003 "$(win "$work/typed dir")"
key enter
wait-text 1013 Finished!
key escape
EOF
check "typed directory" typed <<< "exit 0"
diff -r "$tree" "$work/typed dir" > /dev/null && cmp -s "$tree/data.bin" "$work/typed dir/data.bin" \
  || fail "typed directory: extracted tree differs: $(diff -rq "$tree" "$work/typed dir" 2>&1 | head -5)"

# An empty field: the warning, owned by the main dialog; nothing happens.
drive empty main <<EOF
wait "$main_title"
set 1003 ""
click 1001
wait Warning
msgbox
key enter
gone
wait "$main_title"
show
key escape
EOF
check "empty field" empty <<EOF
msgbox "Warning" owner "$main_title" text "Please enter an unzip directory." buttons "OK"
$(main_listing "")
exit 0
EOF
[ -e "$work/readme.txt" ] && fail "empty field: something was extracted into the current directory"

# "UnzipDir" null shows an empty field; the title bar's close ends the program.
pack nulldir ShowMain=1 UnzipDir=null
drive nulldir nulldir <<EOF
wait "$main_title"
text 1003
close
EOF
check "UnzipDir null" nulldir <<< $'text 1003 ""\nexit 0'

# Every main override; the size in pixels moves Unzip and Close to
# (width - 86, 11) and (width - 86, 41), 75 x 25 pixels; the window is
# placed by its resource size, then sized.
pack mainover ShowMain=1 "UnzipDir=$(win "$work/out/mainover")" "MainTitle=Fjord Setup" \
  "MainCaption=Pick where Fjord goes." "MainUnzipLabel=Folder:" MainUnzipBtn=Extract MainCloseBtn=Quit \
  "MainBrowseBtn=Find..." MainWidth=600 MainHeight=220
drive mainover mainover <<EOF
wait "Fjord Setup"
show
rect 1001
rect 2
where
key escape
EOF
# The moved buttons in pixels; the rest in dialog units.
grep -q '^  Button 1001 "Extract" [^ ]* [^ ]* default$' "$work/mainover.out" \
  && grep -q '^  Button 2 "Quit" [^ ]* [^ ]* push$' "$work/mainover.out" \
  || fail "main overrides: button texts $(grep -F 'Button' "$work/mainover.out")"
sed -i '/^  Button \(1001\|2\) /d' "$work/mainover.out"
resized mainover
check "main overrides" mainover <<EOF
$(CLIENT=resized main_listing "$(win "$work/out/mainover")" OMBREL "Fjord Setup" "Pick where Fjord goes." \
    "Folder:" Extract Quit Find... | grep -v -e '^  Button 1001 ' -e '^  Button 2 ')
rect 1001 514,11 75x25
rect 2 514,41 75x25
exit 0
EOF
centred "main overrides" mainover "$main_w" "$main_h"
[ "${width}x$height" = 600x220 ] || fail "main overrides: size ${width}x$height, not 600x220"

# Button texts without "MainUnzipLabel" stay the resource's; "MainWidth"
# without "MainHeight" keeps the resource size and the buttons.
pack btnonly ShowMain=1 "UnzipDir=$(win "$work/out/btn")" MainUnzipBtn=Extract MainCloseBtn=Quit \
  MainBrowseBtn=Find MainWidth=500 MainHeight=0
drive btnonly btnonly <<EOF
wait "$main_title"
show
where
key escape
EOF
check "button texts without a label, width without height" btnonly <<EOF
$(main_listing "$(win "$work/out/btn")")
exit 0
EOF
centred "width without height" btnonly
[ "${width}x$height" = "${main_w}x$main_h" ] || fail "width without height: size ${width}x$height"

# "ShowFin" after Unzip: the finished dialog over the main one; its OK ends
# the program.
pack mainfin ShowMain=1 ShowFin=1
drive mainfin mainfin <<EOF
wait "$main_title"
set 1003 "$(win "$work/out/mainfin")"
click 1001
wait Finished.
show
where
click 1015
gone
EOF
check "ShowFin after Unzip" mainfin <<EOF
$(finished_listing "$main_title")
exit 0
EOF
centred "finished dialog" mainfin
fin_w=$width fin_h=$height
diff -r "$tree" "$work/out/mainfin" > /dev/null || fail "ShowFin after Unzip: not extracted"

# A damaged payload: the error box owned by the main dialog, then "Error!",
# the bar at 100, Unzip disabled; the run's failure is the exit code.
pack damaged-src ShowMain=1
damage_after numbers.txt "$work/damaged-src.exe" "$work/damaged.exe" > /dev/null || fail "no damaged copy"
drive damaged damaged <<EOF
wait "$main_title"
set 1003 "$(win "$work/out/damaged")"
click 1001
wait Error
msgbox
key enter
gone
wait "$main_title"
wait-text 1013 Error!
bar 1008
show
close
EOF
grep -q "^msgbox \"Error\" owner \"$main_title\" text \".*Failed to decompress a chunk\..*\" buttons \"OK\"$" \
  "$work/damaged.out" \
  || fail "damaged payload: error box $(grep '^msgbox' "$work/damaged.out")"
sed -i '/^msgbox /d' "$work/damaged.out"
check "damaged payload" damaged <<EOF
bar 1008 pos 100 range 0-100
$(main_listing "$(win "$work/out/damaged")" OMBREL "" "" "" "" "" "" Error! " disabled")
exit 1
EOF

# ---- Password dialog (130) -----------------------------------------------------
pw='Open sesame 1'
PACK_OPTS="--password-env SFX_PW" SFX_PW="$pw" pack enc "UnzipDir=$(win "$work/out/enc")" Encryption=1
# The title bar's close brings it back at once; Enter is OK.
drive enc enc <<EOF
wait "Enter Password"
show
where
close
gone
wait "Enter Password"
set 1007 "$pw"
key enter
EOF
check "password dialog" enc <<EOF
$(password_listing)
exit 0
EOF
centred "password dialog" enc
pw_w=$width pw_h=$height
diff -r "$tree" "$work/out/enc" > /dev/null || fail "password dialog: not extracted"

# Overrides, a wrong "-pwd" first (the configured box, owned by the hidden
# window), Escape is Cancel: the automatic run fails.
PACK_OPTS="--password-env SFX_PW" SFX_PW="$pw" pack pwover "UnzipDir=$(win "$work/out/pwover")" Encryption=1 \
  "PwTitle=Fjord password" "PwCaption=Say the word." PwdOkBtn=Go PwdCancelBtn=Stop PwWidth=420 PwHeight=150 \
  ErrPwdTitle=Nope "ErrPwdCaption=That is not it."
drive pwover pwover -pwd wrong <<EOF
wait Nope
msgbox
key enter
gone
wait "Fjord password"
show
where
key escape
EOF
resized pwover
check "password overrides" pwover <<EOF
msgbox "Nope" owner "OMBREL" text "That is not it." buttons "OK"
$(CLIENT=resized password_listing OMBREL "Fjord password" "Say the word." Go Stop)
exit 1
EOF
centred "password overrides" pwover "$pw_w" "$pw_h"
[ "${width}x$height" = 420x150 ] || fail "password overrides: size ${width}x$height, not 420x150"
[ -e "$work/out/pwover/readme.txt" ] && fail "password overrides: extracted after Cancel"

# From the main dialog: the password dialog and the wrong password's box
# are owned by the main dialog.
PACK_OPTS="--password-env SFX_PW" SFX_PW="$pw" pack encmain ShowMain=1 Encryption=1
drive encmain encmain <<EOF
wait "$main_title"
set 1003 "$(win "$work/out/encmain")"
click 1001
wait "Enter Password"
show
set 1007 wrong
key enter
gone
wait Error
msgbox
key enter
gone
wait "Enter Password"
set 1007 "$pw"
click 1
gone
wait "$main_title"
wait-text 1013 Finished!
key escape
EOF
check "password from the main dialog" encmain <<EOF
$(password_listing "$main_title")
msgbox "Error" owner "$main_title" text "Incorrect password." buttons "OK"
exit 0
EOF
diff -r "$tree" "$work/out/encmain" > /dev/null || fail "password from the main dialog: not extracted"

# ---- Finished dialog (139) -----------------------------------------------------
# Escape is command 2, which it does not have: it stays; Enter is its OK.
pack fin "UnzipDir=$(win "$work/out/fin")" ShowFin=1
drive fin fin <<EOF
wait Finished.
show
key escape
pause 500
text 1015
key enter
EOF
check "finished dialog" fin <<EOF
$(finished_listing)
text 1015 "OK"
exit 0
EOF
# Overrides, after the progress dialog (its owner); the title bar's close
# ends the program.
pack finover "UnzipDir=$(win "$work/out/finover")" ShowProgress=1 ShowFin=1 "FinTitle=Fjord is in" \
  "FinCaption=All done here." FinOkBtn=Great FinWidth=380 FinHeight=140
drive finover finover <<EOF
wait "Fjord is in"
show
where
close
EOF
resized finover
check "finished overrides" finover <<EOF
$(CLIENT=resized finished_listing Unzipping... "Fjord is in" "All done here." Great)
exit 0
EOF
centred "finished overrides" finover "$fin_w" "$fin_h"
[ "${width}x$height" = 380x140 ] || fail "finished overrides: size ${width}x$height, not 380x140"

# ---- Progress dialog (140) -----------------------------------------------------
# A setup program that sleeps 2 s keeps the dialog up after the extraction;
# its exit code (9) becomes the program's. The bar stands at 100 while it
# runs, and the title bar's close, still part of the run, is ignored.
pack progress "UnzipDir=$(win "$work/out/progress")" ShowProgress=1 SetupExe=setup.exe "SetupExeArgs=sleep 2 9"
drive progress progress -log "$(win "$work/progress.log")" <<EOF
wait Unzipping...
show
where
wait-bar 1008 100 30
close
watch 30 gone
EOF
check "progress dialog" progress <<EOF
$(progress_listing)
exit 9
EOF
expect_absent "progress dialog: closed during its run" "$work/progress.log" "Progress Dialog - Close"
centred "progress dialog" progress
progress_w=$width progress_h=$height
diff -r "$tree" "$work/out/progress" > /dev/null || fail "progress dialog: not extracted"

# A damaged payload: the error box is owned by the progress dialog; the
# failed run is the exit code, and the setup program is not started.
damage_after numbers.txt "$work/progress.exe" "$work/progdamaged.exe" > /dev/null || fail "no damaged copy"
drive progdamaged progdamaged -unzipDir "$(win "$work/out/progdamaged")" <<EOF
wait Error
msgbox
key enter
EOF
grep -q '^msgbox "Error" owner "Unzipping..." text ".*Failed to decompress a chunk\..*" buttons "OK"$' \
  "$work/progdamaged.out" || fail "damaged, progress dialog: error box $(cat "$work/progdamaged.out")"
sed -i '/^msgbox /d' "$work/progdamaged.out"
check "damaged, progress dialog" progdamaged <<< "exit 1"

pack progover "UnzipDir=$(win "$work/out/progover")" ShowProgress=1 SetupExe=setup.exe "SetupExeArgs=sleep 2 9" \
  "ProgressTitle=Fjord unpacking" "ProgressCaption=Almost there" ProgressWidth=440 ProgressHeight=110
drive progover progover <<EOF
wait "Fjord unpacking"
show
where
watch 30 gone
EOF
resized progover
check "progress overrides" progover <<EOF
$(CLIENT=resized progress_listing OMBREL "Fjord unpacking" "Almost there")
exit 9
EOF
centred "progress overrides" progover "$progress_w" "$progress_h"
[ "${width}x$height" = 440x110 ] || fail "progress overrides: size ${width}x$height, not 440x110"

# Closed before its first timer message (200 ms after it is shown): the
# program ends without extracting. The close is posted as soon as the
# dialog is visible; should the timer still come first (a loaded machine),
# the log says so and the run is repeated.
pack progclose "UnzipDir=$(win "$work/out/progclose")" ShowProgress=1
for attempt in 1 2 3; do
  rm -rf "$work/out/progclose"
  drive progclose progclose -log "$(win "$work/progclose.log")" <<'EOF'
wait Unzipping...
close
EOF
  grep -q '^Received timer event' "$work/progclose.log" 2> /dev/null || break
  echo "progress dialog closed after its first timer (attempt $attempt); again"
done
check "progress dialog closed at once" progclose <<< "exit 0"
grep -q $'^Progress Dialog - Close...\r$' "$work/progclose.log" \
  || fail "closed at once: log $(cat "$work/progclose.log")"
expect_absent "closed at once: the timer came first" "$work/progclose.log" "Received timer event"
expect_absent "closed at once: extraction started" "$work/progclose.log" "Unzipping from progress dialog"
[ -e "$work/out/progclose" ] && fail "closed at once: $(ls -R "$work/out/progclose")"

# ---- Responsiveness --------------------------------------------------------------
# A payload of ~320 MB (hex digits of random bytes: DEFLATE halves them, so
# every byte is decoded, and it takes a few seconds) and a setup program
# that sleeps 10 s and exits with 7. While both run, the dialog answers
# WM_NULL within a second throughout: the progress dialog, then (no
# "UnzipDir", so the main dialog) the main dialog.
big="$work/big"
mkdir -p "$big/tree"
python3 - "$big/tree/hex.txt" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as out:
    for _ in range(512):
        out.write(os.urandom(512 * 1024).hex().encode())
PY
cp "$driver" "$big/tree/setup.exe"
PACK_TREE=big/tree PACK_OPTS="--level 1" pack big ShowProgress=1 SetupExe=setup.exe "SetupExeArgs=sleep 10 7"
# responsive WHAT LABEL END: LABEL's watch ended with END, was answered
# every time within a second, saw the bar reach 100 after half a second at
# least (the extraction) and went on for 9.5 s after (the setup program).
responsive() {
  local what=$1 label=$2 end=$3
  local seconds worst at100 samples
  seconds=$(watched "$label" seconds) worst=$(watched "$label" worst_ms) at100=$(watched "$label" bar100_at)
  samples=$(watched "$label" samples)
  echo "$what: $(grep '^watch ' "$work/$label.out")"
  [ "$(watched "$label" end)" = "$end" ] && [ "$(watched "$label" timeouts)" = 0 ] && [ -n "$worst" ] \
    && [ "$worst" -lt 1000 ] && [ "$(watched "$label" bar_max)" = 100 ] && [ "$samples" -ge 50 ] \
    && python3 -c "import sys; s, a = map(float, sys.argv[1:]); sys.exit(not (a >= 0.5 and s - a >= 9.5))" \
         "$seconds" "$at100" \
    || fail "$what: not responsive throughout: $(grep -e '^watch ' -e '^error' "$work/$label.out")"
}
EXIT_TIMEOUT=120 drive bigprogress big -unzipDir "$(win "$big/out")" <<'EOF'
wait Unzipping... 30
watch 120 gone
EOF
check "long run, progress dialog" bigprogress <<< "exit 7"
responsive "long run, progress dialog" bigprogress gone
cmp -s "$big/tree/hex.txt" "$big/out/hex.txt" || fail "long run, progress dialog: extracted file differs"
rm -rf "$big/out"
EXIT_TIMEOUT=120 drive bigmain big <<EOF
wait "$main_title" 30
set 1003 "$(win "$big/out")"
click 1001
watch 120 text 1013 Finished!
bar 1008
close
EOF
check "long run, main dialog" bigmain <<EOF
bar 1008 pos 100 range 0-100
exit 7
EOF
responsive "long run, main dialog" bigmain text
cmp -s "$big/tree/hex.txt" "$big/out/hex.txt" || fail "long run, main dialog: extracted file differs"
rm -rf "$big"

if [ $failed -eq 0 ]; then echo "sfxstub dialogs under Wine: all checks passed"; fi
exit $failed
