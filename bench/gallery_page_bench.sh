#!/usr/bin/env bash
# Pages of 10,000 and 100,000 features (distinct voxels of the phantom, so no entry is
# replaced), made with kelvora and kelvora-gallery and timed in headless chromium by
# bench/gallery_page_bench.mjs: time to ready for input (target: at most 3 s for 10,000)
# and that 100,000 opens at all.
#
#   bench/gallery_page_bench.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds kelvora, kelvora-gallery and kelvora-phantom; WORK_DIR (default
# BUILD_DIR/gallery-page-bench) gets about 1.2 GB of pictures, removed at the end.
# Needs node, npm and /usr/bin/chromium; installs playwright-core as the browser test does.
set -euo pipefail
build=$(cd "${1:?usage: bench/gallery_page_bench.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$build/gallery-page-bench}
bench=$(cd "$(dirname "$0")" && pwd)
browser=$bench/../tests/gallery/browser
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.kelvora-installed-lock.json"; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$browser/package-lock.json" "$browser/node_modules/.kelvora-installed-lock.json"
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$build/kelvora-phantom" phantom.nii > /dev/null
# Every voxel of the 48 x 56 x 40 phantom once, in a fixed shuffled order, with a scale.
/usr/bin/python3 - <<'PY'
import random
rng = random.Random(20240611)
voxels = [(x, y, z) for x in range(48) for y in range(56) for z in range(40)]
rng.shuffle(voxels)
for count in (10000, 100000):
    with open("features%d.txt" % count, "w") as out:
        for x, y, z in voxels[:count]:
            out.write("%d.5 %d.25 %d %.3f\n" % (x, y, z, rng.uniform(0.5, 4.0)))
PY
for count in 10000 100000; do
  "$build/kelvora" phantom.nii "features$count.txt" "p$count" > /dev/null
  /usr/bin/time -f "kelvora-gallery, $count entries: %e s" "$build/kelvora-gallery" phantom.nii "features$count.txt" "p$count" > /dev/null
done
status=0
node "$bench/gallery_page_bench.mjs" p10000.gallery.html p100000.gallery.html || status=$?
cd /
rm -rf "$work"
exit "$status"
