#!/usr/bin/env bash
# Runs one QtTest program of the Windows build under Wine, for CTest (the
# build's CMAKE_CROSSCOMPILING_EMULATOR). Under Wine, QtTest's report never
# reaches a standard output that is not a console, so it goes to a file that
# is printed afterwards; the program's exit status is passed on.
set -u
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
log="$(mktemp)"
"$wine" "$@" -o "Z:$log,txt"
status=$?
cat "$log"
rm -f "$log"
exit $status
