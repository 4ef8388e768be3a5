#!/usr/bin/env bash
# The Debian package as a user meets it: built from BUILD_DIR with CPack,
# installed with apt, run by an ordinary user (the batch tool's version, a
# folder processed, the window started on a virtual display) and removed,
# leaving nothing of it behind.
#
#   deb_roundtrip.sh BUILD_DIR
# Needs root (apt). Exit status 77 when that or a tool is missing.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/as_user.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
for tool in cpack apt-get dpkg sox xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -x "$build/zvukovid" ] || { echo "SKIP: the window program is not built in $build"; exit 77; }
if dpkg-query -W -f='${Status}' zvukovid 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: a zvukovid package is installed already; this test would replace it"
  exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
finish() {
  dpkg-query -W zvukovid >/dev/null 2>&1 && apt-get purge -y -q zvukovid >/dev/null 2>&1
  rm -rf "$work"
  drop_user
}
trap finish EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1; }
deb=$(ls "$work"/package/zvukovid_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAILED: no zvukovid_*.deb made"; exit 1; }
echo "package: $(basename "$deb")"

fields=$(dpkg-deb --field "$deb" Depends Recommends)
check "ffmpeg is recommended" grep -q "^Recommends:.*ffmpeg" <<<"$fields"
check "ffmpeg is not required" bash -c '! grep -q "^Depends:.*ffmpeg" <<<"$0"' "$fields"
check "the shared libraries are declared" grep -q "^Depends:.*libsndfile1" <<<"$fields"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1
check "apt installs the package" dpkg-query -W zvukovid
for f in /usr/bin/zvukovid /usr/bin/zvukovid-batch /usr/share/zvukovid/lang/en.ini \
         /usr/share/applications/org.zvukovid.Zvukovid.desktop /usr/share/metainfo/org.zvukovid.Zvukovid.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/zvukovid.svg /usr/share/icons/hicolor/48x48/apps/zvukovid.png \
         /usr/share/man/man1/zvukovid.1 /usr/share/man/man1/zvukovid-batch.1; do
  check "installed: $f" test -e "$f"
done

make_user
mkdir -p "$work/in/Book" "$work/out"
sox -n -r 22050 -c 1 -b 16 "$work/in/Book/chapter 1.wav" synth 3 sine 220 vol 0.1
chmod -R a+rX "$work/in"
chown "$TEST_USER" "$work/out"

check "zvukovid-batch --version as a user" as_user zvukovid-batch --version
as_user LANG=en_US.UTF-8 zvukovid-batch -q -o "$work/out" "$work/in/Book" >"$work/batch.log" 2>&1
check "a folder processed as a user" test -s "$work/out/Book/chapter 1.mp3"
check "the user's settings are under ~/.config" test -s "$TEST_HOME/.config/zvukovid/settings.ini"

# The window on a virtual display of the user's own; found by its title.
cat >"$work/window.sh" <<'SCRIPT'
zvukovid & pid=$!
found=1
for _ in $(seq 1 120); do
  if xdotool search --name '^Sonivell$' >/dev/null 2>&1; then found=0; break; fi
  sleep 0.5
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $found
SCRIPT
check "the window starts under Xvfb" as_user LANG=en_US.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh"

apt-get purge -y -q zvukovid >"$work/purge.log" 2>&1
check "apt removes the package" bash -c '! dpkg-query -W -f="\${Status}" zvukovid 2>/dev/null | grep -q "ok installed"'
for f in /usr/bin/zvukovid /usr/bin/zvukovid-batch /usr/share/zvukovid /usr/share/applications/org.zvukovid.Zvukovid.desktop \
         /usr/share/icons/hicolor/scalable/apps/zvukovid.svg /usr/share/man/man1/zvukovid-batch.1; do
  check "removed: $f" test ! -e "$f"
done

[ "$failures" -eq 0 ]
