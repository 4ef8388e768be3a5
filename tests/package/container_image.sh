#!/usr/bin/env bash
# The container image as a cluster meets it: the package built from BUILD_DIR
# with CPack, the image built from it and the Debian archive alone
# (packaging/cluster/build-image.sh), its version, one short recording
# processed with the input and output folders mounted, and a two-task Slurm
# array whose tasks run the image as shares of one run.
#
#   container_image.sh BUILD_DIR
# Needs root, the network to the Debian archive, mmdebstrap, podman, runc,
# slurm-wlm and munge. Exit status 77 when one is missing.
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/cluster/one_node_slurm.sh"
slurm_cluster_usable
for tool in cpack mmdebstrap podman runc sox ffprobe; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ -x "$build/zvukovid-batch" ] || { echo "skipped: zvukovid-batch is not built in $build"; exit 77; }

work=$(mktemp -d /tmp/zv-image.XXXXXX)
chmod 755 "$work"
tag=localhost/zvukovid-test:$$
export CONTAINERS_CONF=$root/packaging/cluster/containers.conf
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
trap 'stop_slurm_cluster; podman rmi -f "$tag" >/dev/null 2>&1; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# ---- the package and the image ------------------------------------------------
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null) ||
  { echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/deb/zvukovid_*.deb)
started=$SECONDS
bash "$root/packaging/cluster/build-image.sh" "$deb" "$tag" >"$work/image.log" 2>&1 ||
  { echo "FAIL: the image was not built"; tail -n 30 "$work/image.log"; exit 1; }
echo "image built in $((SECONDS - started)) s: $(podman image inspect --format '{{.Size}}' "$tag") bytes"

run() { podman run --rm --network=none "$@"; }
version=$(run "$tag" --version)
[ "$version" = "zvukovid-batch $(dpkg-deb -f "$deb" Version)" ] || fail "the image says '$version'"

# ---- one recording through the image -------------------------------------------
mkdir -p "$work/in/book" "$work/out"
sox -n -r 22050 -c 1 -b 16 "$work/in/book/talk.wav" synth 3 sine 300 tremolo 3 60 vol 0.3
sox -n -r 22050 -c 1 -b 16 "$work/in/book/more.wav" synth 2 sine 250 tremolo 3 60 vol 0.3
sox -n -r 22050 -c 1 -b 16 "$work/in/book/end.wav" synth 2.5 sine 350 tremolo 3 60 vol 0.3
run -v "$work/in:/in:ro" -v "$work/out:/out" "$tag" -q -o /out /in/book/talk.wav >"$work/one.log" 2>&1 ||
  { fail "processing one file in the image"; cat "$work/one.log"; }
codec=$(ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 "$work/out/talk.mp3" 2>/dev/null)
[ "$codec" = mp3 ] || fail "the image wrote no MP3 (codec '$codec')"

# ---- two shares of a run, each a task of a Slurm array running the image --------
start_slurm_cluster "$work/cluster" || exit 1
mkdir -p "$work/shares" "$work/reports"
cat >"$work/job.sh" <<EOF
#!/bin/bash
exec podman run --rm --network=none -e SLURM_ARRAY_TASK_ID -e SLURM_ARRAY_TASK_COUNT -e SLURM_ARRAY_TASK_MIN \\
  -v "$work/in:/in:ro" -v "$work/shares:/out" -v "$work/reports:/reports" \\
  "$tag" -q --lang en --shard auto --report /reports/report-%K.csv -o /out /in/book
EOF
sbatch --quiet --array=0-1 --wait --output="$work/share-%a.log" "$work/job.sh" ||
  { fail "the array of two image tasks"; cat "$work"/share-*.log; }
for name in talk more end; do
  [ -s "$work/shares/book/$name.mp3" ] || fail "no $name.mp3 from the array"
done
"$build/zvukovid-batch" --lang en --merge-reports "$work/merged.csv" "$work"/reports/report-*.csv >/dev/null ||
  fail "the shares' reports do not merge"
[ "$(grep -c ',Done,' "$work/merged.csv" 2>/dev/null)" -eq 3 ] || fail "the merged report has not 3 files done"

[ $failures -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo ok
