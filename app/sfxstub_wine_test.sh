#!/usr/bin/env bash
# End-to-end checks of the Windows sfxstub under Wine: payloads packed by
# the Windows sfxpack, flows driven by the scripted dialog host, a batch
# file as the setup program started through the shell-execute call, the
# command interpreter from "ComSpec", the exit codes and the transcript.
#
#   sfxstub_wine_test.sh WINE PATH_TO_SFXSTUB_EXE PATH_TO_SFXPACK_EXE
#
# Exit 0 when everything holds, 1 otherwise, 77 (skipped) when Wine does
# not start programs here.
set -u

wine=${1:?usage: sfxstub_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
stub=${2:?usage: sfxstub_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
sfxpack=${3:?usage: sfxstub_wine_test.sh WINE SFXSTUB_EXE SFXPACK_EXE}
export WINEDEBUG=-all
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub_wine.XXXXXX") || exit 1
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Wine's view of a path here: the Z: drive is the Unix root.
win() { printf 'Z:%s' "$1" | tr / '\\'; }

"$wine" "$sfxpack" --version > /dev/null 2>&1 || { echo "SKIP: wine cannot run $sfxpack"; exit 77; }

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
run() {
  local name=$1
  shift
  rm -f "$work/$name.transcript"
  (cd "$work" && TAVLIN_SFX_SCRIPT="${SCRIPT:-}" TAVLIN_SFX_TRANSCRIPT="$(win "$work/$name.transcript")" \
     REPORT="$(win "$work/$name.report")" "$wine" "$name.exe" "$@" > /dev/null 2> "$work/$name.err")
  echo $? > "$work/$name.rc"
  touch "$work/$name.transcript"
}
rc() { cat "$work/$1.rc"; }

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
grep -qF -- "$pw" "$work/enc.log" && fail "encrypted: the password reached the log"
SCRIPT="$(win "$work/enc.script")"
printf 'password %s\r\n' "$pw" > "$work/enc.script"
run enc -pwd wrong -unzipDir "$(win "$work/out/enc2")"
unset SCRIPT
[ "$(rc enc)" = 0 ] || fail "wrong -pwd: exit code $(rc enc)"
diff -r "$tree" "$work/out/enc2" > /dev/null || fail "wrong -pwd: not extracted after the dialog's answer"
[ "$(sed -n 1p "$work/enc.transcript" | tr -d '\r')" = "message | Error | Incorrect password." ] \
  && [ "$(cut -d' ' -f1 "$work/enc.transcript" | paste -sd' ')" = "message password" ] \
  || fail "wrong -pwd: transcript $(cat "$work/enc.transcript")"

if [ $failed -eq 0 ]; then echo "sfxstub under Wine: all checks passed"; fi
exit $failed
