#!/usr/bin/env bash
# Runs the gallery's browser test (gallery_browser.mjs, options passed through). Installs
# playwright-core from package-lock.json with `npm ci` when node_modules is missing or was
# installed from another lock file; when that cannot be done (no registry, no npm) the test
# says why and exits 77, which CTest counts as skipped. One run at a time on a machine: the
# lock also keeps two build trees from reinstalling node_modules under each other.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (the browser test drives chromium from Node.js)"
    exit 77
  fi
done
exec 9>"${TMPDIR:-/tmp}/kelvora-gallery-browser-test.lock"
flock 9
stamp="$here/node_modules/.kelvora-installed-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error); then
    echo "skipped: playwright-core could not be installed with npm ci"
    exit 77
  fi
  cp "$here/package-lock.json" "$stamp"
fi
node "$here/gallery_browser.mjs" "$@"
