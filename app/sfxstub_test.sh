#!/usr/bin/env bash
# End-to-end checks of sfxstub: payloads packed by sfxpack, every flow
# driven through the scripted dialog host (TAVLIN_SFX_SCRIPT), what the
# user would have seen read from the transcript (TAVLIN_SFX_TRANSCRIPT),
# the log file's lines, the extracted files and the exit codes.
#
#   sfxstub_test.sh PATH_TO_SFXSTUB PATH_TO_SFXPACK
#
# Exit 0 when everything holds, 1 otherwise (a missing tool that
# scripts/install-deps.sh provides is a failure too).
set -u

stub=${1:?usage: sfxstub_test.sh PATH_TO_SFXSTUB PATH_TO_SFXPACK}
sfxpack=${2:?usage: sfxstub_test.sh PATH_TO_SFXSTUB PATH_TO_SFXPACK}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
. "$(dirname "${BASH_SOURCE[0]}")/../testing/test_lib.sh"
require_tools python3 openssl

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_test.XXXXXX") || exit 1
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# ---- The tree every payload carries ---------------------------------------
tree="$work/tree"
mkdir -p "$tree/sub/deeper" "$tree/empty"
printf 'hello\n' > "$tree/readme.txt"
seq 1 20000 > "$tree/sub/deeper/numbers.txt"
head -c 300000 /dev/urandom > "$tree/sub/noise.bin"
printf 'thumbs' > "$tree/Thumbs.db"
# The setup program: says where it ran and with what, leaves a file of its
# own when asked, exits with the code it is given.
cat > "$tree/setup.sh" <<'SH'
#!/bin/sh
printf '%s\n' "$PWD" > "$SETUP_REPORT"
for a in "$@"; do printf '[%s]' "$a" >> "$SETUP_REPORT"; done
[ -n "${SETUP_LEAVES:-}" ] && : > leftover.txt
exit "${SETUP_EXIT:-0}"
SH
cp "$tree/setup.sh" "$tree/sub/run.sh"
expected="$work/expected"
cp -r "$tree" "$expected"

# pack NAME KEY=VALUE...: an SFX with the automatic flow unless overridden.
pack() {
  local name=$1
  shift
  local sets=(--set ShowMain=0 --set ShowProgress=0)
  for kv in "$@"; do sets+=(--set "$kv"); done
  "$sfxpack" --quiet --stub "$stub" --chunk-size 65536 "${sets[@]}" -o "$work/$name.sfx" "$tree" \
    || fail "packing $name failed"
}

# run NAME [ARGS...]: runs an SFX in $work/cwd with the script in
# $work/script (if any); rc, transcript and stderr land in $work/NAME.*.
run() {
  local name=$1
  shift
  mkdir -p "$work/cwd"
  rm -f "$work/$name.transcript"
  (cd "$work/cwd" && TAVLIN_SFX_SCRIPT="${SCRIPT:-}" TAVLIN_SFX_TRANSCRIPT="$work/$name.transcript" \
     TMPDIR="$work/tmp" SETUP_REPORT="$work/$name.report" "$work/$name.sfx" "$@" 2> "$work/$name.err")
  echo $? > "$work/$name.rc"
  touch "$work/$name.transcript"
}
rc() { cat "$work/$1.rc"; }
# kinds NAME: the kinds of the transcript's lines (message, password, ...), on one line.
kinds() { cut -d' ' -f1 "$work/$1.transcript" | paste -sd' '; }
same_tree() { diff -r "$expected" "$1" > /dev/null; }
# A Thumbs.db that cannot be created is skipped, not a failure.
same_but_thumbs() { diff -r -x Thumbs.db "$expected" "$1" > /dev/null; }
mkdir -p "$work/tmp"
export SETUP_EXIT=0

# ---- Automatic flow with "UnzipDir"; the log file's lines -----------------
pack auto "UnzipDir=$work/out/auto" SetupExe=setup.sh "SetupExeArgs=one \"two words\""
mkdir -p "$work/out/auto/Thumbs.db"
run auto -log "$work/auto.log" -verbose
[ "$(rc auto)" = 0 ] || fail "auto: exit code $(rc auto)"
same_but_thumbs "$work/out/auto" || fail "auto: extracted tree differs: $(diff -rq "$expected" "$work/out/auto")"
[ "$(head -1 "$work/auto.report")" = "$work/out/auto" ] || fail "auto: setup ran in $(head -1 "$work/auto.report")"
[ "$(tail -1 "$work/auto.report")" = "[one][two words]" ] || fail "auto: setup args $(tail -1 "$work/auto.report")"
[ -s "$work/auto.transcript" ] && fail "auto: dialogs shown: $(cat "$work/auto.transcript")"
log="$work/auto.log"
wdir=$(printf '%s' "$work/out/auto" | tr / '\\')
grep -qF "<UnzipDir>$work/out/auto</UnzipDir>" "$log" || fail "auto: no configuration dump"
for line in "command line: -log $work/auto.log -verbose" "Created by version 0.1.0" \
            "Log opened from internal point 2" "Automatically unzipping..." "Not encrypted." \
            "Current working directory: $work/cwd" "unzipDir = [$wdir]" "Check/create extract dir: [$wdir]" \
            "Final unzip dir: [$wdir]..." "Setting CWD [$wdir]" "(file) readme.txt" "(dir) sub" \
            "(file) sub\\deeper\\numbers.txt" "(skipped)(file) Thumbs.db" "Unzip complete..." \
            "setup filename: [setup.sh]" "setup args: [one \"two words\"]" "running exe: [setup.sh]" \
            "full path to auto-run EXE: [$wdir\\setup.sh]" "waiting for setup EXE to complete..." \
            "GetExitCodeProcess: exitCode = 0" "processing undo list..." \
            "Return from WinMain without entering message loop..." "exitCode = 0"; do
  grep -qxF -- "$line"$'\r' "$log" || fail "auto: log lacks line '$line'"
done
grep -q $'\r$' "$log" && [ "$(grep -vc $'\r$' "$log")" -le 3 ] || fail "auto: log lines do not end in CR LF"

# ---- "-unzipDir" overrides the payload's directory; its echo --------------
run auto -unzipDir "$work/out/over ride" -log "$work/over.log" -PWD 'sec ret'
[ "$(rc auto)" = 0 ] || fail "-unzipDir: exit code $(rc auto)"
same_tree "$work/out/over ride" || fail "-unzipDir: tree not extracted to the given directory"
grep -qF -- "-unzipDir \"$work/out/over ride\"" "$work/over.log" || fail "-unzipDir: no echo line"
grep -qF "quoted-printable: \"$work/out/over ride\"" "$work/over.log" || fail "-unzipDir: no quoted-printable line"
expect_absent "-pwd: the password reached the log" "$work/over.log" 'sec ret'
grep -qF -- "-pwd ********" "$work/over.log" || fail "-pwd: echo not masked"
grep -qF -- "-log $work/over.log -PWD ********" "$work/over.log" || fail "-pwd: command line not masked: $(head -1 "$work/over.log")"
# Names outside ASCII arrive as they were typed; the log keeps them (UTF-8).
intl="$work/out/Αθήνα Москва 日本"
run auto -unzipDir "$intl" -log "$work/intl.log"
[ "$(rc auto)" = 0 ] && same_tree "$intl" || fail "-unzipDir outside ASCII: exit code $(rc auto)"
grep -qxF "Final unzip dir: [$(printf '%s' "$intl" | tr / '\\')]..."$'\r' "$work/intl.log" || fail "-unzipDir outside ASCII: log $(grep Final "$work/intl.log")"

# ---- "AutoTemp": a fresh private directory; "Cleanup" removes it all ------
pack temp AutoTemp=1 SetupExe=setup.sh Cleanup=1 WaitForSetup=1
SETUP_EXIT=3 run temp -log "$work/temp.log"
[ "$(rc temp)" = 3 ] || fail "AutoTemp+Cleanup: exit code $(rc temp), want the setup's 3"
tdir=$(head -1 "$work/temp.report")
case "$tdir" in "$work/tmp/tvz_"????) ;; *) fail "AutoTemp: setup ran in '$tdir'" ;; esac
[ -e "$tdir" ] && fail "AutoTemp+Cleanup: the temporary directory stayed"
[ -z "$(ls -A "$work/tmp")" ] || fail "AutoTemp+Cleanup: left $(ls -A "$work/tmp")"
grep -qx $'cleanup is requested...\r' "$work/temp.log" || fail "Cleanup: no log line"
grep -q $'^created unzip dir: \[.*tvz_....D\]\r$' "$work/temp.log" || fail "AutoTemp: no created line"

# The directory is private; with the setup leaving a file, it stays.
pack temp2 AutoTemp=1 SetupExe=setup.sh Cleanup=1 'SetupExeArgs=x'
SETUP_LEAVES=1 run temp2
expect_exit "AutoTemp, the setup leaving a file" 0 "$(rc temp2)"
tdir=$(head -1 "$work/temp2.report")
[ "$(stat -c %a "$tdir" 2>/dev/null)" = 700 ] || fail "AutoTemp: mode $(stat -c %a "$tdir" 2>/dev/null), want 700"
[ "$(ls -A "$tdir")" = leftover.txt ] || fail "Cleanup: left '$(ls -A "$tdir")', want only the setup's own file"
rm -rf "$work/tmp"/*

# ---- "Cleanup" without "WaitForSetup": nothing is deleted -----------------
pack nowait "UnzipDir=$work/out/nowait" SetupExe=setup.sh Cleanup=1 WaitForSetup=0
SETUP_EXIT=4 run nowait -log "$work/nowait.log"
[ "$(rc nowait)" = 0 ] || fail "no wait: exit code $(rc nowait)"
grep -qx $'WaitForSetup if false, therefore cannot cleanup files.\r' "$work/nowait.log" || fail "no wait: no log line"
grep -qx $'NOT waiting for setup EXE to complete...\r' "$work/nowait.log" || fail "no wait: setup awaited"
sleep 0.2
same_tree "$work/out/nowait" || fail "no wait: the extracted files did not stay"

# ---- "Cleanup" without a setup program; "-cleanup" on the command line ----
pack plain "UnzipDir=$work/out/plain"
run plain -cleanup
[ "$(rc plain)" = 0 ] && [ ! -e "$work/out/plain" ] || fail "-cleanup without setup: $(ls -R "$work/out/plain" 2>&1 | head -3)"
[ -d "$work/out" ] || fail "-cleanup removed a directory it did not create"

# ---- "AutoExit": "1" ends at once with 0; "01" only turns clean-up off ----
pack exit1 "UnzipDir=$work/out/exit1" SetupExe=setup.sh AutoExit=1 Cleanup=1
SETUP_EXIT=5 run exit1 -log "$work/exit1.log"
[ "$(rc exit1)" = 0 ] || fail "AutoExit 1: exit code $(rc exit1)"
expect_absent "AutoExit 1: the run went on after the start" "$work/exit1.log" "exitCode ="
grep -qx $'AutoExit if true, therefore cannot cleanup files.\r' "$work/exit1.log" || fail "AutoExit 1: no log line"
pack exit01 "UnzipDir=$work/out/exit01" SetupExe=setup.sh AutoExit=01 Cleanup=1
SETUP_EXIT=6 run exit01
[ "$(rc exit01)" = 6 ] || fail "AutoExit 01: exit code $(rc exit01), want the setup's 6"
same_tree "$work/out/exit01" || fail "AutoExit 01: files were cleaned up"

# ---- An absolute "SetupExe" is looked for inside the extraction directory --
pack absolute "UnzipDir=$work/out/abs" 'SetupExe=/sub//run.sh'
SETUP_EXIT=9 run absolute
[ "$(rc absolute)" = 9 ] || fail "absolute SetupExe: exit code $(rc absolute)"
[ "$(head -1 "$work/absolute.report")" = "$work/out/abs" ] || fail "absolute SetupExe: ran in the wrong place"

# ---- "shell" mode: the command interpreter; its code is not passed on -----
pack shell "UnzipDir=$work/out/shell" SetupExe=SHELL 'SetupExeArgs=echo made > shell.txt; exit 8'
run shell
[ "$(rc shell)" = 0 ] || fail "shell: exit code $(rc shell)"
[ "$(cat "$work/out/shell/shell.txt" 2>/dev/null)" = made ] || fail "shell: command did not run in the directory"

# ---- "Debug": nothing created, everything decoded -------------------------
pack debug "UnzipDir=$work/out/debug" SetupExe=setup.sh Debug=1 Verbose=1
run debug -log "$work/debug.log"
[ "$(rc debug)" = 0 ] || fail "Debug: exit code $(rc debug)"
[ -e "$work/out/debug" ] && fail "Debug: the directory was created"
[ -e "$work/debug.report" ] && fail "Debug: the setup program ran"
grep -qxF $'(file) sub\\deeper\\numbers.txt\r' "$work/debug.log" || fail "Debug: entries not logged"

# Debug with clean-up asked for: the run stays in the directory it was
# started in, and that directory's own files of the entries' names stay,
# byte for byte; nothing is started.
pack debugclean "UnzipDir=$work/out/debugclean" SetupExe=setup.sh WaitForSetup=1
pack debugplain "UnzipDir=$work/out/debugplain" WaitForSetup=1 Debug=1 Cleanup=1
for variant in "debugclean -debug -cleanup" "debugclean -cleanup -debug -verbose" "debugplain"; do
  set -- $variant
  name=$1
  shift
  rm -rf "$work/cwd"
  cp -r "$tree" "$work/cwd"
  find "$work/cwd" -type f | while read -r f; do printf "the user's own %s\n" "$f" > "$f"; done
  rm -rf "$work/cwd-before" && cp -a "$work/cwd" "$work/cwd-before"
  run $name "$@" -log "$work/$name.log"
  [ "$(rc $name)" = 0 ] || fail "$variant: exit code $(rc $name)"
  diff -r "$work/cwd-before" "$work/cwd" > /dev/null || fail "$variant: the current directory changed: $(diff -rq "$work/cwd-before" "$work/cwd")"
  [ -e "$work/out/$name" ] && fail "$variant: the directory was created"
  [ -e "$work/$name.report" ] && fail "$variant: the setup program ran"
  grep -qxF $'Debug is set, therefore cannot cleanup files.\r' "$work/$name.log" || fail "$variant: no Debug clean-up line"
done
rm -rf "$work/cwd" "$work/cwd-before"

# ---- Failures, as the user sees them --------------------------------------
printf 'x' > "$work/blocker"
pack blocked "UnzipDir=$work/blocker/inside"
run blocked
[ "$(rc blocked)" = 1 ] || fail "blocked dir: exit code $(rc blocked)"
bdir=$(printf '%s' "$work/blocker/inside" | tr / '\\')
grep -qxF "message | Error | Failed to ensure dir exists: $bdir" "$work/blocked.transcript" \
  || fail "blocked dir: transcript $(cat "$work/blocked.transcript")"

pack nosetup "UnzipDir=$work/out/nosetup" SetupExe=missing.exe
run nosetup
[ "$(rc nosetup)" = 0 ] || fail "missing setup: exit code $(rc nosetup)"
ndir=$(printf '%s' "$work/out/nosetup" | tr / '\\')
grep -qxF "message | Error | Failed to run missing.exe, working dir = $ndir (check to see if this file is in the EXE)" \
  "$work/nosetup.transcript" || fail "missing setup: transcript $(cat "$work/nosetup.transcript")"

# damage FROM TO: TO is FROM with a chunk of numbers.txt damaged.
damage() {
  damage_after numbers.txt "$work/$1.sfx" "$work/$2.sfx" > /dev/null || fail "damage $1: no copy written"
  chmod +x "$work/$2.sfx"
}

# A damaged chunk: the entry fails, its partial file goes, the log's text is shown.
damage auto damaged
run damaged -unzipDir "$work/out/damaged"
[ "$(rc damaged)" = 1 ] || fail "damaged: exit code $(rc damaged)"
grep -q '^message | Error | .*UnzipToFile:.*Failed to decompress a chunk' "$work/damaged.transcript" || fail "damaged: transcript $(cat "$work/damaged.transcript")"
[ -e "$work/out/damaged/sub/deeper/numbers.txt" ] && fail "damaged: the partial file stayed"
cmp -s "$expected/readme.txt" "$work/out/damaged/readme.txt" || fail "damaged: the entries before the damage were not extracted"

# A failed run ends with 1 and is never followed by the finished dialog, in
# every flow; a good one ends with 0 and shows it.
pack finmain ShowMain=1 ShowFin=1 "UnzipDir=$work/out/finmain"
pack finprogress ShowProgress=1 ShowFin=1 "UnzipDir=$work/out/finprogress"
pack finauto ShowFin=1 "UnzipDir=$work/out/finauto"
# The dialogs each flow shows before it fails: its own, then the error box.
for case in "main|main message" "progress|progress message" "auto|message"; do
  flow=${case%%|*}
  damage fin$flow bad$flow
  run bad$flow -log "$work/bad$flow.log"
  [ "$(rc bad$flow)" = 1 ] || fail "damaged, $flow flow: exit code $(rc bad$flow)"
  grep -q '^message | Error | .*Failed to decompress a chunk' "$work/bad$flow.transcript" \
    || fail "damaged, $flow flow: no error box: $(cat "$work/bad$flow.transcript")"
  [ "$(kinds bad$flow)" = "${case#*|}" ] \
    || fail "damaged, $flow flow: transcript $(cat "$work/bad$flow.transcript")"
  grep -qx $'exitCode = 1\r' "$work/bad$flow.log" || [ $flow = auto ] || fail "damaged, $flow flow: log $(tail -3 "$work/bad$flow.log")"
  run fin$flow
  [ "$(rc fin$flow)" = 0 ] || fail "$flow flow: exit code $(rc fin$flow)"
  same_tree "$work/out/fin$flow" || fail "$flow flow: not extracted"
  [ "$(tail -1 "$work/fin$flow.transcript" | cut -d' ' -f1)" = finished ] || fail "$flow flow: no finished dialog: $(cat "$work/fin$flow.transcript")"
done

# No payload at all: the start-up box, then the built-in document's main dialog.
cp "$stub" "$work/bare.sfx"
SCRIPT="$work/close.script"
echo 'main close' > "$SCRIPT"
run bare
unset SCRIPT
[ "$(rc bare)" = 0 ] || fail "bare stub: exit code $(rc bare)"
[ "$(head -1 "$work/bare.transcript")" = "message | Error | Failed to find marker." ] \
  || fail "bare stub: transcript $(cat "$work/bare.transcript")"
grep -q '^main | Tavlin Zip Self-Extractor | ' "$work/bare.transcript" || fail "bare stub: no main dialog"

# Cut short: the box says so, nothing is created, exit code 1, and the log
# (opened by the command line) has both.
pack whole "UnzipDir=$work/out/cut"
head -c $(( $(stat -c %s "$work/whole.sfx") - 100 )) "$work/whole.sfx" > "$work/cut.sfx"
chmod +x "$work/cut.sfx"
held=$(( $(stat -c %s "$work/cut.sfx") - $(stat -c %s "$stub") ))
SCRIPT="$work/close.script"
run cut -log "$work/cut.log"
unset SCRIPT
expect_exit "cut short" 1 "$(rc cut)"
[ "$(cat "$work/cut.transcript")" = "message | Error | The archive is incomplete: it should hold $((held + 100)) bytes after the stub but holds $held. Download it again." ] \
  || fail "cut short: transcript $(cat "$work/cut.transcript")"
grep -qx $'InitInstance failed.\r' "$work/cut.log" && grep -q '^The archive is incomplete' "$work/cut.log" \
  || fail "cut short: log $(cat "$work/cut.log")"
[ -e "$work/out/cut" ] && fail "cut short: the target was created"

# ---- The main dialog through the script -----------------------------------
pack main ShowMain=1 "MainTitle=Setup of Demo" "MainUnzipBtn=Go" "DefaultDir=$work/out/default"
SCRIPT="$work/main.script"
printf 'main browse %s\nmain unzip\nmain close\n' "$work/out/picked" > "$SCRIPT"
run main -log "$work/main.log"
[ "$(rc main)" = 0 ] || fail "main: exit code $(rc main)"
same_tree "$work/out/picked" || fail "main: not extracted into the browsed folder"
[ "$(head -1 "$work/main.transcript")" = "main | Setup of Demo | To unzip all files to the specified folder, press the Unzip button. | Unzip to dir: | Unzip | Close | Browse | $work/out/default" ] \
  || fail "main: transcript line $(head -1 "$work/main.transcript")"
grep -qx $'Showing main dialog...\r' "$work/main.log" && grep -qx $'Closing log from WinMain.\r' "$work/main.log" \
  || fail "main: log lines"
# Without a script the directory it shows is used.
unset SCRIPT
run main
expect_exit "main unattended" 0 "$(rc main)"
same_tree "$work/out/default" || fail "main unattended: not extracted into DefaultDir"

# ---- Progress dialog: run, and closed before its timer --------------------
pack progress ShowProgress=1 "UnzipDir=$work/out/progress" "ProgressTitle=Working"
run progress -log "$work/progress.log"
expect_exit "progress" 0 "$(rc progress)"
same_tree "$work/out/progress" || fail "progress: not extracted"
[ "$(cat "$work/progress.transcript")" = "progress | Working | Unzip Progress..." ] || fail "progress: $(cat "$work/progress.transcript")"
for line in "Showing progress dialog..." "Progress dialog initialization..." "Log opened from internal point 7" \
            "Received timer event..." "Unzipping from progress dialog..." "Created progress dialog..."; do
  grep -qxF -- "$line"$'\r' "$work/progress.log" || fail "progress: log lacks '$line'"
done
SCRIPT="$work/pclose.script"
echo 'progress close' > "$SCRIPT"
run progress -unzipDir "$work/out/progress-closed" -log "$work/pclose.log"
unset SCRIPT
# Closing is no failure: exit code 0, no box, nothing extracted.
expect_exit "progress closed" 0 "$(rc progress)" "$work/pclose.log" $'Progress Dialog - Close...\r'
[ "$(cat "$work/progress.transcript")" = "progress | Working | Unzip Progress..." ] \
  || fail "progress closed: transcript $(cat "$work/progress.transcript")"
grep -qx $'exitCode = 0\r' "$work/pclose.log" || fail "progress closed: log $(tail -3 "$work/pclose.log")"
expect_absent "progress closed: the extraction started" "$work/pclose.log" "Unzipping from progress dialog..."
[ -e "$work/out/progress-closed" ] && fail "progress closed: extracted anyway"

# ---- Encrypted payloads ------------------------------------------------------
# Made from plain payloads by payload/encrypt_payload.py, which works from the
# container format alone with openssl as its cipher, and by sfxpack itself.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
encrypt_payload="$here/../payload/encrypt_payload.py"
pw='Open sesame #1'
printf '%s\n' "$pw" > "$work/pw.txt"
# encrypt NAME FROM BITS [OPTIONS]: $work/NAME.sfx is FROM's payload encrypted with $pw.
encrypt() {
  local name=$1 from=$2 bits=$3
  shift 3
  python3 "$encrypt_payload" "$work/$from.sfx" "$work/$name.sfx" --password-file "$work/pw.txt" --key-bits "$bits" "$@" \
    || fail "encrypting $name failed"
}
# answers LINE...: the script of the dialogs for the next run.
answers() { SCRIPT="$work/answers.script"; printf '%s\n' "$@" > "$SCRIPT"; }

# The right "-pwd" for every key length: no dialog, the same files, and
# the password nowhere in the log.
pack encplain "UnzipDir=$work/out/encplain"
for bits in 128 192 256; do
  encrypt enc$bits encplain $bits
  run enc$bits -pwd "$pw" -unzipDir "$work/out/enc$bits" -log "$work/enc$bits.log"
  [ "$(rc enc$bits)" = 0 ] || fail "encrypted $bits: exit code $(rc enc$bits): $(cat "$work/enc$bits.err")"
  same_tree "$work/out/enc$bits" || fail "encrypted $bits: extracted tree differs"
  [ -s "$work/enc$bits.transcript" ] && fail "encrypted $bits: dialogs shown: $(cat "$work/enc$bits.transcript")"
  grep -qx $'Password verified...\r' "$work/enc$bits.log" || fail "encrypted $bits: no 'Password verified...' line"
  expect_absent "encrypted $bits: the password reached the log" "$work/enc$bits.log" "$pw"
  grep -qF -- "-pwd ********" "$work/enc$bits.log" || fail "encrypted $bits: -pwd not masked in the log"
done

# A wrong "-pwd": the wrong-password box, then the dialog, whose answer works.
answers "password $pw"
run enc256 -pwd 'open sesame #1' -unzipDir "$work/out/retry" -log "$work/retry.log"
unset SCRIPT
[ "$(rc enc256)" = 0 ] || fail "wrong -pwd: exit code $(rc enc256)"
same_tree "$work/out/retry" || fail "wrong -pwd: not extracted after the dialog's answer"
[ "$(sed -n 1p "$work/enc256.transcript")" = "message | Error | Incorrect password." ] \
  && [ "$(kinds enc256)" = "message password" ] || fail "wrong -pwd: transcript $(cat "$work/enc256.transcript")"
expect_absent "wrong -pwd: a password reached the log" "$work/retry.log" 'sesame'

# The configuration's texts; a dialog closed without an answer is asked
# again without a box; three wrong answers, then the right one. The
# verification block is read once: a second read would take the first
# entry's bytes and the extraction would fail.
pack encmsgplain "UnzipDir=$work/out/encmsg" "ErrPwdCaption=Wrong key, try again." ErrPwdTitle=Locked \
  "PwTitle=Key please"
encrypt encmsg encmsgplain 192
answers "password close" "password one" "password two" "password three" "password $pw"
run encmsg -log "$work/encmsg.log"
unset SCRIPT
[ "$(rc encmsg)" = 0 ] || fail "three wrong answers: exit code $(rc encmsg): $(cat "$work/encmsg.transcript")"
same_tree "$work/out/encmsg" || fail "three wrong answers: extracted tree differs"
[ "$(kinds encmsg)" = "password password message password message password message password" ] \
  || fail "three wrong answers: transcript $(cat "$work/encmsg.transcript")"
[ "$(grep -c '^message | Locked | Wrong key, try again.$' "$work/encmsg.transcript")" = 3 ] \
  || fail "ErrPwdCaption/ErrPwdTitle: $(grep '^message' "$work/encmsg.transcript")"
grep -q '^password | Key please | This self-extracting EXE is encrypted' "$work/encmsg.transcript" \
  || fail "PwTitle: $(head -1 "$work/encmsg.transcript")"
for line in "Password verified..." "Unzip complete..."; do
  grep -qxF -- "$line"$'\r' "$work/encmsg.log" || fail "three wrong answers: log lacks '$line'"
done

# Cancel: exit code 1, nothing extracted; also after a wrong "-pwd".
answers "password cancel"
run enc128 -unzipDir "$work/out/cancel" -log "$work/cancel.log"
[ "$(rc enc128)" = 1 ] || fail "password cancel: exit code $(rc enc128)"
[ "$(kinds enc128)" = password ] || fail "password cancel: transcript $(cat "$work/enc128.transcript")"
grep -qx $'Password is incorrect.\r' "$work/cancel.log" || fail "password cancel: no log line"
run enc192 -pwd nope -unzipDir "$work/out/cancel"
unset SCRIPT
[ "$(rc enc192)" = 1 ] && [ "$(kinds enc192)" = "message password" ] \
  && [ "$(head -1 "$work/enc192.transcript")" = "message | Error | Incorrect password." ] \
  || fail "wrong -pwd then cancel: exit code $(rc enc192), transcript $(cat "$work/enc192.transcript")"
[ -e "$work/out/cancel" ] && fail "password cancel: extracted anyway"

# The header marks the payload encrypted, the configuration says
# Encryption 0: the password is asked all the same.
encrypt enchdr encplain 256 --keep-config
grep -q '<Encryption>0</Encryption>' "$work/enchdr.sfx" || fail "header only: the configuration changed"
run enchdr -pwd "$pw" -unzipDir "$work/out/enchdr"
[ "$(rc enchdr)" = 0 ] && same_tree "$work/out/enchdr" || fail "header only, -pwd: exit code $(rc enchdr)"
answers "password $pw"
run enchdr -unzipDir "$work/out/enchdr2"
unset SCRIPT
[ "$(rc enchdr)" = 0 ] && same_tree "$work/out/enchdr2" && [ "$(kinds enchdr)" = password ] \
  || fail "header only, dialog: exit code $(rc enchdr), transcript $(cat "$work/enchdr.transcript")"

# sfxpack's own encryption (256 bits by default; the password file's line
# end is not part of the password).
printf '%s\r\n' "$pw" > "$work/pw-crlf.txt"
"$sfxpack" --quiet --stub "$stub" --password-file "$work/pw-crlf.txt" --chunk-size 65536 --set ShowMain=0 \
  --set ShowProgress=0 -o "$work/encpack.sfx" "$tree" || fail "sfxpack --password-file failed"
run encpack -pwd "$pw" -unzipDir "$work/out/encpack"
[ "$(rc encpack)" = 0 ] && same_tree "$work/out/encpack" && [ ! -s "$work/encpack.transcript" ] \
  || fail "sfxpack-encrypted: exit code $(rc encpack), transcript $(cat "$work/encpack.transcript")"

# "Encryption" set over a payload that is not encrypted: no password is
# right, and without an answer the dialog ends the run.
pack encflag "UnzipDir=$work/out/encflag" Encryption=1
run encflag -pwd guess
[ "$(rc encflag)" = 1 ] && [ "$(kinds encflag)" = "message password" ] \
  && [ "$(head -1 "$work/encflag.transcript")" = "message | Error | Incorrect password." ] \
  || fail "Encryption over a plain payload: exit code $(rc encflag), transcript $(cat "$work/encflag.transcript")"
[ -e "$work/out/encflag" ] && fail "Encryption over a plain payload: extracted"

if [ $failed -eq 0 ]; then echo "sfxstub: all checks passed"; fi
exit $failed
