#!/bin/sh
# The demo's setup program on Linux: started by the self-extractor in the
# folder it extracted into.
echo "    setup.sh: working directory $PWD"
printf '    setup.sh: %d argument(s):' "$#"
for a in "$@"; do printf ' [%s]' "$a"; done
echo
echo "    setup.sh: files found:"
find . -type f | sed 's|^\./||' | sort | sed 's/^/      /'
echo "    setup.sh: exiting with code 3"
exit 3
