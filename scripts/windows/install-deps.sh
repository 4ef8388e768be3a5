#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12: the mingw-w64 cross
# compiler (POSIX threads, so std::thread works), Wine to run the programs
# and their tests, zip for the portable folder, NSIS for the installer, a
# virtual display with xdotool and ImageMagick for the window's tests under
# Wine, and a deb-src entry so the libraries' upstream tarballs can be
# fetched with `apt-get source`.
# Idempotent: returns at once when everything is present.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev mingw-w64-tools
  wine wine64
  zip dpkg-dev ninja-build nsis
  xvfb xauth xdotool imagemagick
)
SOURCES_FILE=/etc/apt/sources.list.d/zvukovid-bookworm-src.sources

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

need_update=0
if [ ! -f "$SOURCES_FILE" ]; then
  $SUDO tee "$SOURCES_FILE" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
