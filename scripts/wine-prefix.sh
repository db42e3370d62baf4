#!/usr/bin/env bash
# Prepares the Wine prefix the Windows programs run in ($WINEPREFIX, made by
# the Makefile): created once, then given Wine's null display driver, so
# that windows (the stub's hidden window, message boxes, dialogs) can be
# created without an X server. Safe to run again; quiet unless it fails.
#
# A prefix made while only 64-bit Wine was installed has no 32-bit system
# (its syswow64 stays empty), and once 32-bit Wine is there no program at
# all starts in it ("could not load kernel32.dll"): such a prefix is made
# anew.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix folder}"
export WINEDEBUG=-all
marker="$WINEPREFIX/.tavlin-headless"
if [ -x /usr/lib/wine/wine ] && [ -f "$marker" ] &&
   [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  echo "wine-prefix: $WINEPREFIX predates 32-bit Wine; making it anew"
  wineserver -k > /dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
if [ ! -f "$marker" ]; then
  wineboot -i > /dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null 2>&1
  # The setting is read when the server starts.
  wineserver -k > /dev/null 2>&1 || true
  touch "$marker"
fi
