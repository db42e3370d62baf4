# What the scripts that run Windows programs under Wine share; source it
# after testing/test_lib.sh.
#
#   require_wine WINE PROBE_EXE
#                           Wine starts a console program of the tests' own
#                           (ansi_code_page_probe, which prints the ANSI and
#                           OEM code pages) and gives back its output and
#                           its exit code; otherwise the test fails at once.
#                           The product is never the probe: a broken stub or
#                           packer must fail its checks, not make Wine look
#                           unusable.

require_wine() {
  local wine=$1 probe=$2 out status errors
  require_tools "$wine"
  if [[ ! -f "$probe" ]]; then
    echo "FAIL: the Wine probe $probe was not built"
    exit 1
  fi
  errors=$(mktemp "${TMPDIR:-/tmp}/wine_probe.XXXXXX") || exit 1
  out=$("$wine" "$probe" 2> "$errors")
  status=$?
  if [[ $status != 0 ]] || ! [[ "$out" =~ ^[0-9]+\ [0-9]+$'\r'?$ ]]; then
    echo "FAIL: Wine cannot start the tests' probe $probe (exit code $status): ${out:0:200} $(head -c 400 "$errors")"
    rm -f "$errors"
    echo "      run scripts/install-deps.sh, then WINEPREFIX=${WINEPREFIX:-$HOME/.wine} scripts/wine-prefix.sh"
    exit 1
  fi
  rm -f "$errors"
}
