#!/usr/bin/env bash
# Whole-run speed of the batch tool on long speech recordings.
#
#   bench/batch_bench.sh [BUILD_DIR]      (MINUTES=60 by default)
#
# Prints the wall time of processing one long 44.1 kHz mono speech MP3 with
# one worker, beside the floor: decoding the same MP3 plus encoding it with
# `lame -q 2` at the same bitrate. Then the speed-up of two workers over one
# on a batch of four such files.
set -euo pipefail
BUILD_DIR=$(realpath "${1:-build}")
MINUTES=${MINUTES:-60}
TOOL="$BUILD_DIR/zvukovid-batch"
WORK=$(mktemp -d /tmp/zvukovid_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

seconds=$((MINUTES * 60))
echo "Generating ${MINUTES} minutes of speech (espeak-ng, looped, with noise)..."
espeak-ng -w "$WORK/voice.wav" "It is a truth universally acknowledged, that a single man in possession \
of a good fortune, must be in want of a wife. However little known the feelings or views of such a man \
may be on his first entering a neighbourhood, this truth is so well fixed in the minds of the surrounding \
families." >/dev/null
sox "$WORK/voice.wav" -r 44100 -c 1 "$WORK/voice44.wav"
reps=$(python3 -c "import sys; print(int($seconds / float(sys.argv[1])) + 1)" "$(soxi -D "$WORK/voice44.wav")")
sox "$WORK/voice44.wav" "$WORK/long.wav" repeat "$reps" trim 0 "$seconds"
sox -n -r 44100 -c 1 "$WORK/noise.wav" synth "$seconds" pinknoise vol 0.01
sox -m "$WORK/long.wav" "$WORK/noise.wav" "$WORK/mixed.wav"
lame --silent -b 64 "$WORK/mixed.wav" "$WORK/book.mp3"
rm -f "$WORK/long.wav" "$WORK/noise.wav" "$WORK/mixed.wav"
mkdir -p "$WORK/in4"
for i in 1 2 3 4; do cp "$WORK/book.mp3" "$WORK/in4/book$i.mp3"; done
echo '{"output_folder": ""}' > "$WORK/config.json"

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$2"; }

run_tool() {  # out_dir workers paths...
  local out=$1 workers=$2; shift 2
  rm -rf "$out"
  local t0; t0=$(now)
  /usr/bin/time -f "%M" -o "$WORK/rss" "$TOOL" --config "$WORK/config.json" -o "$out" -j "$workers" "$@" >/dev/null
  elapsed "$t0" "$(now)"
}

echo "One file, one worker..."
t_one=$(run_tool "$WORK/out1" 1 "$WORK/book.mp3")
rss_one=$(cat "$WORK/rss")

echo "The floor: decode + lame -q 2..."
t0=$(now)
ffmpeg -v error -y -i "$WORK/book.mp3" "$WORK/decoded.wav"
lame --silent -q 2 -b 64 -m m "$WORK/decoded.wav" "$WORK/floor.mp3"
t_floor=$(elapsed "$t0" "$(now)")

echo "Four files, one worker, then two..."
t_four1=$(run_tool "$WORK/out4a" 1 "$WORK/in4")
t_four2=$(run_tool "$WORK/out4b" 2 "$WORK/in4")

python3 - "$MINUTES" "$t_one" "$t_floor" "$rss_one" "$t_four1" "$t_four2" <<'PY'
import sys
minutes, one, floor, rss, four1, four2 = sys.argv[1], *map(float, sys.argv[2:])
print()
print(f"recording: {minutes} min, 44.1 kHz mono speech MP3 (64 kbit/s)")
print(f"one file, 1 worker:        {one:8.2f} s   ({float(minutes)*60/one:6.1f}x real time), peak RSS {rss/1024:.0f} MB")
print(f"floor (decode + lame -q2): {floor:8.2f} s")
print(f"ratio to floor:            {one/floor:8.2f}   (target <= 1.3)")
print(f"4 files, 1 worker:         {four1:8.2f} s")
print(f"4 files, 2 workers:        {four2:8.2f} s")
print(f"speed-up of 2 workers:     {four1/four2:8.2f}x  (target >= 1.7)")
PY
