#!/usr/bin/env bash
# Builds kelvora's Debian packages from a clean copy of the committed tree (git HEAD, or
# the tree without its build folders where there is no git) in OUT_DIR, with
# dpkg-buildpackage, then checks them with lintian: no error and no warning.
#   scripts/build_deb.sh OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?usage: build_deb.sh OUT_DIR}")
version=$(sed -n 's/^project(kelvora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog=$(sed -n '1s/^kelvora (\([^)]*\)).*/\1/p' "$root/debian/changelog")
[[ $version == "$changelog" ]] || { echo "debian/changelog says $changelog, CMakeLists.txt $version"; exit 1; }

# Only what an earlier build left: OUT_DIR may hold other things (the Debian root's cache).
source="$out/kelvora-$version"
rm -rf "$source" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out/build.log"
mkdir -p "$out"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" archive --format=tar --prefix="kelvora-$version/" HEAD | tar -C "$out" -x
else
  mkdir -p "$source"
  tar -C "$root" --exclude='./build*' --exclude='./dist' --exclude=node_modules -cf - . | tar -C "$source" -x
fi
echo "building the packages of kelvora $version in $out (log: $out/build.log)"
(cd "$source" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; echo "FAIL: dpkg-buildpackage"; exit 1; }
ls "$out"/*.deb
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$out"/*.changes ||
  { echo "FAIL: lintian found errors or warnings"; exit 1; }
echo "lintian: no errors, no warnings"
