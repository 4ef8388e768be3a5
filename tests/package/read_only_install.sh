#!/usr/bin/env bash
# The batch tool installed under a prefix nobody may write, and a portable
# copy, run by an ordinary user: the settings live in the XDG folders (or
# beside a writable portable copy), a first start takes its language from
# the locale, and a settings file that cannot be saved is reported on
# standard error in the user's language with a failing exit status.
#
#   read_only_install.sh BUILD_DIR
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/as_user.sh"

for tool in sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
chmod 755 "$work"
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
finish() {
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
  drop_user
}
make_user
trap finish EXIT

prefix=$work/prefix
cmake --install "$build" --component batch --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
chmod -R a-w "$prefix"
tool=$prefix/bin/zvukovid-batch
installed=$(find "$prefix" | sort)

mkdir -p "$work/in" "$work/out"
sox -n -r 22050 -c 1 -b 16 "$work/in/talk.wav" synth 2 sine 300 vol 0.1
chown -R "$TEST_USER" "$work/out" 2>/dev/null
chmod 777 "$work/out"

version=$(as_user "$tool" --version)
check "--version names the program" grep -q "^zvukovid-batch [0-9]" <<<"$version"

# First start in a German locale: the language comes from LANG and is saved
# under ~/.config; the run's log is German and no config.json is written.
out=$(as_user LANG=de_DE.UTF-8 "$tool" -q -o "$work/out" "$work/in" 2>"$work/err")
status=$?
check "installed run succeeds (status $status)" test "$status" -eq 0
check "settings.ini under ~/.config holds the locale's language" \
  grep -q "jezik = de" "$TEST_HOME/.config/zvukovid/settings.ini"
check "the batch tool writes no config.json" test ! -e "$TEST_HOME/.config/zvukovid/config.json"
check "the analysis cache is under ~/.cache" test -s "$TEST_HOME/.cache/zvukovid/analysis_cache.json"
check "the log is German" grep -q "Verarbeitung abgeschlossen" <<<"$out"
check "the output is there, in the mirrored folder" test -s "$work/out/in/talk.mp3"
check "nothing was written into the install" test "$installed" = "$(find "$prefix" | sort)"
check "standard error is empty" test ! -s "$work/err"

# XDG_CONFIG_HOME and XDG_CACHE_HOME are followed; an English locale.
as_user LANG=en_GB.UTF-8 XDG_CONFIG_HOME="$TEST_HOME/cfg" XDG_CACHE_HOME="$TEST_HOME/cch" \
  "$tool" -q --overwrite -o "$work/out" "$work/in" >/dev/null 2>&1
check "XDG_CONFIG_HOME is followed" grep -q "jezik = en" "$TEST_HOME/cfg/zvukovid/settings.ini"
check "XDG_CACHE_HOME is followed" test -s "$TEST_HOME/cch/zvukovid/analysis_cache.json"

# A settings folder nobody may write: said on standard error, in German, and
# the exit status says it failed, though the file itself was processed.
mkdir -p "$work/locked"
chmod 555 "$work/locked"
out=$(as_user LANG=de_DE.UTF-8 XDG_CONFIG_HOME="$work/locked" "$tool" -q --overwrite -o "$work/out" "$work/in" 2>"$work/err")
status=$?
check "a failed save fails the run (status $status)" test "$status" -eq 1
check "the failed save is on standard error, in German" grep -q "Einstellungen wurden nicht in .*settings.ini gespeichert" "$work/err"
check "standard output does not carry it" bash -c '! grep -q "gespeichert" <<<"$0"' "$out"

# A portable copy: beside itself when its folder may be written, else XDG.
mkdir -p "$work/portable" "$work/portable-ro"
cp "$prefix/bin/zvukovid-batch" "$work/portable/"
cp -r "$prefix/share/zvukovid/lang" "$work/portable/"
cp -r "$work/portable/." "$work/portable-ro/"
chown -R "$TEST_USER" "$work/portable" 2>/dev/null
chmod -R a-w "$work/portable-ro"
rm -rf "$TEST_HOME/.config/zvukovid"
as_user LANG=C "$work/portable/zvukovid-batch" -q --overwrite -o "$work/out" "$work/in" >/dev/null 2>&1
check "a writable portable copy keeps settings.ini beside itself" grep -q "jezik = sr" "$work/portable/settings.ini"
check "... and nothing under ~/.config" test ! -e "$TEST_HOME/.config/zvukovid/settings.ini"
as_user LANG=C "$work/portable-ro/zvukovid-batch" -q --overwrite -o "$work/out" "$work/in" >/dev/null 2>&1
check "a read-only portable copy uses ~/.config" grep -q "jezik = sr" "$TEST_HOME/.config/zvukovid/settings.ini"

[ "$failures" -eq 0 ]
