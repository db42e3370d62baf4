#!/usr/bin/env bash
# End-to-end checks of the Windows sfxstub under Wine: payloads packed by
# the Windows sfxpack, flows driven by the scripted dialog host, a batch
# file as the setup program started through the shell-execute call, the
# command interpreter from "ComSpec", the exit codes and the transcript.
#
#   sfxstub_wine_test.sh WINE PATH_TO_SFXSTUB_EXE PATH_TO_SFXPACK_EXE PATH_TO_ANSI_CODE_PAGE_PROBE_EXE
#
# Names outside the ANSI code page travel through the command line, the
# environment and the log; with the ANSI code page forced to 932 (a page
# without a table of ours) the command line and the configuration still
# work. The same probe shows first that Wine starts programs at all. Exit 0
# when everything holds, 1 otherwise: a missing tool that
# scripts/install-deps.sh provides, or a Wine that cannot start the probe,
# is a failure too.
set -u

usage="usage: sfxstub_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE ANSI_CODE_PAGE_PROBE_EXE"
wine=${1:?$usage}
stub=${2:?$usage}
sfxpack=${3:?$usage}
probe=${4:?$usage}
export WINEDEBUG=-all
# Wine takes the Unix side's texts (argv, the environment) in the locale's
# character set: UTF-8, whatever the caller's locale. The ANSI code page
# that goes with it is 1252.
export LC_ALL=C.UTF-8
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")
probe=$(realpath "$probe")
failed=0
fail() { echo "FAIL: $*"; failed=1; }
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../testing/test_lib.sh"
. "$here/wine_test_lib.sh"
require_tools python3 wineboot wineserver
require_wine "$wine" "$probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_wine.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# Wine's view of a path here: the Z: drive is the Unix root.
win() { printf 'Z:%s' "$1" | tr / '\\'; }

tree="$work/tree"
mkdir -p "$tree/sub"
printf 'hello\r\n' > "$tree/readme.txt"
seq 1 5000 > "$tree/sub/numbers.txt"
# The script leaves the extraction directory before it ends: Wine signals a
# process's end before it lets go of its current directory, and the clean-up
# would now and then find that directory still in use.
printf '@echo off\r\necho %%CD%%> "%%REPORT%%"\r\necho %%*>> "%%REPORT%%"\r\ncd /d "%%SystemRoot%%"\r\nexit /b %%SETUP_EXIT%%\r\n' > "$tree/setup.cmd"

pack() {
  local name=$1
  shift
  local sets=(--set ShowMain=0 --set ShowProgress=0)
  for kv in "$@"; do sets+=(--set "$kv"); done
  (cd "$work" && "$wine" "$sfxpack" --quiet --stub "$(win "$stub")" "${sets[@]}" -o "$name.exe" tree) \
    > /dev/null 2>&1 || fail "packing $name failed"
}
# run NAME [ARGS...]: runs $work/NAME.exe in RUN_DIR (default $work).
run() {
  local name=$1
  shift
  rm -f "$work/$name.transcript"
  (cd "${RUN_DIR:-$work}" && TAVLIN_SFX_SCRIPT="${SCRIPT:-}" TAVLIN_SFX_TRANSCRIPT="$(win "$work/$name.transcript")" \
     REPORT="$(win "$work/$name.report")" "$wine" "$work/$name.exe" "$@" > /dev/null 2> "$work/$name.err")
  echo $? > "$work/$name.rc"
  touch "$work/$name.transcript"
}
rc() { cat "$work/$1.rc"; }
kinds() { cut -d' ' -f1 "$work/$1.transcript" | paste -sd' '; }

# Automatic flow; the setup's exit code becomes the process's; clean-up
# after waiting removes everything that was extracted.
pack auto "UnzipDir=$(win "$work/out/auto")" SetupExe=setup.cmd "SetupExeArgs=a \"b c\"" Cleanup=1
SETUP_EXIT=7 run auto -log "$(win "$work/auto.log")"
[ "$(rc auto)" = 7 ] || fail "auto: exit code $(rc auto), want 7"
[ "$(head -1 "$work/auto.report" | tr -d '\r')" = "$(win "$work/out/auto")" ] || fail "auto: setup ran in $(head -1 "$work/auto.report")"
[ "$(sed -n 2p "$work/auto.report" | tr -d '\r')" = 'a "b c"' ] || fail "auto: setup args $(sed -n 2p "$work/auto.report")"
[ -e "$work/out/auto" ] && fail "auto: clean-up left $(ls -R "$work/out/auto")"
grep -q $'^GetExitCodeProcess: exitCode = 7\r$' "$work/auto.log" || fail "auto: log $(cat "$work/auto.log")"

# "-unzipDir" and "-ap" override the payload's values.
SETUP_EXIT=0 run auto -unzipDir "$(win "$work/out/over ride")" -ap x
[ "$(rc auto)" = 0 ] || fail "-unzipDir: exit code $(rc auto)"
[ "$(tr -d '\r' < "$work/auto.report")" = "$(win "$work/out/over ride")"$'\nx' ] \
  || fail "-unzipDir: setup report $(cat "$work/auto.report")"

# "AutoTemp" under the system's temporary directory.
pack temp AutoTemp=1 SetupExe=setup.cmd
SETUP_EXIT=0 run temp
expect_exit "AutoTemp" 0 "$(rc temp)"
tdir=$(head -1 "$work/temp.report" | tr -d '\r')
case "$tdir" in *\\tvz_????) ;; *) fail "AutoTemp: setup ran in '$tdir'" ;; esac

# "shell": the command interpreter runs in the extraction directory.
pack shell "UnzipDir=$(win "$work/out/shell")" SetupExe=shell "SetupExeArgs=echo made> shell.txt"
run shell
[ "$(rc shell)" = 0 ] || fail "shell: exit code $(rc shell)"
[ "$(tr -d '\r' < "$work/out/shell/shell.txt" 2>/dev/null)" = made ] || fail "shell: the command did not run"

# Failures as the user sees them.
pack missing "UnzipDir=$(win "$work/out/missing")" SetupExe=nothere.exe
run missing
expect_exit "missing setup" 0 "$(rc missing)"
grep -qxF "message | Error | Failed to run nothere.exe, working dir = $(win "$work/out/missing") (check to see if this file is in the EXE)" \
  "$work/missing.transcript" || fail "missing setup: transcript $(cat "$work/missing.transcript")"
printf 'x' > "$work/blocker"
pack blocked "UnzipDir=$(win "$work/blocker/in")"
run blocked
[ "$(rc blocked)" = 1 ] || fail "blocked: exit code $(rc blocked)"
grep -qxF "message | Error | Failed to ensure dir exists: $(win "$work/blocker/in")" "$work/blocked.transcript" \
  || fail "blocked: transcript $(cat "$work/blocked.transcript")"

# The main dialog through the script.
pack main ShowMain=1
SCRIPT="$(win "$work/main.script")"
printf 'main unzip %s\r\nmain close\r\n' "$(win "$work/out/main")" > "$work/main.script"
run main
unset SCRIPT
expect_exit "main" 0 "$(rc main)"
diff -r "$tree" "$work/out/main" > /dev/null || fail "main: not extracted where the script said"
grep -q '^main | Tavlin Zip Self-Extractor | ' "$work/main.transcript" || fail "main: transcript $(cat "$work/main.transcript")"

# An encrypted payload (192-bit key, the password from the environment):
# extracted with "-pwd"; a wrong "-pwd" shows the box, then the dialog.
pw='Open sesame #1'
(cd "$work" && SFX_PW="$pw" "$wine" "$sfxpack" --quiet --stub "$(win "$stub")" --password-env SFX_PW --key-bits 192 \
   --set ShowMain=0 --set ShowProgress=0 --set "UnzipDir=$(win "$work/out/enc")" -o enc.exe tree) > /dev/null 2>&1 \
  || fail "packing enc failed"
run enc -pwd "$pw" -log "$(win "$work/enc.log")"
[ "$(rc enc)" = 0 ] || fail "encrypted: exit code $(rc enc)"
diff -r "$tree" "$work/out/enc" > /dev/null || fail "encrypted: extracted tree differs"
[ -s "$work/enc.transcript" ] && fail "encrypted: dialogs shown: $(cat "$work/enc.transcript")"
grep -q $'^Password verified...\r$' "$work/enc.log" || fail "encrypted: log $(cat "$work/enc.log")"
expect_absent "encrypted: the password reached the log" "$work/enc.log" "$pw"
SCRIPT="$(win "$work/enc.script")"
printf 'password %s\r\n' "$pw" > "$work/enc.script"
run enc -pwd wrong -unzipDir "$(win "$work/out/enc2")"
unset SCRIPT
[ "$(rc enc)" = 0 ] || fail "wrong -pwd: exit code $(rc enc)"
diff -r "$tree" "$work/out/enc2" > /dev/null || fail "wrong -pwd: not extracted after the dialog's answer"
[ "$(sed -n 1p "$work/enc.transcript" | tr -d '\r')" = "message | Error | Incorrect password." ] \
  && [ "$(cut -d' ' -f1 "$work/enc.transcript" | paste -sd' ')" = "message password" ] \
  || fail "wrong -pwd: transcript $(cat "$work/enc.transcript")"

# ---- Names outside the ANSI code page (1252 here) -------------------------
pack plain "UnzipDir=$(win "$work/out/plain")"
i=0
for name in "Αθήνα" "Москва" "日本語 フォルダ"; do
  i=$((i + 1))
  # "-log" keeps quotes, so its name has no space.
  log="$work/λόγος$i.log"
  run plain -unzipDir "$(win "$work/out/$name")" -log "$(win "$log")"
  [ "$(rc plain)" = 0 ] || fail "-unzipDir $name: exit code $(rc plain): $(cat "$work/plain.err")"
  diff -r "$tree" "$work/out/$name" > /dev/null || fail "-unzipDir $name: not extracted there"
  # The log is UTF-8, its file name as given.
  grep -qxF "Final unzip dir: [$(win "$work/out/$name")]..."$'\r' "$log" \
    || fail "-unzipDir $name: log $(grep -a 'Final' "$log")"
done
# "UnzipDir" through the wide environment.
pack envdir 'UnzipDir=%TAVLIN_TARGET%\inner'
TAVLIN_TARGET="$(win "$work/out/Ελλάδα")" run envdir
[ "$(rc envdir)" = 0 ] && diff -r "$tree" "$work/out/Ελλάδα/inner" > /dev/null \
  || fail "UnzipDir from the environment: exit code $(rc envdir), $(ls "$work/out")"

# ---- Debug with clean-up deletes nothing ------------------------------------
# The run stays in the directory it was started in; that directory's own
# files of the entries' names stay byte for byte, and nothing is started.
pack debug "UnzipDir=$(win "$work/out/debug")" SetupExe=setup.cmd WaitForSetup=1
mkdir -p "$work/own/sub"
for f in readme.txt sub/numbers.txt setup.cmd; do printf 'the user%s own %s\r\n' "'s" "$f" > "$work/own/$f"; done
cp -a "$work/own" "$work/own-before"
RUN_DIR="$work/own" run debug -debug -cleanup -log "$(win "$work/debug.log")"
[ "$(rc debug)" = 0 ] || fail "-debug -cleanup: exit code $(rc debug)"
diff -r "$work/own-before" "$work/own" > /dev/null || fail "-debug -cleanup: $(diff -rq "$work/own-before" "$work/own")"
[ -e "$work/out/debug" ] && fail "-debug -cleanup: the directory was created"
[ -e "$work/debug.report" ] && fail "-debug -cleanup: the setup program ran"

# ---- A failed run is never reported as success ------------------------------
# damage FROM TO: TO is FROM with a chunk of numbers.txt damaged.
damage() {
  damage_after numbers.txt "$work/$1.exe" "$work/$2.exe" > /dev/null || fail "damage $1: no copy written"
}
pack finmain ShowMain=1 ShowFin=1 "UnzipDir=$(win "$work/out/finmain")"
pack finprogress ShowProgress=1 ShowFin=1 "UnzipDir=$(win "$work/out/finprogress")"
for flow in main progress; do
  damage fin$flow bad$flow
  run bad$flow
  [ "$(rc bad$flow)" = 1 ] || fail "damaged, $flow dialog: exit code $(rc bad$flow)"
  [ "$(kinds bad$flow)" = "$flow message" ] || fail "damaged, $flow dialog: transcript $(cat "$work/bad$flow.transcript")"
  run fin$flow
  [ "$(rc fin$flow)" = 0 ] || fail "$flow dialog: exit code $(rc fin$flow)"
  [ "$(kinds fin$flow)" = "$flow finished" ] || fail "$flow dialog: transcript $(cat "$work/fin$flow.transcript")"
  diff -r "$tree" "$work/out/fin$flow" > /dev/null || fail "$flow dialog: not extracted"
done

# ---- ANSI code page 932 -----------------------------------------------------
# Wine takes the code page from the locale. Its own registry keeps the
# locale too, so the runs go to a throw-away copy of the prefix (hard links
# but for the registry, which Wine rewrites) with a server of its own.
prefix=${WINEPREFIX:-$HOME/.wine}
copy=$(mktemp -d "$(dirname "$prefix")/acp932.XXXXXX") || exit 1
cleanup_copy() {
  WINEPREFIX="$copy" wineserver -k > /dev/null 2>&1
  rm -rf "$copy"
}
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"; cleanup_copy' EXIT
for item in "$prefix"/* "$prefix"/.update-timestamp; do
  case "${item##*/}" in
    *.reg|.update-timestamp) cp -a "$item" "$copy/" ;;
    wineserver) ;;
    *) cp -al "$item" "$copy/" 2> /dev/null || cp -a "$item" "$copy/" ;;
  esac
done
# (bash itself has no such locale and says so; Wine needs none.)
acp() { (export WINEPREFIX="$copy"; export LC_ALL=ja_JP.UTF-8 2> /dev/null; "$@"); }
acp wineboot > /dev/null 2>&1
if [ "$(acp "$wine" "$probe" | tr -d '\r')" != "932 932" ]; then
  fail "code page 932: the probe reports $(acp "$wine" "$probe"), not 932"
else
  pack ascii "UnzipDir=$(win "$work/out/ascii-configured")"
  acp run ascii -log "$(win "$work/ascii.log")"
  [ "$(rc ascii)" = 0 ] && diff -r "$tree" "$work/out/ascii-configured" > /dev/null \
    || fail "code page 932, configured UnzipDir: exit code $(rc ascii): $(cat "$work/ascii.err")"
  grep -qxF "command line: -log $(win "$work/ascii.log")"$'\r' "$work/ascii.log" \
    || fail "code page 932: log $(head -1 "$work/ascii.log")"
  acp run ascii -unzipDir "$(win "$work/out/ascii given")" -verbose
  [ "$(rc ascii)" = 0 ] && diff -r "$tree" "$work/out/ascii given" > /dev/null \
    || fail "code page 932, -unzipDir: exit code $(rc ascii): $(cat "$work/ascii.err"); $(ls "$work/out")"
fi

if [ $failed -eq 0 ]; then echo "sfxstub under Wine: all checks passed"; fi
exit $failed
