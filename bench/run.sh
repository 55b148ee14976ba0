#!/usr/bin/env bash
# Whole-run benchmark: kelvora against the floor program, the limit program and two Python
# peers, as whole processes, side by side on the same inputs, then one table
# (bench/report.py).
#
#   bench/run.sh BUILD_DIR [DATA_DIR]
#
# BUILD_DIR holds kelvora and the bench programs (a Release build configured with
# -DKELVORA_BENCH=ON). DATA_DIR (default BUILD_DIR/bench-data) receives the decompressed
# mricron templates ch2better.nii (301x370x316 UINT8), inia19-t1-brain.nii (168x206x128
# FLOAT32) and inia19-NeuroMaps.nii (168x206x128 INT16), the feature list and command
# files (bench/make_inputs.py), and the pictures of each run in DATA_DIR/out.
#
# Per-feature time is (T(1,000 features) - T(1 feature)) / 999 of the median whole-process
# times; load time is T(1 feature) minus one feature. kelvora runs on all CPUs ("ours") and
# on one (KELVORA_THREADS=1, "serial"), both on the feature list and on a command file of
# 100 features on each MRIcron template (.nii.gz), where the next image is loaded while
# the current one is drawn. Timing uses hyperfine when it is
# installed, which runs each command's runs one after another; otherwise, or with
# ALTERNATE=1, a round-robin loop runs every command of a group once per round, so that a
# change in the machine's load falls on all of them alike. Peak resident memory is
# /usr/bin/time's maximum RSS of every run. The limit program also appends its own clock
# (pictures apart from the load and its x-major copy) to results/NAME.clock.
#
# Environment: RUNS (default 5) runs of kelvora, the floor, the limit program and peer 1;
# PEER2_RUNS (default 1, 0 to leave it out) runs of peer 2, which takes minutes per 1,000
# pictures; ALTERNATE=1 for the round-robin loop.
set -euo pipefail
trap 'echo "bench/run.sh: failed at line $LINENO" >&2' ERR

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [DATA_DIR]}" && pwd)
data=${2:-$build/bench-data}
bench=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
alternate=${ALTERNATE:-0}
peer2_runs=${PEER2_RUNS:-1}
python=/usr/bin/python3
templates=/usr/share/mricron/templates
images=(ch2better inia19-t1-brain inia19-NeuroMaps)

kelvora=$build/kelvora
floor=$build/bench/kelvora-floor
limit=$build/bench/kelvora-limit
reader=$build/bench/kelvora-read-image
for program in "$kelvora" "$floor" "$limit" "$reader"; do
  [[ -x $program ]] || { echo "missing $program: build with -DKELVORA_BENCH=ON" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
"$python" -c 'import numpy, nibabel, matplotlib' 2>/dev/null ||
  { echo "needs python3-numpy, python3-nibabel and python3-matplotlib for $python" >&2; exit 1; }

mkdir -p "$data"
for image in "${images[@]}"; do
  if [[ ! -s $data/$image.nii ]]; then
    [[ -f $templates/$image.nii.gz ]] ||
      { echo "missing $templates/$image.nii.gz: install mricron-data" >&2; exit 1; }
    gzip -dc "$templates/$image.nii.gz" > "$data/$image.nii.tmp"
    mv "$data/$image.nii.tmp" "$data/$image.nii"
  fi
done
"$python" "$bench/make_inputs.py" "$data" ch2better.nii inia19-t1-brain.nii inia19-NeuroMaps.nii \
  --templates "$templates"
cd "$data"
cat ./*.nii > /dev/null  # every run reads the images from the page cache

results=$data/results
rm -rf "$results" out
mkdir -p "$results" out
# The peers get their BLAS without this machine's tuning overrides, in their own command only.
peer=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$python")

# Peer 1 must draw the same pictures for the comparison to be fair.
head -n 5 features1000.txt > features5.txt
mkdir -p check/ours/out check/peer/out
(cd check/ours && "$kelvora" ../../ch2better.nii ../../features5.txt run > /dev/null)
(cd check/peer && "${peer[@]}" "$bench/peer_numpy.py" ../../ch2better.nii ../../features5.txt run)
sed 's#^#../../#' commands3.txt > check/commands3.txt
(cd check/ours && "$kelvora" ../commands3.txt > /dev/null)
(cd check/peer && "${peer[@]}" "$bench/peer_numpy.py" ../commands3.txt)
compared=0
for picture in check/ours/*.pgm check/ours/out/*.pgm; do
  twin=check/peer/${picture#check/ours/}
  cmp -s "$picture" "$twin" || { echo "peer 1 differs from kelvora: $picture" >&2; exit 1; }
  compared=$((compared + 1))
done
[[ $compared -eq 8 ]] || { echo "expected 8 pictures to compare, found $compared" >&2; exit 1; }
echo "peer 1 pictures match kelvora's byte for byte ($compared pictures, 3 images, 3 datatypes)" |
  tee "$results/bytes.txt"
# The limit program leaves the circle out, so only its names and sizes must match.
mkdir -p check/limit
(cd check/limit && "$limit" ../../ch2better.nii ../../features5.txt run > /dev/null)
compared=0
for picture in check/ours/*.pgm; do
  twin=check/limit/${picture#check/ours/}
  [[ -f $twin && $(stat -c %s "$picture") == $(stat -c %s "$twin") ]] ||
    { echo "the limit program's picture differs in name or size: $picture" >&2; exit 1; }
  compared=$((compared + 1))
done
[[ $compared -eq 5 ]] ||
  { echo "expected 5 limit pictures to compare, found $compared" >&2; exit 1; }
echo "limit program pictures have kelvora's names and sizes ($compared pictures)" |
  tee -a "$results/bytes.txt"
rm -rf check

# measure GROUP RUNS NAME COMMAND [NAME COMMAND ...]: times the commands side by side, each
# run starting with an empty out/; writes results/GROUP.json (hyperfine) or
# results/NAME.time (round robin, wall time from bash's microsecond clock), and
# results/NAME.rss.
measure() {
  local group=$1 count=$2
  shift 2
  local names=() commands=()
  while [[ $# -gt 0 ]]; do
    names+=("$1")
    commands+=("/usr/bin/time -f %M -a -o $results/$1.rss $2")
    shift 2
  done
  echo "== $group: ${names[*]} ($count runs)"
  if [[ $alternate != 1 ]] && command -v hyperfine > /dev/null; then
    local arguments=()
    for i in "${!names[@]}"; do arguments+=(--command-name "${names[$i]}" "${commands[$i]}"); done
    hyperfine -N --style basic --runs "$count" --prepare 'sh -c "rm -rf out && mkdir out"' \
      --export-json "$results/$group.json" "${arguments[@]}"
  else
    for ((run = 0; run < count; run++)); do
      for i in "${!names[@]}"; do
        rm -rf out && mkdir out
        # Digits only: the clock's decimal separator follows the locale.
        local start=${EPOCHREALTIME//[!0-9]/}
        ${commands[$i]} > /dev/null
        local end=${EPOCHREALTIME//[!0-9]/}
        local micro=$((end - start))
        printf '%d.%06d\n' $((micro / 1000000)) $((micro % 1000000)) >> "$results/${names[$i]}.time"
      done
    done
  fi
}

# The limit program appends its own clock line of every run to results/NAME.clock.
clock="env KELVORA_LIMIT_CLOCK=$results"
measure load "$runs" \
  read-library "$reader ch2better.nii library" \
  read-kelvora "$reader ch2better.nii kelvora"
serial="env KELVORA_THREADS=1 $kelvora"
measure list "$runs" \
  ours-1000 "$kelvora ch2better.nii features1000.txt out/run" \
  ours-1 "$kelvora ch2better.nii features1.txt out/run" \
  serial-1000 "$serial ch2better.nii features1000.txt out/run" \
  serial-1 "$serial ch2better.nii features1.txt out/run" \
  floor-1000 "$floor ch2better.nii features1000.txt out/run" \
  floor-1 "$floor ch2better.nii features1.txt out/run" \
  limit-1000 "$clock/limit-1000.clock $limit ch2better.nii features1000.txt out/run" \
  limit-1 "$clock/limit-1.clock $limit ch2better.nii features1.txt out/run" \
  peer1-1000 "${peer[*]} $bench/peer_numpy.py ch2better.nii features1000.txt out/run" \
  peer1-1 "${peer[*]} $bench/peer_numpy.py ch2better.nii features1.txt out/run"
if [[ $peer2_runs -gt 0 ]]; then
  measure list-peer2 "$peer2_runs" \
    peer2-1000 "${peer[*]} $bench/peer_matplotlib.py ch2better.nii features1000.txt out/run" \
    peer2-1 "${peer[*]} $bench/peer_matplotlib.py ch2better.nii features1.txt out/run"
fi
measure commands "$runs" \
  cmd-ours-1000 "$kelvora commands1000.txt" \
  cmd-ours-3 "$kelvora commands3.txt" \
  cmd-floor-1000 "$floor commands1000.txt" \
  cmd-floor-3 "$floor commands3.txt" \
  cmd-limit-1000 "$clock/cmd-limit-1000.clock $limit commands1000.txt" \
  cmd-limit-3 "$clock/cmd-limit-3.clock $limit commands3.txt" \
  cmd-peer1-1000 "${peer[*]} $bench/peer_numpy.py commands1000.txt" \
  cmd-peer1-3 "${peer[*]} $bench/peer_numpy.py commands3.txt"
if [[ $peer2_runs -gt 0 ]]; then
  measure commands-peer2 "$peer2_runs" \
    cmd-peer2-1000 "${peer[*]} $bench/peer_matplotlib.py commands1000.txt" \
    cmd-peer2-3 "${peer[*]} $bench/peer_matplotlib.py commands3.txt"
fi
measure templates "$runs" \
  tpl-ours-100 "$kelvora templates100.txt" \
  tpl-ours-1 "$kelvora templates1.txt" \
  tpl-serial-100 "$serial templates100.txt" \
  tpl-serial-1 "$serial templates1.txt"
rm -rf out

echo
"$python" "$bench/report.py" "$results" "$data" | tee "$results/table.txt"
