#!/usr/bin/env bash
# Checks the Windows bundle under Wine: unpacked into a scratch folder, the
# CLI answers --version, prints the usage its README gives, scans the fixture
# project, and upgrades a copy of it to exactly the bytes the Linux build
# gives (tests/fixtures/basic.upgraded);
# `upgrade -a` of the reference fixture matches the Linux CLI's output where a
# Linux build is there to compare with.
#   bash scripts/check-bundle.sh build-win/ado2bexarinth-<version>-win64.zip
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZIP="$(realpath "$1")"
WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEDEBUG="${WINEDEBUG:--all}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && unzip -q "$ZIP")
bundle="$(echo "$scratch"/ado2bexarinth-*-win64)"
cli() { "$WINE" "$bundle/ado2bexarinth-cli.exe" "$@"; }

for f in ado2bexarinth.exe ado2bexarinth-cli.exe README.txt; do
    [ -f "$bundle/$f" ] || { echo "bundle: $f missing" >&2; exit 1; }
done

want="$(sed -n 's/^project(ado2bexarinth VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
got="$(cli --version | tr -d '\r')"
[[ "$got" == *"$want"* ]] || { echo "bundle: --version says \"$got\"" >&2; exit 1; }

# The README's usage is the one the program prints (test_cli checks the
# README's source; this, the file the bundle holds).
synopsis() { tr -d '\r' | sed -n 's/^ *\(Usage: \)\{0,1\}\(ado2bexarinth-cli .*\)$/\2/p'; }
help_usage="$(cli --help | tr -d '\r' | sed -n '1,/^$/p' | synopsis)"
readme_usage="$(synopsis <"$bundle/README.txt")"
[ -n "$help_usage" ] && [ "$help_usage" = "$readme_usage" ] ||
    { echo "bundle: the README's usage is not what --help prints" >&2; exit 1; }

cp -r "$ROOT/tests/fixtures/basic" "$scratch/project"
cli scan "$scratch/project" >"$scratch/scan.txt"
grep -q "TADOQuery" "$scratch/scan.txt" || { echo "bundle: the scan lists no component" >&2; exit 1; }
cli upgrade --quiet "$scratch/project"
diff -r "$ROOT/tests/fixtures/basic.upgraded" "$scratch/project"

linux_cli="$ROOT/build/ado2bexarinth-cli"
if [ -x "$linux_cli" ]; then
    cp -r "$ROOT/tests/fixtures/refs" "$scratch/refs-win"
    cp -r "$ROOT/tests/fixtures/refs" "$scratch/refs-linux"
    cli upgrade -a --quiet "$scratch/refs-win" >/dev/null 2>&1 || true
    "$linux_cli" upgrade -a --quiet "$scratch/refs-linux" >/dev/null 2>&1 || true
    diff -r "$scratch/refs-linux" "$scratch/refs-win"
fi
echo "Windows bundle checked under Wine: $ZIP"
