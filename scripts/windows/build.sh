#!/usr/bin/env bash
# Builds the Windows programs and tests into build-win/ (or $WIN_BUILD_DIR):
# installs the cross compiler, Wine and NSIS when missing, cross-builds the
# libraries and the window's toolkit once into the cache
# (scripts/windows/build-deps.sh), then configures with
# cmake/mingw-w64-x86_64.cmake and builds.
# WINDOW=0 leaves the window and its toolkit out (the batch tool alone).
# Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/install-deps.sh
window=OFF
[ "${WINDOW:-1}" != 0 ] && window=ON
deps_options=()
[ "$window" = ON ] && deps_options=(--window)
prefix=$(nice bash scripts/windows/build-deps.sh "${deps_options[@]}" | tail -n1)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Configured every time: the prefix may have changed with the libraries' versions.
cmake -S . -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZVUKOVID_WIN_PREFIX="$prefix" \
  -DZVUKOVID_BUILD_GUI=$window "${launcher[@]}" "$@" >/dev/null
CCACHE_BASEDIR=$PWD nice cmake --build "$WIN_BUILD_DIR" -j "$(nproc)"
