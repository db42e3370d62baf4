#!/usr/bin/env bash
# The Linux release stub, as users get it: stripped, needing nothing but
# the C library (libstdc++, libgcc and libbz2 are inside), with a glibc no
# newer than Debian 12's, and the stub sfxpack takes when given none. An
# SFX made with it extracts.
#
#   release_stub_test.sh PATH_TO_SFXSTUB_RELEASE PATH_TO_SFXPACK
#
# Exit 0 when everything holds, 1 otherwise.
set -u
usage="usage: release_stub_test.sh SFXSTUB_RELEASE SFXPACK"
stub=${1:?$usage}
sfxpack=${2:?$usage}
. "$(dirname "$0")/../testing/test_lib.sh"
require_tools readelf cmp diff

work=$(mktemp -d "${TMPDIR:-/tmp}/release_stub.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[[ -x "$stub" ]] || { echo "FAIL: no release stub at $stub"; exit 1; }

# ---- What it needs where it runs ------------------------------------------
readelf -S -W "$stub" > "$work/sections.txt" || fail "readelf cannot read the stub"
expect_absent "the release stub is stripped" "$work/sections.txt" ".symtab"
readelf -d -W "$stub" > "$work/dynamic.txt" || fail "readelf cannot read the dynamic section"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' "$work/dynamic.txt" | sort | tr '\n' ' ')
[[ -n "$needed" ]] || fail "no NEEDED entries read from the stub"
for lib in $needed; do
  case $lib in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    *) fail "the release stub needs $lib on the target machine" ;;
  esac
done
readelf -V -W "$stub" > "$work/versions.txt" || fail "readelf cannot read the symbol versions"
glibc=$(grep -o 'GLIBC_[0-9][0-9.]*' "$work/versions.txt" | sed 's/GLIBC_//' | sort -V | tail -n 1)
if [[ -z "$glibc" ]]; then
  fail "no GLIBC symbol versions read from the stub"
elif [[ "$(printf '%s\n' "$glibc" 2.36 | sort -V | tail -n 1)" != 2.36 ]]; then
  fail "the release stub needs glibc $glibc, newer than Debian 12's 2.36"
fi
echo "release stub: $(stat -c %s "$stub") bytes, needs $needed(glibc $glibc or newer)"

# ---- The packer's default stub, and an SFX made with it ---------------------
tree="$work/tree"
mkdir -p "$tree/sub"
printf 'hello\n' > "$tree/readme.txt"
seq 1 20000 > "$tree/sub/numbers.txt"
"$sfxpack" --quiet --set ShowMain=0 --set ShowProgress=0 -o "$work/default.sfx" "$tree" 2> "$work/pack.err"
status=$?
expect_exit "packing with the default stub" 0 $status || head -c 400 "$work/pack.err"
if [[ $status == 0 ]] && ! cmp -s -n "$(stat -c %s "$stub")" "$stub" "$work/default.sfx"; then
  fail "the packer's default stub is not the release stub"
fi
(cd "$work" && ./default.sfx -unzipDir "$work/out") > "$work/run.out" 2>&1
expect_exit "the SFX made with the release stub" 0 $? || head -c 400 "$work/run.out"
diff -r "$tree" "$work/out" > "$work/diff.txt" 2>&1 || fail "the SFX extracted other files: $(head -c 400 "$work/diff.txt")"

[[ $failed -eq 0 ]] && echo "release stub: all checks passed"
exit $failed
