#!/usr/bin/env bash
# Two builds of kelvora side by side: each round runs both, on one thread and on all, on
# the 1,000-feature list of ch2better and on the command file of 100 features on each
# MRIcron template, so that a change in the machine's load falls on all of them alike.
# Prints, per input, each program's fastest and median wall time and the ratio of all
# threads to one thread (of the fastest, of the medians, and the median of each round's
# own ratio).
#
#   bench/ab.sh OLD_KELVORA NEW_KELVORA [DATA_DIR] [ROUNDS]
#
# DATA_DIR (default build-perf/bench-data) holds the inputs that bench/run.sh writes
# (ch2better.nii, features1000.txt, templates100.txt); ROUNDS defaults to 11.
set -euo pipefail

old=$(realpath "${1:?usage: bench/ab.sh OLD_KELVORA NEW_KELVORA [DATA_DIR] [ROUNDS]}")
new=$(realpath "${2:?usage: bench/ab.sh OLD_KELVORA NEW_KELVORA [DATA_DIR] [ROUNDS]}")
data=$(realpath "${3:-build-perf/bench-data}")
rounds=${4:-11}
for input in ch2better.nii features1000.txt templates100.txt; do
  [[ -s $data/$input ]] || { echo "missing $data/$input: run bench/run.sh first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=$work/times
: > "$times"

# One run in an empty directory of its own; appends "input program threads seconds".
run() {
  local input=$1 label=$2 program=$3 threads=$4
  shift 4
  rm -rf "$work/run"
  mkdir -p "$work/run/out"
  (cd "$work/run" && env KELVORA_THREADS="$threads" /usr/bin/time -o "$work/t" -f %e "$program" "$@" > /dev/null 2>&1)
  echo "$input $label $threads $(cat "$work/t")" >> "$times"
}

for ((round = 0; round < rounds; round++)); do
  for label in old new; do
    program=$old
    [[ $label == new ]] && program=$new
    for threads in 1 0; do  # 0: the default, all CPUs
      run list "$label" "$program" "$threads" "$data/ch2better.nii" "$data/features1000.txt" out/a
      run templates "$label" "$program" "$threads" "$data/templates100.txt"
    done
  done
done

/usr/bin/python3 - "$times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    input_, label, threads, seconds = line.split()
    runs.setdefault((input_, label, threads), []).append(float(seconds))
for input_ in ("list", "templates"):
    for label in ("old", "new"):
        one, all_ = runs[(input_, label, "1")], runs[(input_, label, "0")]
        paired = statistics.median(a / o for o, a in zip(one, all_))
        print("%-9s %s: one thread %.3f s fastest, %.3f median; all %.3f, %.3f; all/one %.2f, %.2f, "
              "per round %.2f" % (input_, label, min(one), statistics.median(one), min(all_),
                                  statistics.median(all_), min(all_) / min(one),
                                  statistics.median(all_) / statistics.median(one), paired))
PY
