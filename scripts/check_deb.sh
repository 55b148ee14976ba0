#!/usr/bin/env bash
# The Debian packages as a user gets them: installed with apt-get into a throwaway Debian 12
# root (debootstrap, entered with chroot), where kelvora runs from /usr/bin on the sample and
# draws the build tree's pictures, man finds every man page, the Python module draws the
# program's picture from /, and an outside C++ program builds with pkg-config kelvora and
# draws kelvora's pictures; then apt-get purge must leave no file of the packages behind.
# The root is removed at the end. Exits 77, saying why, where no root can be made.
#   scripts/check_deb.sh DEB_DIR CACHE_DIR KELVORA_BUILD_DIR
set -uo pipefail
debs=$(realpath "${1:?usage: check_deb.sh DEB_DIR CACHE_DIR KELVORA_BUILD_DIR}")
cache=$(realpath -m "$2")
build=$(realpath "$3")
repo=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

base=$(bash "$repo/scripts/debian12_root.sh" "$cache") || exit $?
root=$(mktemp -d "$cache/check-deb.XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
  # Never into the machine's own /proc, /sys or /dev: a mount still inside keeps the root.
  if grep -q " $root/" /proc/mounts; then
    echo "left $root in place: something is still mounted inside it"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
chmod 755 "$root"  # the root's own users (man, _apt) must reach /
tar -C "$root" -xf "$base"
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs" || { echo "skipped: cannot bind /$fs into the root"; exit 77; }
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive bash -c "$1"; }
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$root/tmp/debs" "$root/tmp/work"
packages=()
for deb in "$debs"/*.deb; do
  [[ $deb == *-dbgsym_* ]] && continue
  cp "$deb" "$root/tmp/debs/"
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
[[ ${#packages[@]} -eq 4 ]] || fail "expected the four packages in $debs, found: ${packages[*]}"
in_root "apt-get update -q >/tmp/apt.log 2>&1 && apt-get install -y -q man-db g++ pkgconf >>/tmp/apt.log 2>&1" ||
  { echo "skipped: apt-get cannot reach Debian's packages from the root"; exit 77; }
install_started=$SECONDS
in_root "apt-get install -y -q /tmp/debs/*.deb >>/tmp/apt.log 2>&1" || { tail -n 20 "$root/tmp/apt.log"; fail "apt-get install"; }
echo "installed ${packages[*]} in $((SECONDS - install_started)) s"
in_root "dpkg -L ${packages[*]}" | sort -u >"$cache/package-files.txt"

# kelvora from /usr/bin on the sample, against the build tree's own pictures.
"$build/kelvora-phantom" "$root/tmp/work/phantom.nii" >/dev/null
cp "$repo/sample/features.txt" "$root/tmp/work/"
mkdir -p "$cache/expected"
rm -f "$cache/expected"/*
(cd "$cache/expected" && "$build/kelvora" "$root/tmp/work/phantom.nii" "$root/tmp/work/features.txt" run1 >/dev/null)
in_root "cd /tmp/work && [ \"\$(command -v kelvora)\" = /usr/bin/kelvora ] && kelvora phantom.nii features.txt run1 >/dev/null" ||
  fail "kelvora from /usr/bin"
for picture in "$cache/expected"/*.pgm; do
  cmp -s "$picture" "$root/tmp/work/$(basename "$picture")" || fail "$(basename "$picture") differs from the build tree's"
done
echo "kelvora from /usr/bin: $(ls "$cache/expected" | wc -l) pictures equal the build tree's"

in_root "man -w kelvora kelvora-shard kelvora-coords kelvora-gallery >/dev/null" || fail "man -w does not find every man page"
in_root "cd / && python3 -c \"import kelvora; kelvora.render(kelvora.load('/tmp/work/phantom.nii'), 14, 18, 16, 1.5).save('/tmp/work/module.pgm')\"" ||
  fail "import kelvora from /"
cmp -s "$root/tmp/work/module.pgm" "$root/tmp/work/run1.phantom.nii_x014_y018_z016.pgm" || fail "the module's picture is not the program's"
echo "python3 -c 'import kelvora' from /: the program's picture"

cp "$repo/tests/library/outside/draw_features.cpp" "$root/tmp/work/"
in_root "cd /tmp/work && mkdir outside && g++ -std=c++17 -Wall -Wextra -Werror -o outside/draw draw_features.cpp \$(pkg-config --cflags --libs kelvora) && cd outside && ./draw ../phantom.nii ../features.txt run1 >/dev/null" ||
  fail "an outside program built with pkg-config kelvora"
for picture in "$cache/expected"/*.pgm; do
  cmp -s "$picture" "$root/tmp/work/outside/$(basename "$picture")" || fail "the outside program's $(basename "$picture") differs"
done
echo "an outside program built with pkg-config kelvora draws kelvora's pictures"

in_root "apt-get purge -y -q ${packages[*]} >>/tmp/apt.log 2>&1" || fail "apt-get purge"
left=0
# Every file of the packages goes, and every directory of their own (named after kelvora);
# shared directories such as /usr/bin stay.
while read -r path; do
  if [[ -e $root$path && (! -d $root$path || $path == *kelvora*) ]]; then
    echo "left behind: $path"
    left=$((left + 1))
  fi
done <"$cache/package-files.txt"
[[ $left -eq 0 ]] || fail "apt-get purge left files of the packages behind"
echo "apt-get purge left nothing behind; the check took $((SECONDS - started)) s"
