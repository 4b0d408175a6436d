#!/usr/bin/env bash
# Checks the Windows bundle under Wine: unpacked into a scratch folder, the
# CLI answers --version, prints the usage its README gives, scans the fixture
# project, and upgrades a copy of it to exactly the bytes the Linux build
# gives (tests/fixtures/basic.upgraded);
# where a Linux build is there to compare with (build/, or ADO2B_LINUX_CLI),
# `upgrade -a` of the reference fixture matches the Linux CLI's output, and
# both CLIs tell the code page of the GBK, Big5 and Windows-1252 projects
# (tests/fixtures/codepages) alike: `refs` and `upgrade -a --dry-run` of each
# give the same standard output, standard error and exit status, byte for
# byte.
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

linux_cli="${ADO2B_LINUX_CLI:-$ROOT/build/ado2bexarinth-cli}"
if [ -x "$linux_cli" ]; then
    cp -r "$ROOT/tests/fixtures/refs" "$scratch/refs-win"
    cp -r "$ROOT/tests/fixtures/refs" "$scratch/refs-linux"
    cli upgrade -a --quiet "$scratch/refs-win" >/dev/null 2>&1 || true
    "$linux_cli" upgrade -a --quiet "$scratch/refs-linux" >/dev/null 2>&1 || true
    diff -r "$scratch/refs-linux" "$scratch/refs-win"

    # What each CLI answers, run in a copy of the project with "." as DIR
    # (both print paths relative to it with "/"): NAME.out, .err, .status.
    answer() {
        local to="$1" project="$2"
        shift 2
        local rc=0
        (cd "$project" && "$@" . >"$to.out" 2>"$to.err") || rc=$?
        echo "$rc" >"$to.status"
    }
    mkdir "$scratch/linux" "$scratch/windows"
    for name in gbk big5 western; do
        cp -r "$ROOT/tests/fixtures/codepages/$name" "$scratch/cp-$name"
        answer "$scratch/linux/$name-refs" "$scratch/cp-$name" "$linux_cli" refs
        answer "$scratch/windows/$name-refs" "$scratch/cp-$name" cli refs
        answer "$scratch/linux/$name-dry-run" "$scratch/cp-$name" "$linux_cli" upgrade -a --dry-run
        answer "$scratch/windows/$name-dry-run" "$scratch/cp-$name" cli upgrade -a --dry-run
        diff -r "$ROOT/tests/fixtures/codepages/$name" "$scratch/cp-$name" >/dev/null ||
            { echo "bundle: a dry run of codepages/$name wrote to it" >&2; exit 1; }
    done
    # Alike, and not for want of a detector in either: the Western project
    # is read one byte at a time only where its code page is detected.
    grep -q "a single-byte code page, as detected" "$scratch/linux/western-refs.err" ||
        { echo "bundle: the Linux CLI did not detect the Western code page ($linux_cli)" >&2; exit 1; }
    diff -r --text "$scratch/linux" "$scratch/windows" ||
        { echo "bundle: the code page projects are read otherwise on Windows" >&2; exit 1; }
else
    echo "bundle: no Linux CLI at $linux_cli: the answers are not compared with it" >&2
fi
echo "Windows bundle checked under Wine: $ZIP"
