#!/usr/bin/env bash
# Installs what is missing (the tests' own tools too), builds, and runs every
# test (window tests under Xvfb), then the Debian package's round trip
# (built, installed, run as an ordinary user, removed), then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and the batch,
# reliability and window tests built with ThreadSanitizer, and each fuzz target
# for 30 s. SANITIZE=0 skips the sanitizer builds and the fuzzing; IMAGE=1
# adds the container image's test.
# The Windows programs are cross-built and packed too (zip and installer),
# and their tests run under Wine (scripts/windows/test.sh); WINDOWS=0 skips
# them, WINDOW=0 leaves the Windows window, its toolkit and its tests out.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each leg took, printed at the end whatever happened, with the
# whole run against the time it is allowed: the README's command must finish
# within 50 minutes on a fresh two-core machine, well inside CI's limit.
BUDGET=3000
timings=()
timed() {  # timed NAME COMMAND...
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$name: $((SECONDS - start)) s")
  return "$rc"
}
report_times() {
  printf "test.sh: %s\n" "${timings[@]}" "all: $SECONDS s (budget $BUDGET s)" >&2
  if [ "$SECONDS" -gt "$BUDGET" ]; then
    echo "test.sh: WARNING: the run took $SECONDS s, over its budget of $BUDGET s" >&2
  fi
}
windows_pid=
stop_background() {
  [ -n "$windows_pid" ] && kill -- -"$windows_pid" 2>/dev/null
  report_times
}
trap stop_background EXIT

timed "install" bash scripts/install-deps.sh --tests

# The Windows libraries, the window's toolkit and the Windows programs and
# their package build from source in the background, at the lowest
# priority, while the Linux legs run: the libraries' configure scripts run
# one process at a time and the tests wait on the programs they start, so
# the background build takes the processor time the Linux legs leave idle.
# The Windows tests run last, alone, as they time the programs' answers.
windows_log=build-win-background.log
if [ "${WINDOWS:-1}" != 0 ]; then
  timed "Windows install" bash scripts/windows/install-deps.sh
  set -m
  WINDOW="${WINDOW:-1}" nice -n 19 bash scripts/windows/package.sh >"$windows_log" 2>&1 &
  windows_pid=$!
  set +m
fi

timed "build" bash scripts/build.sh -DZVUKOVID_BUILD_TESTS=ON

# One virtual display for each run, so window tests see a real X server.
display=(xvfb-run -a -s "-screen 0 1600x1200x24")
linux_tests() { (cd "${BUILD_DIR:-build}" && "${display[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600); }
package_round_trip() {
  local rc=0
  bash tests/package/deb_roundtrip.sh "${BUILD_DIR:-build}" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]
}
windows_background() {
  local rc=0
  wait "$windows_pid" || rc=$?
  windows_pid=
  [ "$rc" -eq 0 ] || tail -n 40 "$windows_log" >&2
  return "$rc"
}
status=0
timed "tests" linux_tests || status=1
timed "package round trip" package_round_trip || status=1
# The container image from the Debian archive and the package, run alone and
# as a Slurm array (about 7 minutes here, most of it fetching packages):
# only with IMAGE=1.
container_image() {
  local rc=0
  bash tests/package/container_image.sh "${BUILD_DIR:-build}" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]
}
if [ "${IMAGE:-0}" != 0 ]; then
  timed "container image" container_image || status=1
fi
if [ "${SANITIZE:-1}" != 0 ]; then
  timed "AddressSanitizer" bash scripts/sanitize.sh asan || status=1
  timed "ThreadSanitizer" "${display[@]}" bash scripts/sanitize.sh tsan || status=1
  # Each fuzz target a short while, so that a new crash fails the run.
  timed "fuzz targets" bash fuzz/run.sh 30 || status=1
fi
if [ -n "$windows_pid" ]; then
  if timed "Windows libraries and programs (the wait after the Linux legs)" windows_background; then
    timed "Windows build and tests" env WINDOW="${WINDOW:-1}" bash scripts/windows/test.sh || status=1
  else
    status=1
  fi
fi
exit "$status"
