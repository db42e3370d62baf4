#!/usr/bin/env bash
# The demo: packs examples/demo into a self-extractor for Linux and one for
# Windows, runs each in its unattended flow into a fresh folder (the Windows
# one under Wine) and shows what it extracted, what its setup program said
# and the exit code that came back.
#
#   demo.sh [NATIVE_BUILD_DIR [WIN32_BUILD_DIR [WIN64_BUILD_DIR]]]
#
# Both carry the release stubs, the ones users get: the stripped Linux stub
# and the stripped i686 Windows stub, run under 32-bit Wine. On a kernel
# that cannot execute 32-bit programs the x86_64 Windows stub stands in.
# Needs sfxstub-release, sfxpack and tavlin of the native build and
# sfxstub-release.exe of the win32 and win64 builds (make demo builds
# them). WINEPREFIX as the Makefile sets it.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=$(realpath "${1:-$repo/build/native}")
win32=$(realpath "${2:-$repo/build/win32}")
win64=$(realpath "${3:-$repo/build/win64}")
export WINEPREFIX=${WINEPREFIX:-$repo/build/wineprefix} WINEDEBUG=-all
source_dir="$repo/examples/demo"
sfxpack="$native/bin/sfxpack"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlin_demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

say() { printf '%s\n' "$*"; }
indent() { sed 's/^/    /'; }
extracted() { (cd "$1" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' '); }
# The configuration both self-extractors carry: no dialogs, the setup
# program with two arguments, waited for so that its exit code comes back.
settings=(--set ShowMain=0 --set ShowProgress=0 --set 'SetupExeArgs=--welcome "Tavlin demo"')

say "Tavlin SFX demo: a folder packed into a self-extracting program, unpacked again, its setup run."
say
say "The folder examples/demo holds: $(extracted "$source_dir")"

# ---- Linux ------------------------------------------------------------------------
say
say "1. Linux. Packing it onto the Linux release stub (sfxpack's default), with setup.sh"
say "   as the setup program:"
say "   sfxpack --set ShowMain=0 --set ShowProgress=0 --set SetupExe=setup.sh \\"
say "           --set 'SetupExeArgs=--welcome \"Tavlin demo\"' -o demo.sfx examples/demo"
"$sfxpack" --quiet "${settings[@]}" --set SetupExe=setup.sh -o "$work/demo.sfx" "$source_dir"
say "   demo.sfx: $(stat -c %s "$work/demo.sfx") bytes, of which the stub (sfxstub-release, stripped,"
say "   needing only the C library) is $(stat -c %s "$native/bin/sfxstub-release")"
say "   Running it unattended into a fresh folder: ./demo.sfx -unzipDir $work/linux"
set +e
(cd "$work" && ./demo.sfx -unzipDir "$work/linux" < /dev/null)
rc=$?
set -e
say "   demo.sfx exit code: $rc (the setup program's own code, passed on)"
say "   Extracted: $(extracted "$work/linux")"
if diff -r "$source_dir" "$work/linux" > /dev/null; then
  say "   Same bytes as examples/demo (diff -r)."
else
  say "   DIFFERENT from examples/demo:"; diff -rq "$source_dir" "$work/linux" | indent; exit 1
fi
[ "$rc" = 3 ] || { say "   Expected exit code 3."; exit 1; }

# ---- Windows under Wine ---------------------------------------------------------------
say
if "$repo/scripts/can-run-32bit.sh" "$work"; then
  stub="$win32/bin/sfxstub-release.exe" wine=/usr/lib/wine/wine
  say "2. Windows under 32-bit Wine. The same folder onto the Windows release stub (i686,"
  say "   stripped; the one users get), with setup.cmd:"
else
  stub="$win64/bin/sfxstub-release.exe" wine=/usr/lib/wine/wine64
  say "2. Windows under Wine. This kernel cannot execute 32-bit programs, so the release"
  say "   stub (i686) cannot run here; the x86_64 Windows stub stands in, with setup.cmd:"
fi
if [ ! -x "$wine" ]; then
  say "   $wine not found: scripts/install-deps.sh installs Wine."
  exit 1
fi
say "   sfxpack --stub $(basename "$stub") ... --set SetupExe=setup.cmd -o demo-setup.exe examples/demo"
"$sfxpack" --quiet --stub "$stub" "${settings[@]}" --set SetupExe=setup.cmd \
  -o "$work/demo-setup.exe" "$source_dir"
say "   demo-setup.exe: $(stat -c %s "$work/demo-setup.exe") bytes, of which the stub is $(stat -c %s "$stub")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then say "   (setting up the Wine prefix $WINEPREFIX once; this takes a minute)"; fi
"$repo/scripts/wine-prefix.sh"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
say "   Running it unattended: wine demo-setup.exe -unzipDir $(winpath "$work/windows")"
say "   (a batch file started by a GUI program gets a console of its own, so setup.cmd"
say "   writes its lines to the file named by DEMO_REPORT, shown here)"
set +e
(cd "$work" && TAVLIN_SFX_SCRIPT= DEMO_REPORT="$(winpath "$work/setup-cmd.txt")" "$wine" demo-setup.exe \
   -unzipDir "$(winpath "$work/windows")" > /dev/null 2>&1)
rc=$?
set -e
tr -d '\r' < "$work/setup-cmd.txt" 2>/dev/null || say "    (setup.cmd wrote no report)"
say "   demo-setup.exe exit code: $rc (setup.cmd's 'exit /b 3', passed on)"
say "   Extracted: $(extracted "$work/windows")"
if diff -r "$source_dir" "$work/windows" > /dev/null; then
  say "   Same bytes as examples/demo (diff -r)."
else
  say "   DIFFERENT from examples/demo:"; diff -rq "$source_dir" "$work/windows" | indent; exit 1
fi
[ "$rc" = 3 ] || { say "   Expected exit code 3."; exit 1; }

# ---- The library underneath -----------------------------------------------------------
say
say "3. The library underneath, through its command-line tool, against the system's tools:"
printf '   tavlin sha1 demo-setup.exe   %s\n' "$("$native/bin/tavlin" sha1 "$work/demo-setup.exe")"
printf '   sha1sum demo-setup.exe       %s\n' "$(sha1sum < "$work/demo-setup.exe" | cut -d' ' -f1)"
printf '   tavlin crc32 demo.sfx        %s\n' "$("$native/bin/tavlin" crc32 "$work/demo.sfx")"
printf '   Python zlib.crc32 demo.sfx   %s\n' \
  "$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$work/demo.sfx")"
say
say "Done. 'make test' runs every suite; README.md describes sfxpack, sfxstub and tavlin."
