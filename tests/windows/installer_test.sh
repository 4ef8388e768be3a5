#!/usr/bin/env bash
# The installer under Wine: built from the programs of this build with the
# repository's script, it installs silently (/S) into a chosen folder; the
# installed batch tool answers --version, the installed window starts and
# saves its settings beside itself when closed, the Start-menu entry is
# there; the silent uninstaller removes the program files, the entry and
# the uninstall record, and keeps the user's settings.
#
#   installer_test.sh ZVUKOVID_EXE ZVUKOVID_BATCH_EXE LANG_DIR NSI_SCRIPT VERSION
set -euo pipefail
window_exe=$1 batch_exe=$2 lang=$3 nsi=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_window.sh"
need_tools
command -v makensis >/dev/null || { echo "SKIP: makensis is not installed"; exit 77; }

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_display "$work"

# The portable folder the installer is made from, as package.sh lays it out.
mkdir -p "$work/portable"
cp "$window_exe" "$work/portable/zvukovid.exe"
cp "$batch_exe" "$work/portable/zvukovid-batch.exe"
cp -r "$lang" "$work/portable/lang"
setup=$work/Zvukovid-Setup-$version.exe
makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$work/portable" -DOUTFILE="$setup" "$nsi"

# Installed into a folder of the test's own, seen by Wine on drive Z:.
target=$work/installed/Zvukovid
wine "$setup" /S "/D=Z:${target//\//\\}"
[ -f "$target/zvukovid.exe" ] || fail "the silent install left no zvukovid.exe in $target"
[ -f "$target/zvukovid-batch.exe" ] || fail "the silent install left no zvukovid-batch.exe"
[ -f "$target/Uninstall.exe" ] || fail "the silent install left no uninstaller"
diff -r "$lang" "$target/lang" >/dev/null || fail "the installed lang folder differs from the build's"

start_menu=$(find "$WINEPREFIX/drive_c/users" -path "*Start Menu/Programs/Zvukovid.lnk" | head -n1)
[ -n "$start_menu" ] || fail "no Start-menu entry Zvukovid.lnk"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zvukovid' >"$work/reg.txt" 2>&1 ||
  fail "no uninstall record in the registry"
grep -q "DisplayVersion.*$version" "$work/reg.txt" || fail "the uninstall record does not carry the version $version"

version_line=$(cd "$work" && wine "$target/zvukovid-batch.exe" --version 2>&1 | tr -d '\r')
echo "installed batch tool: $version_line"
[ "$version_line" = "zvukovid-batch $version" ] || fail "the installed batch tool's --version said '$version_line'"

# The installed window starts from its folder, and its folder takes its settings.
(cd "$work" && exec wine "$target/zvukovid.exe" >"$work/window.txt" 2>&1) &
app_pid=$!
id=$(wait_window Zvukovid 120) || { cat "$work/window.txt"; fail "the installed window did not appear"; }
sleep 2
close_window "$id" "$app_pid" 60 || fail "Alt+F4 did not close the installed window"
wait "$app_pid" || true
app_pid=
[ -s "$target/config.json" ] || fail "the installed window saved no config.json in its folder"

# The uninstaller copies itself away and returns at once: wait for its work.
wine "$target/Uninstall.exe" /S
for _ in $(seq 120); do
  [ -e "$target/Uninstall.exe" ] || break
  sleep 0.5
done
[ ! -e "$target/Uninstall.exe" ] || fail "the silent uninstall did not finish within a minute"
for gone in zvukovid.exe zvukovid-batch.exe lang; do
  [ ! -e "$target/$gone" ] || fail "the uninstaller left $gone"
done
[ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu entry"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zvukovid' >/dev/null 2>&1; then
  fail "the uninstaller left its record in the registry"
fi
[ -s "$target/config.json" ] || fail "the silent uninstall removed the user's settings"
echo "installed, started, closed and uninstalled; the settings were kept"
