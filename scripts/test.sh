#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_project -DADO2B_BUILD_TESTS=ON
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

# Every test again with the file access built on Qt's classes, the branch that
# Windows uses (in build-qt/, a plain debug build: quick to compile).
BUILD_DIR="$ROOT/build-qt" build_project -DADO2B_BUILD_TESTS=ON -DADO2B_FILEACCESS_QT=ON \
    -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-qt" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

# The Debian package: built, installed, its CLI run, removed again.
bash "$ROOT/scripts/package.sh" --check

# The Windows build from Debian's own sources (a static Qt, made once into a
# cache outside the checkout), every test under Wine, and the bundle checked.
bash "$ROOT/scripts/windows.sh" all

# Then every test again under the sanitizers, and the fuzz targets.
bash "$ROOT/scripts/sanitize.sh"
