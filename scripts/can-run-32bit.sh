#!/usr/bin/env bash
# Succeeds when this kernel executes 32-bit x86 programs, which the i686
# Windows build needs (32-bit Wine is one). The answer comes from running
# one: a 96-byte i386 ELF program, written here, that exits with code 42.
# Not every x86_64 kernel has the 32-bit entry (CONFIG_IA32_EMULATION, or
# ia32_emulation=0 on the command line), and nothing short of trying tells.
#
#   can-run-32bit.sh [SCRATCH_DIR]
#
# TAVLIN_32BIT_PROBE names another program to run instead (one that cannot
# run shows what the tests do on such a kernel).
set -u
probe=${TAVLIN_32BIT_PROBE:-}
if [[ -z "$probe" ]]; then
  dir=${1:-${TMPDIR:-/tmp}}
  mkdir -p "$dir" || exit 1
  probe="$dir/exit42-i386"
  if [[ ! -x "$probe" ]]; then
    python3 - "$probe" <<'PY' || exit 1
import os, struct, sys
base = 0x08048000
# mov eax, 1 (exit); mov ebx, 42; int 0x80
code = bytes.fromhex("b801000000bb2a000000cd80")
size = 52 + 32 + len(code)
header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9) + struct.pack(
    "<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0)
segment = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
with open(sys.argv[1], "wb") as f:
    f.write(header + segment + code)
os.chmod(sys.argv[1], 0o755)
PY
  fi
fi
"$probe" >/dev/null 2>&1
[[ $? -eq 42 ]]
