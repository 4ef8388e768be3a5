#!/usr/bin/env bash
# Takes the README's picture of the window: the built `zvukovid` started as a
# portable copy in a scratch folder, in English, with two short books queued,
# on a virtual screen of its own.
#   scripts/window-screenshot.sh BUILD_DIR OUT.png
# Needs xvfb, xdotool, ImageMagick, espeak-ng and ffmpeg.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    [ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT.png" >&2; exit 2; }
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inside "$(realpath "$1")" "$(realpath -m "$2")"
fi
build=$2
out=$3

scratch=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
pid=
mkdir -p "$scratch/app" "$scratch/home" "$scratch/books/The Quiet Harbour" "$scratch/books/Letters from the North"
cp "$build/zvukovid" "$scratch/app/"
cp -r "$build/lang" "$scratch/app/"
printf '[opste]\njezik = en\n' >"$scratch/app/settings.ini"

# Two books of two short chapters each.
for book in "The Quiet Harbour" "Letters from the North"; do
    for n in 1 2; do
        espeak-ng -w "$scratch/ch.wav" "Chapter $n of $book."
        ffmpeg -loglevel error -y -i "$scratch/ch.wav" -ar 44100 -b:a 64k \
            "$scratch/books/$book/Chapter $n.mp3"
    done
done
rm -f "$scratch/ch.wav"

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export LC_ALL=C.UTF-8 TMPDIR="$scratch"
(cd "$scratch/books" && exec "$scratch/app/zvukovid") &
pid=$!

window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
xdotool windowmove "$window" 0 0
sleep 1

# Queues a folder through the folder chooser (Ctrl+Shift+O), typing its path.
add_folder() {
    xdotool windowfocus --sync "$window" key ctrl+shift+o
    sleep 1.5
    xdotool key ctrl+l
    sleep 0.3
    xdotool type --delay 20 "$1/"
    sleep 0.5
    xdotool key Return
    sleep 1.5
}
add_folder "$scratch/books/The Quiet Harbour"
add_folder "$scratch/books/Letters from the North"
sleep 1

eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip \
    -colors 256 "png8:$out"
echo "$out: ${WIDTH}x${HEIGHT}"
