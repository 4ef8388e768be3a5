#!/usr/bin/env bash
# Builds the Windows programs and the portable folder a Windows user
# downloads: build-win/zvukovid-windows/ with zvukovid-batch.exe (linked
# statically: no DLLs beside it) and lang/, and build-win/zvukovid-windows.zip.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/build.sh
out=$WIN_BUILD_DIR/zvukovid-windows
rm -rf "$out" "$out.zip"
mkdir -p "$out"
cp "$WIN_BUILD_DIR/zvukovid-batch.exe" "$out/"
x86_64-w64-mingw32-strip "$out/zvukovid-batch.exe"
cp -r lang "$out/lang"
(cd "$WIN_BUILD_DIR" && zip -qr zvukovid-windows.zip zvukovid-windows)
echo "$out.zip"
