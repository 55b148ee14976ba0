#!/usr/bin/env bash
# A pristine Debian 12 root made with debootstrap (minbase) from the mirror apt already
# uses, kept as a tar file so that the package and container tests can each start from a
# fresh copy: made once, reused while it exists. Prints the tar file's path; exits 77,
# saying why, where no root can be made here.
#   scripts/debian12_root.sh CACHE_DIR
set -uo pipefail
cache=$(realpath -m "${1:?usage: debian12_root.sh CACHE_DIR}")
tarball="$cache/debian12-minbase.tar"
[[ -s $tarball ]] && { echo "$tarball"; exit 0; }
[[ $(id -u) -eq 0 ]] || { echo "skipped: making a Debian root needs root" >&2; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed" >&2; exit 77; }
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
mkdir -p "$cache"
root=$(mktemp -d "$cache/rootfs.XXXXXX")
trap 'rm -rf "$root"' EXIT
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$cache/debootstrap.log" 2>&1; then
  echo "skipped: debootstrap from $mirror failed (see $cache/debootstrap.log): $(tail -n 1 "$cache/debootstrap.log")" >&2
  exit 77
fi
tar -C "$root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
echo "$tarball"
