#!/usr/bin/env bash
# Builds the Windows programs and what a Windows user downloads:
#   build-win/zvukovid-windows/          the portable folder: zvukovid.exe (the
#                                        window), zvukovid-batch.exe and lang/,
#                                        linked statically (no DLLs beside them)
#   build-win/zvukovid-windows.zip       that folder zipped
#   build-win/Zvukovid-Setup-<version>.exe  the installer (NSIS), a per-user
#                                        install of the same files
# ($WIN_BUILD_DIR in place of build-win.)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/build.sh
version=$(sed -n 's/^set(ZVUKOVID_VERSION \([^)]*\))$/\1/p' CMakeLists.txt)
out=$WIN_BUILD_DIR/zvukovid-windows
rm -rf "$out" "$out.zip"
mkdir -p "$out"
for exe in zvukovid.exe zvukovid-batch.exe; do
  cp "$WIN_BUILD_DIR/$exe" "$out/"
  x86_64-w64-mingw32-strip "$out/$exe"
done
cp -r lang "$out/lang"
(cd "$WIN_BUILD_DIR" && zip -qr zvukovid-windows.zip zvukovid-windows)
setup=$WIN_BUILD_DIR/Zvukovid-Setup-$version.exe
# makensis works in the script's folder: every path it is given is absolute.
makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$(realpath "$out")" -DOUTFILE="$(realpath -m "$setup")" \
  "$PWD/packaging/windows/zvukovid.nsi"
echo "$out.zip"
echo "$setup"
