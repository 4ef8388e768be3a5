#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them.
#
#   scripts/sanitize.sh [asan|tsan|all] [ctest -R pattern]
#
# asan: AddressSanitizer with UndefinedBehaviorSanitizer into build-asan, all
#       tests that need no display (the batch tool they start is built the same
#       way, so its faults fail the tests too).
# tsan: ThreadSanitizer into build-tsan, the batch and reliability tests (the
#       tool they start is built the same way) and, when a display is there
#       (DISPLAY, as under xvfb-run), the window tests.
# Every sanitizer report makes its program fail.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
pattern=${2:-}
jobs=${JOBS:-$(nproc)}
root=$(pwd)

# Reports stop the program with a failure; leaks count as failures too.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize/tsan.supp"

# Light optimisation and line tables only: the builds stay quick and the
# reports still name files and lines.
configure() {  # configure DIR SANITIZERS GUI
  if [ -f "$1/CMakeCache.txt" ] && [ ! -f "$1/build.ninja" ]; then
    rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
  fi
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DZVUKOVID_SANITIZE="$2" -DZVUKOVID_BUILD_GUI="$3" >/dev/null
}

run_asan() {
  configure build-asan address,undefined OFF
  cmake --build build-asan -j "$jobs"
  (cd build-asan && ctest --output-on-failure -LE gui -j "$jobs" --timeout 1200 ${pattern:+-R "$pattern"})
}

run_tsan() {
  local gui=OFF labels="batch|reliability"
  if [ -n "${DISPLAY:-}" ]; then gui=ON labels="batch|reliability|gui"; fi
  configure build-tsan thread "$gui"
  local targets=(zvukovid-batch test_batch test_reliability)
  # The window tests start the window program and the accessibility test's driver.
  [ "$gui" = ON ] && targets+=(test_app zvukovid a11y_driver)
  cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
  (cd build-tsan && ctest --output-on-failure -L "$labels" -j "$jobs" --timeout 1200 ${pattern:+-R "$pattern"})
}

case "$what" in
  asan) run_asan ;;
  tsan) run_tsan ;;
  all) run_asan; run_tsan ;;
  *) echo "usage: $0 [asan|tsan|all] [ctest -R pattern]" >&2; exit 2 ;;
esac
