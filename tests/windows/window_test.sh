#!/usr/bin/env bash
# The window program under Wine, on a virtual display, from a copy of its
# portable folder: it starts and shows the window "Zvukovid"; a picture of
# the light theme is saved for review; Alt+F4 closes it and config.json is
# saved with CR LF line endings. Started again with the dark theme set in
# that file, it shows the dark window (pictured too) and keeps the setting
# when closed. A third time, with the keyboard alone: Ctrl+O and a typed
# path in the native file dialog add a recording with a non-ASCII name,
# Ctrl+S and a typed path in the folder dialog choose an output folder with
# a Cyrillic name, Ctrl+Shift+P processes it into an MP3 there; F1 and the
# menu's second item open the web help in the browser; Ctrl+F2 opens the
# language list's drop-down and Down, Enter switch to English, which
# retitles the window. A fourth time at 150 % scaling: the window keeps
# English and the output folder, is half as large again, and is pictured.
# Last, started from a console (CONSOLE_BREAK_EXE), it ends on that
# console's Ctrl+C with status 0, its workspace removed and nothing saved.
# In Serbian and in English, a screen reader's question to the controls
# (ACCESSIBLE_NAMES_EXE) is answered with their names in that language.
#
#   window_test.sh ZVUKOVID_EXE LANG_DIR PICTURE_DIR CONSOLE_BREAK_EXE ACCESSIBLE_NAMES_EXE
set -euo pipefail
exe=$1 lang=$2 pictures=$3 console_break=$4 accessible_names=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_window.sh"
need_tools

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  screen_scale 100
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/Zvukovid" "$pictures"
cp "$exe" "$work/Zvukovid/zvukovid.exe"
cp -r "$lang" "$work/Zvukovid/lang"
start_display "$work"
fake_browser "$work"
screen_scale 100
config=$work/Zvukovid/config.json

# Starts the window from its folder; its id goes to $id. The title it
# should show is $1, "Zvukovid" unless given.
start_window() {
  local title=${1:-Zvukovid}
  (cd "$work/Zvukovid" && exec wine zvukovid.exe >>"$work/output.txt" 2>&1) &
  app_pid=$!
  if ! id=$(wait_window "$title" 120); then
    echo "FAIL: no window titled $title appeared"
    cat "$work/output.txt"
    return 1
  fi
  # Time to lay out and paint.
  sleep 3
}

stop_window() {
  if ! close_window "$1" "$app_pid" 60; then
    echo "FAIL: Alt+F4 did not close the window"
    return 1
  fi
  wait "$app_pid" || true
  app_pid=
}

# Starts the window, pictures it into $1 and closes it.
run_window() {
  start_window
  picture "$id" "$1"
  echo "picture: $1"
  stop_window "$id"
}

# A key combination to the window, which has the keyboard first.
keys_to() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.5
  xdotool key --clearmodifiers "$2"
}

# Answers the native dialog titled $1 (a pattern), opened by the keys
# before: waits for it, types $2 into its name field (which has the
# keyboard), presses Enter and waits until it has closed. On a loaded
# machine a dialog takes its time.
answer_dialog() {
  local title=$1 dialog
  if ! dialog=$(wait_window "$title" 60); then
    echo "FAIL: no dialog titled '$title' opened"
    return 1
  fi
  # It has the keyboard, then a moment to fill its folder view.
  for _ in $(seq 40); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break
    sleep 0.5
  done
  sleep 2
  # Slowly: each letter outside the keyboard map is mapped to a spare key first.
  xdotool type --delay 120 "$2"
  sleep 1
  xdotool key Return
  for _ in $(seq 120); do
    xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  echo "FAIL: the dialog '$title' did not close on Enter"
  return 1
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

# The window's outer size, "WIDTH HEIGHT".
window_size() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  echo "$WIDTH $HEIGHT"
}

# The names a screen reader hears in the window titled $1 include every one
# of the lines that follow.
check_names() {
  local title=$1 name
  shift
  wine "$accessible_names" "$title" | tr -d '\r' >"$work/names.txt"
  for name in "$@"; do
    grep -qxF "$name" "$work/names.txt" || { echo "FAIL: no control is named '$name' for a screen reader"; status=1; }
  done
}

status=0
start_window
size_100=$(window_size "$id")
# The log, the list and a slider have no text of their own on screen.
check_names Zvukovid "Dnevnik poruka" "Spisak ubačenih datoteka" "Ubaci datoteke (Ctrl+O)" \
  "Ciljni RMS (preset može nadjačati): 0.180" "Jezik (Ctrl+F2)" "Napredak obrade"
picture "$id" "$pictures/windows-window-light.png"
stop_window "$id"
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

# With the keyboard alone through the native dialogs. Wine shows this
# machine's / as drive Z:.
books=$work/Knjige
done_dir="$work/Готове књиге"
mkdir -p "$books" "$done_dir"
source_file="$books/Čarobnjak iz Oza 01.wav"
python3 - "$source_file" <<'PY'
import math, random, struct, sys, wave
rate = 44100
random.seed(7)
out = wave.open(sys.argv[1], "wb")
out.setnchannels(1)
out.setsampwidth(2)
out.setframerate(rate)
frames = bytearray()
for i in range(rate * 4):
    t = i / rate
    syllables = 0.5 * (1 + math.sin(2 * math.pi * 3 * t))
    value = 0.25 * syllables * math.sin(2 * math.pi * 180 * t) + 0.005 * random.uniform(-1, 1)
    frames += struct.pack("<h", int(value * 32767))
out.writeframes(bytes(frames))
out.close()
PY
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
start_window
keys_to "$id" ctrl+o
answer_dialog "Izaberi audio datoteke" "$(windows_path "$source_file")" || status=1
keys_to "$id" ctrl+s
# Wine's folder dialog keeps a title of its own.
answer_dialog "(Izaberi izlaznu fasciklu|Select Folder)" "$(windows_path "$done_dir")" || status=1
keys_to "$id" ctrl+shift+p
made=
for _ in $(seq 240); do
  made=$(find "$done_dir" -name '*.mp3' ! -name '*.part*' | head -n1)
  [ -n "$made" ] && break
  sleep 0.5
done
picture "$id" "$pictures/windows-window-processed.png"
# The run ends its log before the help and the language list are used.
sleep 3

# A menu or a drop-down is a window of its own while it is open: waits up
# to 20 seconds for more windows than $1 to show.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
wait_more_windows() {
  for _ in $(seq 40); do
    [ "$(visible_windows)" -gt "$1" ] && return 0
    sleep 0.5
  done
  return 1
}

shown=$(visible_windows)
keys_to "$id" F1
wait_more_windows "$shown" || { echo "FAIL: F1 opened no help menu"; status=1; }
sleep 0.5
xdotool key Down Down Return
for _ in $(seq 60); do
  [ -s "$work/browser-page.html" ] && break
  sleep 0.5
done
if ! head -n1 "$work/browser-page.html" 2>/dev/null | grep -q '^<!DOCTYPE html>'; then
  echo "FAIL: the web help item opened no help page in the browser"
  status=1
fi

shown=$(visible_windows)
keys_to "$id" ctrl+F2
wait_more_windows "$shown" || { echo "FAIL: Ctrl+F2 did not open the language list's drop-down"; status=1; }
sleep 0.5
# Serbian, English, German: the next one down is English.
xdotool key Down Return
if ! id=$(wait_window Sonivell 30); then
  echo "FAIL: switching to English did not retitle the window 'Sonivell'"
  exit 1
fi
# The keyboard is in the language list, which under Wine swallows Alt+F4;
# Tab moves on.
xdotool key Tab
stop_window "$id" || status=1
if [ -z "$made" ]; then
  echo "FAIL: Ctrl+O, Ctrl+S and Ctrl+Shift+P made no MP3 in the output folder"
  echo "the output folder holds:"; find "$done_dir" | sed 's/^/  /'
  status=1
elif [ "$(basename "$made")" != "Čarobnjak iz Oza 01.mp3" ]; then
  echo "FAIL: the output's name came back as '$(basename "$made")'"
  status=1
else
  echo "processed with the keyboard: $made"
fi
if ! grep -q 'Готове књиге' "$config"; then
  echo "FAIL: the chosen output folder was not saved; config.json has"
  grep '"output_folder"' "$config"
  status=1
fi

# At 150 % the window and its type grow by half, on a screen with room.
screen_scale 150
start_window Sonivell
read -r width_100 height_100 <<<"$size_100"
read -r width_150 height_150 <<<"$(window_size "$id")"
echo "window: $width_100 x $height_100 at 100 %, $width_150 x $height_150 at 150 %"
ratio_ok() { python3 -c "import sys; sys.exit(not 1.4 <= $2 / $1 <= 1.6)"; }
if ! ratio_ok "$width_100" "$width_150" || ! ratio_ok "$height_100" "$height_150"; then
  echo "FAIL: at 150 % the window did not grow by half"
  status=1
fi
picture "$id" "$pictures/windows-window-150.png"
check_names Sonivell "Message log" "List of added files" "Add files (Ctrl+O)"
stop_window "$id" || status=1
grep -q 'Готове књиге' "$config" || { echo "FAIL: the output folder was not kept over a start"; status=1; }

# A blank line at the end, which a saved config.json would not have.
screen_scale 100
printf '\r\n' >>"$config"
before=$(sha256sum <"$config")
workspaces() { find "$WINEPREFIX/drive_c/users" -maxdepth 6 -name 'zvukovid_tmp_*' | wc -l; }
left_before=$(workspaces)
rc=0
(cd "$work/Zvukovid" && wine "$console_break" Sonivell "$(windows_path "$work/Zvukovid/zvukovid.exe")") || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "FAIL: Ctrl+C in the console the window started from gave status $rc (124: it went on running)"
  status=1
fi
[ "$(workspaces)" -le "$left_before" ] || { echo "FAIL: Ctrl+C left the workspace behind"; status=1; }
[ "$(sha256sum <"$config")" = "$before" ] || { echo "FAIL: Ctrl+C saved config.json"; status=1; }
exit "$status"
