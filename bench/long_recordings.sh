#!/usr/bin/env bash
# Long recordings: memory, temp workspace, analysis cache and speed of the
# batch tool on recordings of one, four and eight hours.
#
#   bench/long_recordings.sh            the full figures (1 h, 4 h and 8 h recordings; takes long)
#   bench/long_recordings.sh --quick    the same on 6, 24 and 48 minutes, to try it out
#   bench/long_recordings.sh --untagged-only [--quick]
#                                       only the untagged MP3 at its own bitrate
#
# BENCH_MINUTES sets the length of the short recordings (default 60; the long
# one is four times it, the book eight times). BUILD_DIR names the Release build to use (default
# build-release), configured and built when needed. BENCH_MEMORY_LIMIT_MB caps
# the address space of each run of the tool (default 4096). Everything it
# generates lives in one folder under TMPDIR (about 4 GB for the full run) and
# is removed at the end.
#
# Measured, each beside its target:
#  - peak memory (the kernel's maximum resident set size of the finished
#    process, from /usr/bin/time) of zvukovid-batch on a 1 h and a 4 h
#    44.1 kHz stereo speech WAV with noise reduction on and MP3 output, and
#    its growth from the one to the other;
#  - the most intermediate WAVs seen at once in the tool's temp workspace
#    during those runs (polled every 0.1 s);
#  - one lookup and one store of an analysis cache of 1000 entries;
#  - a 1 h 44.1 kHz mono speech MP3 to MP3 with one worker and the default
#    settings, against the floor: decoding it and encoding it with LAME at the
#    bitrate and channel count of the tool's output, quality 2, in one process;
#  - four such files with two workers against one;
#  - the same MP3 cut by a stream copy (no Info frame, no tags, as editors and
#    chapter splitters leave it), so that its size has no slack at its own
#    bitrate, against the floor at the bitrate and sample rate of the output;
#  - the duration of the MP3 made from an 8 h 44.1 kHz stereo MP3 book at
#    128 kbit/s (whose 16-bit intermediate WAVs pass 4 GiB) against the
#    book's own.
#  - peak memory on a mono speech M4B (AAC) twice the short length (2 h in
#    the full run), decoded in-process, with MP3 output.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MINUTES=${BENCH_MINUTES:-60}
UNTAGGED_ONLY=
for arg in "$@"; do
  case $arg in
    --quick) MINUTES=${BENCH_MINUTES:-6} ;;
    --untagged-only) UNTAGGED_ONLY=1 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $arg (try --help)" >&2; exit 2 ;;
  esac
done
MEMORY_LIMIT_MB=${BENCH_MEMORY_LIMIT_MB:-4096}
case $MINUTES in ''|*[!0-9]*|0) echo "BENCH_MINUTES must be a whole number of minutes" >&2; exit 2 ;; esac
SHORT=$((MINUTES * 60))
LONG=$((4 * SHORT))

for tool in espeak-ng sox lame ffmpeg ffprobe python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# --- the Release build -------------------------------------------------------
BUILD_DIR=${BUILD_DIR:-$ROOT/build-release}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  echo "Configuring a Release build in $BUILD_DIR..."
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
echo "Building zvukovid-batch and the benchmark helpers ($build_type)..."
cmake --build "$BUILD_DIR" -j 2 --target zvukovid-batch bench_cache_speed bench_mp3_floor >/dev/null
[ "$build_type" = Release ] || echo "warning: $BUILD_DIR is a $build_type build, not Release" >&2
# The sources the figures belong to, as they were when built.
commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$ROOT" status --porcelain --untracked-files=no 2>/dev/null | head -c 1)

# --- scratch folder, removed whatever happens ----------------------------------
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zvukovid_long_XXXXXX")
POLLER=
cleanup() {
  [ -n "$POLLER" ] && kill "$POLLER" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$(now)"; }

# --- recordings ----------------------------------------------------------------
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(now)
echo "Generating recordings of $MINUTES and $((4 * MINUTES)) minutes in $WORK..."
espeak-ng -w "$WORK/voice.wav" "Chapter one. It is a truth universally acknowledged, that a single man in \
possession of a good fortune, must be in want of a wife. However little known the feelings or views of such \
a man may be on his first entering a neighbourhood, this truth is so well fixed in the minds of the \
surrounding families, that he is considered as the rightful property of some one or other of their \
daughters. My dear Mister Bennet, said his lady to him one day, have you heard that Netherfield Park is let \
at last?" >/dev/null
sox "$WORK/voice.wav" -r 44100 -c 1 "$WORK/voice44.wav" pad 0 0.7
voice_len=$(soxi -D "$WORK/voice44.wav")
reps() { python3 -c "import sys; print(int(float(sys.argv[1]) / float(sys.argv[2])) + 1)" "$1" "$voice_len"; }

# Mono: speech looped to length, over pink noise, as a 64 kbit/s MP3.
sox "$WORK/voice44.wav" "$WORK/loop_m.wav" repeat "$(reps $SHORT)" trim 0 "$SHORT"
sox -n -r 44100 -c 1 "$WORK/noise_m.wav" synth "$SHORT" pinknoise vol 0.02
sox -m "$WORK/loop_m.wav" "$WORK/noise_m.wav" "$WORK/mono.wav"
lame --silent -b 64 -m m "$WORK/mono.wav" "$WORK/book.mp3"
rm -f "$WORK/loop_m.wav" "$WORK/noise_m.wav" "$WORK/mono.wav"
# The same book twice over as an M4B, the form audio books are sold in.
ffmpeg -v error -stream_loop 1 -i "$WORK/book.mp3" -c:a aac -b:a 64k -f ipod "$WORK/book.m4b"
mkdir -p "$WORK/four"
for i in 1 2 3 4; do cp "$WORK/book.mp3" "$WORK/four/book$i.mp3"; done

# The same book cut by a stream copy: no Info frame and no tags.
mkdir -p "$WORK/cut"
ffmpeg -v error -i "$WORK/book.mp3" -c copy -map_metadata -1 -write_xing 0 -id3v2_version 0 "$WORK/cut/book.mp3"
[ -n "$UNTAGGED_ONLY" ] && echo "  done in $(since "$t0") s"

# Stereo: the right channel a little later and softer, a louder noise floor
# (so that the plan asks for noise reduction), as 16-bit WAV; the long one
# is the short one four times over.
if [ -z "$UNTAGGED_ONLY" ]; then
sox "$WORK/voice44.wav" "$WORK/voice_st.wav" remix 1 1v0.8 delay 0 0.0004
sox "$WORK/voice_st.wav" "$WORK/loop_s.wav" repeat "$(reps $SHORT)" trim 0 "$SHORT"
sox -n -r 44100 -c 2 "$WORK/noise_s.wav" synth "$SHORT" pinknoise vol 0.08
sox -m "$WORK/loop_s.wav" "$WORK/noise_s.wav" -b 16 "$WORK/stereo_short.wav"
rm -f "$WORK/loop_s.wav" "$WORK/noise_s.wav"
sox "$WORK/stereo_short.wav" "$WORK/stereo_short.wav" "$WORK/stereo_short.wav" "$WORK/stereo_short.wav" \
  "$WORK/stereo_long.wav"
echo "  done in $(since "$t0") s"
fi

# --- running the tool ------------------------------------------------------------
# Each run gets a copy of the tool in a folder of its own (so its analysis
# cache starts empty and stays out of the build), a fresh configuration, a
# fresh output folder and its own TMPDIR, which holds the tool's workspace.
RUN_SECONDS= RUN_CPU= RUN_RSS_KB= RUN_WAVS= RUN_WAV_BYTES= RUN_DENOISED=
run_tool() {  # name config_json workers paths...
  local name=$1 config=$2 workers=$3; shift 3
  local dir="$WORK/run_$name"
  mkdir -p "$dir/app" "$dir/tmp" "$dir/out"
  cp "$BUILD_DIR/zvukovid-batch" "$dir/app/"
  printf '%s\n' "$config" >"$dir/config.json"
  # Polls the workspace for intermediate WAVs: the most at once, and their
  # largest total size.
  (
    most=0 most_bytes=0
    while :; do
      find "$dir/tmp" -name '*.wav' -printf '%s %P\n' 2>/dev/null >"$dir/listing" || true
      read -r n bytes < <(awk '{n++; s+=$1} END {printf "%d %.0f\n", n, s}' "$dir/listing")
      [ "$n" -gt "$most" ] && most=$n && cp "$dir/listing" "$dir/wavs_at_peak"
      [ "$bytes" -gt "$most_bytes" ] && most_bytes=$bytes
      echo "$most $most_bytes" >"$dir/wavs.tmp" && mv "$dir/wavs.tmp" "$dir/wavs"
      sleep 0.1
    done
  ) &
  POLLER=$!
  local rc=0
  # The address-space limit keeps a tool that holds whole recordings from
  # pushing a shared machine into swap; such a run fails and says so.
  (
    ulimit -v $((MEMORY_LIMIT_MB * 1024))
    TMPDIR="$dir/tmp" exec /usr/bin/time -f "%e %M %U %S" -o "$dir/time" \
      "$dir/app/zvukovid-batch" --config "$dir/config.json" -o "$dir/out" -j "$workers" "$@"
  ) >"$dir/log.txt" 2>&1 || rc=$?
  sleep 0.3
  kill "$POLLER" 2>/dev/null || true
  wait "$POLLER" 2>/dev/null || true
  POLLER=
  if [ "$rc" -ne 0 ]; then
    echo "warning: run '$name' ended with status $rc; last lines of its log:" >&2
    tail -n 5 "$dir/log.txt" >&2
  fi
  local user sys
  read -r RUN_SECONDS RUN_RSS_KB user sys < <(tail -n 1 "$dir/time")
  RUN_CPU=$(python3 -c "import sys; print(f'{float(sys.argv[1]) + float(sys.argv[2]):.2f}')" "$user" "$sys")
  read -r RUN_WAVS RUN_WAV_BYTES <"$dir/wavs" || { RUN_WAVS=0; RUN_WAV_BYTES=0; }
  RUN_DENOISED=$(grep -c "Uklanjanje šuma (" "$dir/log.txt" || true)
  echo "  $name: $RUN_SECONDS s ($RUN_CPU s of processor time), peak RSS $((RUN_RSS_KB / 1024)) MB, at most $RUN_WAVS intermediate WAVs at once"
}

DENOISE_CONFIG='{"output_folder": "", "enable_denoise": true, "selected_format": "mp3", "enable_beeps": false}'
DEFAULT_CONFIG='{"output_folder": ""}'

stream_entry() {  # entry file: one entry of the first audio stream, from ffprobe
  ffprobe -v error -select_streams a:0 -show_entries "stream=$1" -of default=nw=1:nk=1 "$2"
}

echo "Untagged mono MP3 at its own bitrate, default settings, one worker..."
run_tool cut_one "$DEFAULT_CONFIG" 1 "$WORK/cut/book.mp3"
t_cut=$RUN_SECONDS cpu_cut=$RUN_CPU
cut_out=$(find "$WORK/run_cut_one/out" -name '*.mp3' | head -n 1)
[ -n "$cut_out" ] || { echo "the tool wrote no MP3; its log is above" >&2; exit 1; }
cut_kbps=$(($(stream_entry bit_rate "$cut_out") / 1000))
cut_rate=$(stream_entry sample_rate "$cut_out")
cut_channels=$(stream_entry channels "$cut_out")
src_kbps=$(($(stream_entry bit_rate "$WORK/cut/book.mp3") / 1000))
src_rate=$(stream_entry sample_rate "$WORK/cut/book.mp3")
echo "The floor: decoding and encoding at $cut_kbps kbit/s, $cut_rate Hz, $cut_channels channel(s), quality 2..."
read -r t_cut_floor cpu_cut_floor < <("$BUILD_DIR/bench/bench_mp3_floor" "$WORK/cut/book.mp3" "$WORK/floor_cut.mp3" \
  "$cut_kbps" "$cut_channels" "$cut_rate")
echo "  floor: $t_cut_floor s ($cpu_cut_floor s of processor time)"
python3 - "$MINUTES" "$commit" "${dirty:+ (with uncommitted changes)}" "$build_type" "$src_kbps" "$src_rate" \
  "$cut_kbps" "$cut_rate" "$cpu_cut" "$cpu_cut_floor" "$t_cut" "$t_cut_floor" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import sys
minutes, commit, dirty, build_type, src_kbps, src_rate, kbps, rate, cpu, cpu_floor, wall, wall_floor, load = sys.argv[1:]
cpu_ratio, wall_ratio = float(cpu) / float(cpu_floor), float(wall) / float(wall_floor)
kept = kbps == src_kbps and rate == src_rate
print()
print(f"Untagged MP3 at its own bitrate on commit {commit}{dirty}, {build_type} build; load average {load}")
rows = [
    (f"{minutes} min mono MP3, no Info frame, no tags", f"{src_kbps} kbit/s {src_rate} Hz -> {kbps} kbit/s {rate} Hz",
     "kept", "ok" if kept else "MISSED"),
    ("  processor time, 1 worker / floor", f"{float(cpu):.1f} s / {float(cpu_floor):.1f} s = {cpu_ratio:.2f}", "<= 1.3",
     "ok" if cpu_ratio <= 1.3 else "MISSED"),
    ("  wall time, 1 worker / floor", f"{float(wall):.1f} s / {float(wall_floor):.1f} s = {wall_ratio:.2f}", "", ""),
]
w = max(len(r[0]) for r in rows)
print(f"{'goal':<{w}}  {'measured':<40}  {'target':<7}")
for goal, measured, target, verdict in rows:
    print(f"{goal:<{w}}  {measured:<40}  {target:<7}  {verdict}".rstrip())
PY
[ -n "$UNTAGGED_ONLY" ] && exit 0

echo "Stereo recordings with noise reduction, MP3 output, one worker..."
run_tool stereo_short "$DENOISE_CONFIG" 1 "$WORK/stereo_short.wav"
rss_short=$RUN_RSS_KB wavs_short=$RUN_WAVS wav_bytes_short=$RUN_WAV_BYTES denoised_short=$RUN_DENOISED
rm -rf "$WORK/run_stereo_short/out"
run_tool stereo_long "$DENOISE_CONFIG" 1 "$WORK/stereo_long.wav"
rss_long=$RUN_RSS_KB wavs_long=$RUN_WAVS wav_bytes_long=$RUN_WAV_BYTES denoised_long=$RUN_DENOISED
rm -rf "$WORK/run_stereo_long/out" "$WORK/stereo_long.wav" "$WORK/stereo_short.wav"
echo "  intermediate WAVs at the most crowded moment of the long run (bytes, name):"
sed 's/^/    /' "$WORK/run_stereo_long/wavs_at_peak" 2>/dev/null || echo "    none seen"

echo "Analysis cache of 1000 entries..."
cache_lines=$("$BUILD_DIR/bench/bench_cache_speed" 1000)
lookup_ms=$(sed -n 's/^lookup, file unchanged: *median *\([0-9.]*\) ms.*/\1/p' <<<"$cache_lines")
store_ms=$(sed -n 's/^store, file rewritten: *median *\([0-9.]*\) ms.*/\1/p' <<<"$cache_lines")

echo "Mono MP3 to MP3, default settings, one worker..."
run_tool mono_one "$DEFAULT_CONFIG" 1 "$WORK/book.mp3"
t_one=$RUN_SECONDS cpu_one=$RUN_CPU
out_mp3=$(find "$WORK/run_mono_one/out" -name '*.mp3' | head -n 1)
[ -n "$out_mp3" ] || { echo "the tool wrote no MP3; its log is above" >&2; exit 1; }
out_kbps=$(ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of default=nw=1:nk=1 "$out_mp3")
out_kbps=$((out_kbps / 1000))
out_channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of default=nw=1:nk=1 "$out_mp3")
echo "The floor: decoding and encoding at $out_kbps kbit/s, $out_channels channel(s), quality 2..."
read -r t_floor cpu_floor < <("$BUILD_DIR/bench/bench_mp3_floor" "$WORK/book.mp3" "$WORK/floor.mp3" "$out_kbps" "$out_channels")
echo "  floor: $t_floor s ($cpu_floor s of processor time)"

echo "A stereo MP3 book of $((8 * MINUTES)) minutes, default settings..."
BOOK=$((8 * SHORT))
# At 128 kbit/s the chain keeps 44.1 kHz (at 64 it works at 24 kHz, and the
# intermediates would stay under 4 GiB).
sox "$WORK/voice_st.wav" -t raw -r 44100 -c 2 -b 16 -e signed-integer - repeat "$(reps $BOOK)" trim 0 "$BOOK" |
  lame --silent -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 - "$WORK/book_8h.mp3"
run_tool book_8h "$DEFAULT_CONFIG" 1 "$WORK/book_8h.mp3"
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
book_in=$(duration "$WORK/book_8h.mp3")
book_mp3=$(find "$WORK/run_book_8h/out" -name '*.mp3' | head -n 1)
book_out=$([ -n "$book_mp3" ] && duration "$book_mp3" || echo 0)
rm -rf "$WORK/run_book_8h/out" "$WORK/book_8h.mp3"
echo "M4B source of $((2 * MINUTES)) minutes, MP3 output, one worker..."
run_tool m4b_source "$DEFAULT_CONFIG" 1 "$WORK/book.m4b"
rss_m4b=$RUN_RSS_KB t_m4b=$RUN_SECONDS
rm -rf "$WORK/run_m4b_source/out" "$WORK/book.m4b"

echo "Four files, one worker, then two..."
run_tool four_j1 "$DEFAULT_CONFIG" 1 "$WORK/four"
t_four1=$RUN_SECONDS
run_tool four_j2 "$DEFAULT_CONFIG" 2 "$WORK/four"
t_four2=$RUN_SECONDS

python3 - "$MINUTES" "$commit" "${dirty:+ (with uncommitted changes)}" "$build_type" "$(nproc)" \
  "$rss_short" "$rss_long" "$wavs_short" "$wavs_long" "$wav_bytes_short" "$wav_bytes_long" \
  "$denoised_short" "$denoised_long" "$lookup_ms" "$store_ms" "$t_one" "$t_floor" "$t_four1" "$t_four2" \
  "$out_kbps" "$out_channels" "$cpu_one" "$cpu_floor" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" \
  "$book_in" "$book_out" "$rss_m4b" "$t_m4b" <<'PY'
import sys
(minutes, commit, dirty, build_type, cpus, rss_s, rss_l, wavs_s, wavs_l, wb_s, wb_l, dn_s, dn_l,
 lookup, store, one, floor, four1, four2, kbps, chans, cpu_one, cpu_floor, load_start, load_end,
 book_in, book_out, rss_m4b, t_m4b) = sys.argv[1:]
book_in, book_out = float(book_in or 0), float(book_out or 0)
# One MP3 frame at 44.1 kHz.
book_ok = abs(book_out - book_in) <= 1152 / 44100
rss_m4b = int(rss_m4b) / 1024
cpu_ratio = float(cpu_one) / float(cpu_floor)
minutes = int(minutes)
rss_s, rss_l = int(rss_s) / 1024, int(rss_l) / 1024
growth = (rss_l / rss_s - 1) * 100
wavs = max(int(wavs_s), int(wavs_l))
wav_gb = max(int(wb_s), int(wb_l)) / 1e9
lookup, store, one, floor, four1, four2 = map(float, (lookup or "nan", store or "nan", one, floor, four1, four2))
ratio, speedup = one / floor, four1 / four2

def hours(m):
    return f"{m // 60} h" if m % 60 == 0 else f"{m} min"

rows = [
    (f"peak memory, {hours(minutes)} stereo, noise reduction, MP3", f"{rss_s:.0f} MB", "< 512 MB", rss_s < 512),
    (f"peak memory, {hours(4 * minutes)} stereo, noise reduction, MP3", f"{rss_l:.0f} MB", "< 512 MB", rss_l < 512),
    (f"memory growth, {hours(minutes)} to {hours(4 * minutes)}", f"{growth:+.1f} %", "< 10 %", growth < 10),
    ("intermediate WAVs at once, most seen", f"{wavs} ({wav_gb:.2f} GB)", "<= 2", wavs <= 2),
    ("analysis cache lookup, 1000 entries", f"{lookup:.3f} ms", "< 2 ms", lookup < 2),
    ("analysis cache store, 1000 entries", f"{store:.1f} ms", "< 30 ms", store < 30),
    (f"{hours(minutes)} mono MP3 to MP3, 1 worker / floor", f"{one:.1f} s / {floor:.1f} s = {ratio:.2f}", "<= 1.3", ratio <= 1.3),
    # The target is on elapsed time; processor time shows how much of it
    # the tool's second threads (decoding a block ahead) keep off the clock.
    ("  the same in processor time", f"{float(cpu_one):.1f} s / {float(cpu_floor):.1f} s = {cpu_ratio:.2f}", "", None),
    (f"peak memory, {hours(2 * minutes)} mono M4B source, MP3 ({float(t_m4b):.0f} s)", f"{rss_m4b:.0f} MB", "< 512 MB", rss_m4b < 512),
    ("4 files: 1 worker / 2 workers", f"{four1:.1f} s / {four2:.1f} s = {speedup:.2f}x", ">= 1.7x", speedup >= 1.7),
    (f"{hours(8 * minutes)} stereo MP3 book: output / source duration", f"{book_out:.3f} s / {book_in:.3f} s",
     "+-0.026 s", book_ok),
]
print()
print(f"Long recordings on commit {commit}{dirty}, {build_type} build, {cpus} processors")
print(f"recordings: {hours(minutes)} and {hours(4 * minutes)} stereo WAV, {hours(minutes)} mono MP3 64 kbit/s;"
      f" output MP3 {kbps} kbit/s, {chans} channel(s)")
print(f"load average (1, 5, 15 min) at the start: {load_start}; at the end: {load_end}")
if int(dn_s) == 0 or int(dn_l) == 0:
    print("note: the noise reduction did not run on every stereo recording (see the run logs)")
w = max(len(r[0]) for r in rows)
print(f"{'goal':<{w}}  {'measured':<28}  {'target':<9}")
for goal, measured, target, ok in rows:
    verdict = "" if ok is None else "ok" if ok else "MISSED"
    print(f"{goal:<{w}}  {measured:<28}  {target:<9}  {verdict}".rstrip())
PY
