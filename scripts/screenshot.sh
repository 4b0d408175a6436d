#!/usr/bin/env bash
# Installs what is missing, builds, and draws docs/main-window.png: the real
# main window after a scan of the fixture project, with the tooltip of a
# component row, without a display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_project -DADO2B_BUILD_TESTS=ON -DADO2B_BUILD_GUI=ON
mkdir -p "$ROOT/docs"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/gui/ado2b_screenshot" "$ROOT/docs/main-window.png"
echo "Wrote $ROOT/docs/main-window.png"
