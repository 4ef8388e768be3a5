#!/usr/bin/env bash
# Builds the Windows programs (scripts/windows/build.sh) and runs the core
# test programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/build.sh
# The first start of a new Wine prefix sets it up; done once, before the
# tests start side by side.
wine cmd /c exit >/dev/null 2>&1 || true
cd "$WIN_BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 1500
