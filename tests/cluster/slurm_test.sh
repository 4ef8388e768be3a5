#!/bin/bash
# The batch tool's shares on a real Slurm cluster of one node, started here
# for the test and stopped again whatever happens:
#   1. a job array of four shares (--shard auto) writes the same tree, byte
#      for byte, as one run without shares, each output written by one share,
#      and the shares' reports merge into one line per file;
#   2. one share killed in the middle of a file and its index submitted again
#      alone leaves the tree complete and the same, nothing half-written.
#
#   slurm_test.sh BATCH_TOOL
# Exits 77 (skipped) without root or without slurm-wlm, munge, sox and ffmpeg.
set -u

tool=$1
shares=4

source "$(dirname "$0")/one_node_slurm.sh"
slurm_cluster_usable
for program in sox ffmpeg; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/zv-slurm.XXXXXX)
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

trap 'stop_slurm_cluster; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

start_slurm_cluster "$work" || exit 1

# ---- the recordings -------------------------------------------------------
# A dozen short ones of mixed lengths, formats and folders, one longer, and
# files that are copied along.
src=$work/books
mkdir -p "$src/one/cd1" "$src/one/cd2" "$src/two" "$src/three/deep/er"
tone() {  # FILE SECONDS FREQ RATE CHANNELS
  local depth=(-b 16)
  [ "${1##*.}" = mp3 ] && depth=()
  sox -n -r "$4" -c "$5" "${depth[@]}" "$1" synth "$2" sine "$3" tremolo 3 60 vol 0.3 || fail "sox made no $1"
}
tone "$src/one/cd1/01.wav" 2 220 22050 1
tone "$src/one/cd1/02.mp3" 3 330 44100 2
tone "$src/one/cd2/01.flac" 1.5 440 16000 1
tone "$src/one/cd2/02.wav" 4 180 22050 2
tone "$src/two/a.mp3" 2.5 250 22050 1
tone "$src/two/b.wav" 1 500 8000 1
tone "$src/two/long.wav" 30 200 22050 1
tone "$src/three/x.flac" 2 300 44100 1
tone "$src/three/deep/y.mp3" 3.5 210 16000 1
tone "$src/three/deep/er/z.wav" 1.2 270 22050 1
ffmpeg -loglevel error -f lavfi -i "sine=frequency=350:duration=2:sample_rate=22050" -c:a libvorbis "$src/two/c.ogg" ||
  fail "ffmpeg made no c.ogg"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=260:duration=3:sample_rate=22050" -c:a aac "$src/three/w.m4a" ||
  fail "ffmpeg made no w.m4a"
echo "Chapter list" >"$src/one/notes.txt"
head -c 5000 /dev/urandom >"$src/one/cover.jpg"
echo "Read by a volunteer" >"$src/three/deep/readme.txt"
recordings=12

export HOME=$work/home  # one home folder for every share, as on a cluster
mkdir -p "$HOME"
echo '{}' >"$work/config.json"
run_tool() { "$tool" --config "$work/config.json" --lang en -q -j 1 "$@"; }

# ---- one run without shares -------------------------------------------------
run_tool -o "$work/whole" "$src" >"$work/whole.log" 2>&1
status=$?
[ $status -eq 0 ] || { fail "the run without shares ended with $status"; cat "$work/whole.log"; }

# ---- the array --------------------------------------------------------------
job_script() {  # OUT PHASE
  cat <<EOF
#!/bin/bash
echo \$\$ >"$2/pid-\$SLURM_ARRAY_TASK_ID"
exec "$tool" --config "$work/config.json" --lang en -q -j 1 --shard auto --shards $shares \\
  --report "$2/report-%K.csv" -o "$1" "$src"
EOF
}
phase=$work/first
mkdir -p "$phase"
job_script "$work/out" "$phase" >"$phase/job.sh"
started=$(date +%s%N)
sbatch --quiet --array=0-$((shares - 1)) --wait --output="$phase/shard-%a.log" "$phase/job.sh"
status=$?
echo "array of $shares shares: $((($(date +%s%N) - started) / 1000000)) ms"
[ $status -eq 0 ] || { fail "the array ended with $status"; cat "$phase"/shard-*.log; }

if ! diff -r "$work/whole" "$work/out" >"$work/diff.txt"; then
  fail "the shares' tree differs from the run without shares"
  head -n 20 "$work/diff.txt"
fi
written=0
while IFS= read -r -d '' file; do
  written=$((written + 1))
  writers=$(grep -lF -- "$file" "$phase"/shard-*.log | wc -l)
  [ "$writers" -eq 1 ] || fail "$file named by $writers shares"
done < <(find "$work/out" -type f -print0)
[ $written -eq $((recordings + 3)) ] || fail "$written files written, not $((recordings + 3))"

"$tool" --lang en --merge-reports "$work/merged.csv" "$phase"/report-*.csv >"$work/merge.log" 2>&1
status=$?
[ $status -eq 0 ] || { fail "merging the reports ended with $status"; cat "$work/merge.log"; }
lines=$(wc -l <"$work/merged.csv")
[ "$lines" -eq $((recordings + 1)) ] || fail "the merged report has $lines lines, not $((recordings + 1))"
done_lines=$(grep -c ',Done,' "$work/merged.csv")
[ "$done_lines" -eq $recordings ] || fail "$done_lines files done in the merged report, not $recordings"

# ---- one share killed mid-file, its index run again -------------------------
# A copy of the finished tree without the long recording's output: its share
# runs again alone, skips its finished outputs and is killed while it writes
# the long one; then its index is submitted again.
long_share=$(grep -l 'long.mp3' "$phase"/shard-*.log | head -n 1 | sed 's/.*shard-\([0-9]*\)\.log/\1/')
phase=$work/second
mkdir -p "$phase"
cp -a "$work/out" "$work/out2"
rm "$work/out2/books/two/long.mp3"
job_script "$work/out2" "$phase" >"$phase/job.sh"
sbatch --quiet --array="$long_share" --wait --output="$phase/shard-%a.log" "$phase/job.sh" &
array_pid=$!
killed=0
for _ in $(seq 6000); do
  if compgen -G "$work/out2/books/two/.long.mp3.*" >/dev/null && [ -s "$phase/pid-$long_share" ]; then
    kill -KILL "$(cat "$phase/pid-$long_share")" && killed=1
    break
  fi
  sleep 0.02
done
wait $array_pid
[ $killed -eq 1 ] || fail "share $long_share was not caught writing long.mp3"
[ -e "$work/out2/books/two/long.mp3" ] && fail "long.mp3 stands under its name after its share was killed"
compgen -G "$work/out2/books/two/.long.mp3.*" >/dev/null || fail "the killed share left no staged file to clean up"

sbatch --quiet --array="$long_share" --wait --output="$phase/rerun-%a.log" "$phase/job.sh"
status=$?
[ $status -eq 0 ] || { fail "the share run again ended with $status"; cat "$phase/rerun-$long_share.log"; }
if ! diff -r "$work/whole" "$work/out2" >"$work/diff2.txt"; then
  fail "after the share ran again the tree differs from the run without shares"
  head -n 20 "$work/diff2.txt"
fi
if [ "$(grep -c 'Saved: ' "$work/first/shard-$long_share.log")" -gt 1 ]; then
  grep -q ',Skipped,' "$phase/report-$long_share.csv" || fail "the share run again did not skip its finished outputs"
fi

if [ $failures -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "ok"
exit 0
