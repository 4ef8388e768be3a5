#!/usr/bin/env bash
# Shares of one run on a Slurm job array on this machine, against one process.
#
#   bench/shard_bench.sh [BATCH_TOOL]      as root, with slurm-wlm and munge installed
#
# The tree: one book ten times longer than each of twelve chapters (with
# BENCH_CHAPTER_SECONDS=100, the default, 1000 s and 12 x 100 s: 36 minutes
# of 22.05 kHz mono speech over noise, as WAV). It is processed to MP3 three
# ways into fresh output folders: by one process with -j 2, and by a Slurm
# array of 2 and of 4 shares (-j 1 each, one processor per task) on a
# one-node cluster started for the benchmark and stopped at its end.
#
# Printed, each beside its target where it has one:
#  - the wall time of each way, and of the arrays their ratio to the single
#    process (2 shares on 2 processors: at most 1.15);
#  - the imbalance of each array, the longest share's time over the mean
#    (2 shares: at most 1.25 on this tree);
#  - each share's time and peak memory (maximum resident set size);
#  - processor-hours per hour of audio of the single process (its user and
#    system time, which a busy machine does not inflate as it does wall time).
# BATCH_TOOL defaults to build-release/zvukovid-batch (built when missing).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CHAPTER=${BENCH_CHAPTER_SECONDS:-100}
case $CHAPTER in ''|*[!0-9]*|0) echo "BENCH_CHAPTER_SECONDS must be a whole number" >&2; exit 2 ;; esac
BOOK=$((10 * CHAPTER))

source "$ROOT/tests/cluster/one_node_slurm.sh"
slurm_cluster_usable
for tool in espeak-ng sox python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

TOOL=${1:-}
if [ -z "$TOOL" ]; then
  BUILD_DIR=${BUILD_DIR:-$ROOT/build-release}
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZVUKOVID_BUILD_GUI=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j 2 --target zvukovid-batch >/dev/null
  TOOL=$BUILD_DIR/zvukovid-batch
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zvukovid_shards_XXXXXX")
trap 'set +e; stop_slurm_cluster; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }
seconds() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$2"; }

# --- the tree ------------------------------------------------------------------
echo "Generating a book of $BOOK s and 12 chapters of $CHAPTER s in $WORK..."
espeak-ng -w "$WORK/voice.wav" "Chapter one. It was a bright cold day in April, and the clocks were striking \
thirteen. The hallway smelt of boiled cabbage and old rag mats. At one end of it a coloured poster, too large \
for indoor display, had been tacked to the wall." >/dev/null
sox "$WORK/voice.wav" -r 22050 -c 1 "$WORK/voice22.wav" pad 0 0.7
voice_len=$(soxi -D "$WORK/voice22.wav")
speech() {  # FILE SECONDS
  local reps
  reps=$(python3 -c "import sys; print(int(float(sys.argv[1]) / float(sys.argv[2])) + 1)" "$2" "$voice_len")
  sox "$WORK/voice22.wav" "$WORK/loop.wav" repeat "$reps" trim 0 "$2"
  sox -n -r 22050 -c 1 "$WORK/noise.wav" synth "$2" pinknoise vol 0.02
  sox -m "$WORK/loop.wav" "$WORK/noise.wav" -b 16 "$1"
  rm -f "$WORK/loop.wav" "$WORK/noise.wav"
}
mkdir -p "$WORK/books/long" "$WORK/books/short"
speech "$WORK/books/long/book.wav" "$BOOK"
speech "$WORK/books/short/01.wav" "$CHAPTER"
for i in $(seq -w 2 12); do cp "$WORK/books/short/01.wav" "$WORK/books/short/$i.wav"; done
audio=$((BOOK + 12 * CHAPTER))
echo '{}' >"$WORK/config.json"
export HOME=$WORK/home
mkdir -p "$HOME"

start_slurm_cluster "$WORK/cluster" || exit 1

# --- one process ------------------------------------------------------------------
t0=$(now)
/usr/bin/time -f "%e %M %U %S" -o "$WORK/single.time" \
  "$TOOL" --config "$WORK/config.json" -q -j 2 -o "$WORK/single" "$WORK/books" >"$WORK/single.log" 2>&1
single=$(seconds "$t0" "$(now)")
single_rss=$(cut -d' ' -f2 "$WORK/single.time")
single_cpu=$(awk '{print $3 + $4}' "$WORK/single.time")

# --- arrays ---------------------------------------------------------------------------
run_array() {  # SHARES
  local n=$1 dir=$WORK/array$1
  mkdir -p "$dir"
  cat >"$dir/job.sh" <<EOF
#!/bin/bash
exec /usr/bin/time -f "%e %M %U %S" -o "$dir/time-\$SLURM_ARRAY_TASK_ID" \\
  "$TOOL" --config "$WORK/config.json" -q -j 1 --shard auto --shards $n -o "$dir/out" "$WORK/books"
EOF
  local t id
  t=$(now)
  # Polled here rather than with sbatch --wait, whose own polling grows to
  # several seconds between looks and would be counted as the shares' time.
  id=$(sbatch --parsable --array=0-$((n - 1)) --cpus-per-task=1 --output="$dir/shard-%a.log" "$dir/job.sh")
  while [ -n "$(squeue -h -j "${id%%;*}" -o %i 2>/dev/null)" ]; do sleep 0.1; done
  seconds "$t" "$(now)"
}
two=$(run_array 2)
four=$(run_array 4)

# --- figures -------------------------------------------------------------------------------
report() {  # SHARES WALL
  python3 - "$WORK/array$1" "$1" "$2" "$single" <<'PY'
import sys
folder, n, wall, single = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
times, rss = [], []
for k in range(n):
    e, m = open(f"{folder}/time-{k}").read().split()[-4:-2]
    times.append(float(e)); rss.append(int(m))
mean = sum(times) / n
print(f"  {n} shares: wall {wall:.1f} s, {wall / single:.2f} x the single process"
      + ("  (target: at most 1.15 on 2 processors)" if n == 2 else ""))
print(f"    imbalance (longest share / mean): {max(times) / mean:.2f}"
      + ("  (target: at most 1.25)" if n == 2 else "  (a share cannot be shorter than the longest book)"))
for k in range(n):
    print(f"    share {k}: {times[k]:.1f} s, peak memory {rss[k] / 1024:.0f} MiB")
PY
}
echo
echo "Sharding on $(nproc) processors, $audio s of audio ($BOOK s book + 12 x $CHAPTER s), tool $TOOL"
echo "  one process, -j 2: wall $single s, peak memory $((single_rss / 1024)) MiB"
python3 -c "import sys; print(f'    {float(sys.argv[1]) / float(sys.argv[2]):.4f} processor-hours per hour of audio (user + system time)')" \
  "$single_cpu" "$audio"
report 2 "$two"
report 4 "$four"
diff -rq "$WORK/single" "$WORK/array2/out" >/dev/null && diff -rq "$WORK/single" "$WORK/array4/out" >/dev/null &&
  echo "  outputs of the arrays equal the single process's" || echo "  warning: the arrays' outputs differ from the single process's"
echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
