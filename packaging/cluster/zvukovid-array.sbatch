#!/bin/bash
# One run of zvukovid-batch split over a Slurm job array: task K of the array
# processes share K of the run; the shares write into one output tree on
# shared storage, and each writes its own report.
#
#   sbatch --array=0-15 zvukovid-array.sbatch
#
# Set SHARES to the array's size (here 16) and the folders below. A task
# that fails (a node failed, the time limit struck) is run again alone with
# the same SHARES, for example index 5:
#
#   sbatch --array=5 zvukovid-array.sbatch
#
# It skips the outputs its first attempt finished and removes what that
# attempt left half-written. When every task has ended, merge the reports:
#
#   zvukovid-batch --merge-reports /shared/reports/merged.csv /shared/reports/report-*.csv
#
#SBATCH --job-name=zvukovid
#SBATCH --cpus-per-task=2
#SBATCH --mem-per-cpu=1G
#SBATCH --time=12:00:00
#SBATCH --output=zvukovid-%A_%a.log

SHARES=16                       # the number of tasks in --array
IN=/shared/books                # the recordings, as the folders to add
OUT=/shared/processed           # the output tree all shares write into
REPORTS=/shared/reports         # each share's report, report-K.csv
CONFIG=/shared/zvukovid.json    # the settings of the run (optional)
IMAGE=""                        # an OCI image of zvukovid-batch, or "" for the installed package

set -eu
mkdir -p "$OUT" "$REPORTS"
args=(--shard auto --shards "$SHARES" -j "${SLURM_CPUS_PER_TASK:-1}" -q
      --report "$REPORTS/report-%K.csv" -o "$OUT")
[ -f "$CONFIG" ] && args+=(--config "$CONFIG")

if [ -n "$IMAGE" ]; then
  # The task's index reaches the container through its environment.
  exec podman run --rm --network=none \
    -e SLURM_ARRAY_TASK_ID -e SLURM_ARRAY_TASK_COUNT -e SLURM_ARRAY_TASK_MIN \
    -v "$IN:$IN:ro" -v "$OUT:$OUT" -v "$REPORTS:$REPORTS" $( [ -f "$CONFIG" ] && echo "-v $CONFIG:$CONFIG:ro" ) \
    "$IMAGE" "${args[@]}" "$IN"
fi
exec zvukovid-batch "${args[@]}" "$IN"
