#!/usr/bin/env bash
# The module as pip installs it, offline: a copy of the tree (without its build folders) is
# installed with `pip install --no-build-isolation --no-index` into a fresh virtual
# environment that sees Debian's packages, then imported from / and made to draw a picture,
# which must be the program's.
#   tests/python/pip_install_test.sh KELVORA PHANTOM WORK_DIR
set -euo pipefail
kelvora=$(realpath "${1:?usage: pip_install_test.sh KELVORA PHANTOM WORK_DIR}") phantom=$(realpath "$2") work=$3
python=/usr/bin/python3
if ! $python -c "import setuptools, numpy, ensurepip" 2>/dev/null || ! $python -m pip --version >/dev/null 2>&1; then
  echo "skipped: Debian's python3-venv, python3-pip, python3-setuptools and python3-numpy are needed"
  exit 77
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work/source"
work=$(realpath "$work")
trap 'rm -rf "$work/source" "$work/env"' EXIT
tar -C "$root" --exclude='./build*' --exclude='./.git' --exclude='node_modules' -cf - . | tar -C "$work/source" -xf -
$python -m venv --system-site-packages "$work/env"
"$work/env/bin/pip" install --no-build-isolation --no-index "$work/source" >"$work/pip.log" 2>&1 ||
  { tail -n 30 "$work/pip.log"; echo "FAIL: pip install"; exit 1; }

"$phantom" "$work/phantom.nii" >/dev/null
(cd "$work" && "$kelvora" phantom.nii 14 18 16 1.5 program >/dev/null)
(cd / && "$work/env/bin/python" - "$work" <<'PY')
import os, sys, kelvora
work = sys.argv[1]
assert kelvora.__file__.startswith(os.path.join(work, "env")), kelvora.__file__
kelvora.render(kelvora.load(os.path.join(work, "phantom.nii")), 14, 18, 16, 1.5).save(os.path.join(work, "module.pgm"))
PY
cmp "$work/program.phantom.nii_x014_y018_z016.pgm" "$work/module.pgm" ||
  { echo "FAIL: the pip-installed module's picture is not the program's"; exit 1; }
echo "pip installed the module offline; its picture is the program's"
