#!/usr/bin/env bash
# Builds the Windows programs and what a Windows user downloads:
#   build-win/zvukovid-windows/          the portable folder: zvukovid.exe (the
#                                        window), zvukovid-batch.exe and lang/,
#                                        linked statically (no DLLs beside them)
#   build-win/zvukovid-windows.zip       that folder zipped
#   build-win/Zvukovid-Setup-<version>.exe  the installer (NSIS), a per-user
#                                        install of the same files
# ($WIN_BUILD_DIR in place of build-win.) With WINDOW=0 the folder and the
# zip hold the batch tool alone, and there is no installer (it installs the
# window).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/env.sh
bash scripts/windows/build.sh
version=$(sed -n 's/^set(ZVUKOVID_VERSION \([^)]*\))$/\1/p' CMakeLists.txt)
out=$WIN_BUILD_DIR/zvukovid-windows
rm -rf "$out" "$out.zip"
mkdir -p "$out"
programs=(zvukovid-batch.exe)
[ "${WINDOW:-1}" != 0 ] && programs=(zvukovid.exe "${programs[@]}")
for exe in "${programs[@]}"; do
  cp "$WIN_BUILD_DIR/$exe" "$out/"
  x86_64-w64-mingw32-strip "$out/$exe"
done
cp -r lang "$out/lang"
(cd "$WIN_BUILD_DIR" && zip -qr zvukovid-windows.zip zvukovid-windows)
echo "$out.zip"
[ "${WINDOW:-1}" != 0 ] || exit 0
setup=$WIN_BUILD_DIR/Zvukovid-Setup-$version.exe
# makensis works in the script's folder: every path it is given is absolute.
makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$(realpath "$out")" -DOUTFILE="$(realpath -m "$setup")" \
  "$PWD/packaging/windows/zvukovid.nsi"
echo "$setup"
