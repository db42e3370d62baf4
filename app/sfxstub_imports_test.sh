#!/usr/bin/env bash
# The Windows stub may import only DLLs that Windows loads from its KnownDLLs
# list (never from the folder the SFX was started in, where a planted DLL of
# the same name would otherwise be loaded: DLL preloading), and must not
# import comctl32 statically (not a KnownDLL; side-by-side versions are
# chosen by the manifest). Both the import and the delay-import tables count.
#
#   sfxstub_imports_test.sh OBJDUMP PATH_TO_SFXSTUB_EXE
#
# Exit 0 when every imported DLL is allowed, 1 otherwise.
set -u

objdump=${1:?usage: sfxstub_imports_test.sh OBJDUMP SFXSTUB_EXE}
exe=${2:?usage: sfxstub_imports_test.sh OBJDUMP SFXSTUB_EXE}

# The KnownDLLs of Windows 7 to 11 (HKLM\System\CurrentControlSet\Control\
# Session Manager\KnownDLLs), and ntdll, which is always mapped first.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
        msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
        shlwapi user32 wldap32 ws2_32 ntdll "
known=" $(echo $known) "

dump=$("$objdump" -p "$exe") || { echo "FAIL: $objdump -p $exe"; exit 1; }
dlls=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<< "$dump" | tr -d '\r' | tr 'A-Z' 'a-z' | sort -u)
failed=0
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
