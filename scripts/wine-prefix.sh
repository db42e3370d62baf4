#!/usr/bin/env bash
# Prepares the Wine prefix the Windows programs run in ($WINEPREFIX, made by
# the Makefile): created once, then given Wine's null display driver, so
# that windows (the stub's hidden window, message boxes, dialogs) can be
# created without an X server. Safe to run again; quiet unless it fails.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix folder}"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
marker="$WINEPREFIX/.tavlin-headless"
if [ ! -f "$marker" ]; then
  wineboot -i > /dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null 2>&1
  # The setting is read when the server starts.
  wineserver -k > /dev/null 2>&1 || true
  touch "$marker"
fi
