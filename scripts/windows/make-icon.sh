#!/usr/bin/env bash
# Makes the Windows program's icon, src/app/windows/zvukovid.ico, from the
# desktop icons in data/icons (16 to 256 pixels; the largest is kept as PNG
# inside the icon file). Needs ImageMagick's convert. The result is checked
# in, so a build never needs this script; run it after the icons change.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes=(16 24 32 48 64 128 256)
inputs=()
for s in "${sizes[@]}"; do inputs+=("data/icons/hicolor/${s}x${s}/apps/zvukovid.png"); done
convert "${inputs[@]}" src/app/windows/zvukovid.ico
echo src/app/windows/zvukovid.ico
