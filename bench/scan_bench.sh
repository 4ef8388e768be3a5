#!/bin/sh
# Times scan_file on a one-hour 44.1 kHz stereo MP3 with the default settings:
# cold, and from an analysis cache of 1000 entries.
# Usage: bench/scan_bench.sh [BUILD_DIR]   (default: build)
# Targets: under 1 s cold, under 20 ms from the cache.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" -j2 --target bench_scan_speed >/dev/null

data="$build/bench_data"
mp3="$data/hour_stereo_44k.mp3"
mkdir -p "$data"
if [ ! -s "$mp3" ]; then
    echo "generating $mp3 (once; takes a minute or two)"
    # Speech-like material: a tone wandering in pitch over pink noise, a
    # different mix on each channel, encoded at 128 kbit/s.
    ffmpeg -loglevel error -y \
        -f lavfi -i "sine=frequency=180:sample_rate=44100:duration=3600" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=44100:duration=3600:seed=7" \
        -filter_complex "[0]vibrato=f=3:d=0.8,volume=0.3[v];[v][1]amix=inputs=2,aformat=channel_layouts=stereo,extrastereo=m=1.5" \
        -c:a libmp3lame -b:a 128k "$mp3.tmp.mp3"
    mv "$mp3.tmp.mp3" "$mp3"
fi
# The file was just read or written, so "cold" means a cold analysis cache
# with the file in the system's page cache.
"$build/bench/bench_scan_speed" "$mp3" 1000
