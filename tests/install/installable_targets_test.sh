#!/usr/bin/env bash
# Every target that `cmake --install` copies is built by kelvora_installable, the target
# `make demo` builds: otherwise an install right after the demo stops at a missing file.
# Configures the tree afresh in WORK with CMake's file API and compares the targets that
# carry install rules with the dependencies of kelvora_installable.
#   installable_targets_test.sh SOURCE_DIR WORK [CMAKE_OPTION ...]
set -euo pipefail
source_dir=$1
work=$2
shift 2

rm -rf "$work"
mkdir -p "$work/.cmake/api/v1/query"
touch "$work/.cmake/api/v1/query/codemodel-v2"
cmake -S "$source_dir" -B "$work" -DKELVORA_TESTS=OFF "$@" >"$work.log" 2>&1 ||
  { cat "$work.log"; echo "FAIL: the tree does not configure"; exit 1; }

/usr/bin/python3 - "$work/.cmake/api/v1/reply" <<'PY'
import glob, json, os, sys

reply = sys.argv[1]
index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
codemodel = index["reply"]["codemodel-v2"]["jsonFile"]
targets = json.load(open(os.path.join(reply, codemodel)))["configurations"][0]["targets"]
details = {t["name"]: json.load(open(os.path.join(reply, t["jsonFile"]))) for t in targets}
names_by_id = {t["id"]: t["name"] for t in targets}

if "kelvora_installable" not in details:
    sys.exit("FAIL: no target kelvora_installable")
built = {names_by_id[d["id"]] for d in details["kelvora_installable"].get("dependencies", [])}
installed = sorted(name for name, d in details.items() if d.get("install"))
left_out = [name for name in installed if name not in built]
if not installed or "kelvora" not in installed:
    sys.exit("FAIL: the file API names no installed target; found: %s" % installed)
if left_out:
    sys.exit("FAIL: installed but not built by kelvora_installable: " + " ".join(left_out))
print("kelvora_installable builds every installed target: " + " ".join(installed))
PY
rm -rf "$work" "$work.log"
