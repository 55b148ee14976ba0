#!/usr/bin/env bash
# Shards a command file over four phantom images with KELVORA_SHARD, runs the shards as a
# SLURM job array on a one-node cluster (slurm_cluster.sh) with the installed batch script,
# and checks that the pictures are byte for byte those of one local kelvora run.
#
# Before SLURM, each shard also runs alone in a directory of its own: a picture name that
# two shards both write would make the array's result depend on which task ends last, so
# that is caught here every time rather than by chance. The shards then run once more with
# xargs -P, as the README shows for one big machine.
#
# The images collide by name on purpose: images/a/head.nii and images/b/head.nii (and the
# two head.nii.gz) are different volumes whose pictures share names, in groups that come
# back later in the file, so only shards that keep each name's entries together and in
# order give the single run's pictures.
#
# Usage: slurm_array_test.sh KELVORA KELVORA_PHANTOM KELVORA_SHARD WORK_DIR
# Exit 0: all pictures agree; 1: a mismatch, a failed run or a failed job (its output is
# printed); 77: no SLURM cluster could start here (the reason is printed).
set -uo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: slurm_array_test.sh KELVORA KELVORA_PHANTOM KELVORA_SHARD WORK_DIR" >&2
  exit 2
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kelvora=$(absolute "$1")
phantom=$(absolute "$2")
sharder=$(absolute "$3")
work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
batch_script="$here/../../share/kelvora/kelvora-array.sbatch"
shards=3
started=$SECONDS

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || fail "cannot enter $work"
work=$PWD

# --- images --------------------------------------------------------------------------
mkdir -p images/a images/b images/c images/d
"$phantom" images/a/head.nii >/dev/null || fail "kelvora-phantom failed"
header_bytes=352 # the phantom's voxels (48 x 56 x 40 INT16) begin at vox_offset 352
[[ $(stat -c %s images/a/head.nii) -eq $((header_bytes + 48 * 56 * 40 * 2)) ]] ||
  fail "images/a/head.nii is not the 48x56x40 INT16 phantom this test assumes"
# roll FILE BYTES: the same header over voxels rolled by BYTES (whole voxels), a different
# volume of the same size.
roll() {
  head -c "$header_bytes" "$1"
  tail -c +$((header_bytes + $2 + 1)) "$1"
  head -c $((header_bytes + $2)) "$1" | tail -c "$2"
}
roll images/a/head.nii $((7 * 48 * 2)) >images/b/head.nii                  # 7 rows
roll images/a/head.nii $((5 * 48 * 56 * 2)) | gzip -n >images/c/head.nii.gz # 5 slices
roll images/a/head.nii $((20 * 48 * 2)) | gzip -n >images/d/head.nii.gz    # 20 rows

# --- command file ----------------------------------------------------------------------
# Written as a table with blanks, turned into kelvora's tab-separated lines. The comment
# lines stay in the file: the sharder has to pass over them.
awk -v OFS='\t' 'NF { $1 = $1; print }' >commands.txt <<'EOF'
# image x y z scale output_code
images/a/head.nii 14 18 16 2 run
images/a/head.nii 33 36 24 3 run
images/a/head.nii 30 15 12 1.5 run
images/a/head.nii 17 38 27 2.5 run
images/a/head.nii 26 22 14 3.5 run
images/a/head.nii 10.9 20.2 3 1.5 run
images/a/head.nii 0 0 0 1 run
images/a/head.nii 47 55 39 2 run
# the first three give names of a's above: b's pictures must win
images/b/head.nii 14 18 16 2 run
images/b/head.nii 33 36 24 3 run
images/b/head.nii 30 15 12 1.5 run
images/b/head.nii 20.5 30.5 20.5 4 run
images/b/head.nii 5 50 35 1 run
images/b/head.nii 40 10 5 2 run
images/c/head.nii.gz 24 28 20 3 sub/run
images/c/head.nii.gz 12.7 44.1 8.9 2 sub/run
images/c/head.nii.gz 36 12 30 1.5 sub/run
images/c/head.nii.gz 60 -5 20 2 sub/run
images/c/head.nii.gz 24 28 2 1 sub/run
images/c/head.nii.gz 2 2 38 2.5 sub/run
# a again over two of b's names: here a's pictures must win
images/a/head.nii 20.5 30.5 20.5 4 run
images/a/head.nii 5 50 35 1 run
images/a/head.nii 23 27 19 5 run
images/a/head.nii 45 3 1 1 run
# d over three of c's names
images/d/head.nii.gz 24 28 20 3 sub/run
images/d/head.nii.gz 12.7 44.1 8.9 2 sub/run
images/d/head.nii.gz 36 12 30 1.5 sub/run
images/d/head.nii.gz 8 8 8 2 sub/run
images/d/head.nii.gz 30 40 10 3 sub/run
images/d/head.nii.gz 16 48 22 1 sub/run
images/b/head.nii 14 18 16 2 other
images/b/head.nii 23 27 19 5 other
images/b/head.nii 1 54 20 2 other
images/b/head.nii 46 28 37 1.5 other
EOF

# Every run directory sees the same images under the same relative paths.
for dir in local cluster xargs; do
  mkdir -p "$dir/sub"
  ln -s ../images "$dir/images"
done
cp commands.txt local/
cp commands.txt cluster/

# pictures DIR: the pictures under DIR, as sorted relative paths.
pictures() { (cd "$1" && find . -name '*.pgm' -printf '%P\n' | LC_ALL=C sort); }
# same_pictures LABEL DIR: DIR holds exactly the local run's pictures, byte for byte.
same_pictures() {
  local name differing=0
  if ! diff <(pictures local) <(pictures "$2") >names.diff; then
    echo "$1: not the same picture names as the local run (< local, > $1):"
    cat names.diff
    return 1
  fi
  while read -r name; do
    cmp -s "local/$name" "$2/$name" || { echo "$1: $name differs"; differing=$((differing + 1)); }
  done < <(pictures local)
  [[ $differing -eq 0 ]] || return 1
  echo "$1: the same $(pictures local | wc -l) pictures as the local run"
}

# --- the single local run ------------------------------------------------------------
(cd local && "$kelvora" commands.txt >kelvora.out 2>&1) || {
  status=$?
  cat local/kelvora.out
  fail "local run exited with $status"
}
[[ $(pictures local | wc -l) -ge 20 ]] || fail "local run wrote only $(pictures local | wc -l) pictures"

# --- shards ----------------------------------------------------------------------------
m=$(cd cluster && "$sharder" "$shards" shard commands.txt) || fail "$sharder exited with $?"
[[ "$m" =~ ^[1-9][0-9]*$ && $m -le $shards ]] || fail "$sharder printed '$m', not a count 1..$shards"
for ((i = 1; i <= m; i++)); do
  [[ -s cluster/shard.$i.txt ]] || fail "cluster/shard.$i.txt is missing or empty"
done
[[ ! -e cluster/shard.$((m + 1)).txt ]] || fail "$sharder printed $m but wrote shard.$((m + 1)).txt"
echo "$m shards: $(cd cluster && wc -l shard.*.txt | tail -n 1)"

# Each shard alone; every picture name must come from one shard only.
for ((i = 1; i <= m; i++)); do
  mkdir -p "solo/$i/sub"
  ln -s ../../images "solo/$i/images"
  (cd "solo/$i" && "$kelvora" ../../cluster/shard.$i.txt >kelvora.out 2>&1) || {
    status=$?
    cat "solo/$i/kelvora.out"
    fail "shard $i alone exited with $status"
  }
done
shared=$(for ((i = 1; i <= m; i++)); do pictures "solo/$i"; done | LC_ALL=C sort | uniq -d)
[[ -z "$shared" ]] || fail "picture names written by more than one shard:"$'\n'"$shared"
mkdir -p solo/all
for ((i = 1; i <= m; i++)); do
  (cd "solo/$i" && find . -name '*.pgm' -exec cp --parents -t ../all {} +)
done
same_pictures "the shards one by one" solo/all || fail "the shards run alone differ from the single run"

# --- xargs -P ------------------------------------------------------------------------
# The README's line, word for word. kelvora's failure status 255 would make xargs stop
# starting shards, hence the "|| exit 1": every shard runs, and xargs ends with 123.
cp cluster/shard.*.txt xargs/
mkdir -p bin
ln -s "$kelvora" bin/kelvora
(cd xargs && seq "$m" | PATH="$work/bin:$PATH" KELVORA_THREADS=1 \
  xargs -P "$(nproc)" -I{} sh -c 'kelvora "$1" || exit 1' sh shard.{}.txt >xargs.out 2>&1) || {
  status=$?
  cat xargs/xargs.out
  fail "the shards under xargs -P exited with $status"
}
same_pictures "xargs -P" xargs || fail "the shards under xargs -P differ from the single run"

# --- SLURM ---------------------------------------------------------------------------
# submit_array M BATCH_SCRIPT: runs inside the cluster, in cluster/. Succeeds when sbatch
# --wait does and slurmctld recorded every task 1..M as COMPLETED with exit code 0:0.
submit_array() {
  local m=$1 batch_script=$2 job status tasks expected
  job=$(timeout 300 sbatch --parsable --wait --array=1-"$m" --cpus-per-task=1 --time=10 \
    "$batch_script" shard)
  status=$?
  job=${job%%;*}
  if [[ -z "$job" ]]; then
    echo "sbatch submitted nothing (exit status $status)"
    return 1
  fi
  tasks=$(scontrol -o show job "$job" | awk '{
      for (i = 1; i <= NF; i++) { split($i, kv, "="); field[kv[1]] = substr($i, length(kv[1]) + 2) }
      print field["ArrayTaskId"], field["JobState"], field["ExitCode"] }' | sort -n)
  echo "array job $job (sbatch --wait exit status $status); task, state, exit code:"
  echo "$tasks"
  expected=$(seq "$m" | sed 's/$/ COMPLETED 0:0/')
  [[ $status -eq 0 && "$tasks" == "$expected" ]]
}
export -f submit_array
export KELVORA="$kelvora"
slurm_started=$SECONDS
(cd cluster && bash "$here/slurm_cluster.sh" bash -c 'submit_array "$@"' submit_array "$m" "$batch_script")
status=$?
[[ $status -eq 77 ]] && exit 77
if [[ $status -ne 0 ]]; then
  for out in cluster/kelvora-*.out; do
    [[ -e "$out" ]] && { echo "--- $out"; cat "$out"; }
  done
  fail "the SLURM array failed (exit status $status)"
fi
outputs=$(find cluster -maxdepth 1 -name 'kelvora-*.out' | wc -l)
[[ $outputs -eq $m ]] || fail "expected $m job output files, found $outputs"
same_pictures "SLURM array" cluster || {
  for out in cluster/kelvora-*.out; do echo "--- $out"; cat "$out"; done
  fail "the SLURM array's pictures differ from the single run"
}
echo "ok: $((SECONDS - started)) s in all, $((SECONDS - slurm_started)) s of them for the cluster and the array"
