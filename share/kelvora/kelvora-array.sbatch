#!/bin/bash
# kelvora-array.sbatch: runs one shard of a kelvora run as one task of a SLURM job array.
#
#   M=$(kelvora-shard N PREFIX ARGS...) &&              # writes PREFIX.1.txt ... PREFIX.M.txt
#   sbatch --array=1-"$M" kelvora-array.sbatch PREFIX   # task i runs: kelvora PREFIX.i.txt
#
# (kelvora-shard prints only M on standard output; the && submits nothing when it fails.)
#
# Submit from the directory kelvora-shard ran in: the shard files name their images and
# output codes relative to it, and the tasks run there (SLURM's default working directory
# is the submission directory; --chdir moves it, and a relative PREFIX is then read from
# there). A task that cannot find its shard file says so, naming the directory it ran in:
# a node that cannot reach the submission directory runs the job in /tmp instead.
#
# PREFIX is the first argument, or else the environment variable KELVORA_PREFIX
# (sbatch passes the submitting environment on by default).
# KELVORA names the kelvora binary; without it, kelvora is looked up on PATH.
# With --cpus-per-task=C, kelvora renders with C threads (KELVORA_THREADS=C); without it,
# kelvora uses the CPUs the task is allowed to run on, or KELVORA_THREADS when set.
#
# The exit status is kelvora's (0, or 255 when an image or picture failed), so SLURM
# marks exactly the failed shards FAILED; 2 means this script could not start kelvora.
# The pictures of all shards together are those of a single run on the original arguments.
#
#SBATCH --job-name=kelvora
#SBATCH --output=kelvora-%A_%a.out

set -u

prefix=${1:-${KELVORA_PREFIX:-}}
if [[ -z "$prefix" ]]; then
  echo "kelvora-array: no shard prefix: give it as the argument (sbatch --array=1-M kelvora-array.sbatch PREFIX) or in KELVORA_PREFIX" >&2
  exit 2
fi
if [[ -z "${SLURM_ARRAY_TASK_ID:-}" ]]; then
  echo "kelvora-array: SLURM_ARRAY_TASK_ID is not set: submit with sbatch --array=1-M" >&2
  exit 2
fi
shard="$prefix.$SLURM_ARRAY_TASK_ID.txt"
if [[ ! -r "$shard" ]]; then
  echo "kelvora-array: cannot read shard file $shard in $PWD on $(hostname)" >&2
  exit 2
fi

kelvora=${KELVORA:-$(command -v kelvora || true)}
if [[ -z "$kelvora" || ! -x "$kelvora" ]]; then
  echo "kelvora-array: kelvora not found: put it on PATH or set KELVORA to its path" >&2
  exit 2
fi

if [[ -n "${SLURM_CPUS_PER_TASK:-}" ]]; then
  export KELVORA_THREADS=$SLURM_CPUS_PER_TASK
fi

echo "kelvora-array: task $SLURM_ARRAY_TASK_ID on $(hostname) in $PWD: $kelvora $shard (KELVORA_THREADS=${KELVORA_THREADS:-default})" >&2
exec "$kelvora" "$shard"
