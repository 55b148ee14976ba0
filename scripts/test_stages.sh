#!/usr/bin/env bash
# `make test`: runs its stages in turn, each a make target, and times them. At the end, and
# also when a stage fails (the later ones are then not run), it prints each stage's time and
# the ten slowest tests of the CTest runs, so that the next slow one is seen.
# Usage: scripts/test_stages.sh MAKE NAME=TARGET[,TARGET...] ...
#   e.g. scripts/test_stages.sh make set-up=test-deps,build tests=check-tests
# Every CTest run of a stage writes its results to RESULTS_DIR (default build/test-results),
# one JUnit file per run; the file's name tells the run in the list of slowest tests.
set -uo pipefail

make_command=${1:?usage: test_stages.sh MAKE NAME=TARGET[,TARGET...] ...}
shift
results=${RESULTS_DIR:-build/test-results}
rm -rf "$results"
mkdir -p "$results"
export RESULTS_DIR
RESULTS_DIR=$(cd "$results" && pwd)

names=()
seconds=()
outcome=passed
for stage in "$@"; do
  name=${stage%%=*}
  IFS=, read -r -a targets <<<"${stage#*=}"
  echo "==== stage: $name (make ${targets[*]})"
  start=$SECONDS
  $make_command --no-print-directory "${targets[@]}"
  status=$?
  names+=("$name")
  seconds+=($((SECONDS - start)))
  if [[ $status -ne 0 ]]; then
    outcome="FAILED at stage $name (status $status)"
    break
  fi
done

echo
echo "==== stage times"
total=0
for i in "${!names[@]}"; do
  printf '%-28s %4d:%02d\n' "${names[$i]}" $((seconds[i] / 60)) $((seconds[i] % 60))
  total=$((total + seconds[i]))
done
printf '%-28s %4d:%02d\n' "all" $((total / 60)) $((total % 60))

echo
echo "==== the ten slowest tests (seconds, run)"
for file in "$RESULTS_DIR"/*.xml; do
  [[ -e "$file" ]] || continue
  run=$(basename "$file" .xml)
  sed -n -E 's/.*<testcase name="([^"]*)" classname="[^"]*" time="([0-9.]+)".*/\2 \1/p' "$file" |
    awk -v run="$run" '{ printf "%8.1f  %-6s %s\n", $1, run, $2 }'
done | sort -rn | head -n 10

echo
echo "make test: $outcome"
[[ $outcome == passed ]]
