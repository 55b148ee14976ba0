#!/usr/bin/env bash
# libkelvora as a caller outside the tree gets it: installs the build into a fresh prefix,
# builds tests/library/outside against it with CMake (shared and static library) and with
# pkg-config, runs each on the phantom and the sample features, and checks that all three
# write the same files and that their pictures with circles are kelvora's own.
# Usage: installed_library_test.sh BUILD_DIR KELVORA PHANTOM FEATURES_TXT WORK_DIR
set -euo pipefail

[[ $# -eq 5 ]] || { echo "usage: installed_library_test.sh BUILD_DIR KELVORA PHANTOM FEATURES_TXT WORK_DIR" >&2; exit 2; }
build=$1 kelvora=$2 phantom=$3 features=$4 work=$5
outside=$(cd "$(dirname "$0")/outside" && pwd)

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for header in kelvora.h version.h volume.h image.h; do
  [[ -f "$prefix/include/kelvora/$header" ]] || { echo "FAIL: kelvora/$header was not installed"; exit 1; }
done
# No private header may leak into the installed face.
if find "$prefix/include" -name '*.h' | xargs grep -h '#include "' | grep -v '"kelvora/'; then
  echo "FAIL: an installed header includes a header that is not installed"
  exit 1
fi
# Each header stands on its own: a caller may include any one of them first.
for header in "$prefix"/include/kelvora/*.h; do
  echo "#include <kelvora/$(basename "$header")>" |
    g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    { echo "FAIL: kelvora/$(basename "$header") does not compile on its own"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name 'libkelvora.so' | head -n 1)")
soname=$(objdump -p "$libdir/libkelvora.so" | awk '/SONAME/ { print $2 }')
[[ $soname =~ ^libkelvora\.so\.[0-9]+$ ]] || { echo "FAIL: SONAME '$soname' is not versioned"; exit 1; }

echo "== CMake: find_package(kelvora)"
cmake -S "$outside" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$work/cmake-configure.log" || { cat "$work/cmake-configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }

echo "== pkg-config kelvora"
mkdir -p "$work/pkg-config-build"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are separate words
g++ -std=c++17 -Wall -Wextra -Werror -o "$work/pkg-config-build/draw_features" "$outside/draw_features.cpp" \
  $(pkg-config --cflags --libs kelvora)

"$phantom" "$work/phantom.nii" >/dev/null
mkdir -p "$work/kelvora"
(cd "$work/kelvora" && "$kelvora" ../phantom.nii "$features" out >/dev/null)

run() {  # run NAME PROGRAM: the program's files in $work/NAME
  mkdir -p "$work/$1"
  (cd "$work/$1" && LD_LIBRARY_PATH="$libdir" "$2" ../phantom.nii "$features" out) || {
    echo "FAIL: $1 exited with $?"; exit 1; }
}
run shared "$work/cmake-build/draw_features"
run static "$work/cmake-build/draw_features_static"
run pkg-config "$work/pkg-config-build/draw_features"
if ldd "$work/cmake-build/draw_features_static" | grep -q libkelvora; then
  echo "FAIL: the static build loads libkelvora.so"; exit 1
fi

failures=0
for name in static pkg-config; do
  if ! diff -r "$work/shared" "$work/$name" >/dev/null; then
    echo "FAIL: the $name build wrote other files than the shared one"; failures=$((failures + 1))
  fi
done
pictures=0
for picture in "$work"/kelvora/*.pgm; do
  pictures=$((pictures + 1))
  cmp -s "$picture" "$work/shared/$(basename "$picture")" || {
    echo "FAIL: $(basename "$picture") differs from kelvora's"; failures=$((failures + 1)); }
done
files=$(ls "$work/shared" | wc -l)
# Each feature: the picture, the one without circles and three separate slices; then five
# more files.
expected=$((pictures * 5 + 5))
[[ $files -eq $expected ]] || { echo "FAIL: $files files written, $expected expected"; failures=$((failures + 1)); }
[[ $pictures -gt 0 ]] || { echo "FAIL: kelvora wrote no picture"; failures=$((failures + 1)); }
echo "$pictures pictures equal kelvora's; $files files alike from the three builds"

# The Python module, where the build made one: imported from / out of the prefix alone
# (it finds the installed library by its own run path), its picture kelvora's.
module=$(find "$prefix" -name '_kelvora*.so' | head -n 1)
if [[ -n $module ]]; then
  read -r x y z s < <(grep -v '^#' "$features" | head -n 1)
  first=$work/kelvora/$(printf 'out.phantom.nii_x%03d_y%03d_z%03d.pgm' "${x%.*}" "${y%.*}" "${z%.*}")
  (cd / && PYTHONPATH=$(dirname "$(dirname "$module")") /usr/bin/python3 - "$work/phantom.nii" "$x" "$y" "$z" "$s" \
    "$work/module.pgm" <<'PY') || { echo "FAIL: the installed Python module"; failures=$((failures + 1)); }
import sys, kelvora
assert "/prefix/" in kelvora.__file__, kelvora.__file__
image, x, y, z, s, out = sys.argv[1:]
kelvora.render(kelvora.load(image), float(x), float(y), float(z), float(s)).save(out)
PY
  cmp -s "$first" "$work/module.pgm" || { echo "FAIL: the installed module's picture is not kelvora's"; failures=$((failures + 1)); }
  echo "the installed Python module draws kelvora's picture"
fi
[[ $failures -eq 0 ]]
