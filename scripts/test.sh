#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_project -DADO2B_BUILD_TESTS=ON
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
# Then every test again under the sanitizers, and the fuzz targets.
bash "$ROOT/scripts/sanitize.sh"
