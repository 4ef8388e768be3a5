#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs
# each for a set time, one after another, at the lowest priority.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Targets: ini_reader config_loader analysis_cache template_filler raw_tags
# mp3_parts sound_file
# (default: all). The corpus of each target grows in build-fuzz/corpus/TARGET, seeded
# from fuzz/seeds/TARGET; a crash leaves its input in build-fuzz/artifacts/.
# The executions of every run are appended to build-fuzz/executions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ini_reader config_loader analysis_cache template_filler raw_tags mp3_parts sound_file)

build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
nice -n 19 cmake --build "$build" -j 2 >/dev/null
mkdir -p "$build/artifacts"

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$t" ] && cp -n fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  if [ "$t" = ini_reader ]; then cp -n lang/*.ini "$corpus"/ 2>/dev/null || true; fi
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  log="$build/$t.log"
  echo "fuzzing $t for ${seconds}s (log: $log)"
  if ! nice -n 19 "$build/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=16384 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      >"$log" 2>&1; then
    echo "  $t FAILED: see $log and $build/artifacts/"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  echo "  $t: $runs executions in ${seconds}s"
  echo "$(date -u +%FT%TZ) $t ${seconds}s $runs executions" >> "$build/executions.txt"
done
exit $status
