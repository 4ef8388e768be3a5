#!/usr/bin/env bash
# Installs what building and running need, builds the programs (without the
# tests), and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DZVUKOVID_BUILD_TESTS=OFF
exec ./build/zvukovid
