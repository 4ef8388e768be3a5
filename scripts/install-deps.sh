#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Idempotent: when everything is present it returns at once without touching apt.
#
#   install-deps.sh           what building and running need
#   install-deps.sh --tests   that and what only the tests need
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libgtk-3-dev fonts-dejavu-core
  libsndfile1-dev libmpg123-dev
  libmp3lame-dev lame
  libtag1-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libfftw3-dev
  nlohmann-json3-dev
  libebur128-dev
  ffmpeg
)

TEST_PACKAGES=(
  libgtest-dev googletest
  xvfb xauth xdotool x11-utils imagemagick
  sox libsox-fmt-mp3 espeak-ng
  python3 python3-numpy python3-scipy python3-soundfile time
  clang
  at-spi2-core python3-pyatspi dbus-x11
  slurm-wlm munge
  chromium
)

# The container image's test (IMAGE=1 scripts/test.sh): the root file
# system from the Debian archive, and rootful podman with runc.
IMAGE_PACKAGES=(mmdebstrap podman runc uidmap)

wanted=("${PACKAGES[@]}")
if [ "${1:-}" = --tests ]; then wanted+=("${TEST_PACKAGES[@]}"); fi
if [ "${1:-}" = --tests ] && [ "${IMAGE:-0}" != 0 ]; then wanted+=("${IMAGE_PACKAGES[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
