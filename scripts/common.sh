# Shared by the run and test scripts: installs what the build needs, then
# configures and builds the project in build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

install_packages() {
    # python3 writes the manual page from the README; groff-base reads it in the tests;
    # fp-compiler judges the fixture project before and after an upgrade;
    # libuchardet-dev tells a project's code page (found with pkg-config);
    # libtomlplusplus-dev reads the rule file (header-only in the Windows build).
    local wanted=(qt6-base-dev qt6-translations-l10n cmake ninja-build g++ python3 fonts-wqy-zenhei
        patch groff-base fp-compiler libuchardet-dev pkg-config libtomlplusplus-dev "$@")
    local missing=()
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_project() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@"
    cmake --build "$BUILD_DIR"
}
