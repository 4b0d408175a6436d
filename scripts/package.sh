#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package in build/
# (ado2bexarinth_VERSION_ARCH.deb; its dependencies are computed from the
# programs by dpkg-shlibdeps). Install it with: apt-get install ./build/ado2bexarinth_*.deb
#
# With --check (scripts/test.sh), then tries the package: installs it with
# dpkg -i when run as root and the package is not installed already, else
# unpacks it into a scratch folder with dpkg -x; runs the installed
# ado2bexarinth-cli --version and a scan of tests/fixtures/basic, checks what
# they print, runs lintian on the package (any error or warning fails), and
# removes the package again.
#
# The programs are built with Debian's own build flags (dpkg-buildflags, every
# hardening feature on), as a Debian package build would build them.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages dpkg-dev file lintian
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$ROOT" && dpkg-buildflags --get CXXFLAGS) $(cd "$ROOT" && dpkg-buildflags --get CPPFLAGS)"
ldflags="$(cd "$ROOT" && dpkg-buildflags --get LDFLAGS)"
build_project -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"

rm -f "$BUILD_DIR"/ado2bexarinth_*.deb
if ! (cd "$BUILD_DIR" && cpack -G DEB) >"$BUILD_DIR/cpack.log" 2>&1; then
    cat "$BUILD_DIR/cpack.log"
    exit 1
fi
deb=$(echo "$BUILD_DIR"/ado2bexarinth_*.deb)
echo "Package: $deb"
[ "${1:-}" = "--check" ] || exit 0

fail() {
    echo "package check FAILED: $*"
    exit 1
}

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libqt6core6* ]] || fail "no dependency on Qt was computed: $depends"

# Debian's own checks of a package: no error and no warning. (Run as root,
# lintian wants to be told that this is meant.)
lintian_args=(--fail-on error,warning --tag-display-limit 0)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" || fail "lintian reports the errors or warnings above"

root=""
if [ "$(id -u)" -eq 0 ] &&
    ! dpkg-query -W -f='${Status}' ado2bexarinth 2>/dev/null | grep -q "ok installed"; then
    how="installed with dpkg -i"
    trap 'dpkg -r ado2bexarinth >/dev/null 2>&1 || true' EXIT
    dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
else
    how="unpacked with dpkg -x"
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg -x "$deb" "$root"
fi

for file in usr/bin/ado2bexarinth-cli usr/share/man/man1/ado2bexarinth-cli.1.gz \
    usr/share/doc/ado2bexarinth/README.md usr/share/doc/ado2bexarinth/copyright \
    usr/share/doc/ado2bexarinth/changelog.gz; do
    [ -f "$root/$file" ] || fail "/$file is missing"
done
if [ -f "$root/usr/bin/ado2bexarinth" ]; then
    for file in usr/share/applications/ado2bexarinth.desktop \
        usr/share/icons/hicolor/256x256/apps/ado2bexarinth.png \
        usr/share/man/man1/ado2bexarinth.1.gz; do
        [ -f "$root/$file" ] || fail "/$file is missing"
    done
fi

cli="$root/usr/bin/ado2bexarinth-cli"
version=$("$cli" --version) || fail "$cli --version"
[ "$version" = "ado2bexarinth-cli $(dpkg-deb -f "$deb" Version)" ] ||
    fail "$cli --version printed: $version"
# The forms come in the order the file system lists them; the lines are compared as sets.
scan=$("$cli" scan --quiet "$ROOT/tests/fixtures/basic" | LC_ALL=C sort) || fail "$cli scan"
expected=$(LC_ALL=C sort "$ROOT/tests/fixtures/cli-expected/basic.scan.txt")
[ "$scan" = "$expected" ] || fail "$cli scan printed:"$'\n'"$scan"

if [ -z "$root" ]; then
    dpkg -r ado2bexarinth >/dev/null || fail "dpkg -r ado2bexarinth"
    [ ! -e /usr/bin/ado2bexarinth-cli ] || fail "/usr/bin/ado2bexarinth-cli is still there"
    trap - EXIT
fi
echo "Package $how: $version, the scan of tests/fixtures/basic as expected; removed again"
