#!/usr/bin/env bash
# The window program under Wine, on a virtual display, from a copy of its
# portable folder: it starts and shows the window "Zvukovid"; a picture of
# the light theme is saved for review; Alt+F4 closes it and config.json is
# saved with CR LF line endings. Started again with the dark theme set in
# that file, it shows the dark window (pictured too) and keeps the setting
# when closed.
#
#   window_test.sh ZVUKOVID_EXE LANG_DIR PICTURE_DIR
set -euo pipefail
exe=$1 lang=$2 pictures=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_window.sh"
need_tools

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/Zvukovid" "$pictures"
cp "$exe" "$work/Zvukovid/zvukovid.exe"
cp -r "$lang" "$work/Zvukovid/lang"
start_display "$work"
config=$work/Zvukovid/config.json

# Starts the window from its folder, pictures it into $1 and closes it.
run_window() {
  local picture_file=$1
  (cd "$work/Zvukovid" && exec wine zvukovid.exe >>"$work/output.txt" 2>&1) &
  app_pid=$!
  local id
  if ! id=$(wait_window Zvukovid 120); then
    echo "FAIL: no window titled Zvukovid appeared"
    cat "$work/output.txt"
    return 1
  fi
  # Time to lay out and paint.
  sleep 3
  picture "$id" "$picture_file"
  echo "picture: $picture_file"
  if ! close_window "$id" "$app_pid" 60; then
    echo "FAIL: Alt+F4 did not close the window"
    return 1
  fi
  wait "$app_pid" || true
  app_pid=
}

# CR LF after every line, and no line ending without it.
check_crlf() {
  local file=$1 lf crlf
  lf=$(tr -cd '\n' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  if [ "$lf" -eq 0 ] || [ "$lf" -ne "$crlf" ]; then
    echo "FAIL: $file has $lf line ends, $crlf of them CR LF"
    return 1
  fi
}

status=0
run_window "$pictures/windows-window-light.png"
if [ ! -s "$config" ]; then
  echo "FAIL: closing the window saved no config.json beside the program"
  exit 1
fi
check_crlf "$config" || status=1
grep -q '"dark_mode": false' "$config" || { echo "FAIL: config.json has no light theme setting"; status=1; }

sed -i 's/"dark_mode": false/"dark_mode": true/' "$config"
run_window "$pictures/windows-window-dark.png"
check_crlf "$config" || status=1
grep -q '"dark_mode": true' "$config" || { echo "FAIL: the dark theme was not kept over a start and a close"; status=1; }

# The dark window is darker on the whole: the theme reached the window.
brightness() { convert "$1" -colorspace Gray -format '%[fx:int(mean*100)]' info:; }
light=$(brightness "$pictures/windows-window-light.png")
dark=$(brightness "$pictures/windows-window-dark.png")
echo "brightness: light $light %, dark $dark %"
if [ "$dark" -ge $((light - 20)) ]; then
  echo "FAIL: the dark window is not clearly darker than the light one"
  status=1
fi
exit "$status"
