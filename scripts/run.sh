#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_project
if [ -x "$BUILD_DIR/ado2bexarinth" ]; then
    exec "$BUILD_DIR/ado2bexarinth" "$@"
fi
echo "Built in $BUILD_DIR."
