#!/usr/bin/env bash
# Builds the Windows programs and what a user downloads
# (scripts/windows/package.sh), then runs the test programs under Wine: the
# core ones, and with the window (WINDOW=0 leaves it out) the window's and
# the installer's on virtual displays.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/package.sh
# The first start of a new Wine prefix sets it up; done once for the core
# tests' prefix and the window tests' own, before the tests start.
wine cmd /c exit >/dev/null 2>&1 || true
(. tests/windows/wine_window.sh && wine cmd /c exit >/dev/null 2>&1) || true
cd "$WIN_BUILD_DIR"
# The window's tests type into it and time its answers: they run alone,
# after the core tests, rather than beside them on a loaded machine.
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 1500 -LE windows-gui || status=1
ctest --output-on-failure --timeout 1500 -L windows-gui || status=1
exit "$status"
