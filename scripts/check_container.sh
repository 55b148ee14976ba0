#!/usr/bin/env bash
# Builds kelvora's image from the Containerfile and the Debian packages in DEB_DIR, on a
# Debian 12 base made here (scripts/debian12_root.sh, imported under a name of its own),
# then runs the sample through it on a mounted directory and checks that every picture is
# byte for byte the one the build tree's kelvora writes, that the files belong to whoever
# runs this, that the image with no arguments prints kelvora's usage, and that
# kelvora-coords, kelvora-gallery and the Python module work in it. The images, the
# containers and every temporary file are removed at the end, also after a failure.
#   scripts/check_container.sh DEB_DIR CACHE_DIR KELVORA_BUILD_DIR
# Exit status: 0 all checks passed, 1 a check failed (a FAIL line says which), 77 the
# check cannot run here (a "skipped:" line says why).
set -uo pipefail

usage="usage: check_container.sh DEB_DIR CACHE_DIR KELVORA_BUILD_DIR"
[[ $# -eq 3 ]] || { echo "$usage" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
debs=$(realpath -m "$1")
cache=$(realpath -m "$2")
kbuild=$(realpath -m "$3")

fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
pass() { echo "ok: $*"; }

command -v podman >/dev/null || skip "podman is not installed"
command -v runc >/dev/null || skip "runc is not installed"
for program in kelvora kelvora-phantom kelvora-coords; do
  [[ -x $kbuild/$program ]] || fail "$kbuild/$program is not built"
done
# The four packages the image installs, one file each (the -dbgsym ones are not wanted).
packages=()
for name in kelvora libkelvora1 libkelvora-dev python3-kelvora; do
  found=("$debs/${name}"_*.deb)
  [[ -f ${found[0]} ]] || fail "no ${name}_*.deb in $debs (make deb writes them)"
  [[ ${#found[@]} -eq 1 ]] || fail "${#found[@]} versions of ${name}_*.deb in $debs; keep one"
  packages+=("${found[0]}")
done

# Debian's runtime (crun) refuses the mixed cgroup v1/v2 hierarchy of these machines; runc
# takes it with cgroupfs. Without explicit ulimits the runtime's setrlimit is not permitted.
P=(podman --runtime runc --cgroup-manager=cgroupfs)
L=(--ulimit nofile=1024:1024 --ulimit nproc=4096:4096)

# Files written into the mounted directory must belong to the caller. podman run as root
# makes no user namespace, so the image's default user kelvora (uid 1000) writes as the
# host's uid 1000, whoever that is here, and cannot write at all into a directory only
# root may write to. --user "$(id -u):$(id -g)" runs kelvora as the caller's own ids,
# which as root are the host's ids: that is what works here. --userns=keep-id is refused
# as root ("keep-id is only supported in rootless mode"), and mapping uid 1000 to the
# caller with --uidmap fails here when podman mounts the image's layers in the mapped
# namespace. A caller who is not root runs rootless podman, where --user alone would name
# an id of the caller's subordinate range; keep-id maps the caller's id onto itself.
as_caller=(--user "$(id -u):$(id -g)")
[[ $(id -u) -eq 0 ]] || as_caller+=(--userns=keep-id)

tag="kelvora-check-$(date +%s)-$$"
base="localhost/$tag-base"
image="localhost/$tag:latest"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-container.XXXXXX")
containers=()
times=()
step_start=0

begin() { step_start=$(date +%s%N); }
took() { times+=("$(printf '%-26s %6.1f s' "$1:" "$(( $(date +%s%N) - step_start ))e-9")"); }
run_start=$(date +%s%N)

cleanup() {
  local status=$?
  local name
  for name in "${containers[@]}"; do "${P[@]}" rm -f --ignore "$name" >/dev/null 2>&1; done
  # Both names are this run's own; a build stopped by a signal may have tagged its image
  # after all, so each name is looked up rather than trusted to a flag.
  for name in "$image" "$base"; do
    "${P[@]}" image exists "$name" 2>/dev/null || continue
    "${P[@]}" rmi -f "$name" >/dev/null 2>&1 || echo "warning: could not remove $name"
  done
  rm -rf "$work"
  if ((${#times[@]})); then
    echo "times:"
    printf '  %s\n' "${times[@]}"
    printf '  %-26s %6.1f s\n' "whole check:" "$(( $(date +%s%N) - run_start ))e-9"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a container of IMAGE under a name of its own, so that cleanup can remove it after an
# interruption; --rm removes it otherwise.
container() {
  local name="$tag-${#containers[@]}"
  containers+=("$name")
  "${P[@]}" run --rm --pull=never --name "$name" "${L[@]}" "$@"
}

# The base: a pristine Debian 12 root, imported as a local image.
begin
tarball=$(bash "$root/scripts/debian12_root.sh" "$cache")
status=$?
[[ $status -eq 77 ]] && skip "no Debian 12 root can be made here (see above)"
[[ $status -eq 0 && -s $tarball ]] || fail "scripts/debian12_root.sh $cache exited with $status"
"${P[@]}" import "$tarball" "$base" >"$work/import.log" 2>&1 ||
  skip "podman cannot import an image here: $(tail -n 1 "$work/import.log")"
took "base (Debian root, import)"

# Whether podman can start a container here at all, and that it really ran one: the base's
# own Debian version, read inside it.
version=$(container "$base" cat /etc/debian_version 2>"$work/probe.log") ||
  skip "podman cannot run a container here: $(tail -n 1 "$work/probe.log")"
[[ $version == 12.* ]] || fail "the base says Debian '$version', not 12"
pass "a container of the Debian $version base ran"

# The build context: the Containerfile and the four packages, nothing else.
mkdir "$work/context"
cp "$root/Containerfile" "${packages[@]}" "$work/context/"
begin
# --from puts the local base in place of the Containerfile's debian:12 and --pull=never
# keeps podman off any registry; --network host lets apt-get reach Debian's mirror.
if ! "${P[@]}" build --isolation chroot --network host "${L[@]}" --pull=never --from "$base" \
    --layers=false --force-rm -t "$image" -f "$work/context/Containerfile" "$work/context" \
    >"$work/build.log" 2>&1; then
  "${P[@]}" image exists "$image" &&   tail -n 30 "$work/build.log"
  grep -qE 'Temporary failure resolving|Could not connect|Failed to fetch|Unable to connect' "$work/build.log" &&
    skip "apt-get in the image build cannot reach Debian's mirror"
  fail "podman build (the last lines of its log are above)"
fi
took "image build"
config=$("${P[@]}" image inspect --format '{{.Config.User}} {{.Config.WorkingDir}} {{json .Config.Entrypoint}}' "$image")
[[ $config == 'kelvora /data ["kelvora"]' ]] || fail "the image's user, working directory and entry point are: $config"
who=$(container --entrypoint id "$image" -un) || fail "id in the image"
[[ $who == kelvora ]] || fail "the image's default user is '$who', not kelvora"
pass "image built: user kelvora, working directory /data, entry point kelvora"

# The sample: kelvora-phantom's volume and sample/features.txt, once in a directory the
# build tree's kelvora writes into and once in a directory mounted into the container.
mkdir "$work/host" "$work/data"
(cd "$work/host" && "$kbuild/kelvora-phantom" phantom.nii >/dev/null) || fail "kelvora-phantom phantom.nii"
cp "$root/sample/features.txt" "$work/host/"
cp "$work/host/phantom.nii" "$work/host/features.txt" "$work/data/"
(cd "$work/host" && "$kbuild/kelvora" phantom.nii features.txt run1 >"$work/host.log" 2>&1)
host_status=$?
begin
container "${as_caller[@]}" -v "$work/data:/data" "$image" phantom.nii features.txt run1 >"$work/container.log" 2>&1
container_status=$?
took "sample run"
[[ $container_status -eq $host_status ]] ||
  { cat "$work/container.log"; fail "kelvora in the container exited with $container_status, the build tree's with $host_status"; }

# Every picture, byte for byte; the same pictures on both sides, and at least one.
(cd "$work/host" && ls -1 -- *.pgm 2>/dev/null) >"$work/host.list"
(cd "$work/data" && ls -1 -- *.pgm 2>/dev/null) >"$work/data.list"
[[ -s $work/host.list ]] || { cat "$work/host.log"; fail "the build tree's kelvora wrote no picture"; }
diff "$work/host.list" "$work/data.list" >/dev/null ||
  { diff "$work/host.list" "$work/data.list"; fail "the container wrote other pictures than the build tree's kelvora"; }
while read -r picture; do
  cmp -s "$work/host/$picture" "$work/data/$picture" || fail "$picture differs from the build tree's"
done <"$work/host.list"
pass "$(wc -l <"$work/host.list") pictures, each byte for byte the build tree's"

# The other programs and the Python module, on the same mounted directory.
begin
(cd "$work/host" && "$kbuild/kelvora-coords" --to-mm phantom.nii features.txt >"$work/host.mm" 2>/dev/null) ||
  fail "the build tree's kelvora-coords"
container "${as_caller[@]}" -v "$work/data:/data" --entrypoint kelvora-coords "$image" \
  --to-mm phantom.nii features.txt >"$work/data.mm" 2>"$work/coords.log" ||
  { cat "$work/coords.log"; fail "kelvora-coords in the container"; }
cmp -s "$work/host.mm" "$work/data.mm" || { diff "$work/host.mm" "$work/data.mm"; fail "kelvora-coords in the container differs from the build tree's"; }
pass "kelvora-coords: the build tree's millimetres"

container "${as_caller[@]}" -v "$work/data:/data" --entrypoint kelvora-gallery "$image" \
  phantom.nii features.txt run1 >"$work/gallery.log" 2>&1 ||
  { cat "$work/gallery.log"; fail "kelvora-gallery in the container"; }
[[ -s $work/data/run1.gallery.html ]] || fail "kelvora-gallery wrote no run1.gallery.html"
while read -r picture; do
  [[ -s $work/data/${picture%.pgm}.png ]] || fail "kelvora-gallery wrote no PNG beside $picture"
done <"$work/host.list"
pass "kelvora-gallery: $(tail -n 1 "$work/gallery.log")"

# The module renders the first feature of the list as kelvora drew it (the picture's
# pixels follow its PGM header).
container "${as_caller[@]}" -v "$work/data:/data" --entrypoint python3 "$image" -c '
import kelvora, numpy as np
with open("features.txt") as f:
    x, y, z, s = next(map(float, l.split()) for l in f if l.strip() and not l.startswith("#"))
pixels = np.asarray(kelvora.render(kelvora.load("phantom.nii"), x, y, z, s)).tobytes()
name = "run1.phantom.nii_x%03d_y%03d_z%03d.pgm" % (int(x), int(y), int(z))
assert open(name, "rb").read().endswith(pixels), name + " is not what kelvora.render draws"
print("kelvora", kelvora.__version__, "from", kelvora.__file__)
' >"$work/python.log" 2>&1 || { cat "$work/python.log"; fail "import kelvora in the container"; }
pass "python3: $(tail -n 1 "$work/python.log"), render() draws kelvora's picture"
took "coords, gallery, python"

# Everything the containers wrote into the mounted directory belongs to the caller.
strangers=$(find "$work/data" \( ! -user "$(id -u)" -o ! -group "$(id -g)" \) -printf '%U:%G %P\n')
[[ -z $strangers ]] || { echo "$strangers"; fail "files in the mounted directory do not belong to $(id -u):$(id -g)"; }
pass "every file written into /data belongs to $(id -un) ($(id -u):$(id -g))"

# With no arguments the image prints kelvora's usage and exits with 255.
container "$image" >"$work/usage.log" 2>&1
status=$?
[[ $status -eq 255 ]] || { cat "$work/usage.log"; fail "with no arguments the image exited with $status, not 255"; }
grep -q '^Usage 1: kelvora ' "$work/usage.log" || { cat "$work/usage.log"; fail "with no arguments the image printed no usage"; }
pass "with no arguments: kelvora's usage, exit status 255"

size=$("${P[@]}" image inspect --format '{{.Size}}' "$image")
echo "PASS: the kelvora image ($((size / 1000000)) MB) writes the build tree's pictures, as the caller"
