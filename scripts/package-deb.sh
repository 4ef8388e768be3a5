#!/usr/bin/env bash
# Builds the Debian package into build-deb/ and prints its path:
#   bash scripts/package-deb.sh && sudo apt install ./build-deb/zvukovid_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build-deb bash scripts/build.sh -DZVUKOVID_BUILD_TESTS=OFF -DZVUKOVID_BUILD_GUI=ON
(cd build-deb && cpack -G DEB >/dev/null)
ls "$(pwd)"/build-deb/zvukovid_*.deb
