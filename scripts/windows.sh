#!/usr/bin/env bash
# The Windows build, made on Debian 12 from Debian's own packages and sources:
#   bash scripts/windows.sh qt       a static Qt for 64-bit Windows, in the cache
#   bash scripts/windows.sh build    the code page detector (static, in the cache),
#                                    then both programs and every test, in build-win/
#   bash scripts/windows.sh test     the whole CTest suite under Wine
#   bash scripts/windows.sh bundle   build-win/ado2bexarinth-<version>-win64.zip
#   bash scripts/windows.sh check    the bundle checked under Wine
#   bash scripts/windows.sh screenshot   docs/main-window-windows.png, under Wine
#   bash scripts/windows.sh all      each of the above in turn (the default)
#
# Qt is built once from the source of Debian's qt6-base (fetched with
# apt-get source) into a folder outside the checkout, keyed by Qt's version
# and the options below; later runs reuse it. The code page detector,
# libuchardet, is built the same way from Debian's uchardet, the version the
# Linux build links, so that both builds tell a project's code page alike.
# ADO2B_CACHE moves that folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

WIN_BUILD_DIR="${WIN_BUILD_DIR:-$ROOT/build-win}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
CACHE="${ADO2B_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ado2bexarinth}"
export WINEPREFIX="${WINEPREFIX:-$CACHE/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# What the static Qt holds: Core, Gui, Widgets, Test and the windows platform
# plugin, with the third-party libraries of Qt's own source tree. OpenGL needs
# both switches in 6.4; Debian's tarball leaves out the tablet library.
QT_OPTIONS=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF
)

# What the static libuchardet holds: the library alone, without its program
# and its tests.
UCHARDET_OPTIONS=(
    -DBUILD_SHARED_LIBS=OFF -DBUILD_BINARY=OFF -DCMAKE_BUILD_TYPE=Release
)

windows_packages() {
    # The -posix MinGW compilers, Wine, Xvfb for the window tests, dpkg-dev
    # for apt-get source, zip for the bundle; the host Qt gives moc, rcc, uic.
    # Wine draws Chinese at 12 pixels whole with WenQuanYi Micro Hei (Zen
    # Hei's small bitmaps lose strokes there).
    install_packages g++-mingw-w64-x86-64-posix wine64 xvfb xauth dpkg-dev zip unzip \
        qt6-base-dev-tools qt6-translations-l10n fonts-wqy-microhei
}

wine_program() {
    # Debian puts wine64 in Wine's library folder, not on PATH.
    local w
    for w in "$(command -v wine64 || true)" /usr/lib/wine/wine64; do
        [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return 0; }
    done
    echo "wine64 not found" >&2
    return 1
}

host_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[-+].*//'
}

qt_prefix() {
    # Keyed by Qt's version, the options and the compiler that built it.
    local key
    key="$( (printf '%s\n' "${QT_OPTIONS[@]}"; dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix) |
        sha256sum | cut -c1-12)"
    echo "$CACHE/qt-$(host_qt_version)-win64-$key"
}

ensure_deb_src() {
    # apt-get source needs a deb-src entry for Debian's own archive.
    if apt-get source --print-uris -qq qt6-base >/dev/null 2>&1; then
        return 0
    fi
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo tee /etc/apt/sources.list.d/ado2bexarinth-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $sudo apt-get update -qq
}

build_qt() {
    local prefix
    prefix="$(qt_prefix)"
    if [ -f "$prefix/.complete" ]; then
        echo "Static Windows Qt: $prefix (cached)"
        return 0
    fi
    ensure_deb_src
    local work="$CACHE/qt-work"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    (cd "$work" && apt-get source --download-only -qq "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" &&
        dpkg-source -x --skip-patches ./*.dsc src >/dev/null)
    local start=$SECONDS
    cmake -S "$work/src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${QT_OPTIONS[@]}" >"$work/configure.log"
    cmake --build "$work/build"
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "Static Windows Qt built in $((SECONDS - start)) s: $prefix"
}

host_uchardet_version() {
    dpkg-query -W -f='${Version}' libuchardet-dev
}

uchardet_prefix() {
    # Keyed as Qt is: the version, the options and the compiler; the key
    # also takes Debian's revision of the package, which the name leaves out.
    local key
    key="$( (printf '%s\n' "${UCHARDET_OPTIONS[@]}" "$(host_uchardet_version)"
        dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix) | sha256sum | cut -c1-12)"
    echo "$CACHE/uchardet-$(host_uchardet_version | sed 's/[-+].*//')-win64-$key"
}

build_uchardet() {
    local prefix
    prefix="$(uchardet_prefix)"
    if [ -f "$prefix/.complete" ]; then
        echo "Static Windows libuchardet: $prefix (cached)"
        return 0
    fi
    ensure_deb_src
    local work="$CACHE/uchardet-work"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    # The same source package as the Linux build's libuchardet-dev; Debian
    # carries no patches of its own for it.
    (cd "$work" && apt-get source --download-only -qq "uchardet=$(host_uchardet_version)" &&
        dpkg-source -x ./*.dsc src >/dev/null)
    local start=$SECONDS
    # -Wno-deprecated: its CMakeLists asks for CMake 2.8, which CMake warns of.
    cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-deprecated \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${UCHARDET_OPTIONS[@]}" >"$work/configure.log"
    # The library only: its test program is made by every build of the source.
    cmake --build "$work/build" --target libuchardet
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "Static Windows libuchardet built in $((SECONDS - start)) s: $prefix"
}

# A Wine prefix of our own, made once; Chinese text in Wine's own dialogs and
# in the window needs a CJK font it can find under the names Windows uses.
wine_prefix() {
    local wine
    wine="$(wine_program)"
    if [ ! -f "$WINEPREFIX/.ado2b-ready" ]; then
        mkdir -p "$WINEPREFIX"
        "$wine" wineboot -i >/dev/null 2>&1 || true
        "$(dirname "$wine")/wineserver" -w || true
        local font
        for font in SimSun NSimSun "Microsoft YaHei" "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
            "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
                /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1 || true
        done
        "$(dirname "$wine")/wineserver" -w || true
        touch "$WINEPREFIX/.ado2b-ready"
    fi
}

build_windows() {
    local prefix uchardet
    prefix="$(qt_prefix)"
    [ -f "$prefix/.complete" ] || build_qt
    uchardet="$(uchardet_prefix)"
    build_uchardet
    # pkg-config answers for libuchardet from its prefix alone, never for
    # the host's; the build fails rather than leave the detector out.
    PKG_CONFIG_LIBDIR="$uchardet/lib/pkgconfig" \
        cmake -S "$ROOT" -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_PREFIX_PATH="$prefix;$uchardet" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DADO2B_BUILD_TESTS=ON \
        -DADO2B_REQUIRE_CODE_PAGE_DETECTOR=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-test.sh" "$@"
    cmake --build "$WIN_BUILD_DIR"
}

test_windows() {
    wine_prefix
    # One Wine server for the whole run rather than one per test program.
    local server
    server="$(dirname "$(wine_program)")/wineserver"
    "$server" -p || true
    # The window tests draw through Windows's own platform, which Wine shows
    # in a virtual X display.
    # Wine's desktop is started once before the tests, which would otherwise
    # race to start it.
    local rc=0
    (cd "$WIN_BUILD_DIR" && env -u QT_QPA_PLATFORM WINE="$(wine_program)" \
        xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash -c '"$WINE" cmd /c exit && ctest --output-on-failure -j"$(nproc)"') || rc=$?
    "$server" -k || true
    return $rc
}

version() {
    sed -n 's/^project(ado2bexarinth VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"
}

bundle_path() {
    echo "$WIN_BUILD_DIR/ado2bexarinth-$(version)-win64.zip"
}

# The bundle: both programs (static, one .exe each, Qt and its Chinese texts
# inside) and a short README, in one zip.
make_bundle() {
    local name stage
    name="ado2bexarinth-$(version)-win64"
    stage="$WIN_BUILD_DIR/bundle/$name"
    rm -rf "$WIN_BUILD_DIR/bundle" "$(bundle_path)"
    mkdir -p "$stage"
    cp "$WIN_BUILD_DIR/ado2bexarinth.exe" "$WIN_BUILD_DIR/ado2bexarinth-cli.exe" "$stage/"
    x86_64-w64-mingw32-strip "$stage"/*.exe
    sed "s/@VERSION@/$(version)/g" "$ROOT/dist/windows/README.txt" |
        sed 's/$/\r/' >"$stage/README.txt"
    (cd "$WIN_BUILD_DIR/bundle" && TZ=UTC zip -X -q -r "$(bundle_path)" "$name")
    echo "Bundle: $(bundle_path)"
}

# The main window as Windows draws it, under Wine in a virtual display, after
# a scan of the fixture project: docs/main-window-windows.png.
screenshot() {
    wine_prefix
    env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$(wine_program)" \
        "$WIN_BUILD_DIR/tests/gui/ado2b_screenshot.exe" "Z:$ROOT/docs/main-window-windows.png"
    echo "Wrote $ROOT/docs/main-window-windows.png"
}

case "${1:-all}" in
    qt)
        windows_packages
        build_qt
        ;;
    build)
        windows_packages
        shift
        build_windows "$@"
        ;;
    test)
        windows_packages
        test_windows
        ;;
    bundle)
        windows_packages
        build_windows
        make_bundle
        ;;
    screenshot)
        windows_packages
        build_windows
        screenshot
        ;;
    check)
        windows_packages
        wine_prefix
        bash "$ROOT/scripts/check-bundle.sh" "$(bundle_path)"
        ;;
    all)
        windows_packages
        build_qt
        build_windows
        test_windows
        make_bundle
        wine_prefix
        bash "$ROOT/scripts/check-bundle.sh" "$(bundle_path)"
        ;;
    *)
        echo "usage: $0 [qt|build|test|bundle|check|screenshot|all]" >&2
        exit 2
        ;;
esac
