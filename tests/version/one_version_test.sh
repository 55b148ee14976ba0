#!/usr/bin/env bash
# The project's one version (project() in CMakeLists.txt) is the version everything else
# states: the programs' --version, the Python module, the library's pkg-config file and
# CMake package, the man pages and the Debian changelog.
#   tests/version/one_version_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "${1:?usage: one_version_test.sh BUILD_DIR}")
repo=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(kelvora VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ -n $version ]] || { echo "FAIL: no version in CMakeLists.txt"; exit 1; }
failures=0
check() {  # check WHAT STATED
  if [[ $2 == "$version" ]]; then echo "$1: $2"; else echo "FAIL: $1 says '$2', the project $version"; failures=$((failures + 1)); fi
}
for program in kelvora-gallery kelvora-shard kelvora-coords; do
  check "$program --version" "$("$build/$program" --version | sed -n "s/^$program //p")"
done
if [[ -d $build/python/kelvora ]]; then
  check "kelvora.__version__" "$(cd / && PYTHONPATH=$build/python /usr/bin/python3 -c 'import kelvora; print(kelvora.__version__)')"
fi
check "kelvora.pc" "$(sed -n 's/^Version: //p' "$build/kelvora.pc")"
check "kelvoraConfigVersion.cmake" "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$build/kelvoraConfigVersion.cmake")"
for page in "$repo"/*.1; do
  check "$(basename "$page")" "$(sed -n '1s/^\.TH .* "kelvora \([0-9.]*\)".*/\1/p' "$page")"
done
check "debian/changelog" "$(sed -n '1s/^kelvora (\([^)]*\)).*/\1/p' "$repo/debian/changelog")"
[[ $failures -eq 0 ]]
