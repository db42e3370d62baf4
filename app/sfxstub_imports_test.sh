#!/usr/bin/env bash
# The Windows stub may import only DLLs that Windows loads from its KnownDLLs
# list (never from the folder the SFX was started in, where a planted DLL of
# the same name would otherwise be loaded: DLL preloading), and must not
# import comctl32 statically (not a KnownDLL; side-by-side versions are
# chosen by the manifest). Both the import and the delay-import tables count:
# objdump lists only the first, so the delayed ones are read here, from the
# delay-import directory (other linkers) and from the descriptors that
# dlltool's delay-load libraries put in the image, which that directory
# does not name (GNU ld).
#
#   sfxstub_imports_test.sh OBJDUMP PATH_TO_SFXSTUB_EXE
#
# Exit 0 when every imported DLL is allowed, 1 otherwise.
set -u

objdump=${1:?usage: sfxstub_imports_test.sh OBJDUMP SFXSTUB_EXE}
exe=${2:?usage: sfxstub_imports_test.sh OBJDUMP SFXSTUB_EXE}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
. "$(dirname "${BASH_SOURCE[0]}")/../testing/test_lib.sh"
require_tools python3

# The KnownDLLs of Windows 7 to 11 (HKLM\System\CurrentControlSet\Control\
# Session Manager\KnownDLLs), and ntdll, which is always mapped first.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
        msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
        shlwapi user32 wldap32 ws2_32 ntdll "
known=" $(echo $known) "

dump=$("$objdump" -p "$exe") || { echo "FAIL: $objdump -p $exe"; exit 1; }
symbols=$("$objdump" -t "$exe") || { echo "FAIL: $objdump -t $exe"; exit 1; }
# The DLL names of the delay-load descriptors (ImgDelayDescr: attributes,
# then the name's RVA), found through the directory and through the
# __DELAY_IMPORT_DESCRIPTOR_ symbols (section number, offset in section).
delayed=$(python3 - "$exe" <(printf '%s\n' "$symbols") <<'PY'
import re, struct, sys
image = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
assert image[pe:pe + 4] == b"PE\0\0", "not a PE image"
sections_count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
optional = pe + 24
magic = struct.unpack_from("<H", image, optional)[0]
directories = optional + (112 if magic == 0x20B else 96)
sections = []
for i in range(sections_count):
    at = optional + optional_size + 40 * i
    vsize, va, raw_size, raw_at = struct.unpack_from("<IIII", image, at + 8)
    sections.append((va, max(vsize, raw_size), raw_at))

def offset(rva):
    for va, size, raw_at in sections:
        if va <= rva < va + size:
            return raw_at + rva - va
    raise SystemExit("RVA %#x is in no section" % rva)

def name_of(descriptor_rva):
    name_rva = struct.unpack_from("<I", image, offset(descriptor_rva) + 4)[0]
    at = offset(name_rva)
    return image[at:image.index(b"\0", at)].decode("ascii", "replace")

names = set()
delay_rva, delay_size = struct.unpack_from("<II", image, directories + 13 * 8)
if delay_rva:
    at = delay_rva
    while at + 32 <= delay_rva + delay_size and struct.unpack_from("<I", image, offset(at) + 4)[0]:
        names.add(name_of(at))
        at += 32
for line in open(sys.argv[2]):
    m = re.search(r"\(sec +(\d+)\).* 0x([0-9a-f]+) _*DELAY_IMPORT_DESCRIPTOR_", line)
    if m:
        names.add(name_of(sections[int(m.group(1)) - 1][0] + int(m.group(2), 16)))
for name in sorted(names):
    print(name)
PY
) || { echo "FAIL: the delay-load descriptors of $exe cannot be read: $delayed"; exit 1; }
dlls=$({ sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<< "$dump"; printf '%s\n' "$delayed"; } \
         | tr -d '\r' | tr 'A-Z' 'a-z' | sed '/^$/d' | sort -u)
# An empty list would mean the dump's layout changed, not a clean stub.
grep -qx kernel32.dll <<< "$dlls" || { echo "FAIL: no kernel32.dll among the imports of $exe: '$dlls'"; failed=1; }
for dll in $dlls; do
  base=${dll%.dll}
  if [ "$base" = comctl32 ]; then
    echo "FAIL: $exe imports comctl32.dll statically (load it with LoadLibrary from the system folder)"
    failed=1
  elif [[ "$known" != *" $base "* ]]; then
    echo "FAIL: $exe imports $dll, which is not a KnownDLL"
    failed=1
  fi
done
if [ $failed -eq 0 ]; then echo "$(basename "$exe") imports only KnownDLLs: $(echo $dlls)"; fi
exit $failed
