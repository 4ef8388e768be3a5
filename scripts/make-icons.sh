#!/usr/bin/env bash
# Renders the program's icon, data/icons/zvukovid.svg, into the PNG sizes
# of the hicolor theme (data/icons/hicolor/NxN/apps/zvukovid.png). The PNGs
# are committed; run this again after changing the SVG. Needs rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" zvukovid.svg -o "hicolor/${size}x${size}/apps/zvukovid.png"
done
