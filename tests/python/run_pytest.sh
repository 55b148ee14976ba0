#!/usr/bin/env bash
# The Python module's tests with Debian's Python and pytest, against the build BUILD_DIR.
#   tests/python/run_pytest.sh BUILD_DIR
set -u
build=$(realpath "${1:?usage: run_pytest.sh BUILD_DIR}")
python=/usr/bin/python3
if ! $python -c "import pytest, numpy, nibabel, PIL" 2>/dev/null; then
  echo "skipped: Debian's python3-pytest, python3-numpy, python3-nibabel and python3-pil are needed"
  exit 77
fi
cd "$(dirname "$0")"
# Each test's pictures go to pytest's own temporary folders, removed after the run.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
KELVORA_BUILD=$build $python -m pytest -q -p no:cacheprovider --basetemp="$tmp/pytest" .
