#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests under
# Xvfb), then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the batch, reliability and window tests
# built with ThreadSanitizer. SANITIZE=0 skips the sanitizer builds.
# WINDOWS=1 adds the Windows programs, cross-built, and their tests under
# Wine (scripts/windows/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

# One virtual display for each run, so window tests see a real X server.
display=(xvfb-run -a -s "-screen 0 1600x1200x24")
status=0
(cd "${BUILD_DIR:-build}" && "${display[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
if [ "${WINDOWS:-0}" != 0 ]; then
  bash scripts/windows/test.sh || status=1
fi
if [ "${SANITIZE:-1}" != 0 ]; then
  bash scripts/sanitize.sh asan || status=1
  "${display[@]}" bash scripts/sanitize.sh tsan || status=1
fi
exit "$status"
