#!/usr/bin/env bash
# Installs what is missing (the tests' own tools too), builds, and runs every
# test (window tests under Xvfb), then the Debian package's round trip
# (built, installed, run as an ordinary user, removed), then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and the batch,
# reliability and window tests built with ThreadSanitizer, and each fuzz target
# for 30 s. SANITIZE=0 skips the sanitizer builds and the fuzzing.
# The Windows programs are cross-built and packed too (zip and installer),
# and their tests run under Wine (scripts/windows/test.sh); WINDOWS=0 skips
# them, WINDOW=0 leaves the Windows window, its toolkit and its tests out.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each leg took, printed at the end whatever happened: the figures
# the time allowed for a run is checked against.
timings=()
timed() {  # timed NAME COMMAND...
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$name: $((SECONDS - start)) s")
  return "$rc"
}
trap 'printf "test.sh: %s\n" "${timings[@]}" "all: $SECONDS s" >&2' EXIT

timed "install" bash scripts/install-deps.sh --tests
timed "build" bash scripts/build.sh -DZVUKOVID_BUILD_TESTS=ON

# One virtual display for each run, so window tests see a real X server.
display=(xvfb-run -a -s "-screen 0 1600x1200x24")
linux_tests() { (cd "${BUILD_DIR:-build}" && "${display[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600); }
package_round_trip() {
  local rc=0
  bash tests/package/deb_roundtrip.sh "${BUILD_DIR:-build}" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]
}
status=0
timed "tests" linux_tests || status=1
if [ "${WINDOWS:-1}" != 0 ]; then
  timed "Windows build and tests" env WINDOW="${WINDOW:-1}" bash scripts/windows/test.sh || status=1
fi
timed "package round trip" package_round_trip || status=1
if [ "${SANITIZE:-1}" != 0 ]; then
  timed "AddressSanitizer" bash scripts/sanitize.sh asan || status=1
  timed "ThreadSanitizer" "${display[@]}" bash scripts/sanitize.sh tsan || status=1
  # Each fuzz target a short while, so that a new crash fails the run.
  timed "fuzz targets" bash fuzz/run.sh 30 || status=1
fi
exit "$status"
