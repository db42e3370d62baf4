#!/usr/bin/env bash
# Screenshots of the Windows stub's dialogs: self-extractors packed by the
# Windows sfxpack onto the release stub, run under Wine's X11 driver on a
# Wine virtual desktop inside Xvfb, each dialog captured with its title bar
# at 96 and at 144 DPI, with the default texts and with the configuration's
# text and size overrides. The pictures land in docs/screenshots/:
#
#   main            the main dialog of a default self-extractor
#   main-done       the main dialog after its Unzip button (result, full bar)
#   message         the "Incorrect password." box (a wrong -pwd)
#   password        the password dialog that follows it
#   progress        the progress dialog, while the setup program runs
#   finished        the finished dialog after it
#
# each as NAME-96.png and NAME-144.png, and NAME-overrides-DPI.png with
# the overrides (not for main-done).
#
#   screenshots.sh [WIN32_BUILD_DIR]
#
# WIN32_BUILD_DIR (default build/win32) holds bin/sfxstub-release.exe and
# bin/sfxpack.exe; when they are missing they are built there (the i686
# toolchain, built for size). The Wine prefix is build/screenshots-prefix,
# made here with the X11 driver (the tests' prefix has the null driver and
# shows nothing). Every process started here, Xvfb and the prefix's wine
# server with its programs, is ended on the way out, also after a failure.
# A dialog that does not appear within SHOTS_TIMEOUT seconds (default 60)
# fails that shot; the others are still taken. Exit 0 when every picture
# was written, 1 otherwise. KEEP=1 keeps the packed programs (under the
# prefix's drive_c/shots) for a look.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$repo/build/win32}
out_dir=$repo/docs/screenshots
prefix=$repo/build/screenshots-prefix
timeout_s=${SHOTS_TIMEOUT:-60}
# The virtual desktop: large enough for the biggest dialog at 144 DPI.
desktop_size=1280x960

die() { echo "screenshots: $*" >&2; exit 1; }

# ---- Tools -----------------------------------------------------------------------
# Xvfb, xdotool and ImageMagick are an optional list of install-deps.sh,
# installed only for the screenshots.
need_install=0
for tool in Xvfb xdotool import convert wine wineserver wineboot i686-w64-mingw32-gcc cmake ninja; do
  command -v "$tool" > /dev/null 2>&1 || need_install=1
done
# Debian's ImageMagick puts import in /usr/bin; a convert alone is not it.
[ -x /usr/bin/import ] || need_install=1
if ((need_install)); then
  "$repo/scripts/install-deps.sh" --screenshots || die "missing tools (see above)"
fi

# ---- The programs ----------------------------------------------------------------
stub=$build_dir/bin/sfxstub-release.exe
sfxpack=$build_dir/bin/sfxpack.exe
if [ ! -f "$stub" ] || [ ! -f "$sfxpack" ]; then
  echo "Building sfxstub and sfxpack in $build_dir"
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-i686.cmake" -DTAVLIN_OPTIMIZE_SIZE=ON > /dev/null
  fi
  ninja -C "$build_dir" sfxstub sfxpack > /dev/null
fi
stub=$(realpath "$stub")
sfxpack=$(realpath "$sfxpack")
# The machine field of the PE header: 014c for i386.
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}
if [ "$(pe_machine "$stub")" = 014c ] && ! "$repo/scripts/can-run-32bit.sh" "$repo/build"; then
  die "this kernel cannot execute 32-bit programs; name an x86_64 Windows build folder (build/win64)"
fi

# ---- Processes and clean-up ------------------------------------------------------
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installers, no menu entries, no debugger that waits.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
# Wine takes argv in the locale's character set: UTF-8 for the overrides.
export LC_ALL=C.UTF-8
# Real dialogs: the scripted host is chosen whenever this is set.
unset TAVLIN_SFX_SCRIPT TAVLIN_SFX_TRANSCRIPT
xvfb_pid=
work=$prefix/drive_c/shots
cleanup() {
  set +e
  if [ -d "$prefix" ]; then
    wineserver -k > /dev/null 2>&1
    wineserver -w > /dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2> /dev/null
    wait "$xvfb_pid" 2> /dev/null
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
  rm -f "${dpy_file:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb on the first free display: it writes the number it took to fd 3.
dpy_file=$(mktemp "${TMPDIR:-/tmp}/tavlin_shots_display.XXXXXX")
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$dpy_file" > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$dpy_file" ] && break
  kill -0 "$xvfb_pid" 2> /dev/null || die "Xvfb did not start"
  sleep 0.1
done
[ -s "$dpy_file" ] || die "Xvfb gave no display number within 10 s"
DISPLAY=:$(head -n 1 "$dpy_file" | tr -d ' \n')
export DISPLAY
echo "Xvfb on display $DISPLAY"

# ---- The Wine prefix -------------------------------------------------------------
wreg() { wine reg add "$@" /f > /dev/null 2>&1 || die "wine reg add $* failed"; }
mkdir -p "$prefix"
if [ ! -f "$prefix/.tavlin-screenshots" ]; then
  echo "Making the Wine prefix $prefix"
  wineboot -i > /dev/null 2>&1 || true
  wineserver -w
  touch "$prefix/.tavlin-screenshots"
fi
# Wine takes the focus from the window manager's WM_TAKE_FOCUS messages,
# which do not come without one; so it follows the X input focus instead.
wreg 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /d N
# Every program opens its windows on one virtual desktop, with title bars.
wreg 'HKCU\Software\Wine\Explorer' /v Desktop /d Tavlin
wreg 'HKCU\Software\Wine\Explorer\Desktops' /v Tavlin /d "$desktop_size"
# A caret that does not blink: the same pictures every time.
wreg 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /d -1
# Debian's Wine 8 looks for its own fonts (MS Sans Serif, Tahoma, Marlett
# for the caption buttons) in /usr/share/fonts, while fonts-wine puts them
# in /usr/share/wine/fonts: without a copy every text comes out in Liberation
# Sans and the close button as the letter "r". The prefix's font folder is
# searched as on Windows.
if [ -d /usr/share/wine/fonts ]; then
  cp -n /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2> /dev/null || true
else
  echo "screenshots: /usr/share/wine/fonts not found; texts may show in a substitute font" >&2
fi

# ---- The payloads ----------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/tree" "$work/out" "$work/flags" "$prefix/drive_c/users/Public/Downloads"
win() { printf 'Z:%s' "$1" | tr / '\\'; }

printf 'Tavlin SFX screenshots\r\n' > "$work/tree/readme.txt"
seq 1 20000 > "$work/tree/numbers.txt"
# The setup program keeps the progress dialog up while the stub waits for
# it: it waits, without a window of its own, until the file named by its
# argument exists (at most two minutes).
cat > "$work/setup.c" << 'EOF'
#include <windows.h>
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance; (void)previous; (void)show;
  for (int i = 0; i < 1200; ++i) {
    if (GetFileAttributesA(commandLine) != INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(100);
  }
  return 1;
}
EOF
i686-w64-mingw32-gcc -Os -s -mwindows "$work/setup.c" -o "$work/tree/setup.exe" || die "the setup program did not build"

# pack NAME [--encrypted] [--config FILE] [KEY=VALUE...]
pack() {
  local name=$1 args=()
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --encrypted) args+=(--password-env SFX_PW) ;;
      --config) args+=(--config "$2"); shift ;;
      *) args+=(--set "$1") ;;
    esac
    shift
  done
  (cd "$work" && SFX_PW='tavlin' wine "$sfxpack" --quiet --stub "$(win "$stub")" "${args[@]}" -o "$name.exe" tree) \
    > "$work/$name.pack.log" 2>&1 || die "packing $name failed: $(cat "$work/$name.pack.log")"
}

# The overrides come in configuration documents (UTF-8), as a packager
# writes them, so that texts outside ASCII reach the stub as they are.
overrides() {
  local file=$work/$1.xml
  shift
  {
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<SfxConfig>'
    while [ $# -gt 0 ]; do
      printf '  <%s>%s</%s>\n' "$1" "$2" "$1"
      shift 2
    done
    echo '</SfxConfig>'
  } > "$file"
  printf '%s' "$(win "$file")"
}
main_config=$(overrides main-overrides \
  MainTitle 'Tavlin Demo Setup' \
  MainCaption 'Extract the Tavlin demo (three files) into the folder below and press Extract. Files of the same names are replaced — Größe, Grüße.' \
  MainUnzipLabel 'Extract to folder:' \
  MainUnzipBtn Extract MainCloseBtn Cancel MainBrowseBtn 'Browse...' \
  MainWidth 560 MainHeight 200)
pw_config=$(overrides password-overrides \
  PwTitle 'Password required' \
  PwCaption 'This archive is protected. Type the password that came with it:' \
  PwdOkBtn Unlock PwdCancelBtn Quit \
  PwWidth 420 PwHeight 140 \
  ErrPwdTitle 'Wrong password' \
  ErrPwdCaption 'That password is not correct. Passwords are case-sensitive; please try again.')
progress_config=$(overrides progress-overrides \
  ProgressTitle 'Installing Tavlin Demo' \
  ProgressCaption 'Copying the demo files, then starting the installer…' \
  ProgressWidth 480 ProgressHeight 110 \
  FinTitle 'All done' \
  FinCaption 'The Tavlin demo is installed. Its files are in the folder you chose; you can close this window now.' \
  FinOkBtn Close \
  FinWidth 400 FinHeight 150)
echo "Packing the self-extractors"
pack main ShowMain=1
pack main-overrides --config "$main_config" ShowMain=1 'UnzipDir=C:\Program Files\Tavlin Demo'
pack enc --encrypted ShowMain=0 ShowProgress=0 'UnzipDir=C:\shots\out\enc'
pack enc-overrides --encrypted --config "$pw_config" ShowMain=0 ShowProgress=0 'UnzipDir=C:\shots\out\enc'
pack progress ShowMain=0 ShowProgress=1 ShowFin=1 'UnzipDir=C:\shots\out\progress' \
  SetupExe=setup.exe 'SetupExeArgs=C:\shots\flags\progress' WaitForSetup=1
pack progress-overrides --config "$progress_config" ShowMain=0 ShowProgress=1 ShowFin=1 'UnzipDir=C:\shots\out\progress' \
  SetupExe=setup.exe 'SetupExeArgs=C:\shots\flags\progress-overrides' WaitForSetup=1

# ---- Driving the dialogs ---------------------------------------------------------
# A shot that fails is recorded and the next one is still taken.
set +e
failed=()
sfx_pid=
# A fresh wine server: ends whatever is left of a run that went wrong, so
# that no stray window of it is taken for the next one.
restart_wine() {
  wineserver -k > /dev/null 2>&1 || true
  wineserver -w > /dev/null 2>&1 || true
}
# start NAME [ARGS...]: runs NAME.exe in the background from a user's
# downloads folder (what the main dialog proposes without "UnzipDir").
start() {
  local name=$1
  shift
  (cd "$prefix/drive_c/users/Public/Downloads" && exec wine "$work/$name.exe" "$@") > "$work/$name.run.log" 2>&1 &
  sfx_pid=$!
}
# finish WHAT: waits (up to the time limit) for the program started last
# to end.
finish() {
  local i
  for ((i = 0; i < timeout_s * 10; i++)); do
    if ! kill -0 "$sfx_pid" 2> /dev/null; then
      wait "$sfx_pid" 2> /dev/null || true
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots: $1: the self-extractor did not end; visible: $(visible_titles)" >&2
  failed+=("$1 (did not end)")
  restart_wine
  return 1
}
visible_titles() {
  xdotool search --onlyvisible --name '.' 2> /dev/null | while read -r w; do
    xdotool getwindowname "$w" 2> /dev/null
  done | grep -v 'Wine desktop$' | paste -sd '|' || true
}
# window TITLE: the id of the visible window of exactly that title, once it
# is there.
window() {
  local re i id
  re=$(printf '%s' "$1" | sed 's/[][\.*^$(){}+?|\\]/\\&/g')
  for ((i = 0; i < timeout_s * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^$re\$" 2> /dev/null | tail -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots: no window \"$1\" within ${timeout_s} s; visible: $(visible_titles)" >&2
  return 1
}
# activate ID: makes the window the active one, so that its title bar shows
# as the user sees it. Wine paints a window that it activated before it was
# the foreground window with an inactive caption, and a later foreground
# change to the same window does not repaint it: a click on the desktop's
# corner deactivates it, and the X input focus moved to the desktop and
# back brings it to the foreground again, active.
activate() {
  local desktop
  desktop=$(xdotool search --onlyvisible --name 'Wine desktop$' 2> /dev/null | head -n 1 || true)
  if [ -n "$desktop" ]; then
    xdotool mousemove --window "$desktop" 2 2 click 1 2> /dev/null || true
    sleep 0.2
    timeout 5 xdotool windowfocus --sync "$desktop" 2> /dev/null || true
    sleep 0.2
  fi
  timeout 5 xdotool windowfocus --sync "$1" 2> /dev/null || true
}
# capture ID FILE: the window with its frame, once two captures 0.3 s apart
# are the same (painting done).
capture() {
  local id=$1 file=$2 i
  rm -f "$work/a.ppm" "$work/b.ppm"
  for ((i = 0; i < 30; i++)); do
    sleep 0.3
    import -window "$id" "ppm:$work/b.ppm" 2> /dev/null || continue
    if [ -f "$work/a.ppm" ] && cmp -s "$work/a.ppm" "$work/b.ppm"; then
      mkdir -p "$out_dir"
      convert "$work/b.ppm" -strip "png:$file"
      echo "  $(basename "$file") ($(identify -format '%wx%h' "$file"))"
      return 0
    fi
    mv "$work/b.ppm" "$work/a.ppm"
  done
  echo "screenshots: the window of $(basename "$file") kept changing" >&2
  return 1
}
# shot TITLE NAME [KEY]: waits for the window of that title, activates and
# captures it into NAME.png, then presses KEY there. A shot that fails
# leaves no picture (not even an older one) and ends the run's programs.
shot() {
  local title=$1 name=$2 key=${3:-} id
  rm -f "$out_dir/$name.png"
  if ! id=$(window "$title") || ! activate "$id" || ! capture "$id" "$out_dir/$name.png"; then
    failed+=("$name")
    restart_wine
    return 1
  fi
  if [ -n "$key" ]; then
    timeout 5 xdotool windowfocus --sync "$id" 2> /dev/null || true
    xdotool key --clearmodifiers "$key"
  fi
}

for dpi in 96 144; do
  echo "At $dpi DPI"
  restart_wine
  wreg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
  # Programs read the setting when they start: a fresh server and desktop.
  restart_wine

  start main
  shot 'Tavlin Zip Self-Extractor' "main-$dpi" Escape && finish "main-$dpi"

  start main-overrides
  shot 'Tavlin Demo Setup' "main-overrides-$dpi" Escape && finish "main-overrides-$dpi"

  # Unzip (the default button) into a folder of its own: the result text
  # and the full bar stay until Close.
  rm -rf "$work/out/main-done"
  start main -unzipDir 'C:\shots\out\main-done'
  if id=$(window 'Tavlin Zip Self-Extractor'); then
    activate "$id"
    xdotool key --clearmodifiers Return
    for ((i = 0; i < timeout_s * 10; i++)); do
      [ -f "$work/out/main-done/numbers.txt" ] && break
      sleep 0.1
    done
    shot 'Tavlin Zip Self-Extractor' "main-done-$dpi" Escape && finish "main-done-$dpi"
  else
    failed+=("main-done-$dpi")
    restart_wine
  fi

  # A wrong -pwd: the box first, then the password dialog, whose Cancel
  # ends the program.
  start enc -pwd wrong
  shot Error "message-$dpi" Return && shot 'Enter Password' "password-$dpi" Escape && finish "password-$dpi"

  start enc-overrides -pwd wrong
  shot 'Wrong password' "message-overrides-$dpi" Return &&
    shot 'Password required' "password-overrides-$dpi" Escape && finish "password-overrides-$dpi"

  # The progress dialog stays while the setup program waits for its flag
  # file; then comes the finished dialog, whose OK ends the program.
  for suffix in '' -overrides; do
    if [ -z "$suffix" ]; then
      ptitle='Unzipping...' ftitle='Finished.'
    else
      ptitle='Installing Tavlin Demo' ftitle='All done'
    fi
    rm -rf "$work/out/progress" "$work/flags/progress$suffix"
    start "progress$suffix"
    shot "$ptitle" "progress$suffix-$dpi" || continue
    printf 'go' > "$work/flags/progress$suffix"
    shot "$ftitle" "finished$suffix-$dpi" Return && finish "finished$suffix-$dpi"
  done
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "screenshots: failed: ${failed[*]}" >&2
  exit 1
fi
echo "Screenshots written to ${out_dir#"$repo"/}"
