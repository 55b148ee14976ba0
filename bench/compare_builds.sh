#!/usr/bin/env bash
# Two builds side by side on a table of runs: kelvora's and kelvora-gallery's standard output,
# exit status and every file they write, byte for byte (PNGs by their pixels), and
# kelvora-shard's command files run by the new kelvora. Prints "DIFF case.what" for each difference; exits 1 when there is one.
# Needs the MRIcron templates (Debian's mricron-data) and /usr/bin/python3 with PIL (python3-pil).
#   bench/compare_builds.sh OLD_BUILD_DIR NEW_BUILD_DIR WORK_DIR
set -u
old=$(realpath "${1:?usage: compare_builds.sh OLD_BUILD NEW_BUILD WORK_DIR}")
new=$(realpath "${2:?usage: compare_builds.sh OLD_BUILD NEW_BUILD WORK_DIR}")
mkdir -p "${3:?usage: compare_builds.sh OLD_BUILD NEW_BUILD WORK_DIR}"
sample=$(cd "$(dirname "$0")/.." && pwd)/sample
root=$(realpath "$3")
in=$root/inputs
rm -rf $root/old $root/new; mkdir -p $in $root/old $root/new
T=/usr/share/mricron/templates
[[ -s $in/phantom.nii ]] || $new/kelvora-phantom $in/phantom.nii >/dev/null
cp "$sample/features.txt" $in/features.txt
/usr/bin/python3 - "$in" <<'PY'
import random, glob, os
random.seed(5)
import sys; inp=sys.argv[1]
def feats(n, dims):
    out=[]
    for i in range(n):
        x,y,z=[random.uniform(-5,d+5) for d in dims]
        s=random.choice([0.5,1,2.5,7,40,0,-1])
        out.append((x,y,z,s))
    return out
with open(inp+'/ch2_300.txt','w') as f:
    f.write('# odd ones\n')
    for x,y,z,s in feats(300,(181,217,181)):
        f.write('%.3f %.3f %.3f %g\n'%(x,y,z,s))
    f.write('nan 3 3 1\n5 5 5 nan\ninf 2 2 2\n1e30 1 1 1\n')
T='/usr/share/mricron/templates'
imgs=sorted(glob.glob(T+'/*.nii.gz'))
with open(inp+'/cmds.txt','w') as f:
    f.write('# image x y z scale code\n')
    for im in imgs:
        for x,y,z,s in feats(20,(90,100,90)):
            f.write('%s\t%.2f\t%.2f\t%.2f\t%g\tt\n'%(im,x,y,z,s))
    for x,y,z,s in feats(10,(40,50,30)):
        f.write('%s\t%.2f\t%.2f\t%.2f\t%g\tp\n'%(inp+'/phantom.nii',x,y,z,s))
    f.write(inp+'/missing.nii\t1\t1\t1\t1\tm\n')
    f.write(inp+'/phantom.nii\t120\t1\t1\t1\tafter\n')
with open(inp+'/cmds_ok.txt','w') as f:
    for im in imgs[:4]:
        for x,y,z,s in feats(15,(90,100,90)):
            f.write('%s\t%.2f\t%.2f\t%.2f\t%g\tok\n'%(im,x,y,z,s))
        f.write('%s\t120\t40\t30\t2\tok\n'%im)
PY
cases=(
  "single|$in/phantom.nii 14 18 16 1.5 one"
  "list|$in/phantom.nii $in/features.txt run1"
  "ch2|$T/ch2better.nii.gz $in/ch2_300.txt c"
  "inia|$T/inia19-t1-brain.nii.gz $in/ch2_300.txt i"
  "cmds|$in/cmds.txt"
  "cmdsok|$in/cmds_ok.txt"
  "missing|$in/nothere.nii $in/features.txt x"
  "usage|a b"
)
# files_digest DIR: each file's SHA-256, a PNG's of its decoded size and pixels: a PNG's
# text records the file it was made from (times, inode), which differ from run to run.
files_digest() {
  /usr/bin/python3 - "$1" <<'PY'
import hashlib, os, sys
from PIL import Image
root = sys.argv[1]
names = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
for name in names:
    path = os.path.join(root, name)
    if name.endswith('.png'):
        with Image.open(path) as image:
            digest = hashlib.sha256(('%s %dx%d ' % (image.mode, *image.size)).encode() + image.tobytes())
        print(digest.hexdigest(), name, '(pixels)')
    else:
        with open(path, 'rb') as f:
            print(hashlib.sha256(f.read()).hexdigest(), name)
PY
}

fail=0
for c in "${cases[@]}"; do
  name=${c%%|*}; args=${c#*|}
  for side in old new; do
    bin=$([[ $side == old ]] && echo $old || echo $new)
    d=$root/$side/$name; mkdir -p $d; cd $d
    $bin/kelvora $args > $root/$side/$name.out 2>&1; echo "status $?" >> $root/$side/$name.out
    $bin/kelvora-gallery $args > $root/$side/$name.gallery.out 2>&1; echo "status $?" >> $root/$side/$name.gallery.out
    files_digest $d > $root/$side/$name.files
  done
  for f in out gallery.out files; do
    if cmp -s $root/old/$name.$f $root/new/$name.$f; then :; else echo "DIFF $name.$f"; fail=1; fi
  done
  echo "$name: $(wc -l < $root/new/$name.files) files, $(tail -1 $root/new/$name.out)"
done
# kelvora-shard: the command files may differ in number text only; run as they stand, the
# shards of both builds give the same pictures.
for side in old new; do
  bin=$([[ $side == old ]] && echo $old || echo $new)
  d=$root/$side/shard; mkdir -p $d/pics; cd $d
  $bin/kelvora-shard 3 s $in/cmds_ok.txt > shard.out 2>&1; echo "status $?" >> shard.out
  for k in 1 2 3; do (cd pics && $new/kelvora ../s.$k.txt >> ../shardrun.out 2>&1); done
  (cd pics && find . -type f | sort | xargs -r sha256sum) > $root/$side/shard.files
done
cmp -s $root/old/shard/shard.out $root/new/shard/shard.out || { echo "DIFF shard.out"; fail=1; }
cmp -s $root/old/shard.files $root/new/shard.files || { echo "DIFF shard pictures"; fail=1; }
echo "shard: $(wc -l < $root/new/shard.files) pictures; command files differ: $(diff $root/old/shard/s.1.txt $root/new/shard/s.1.txt | grep -c '^>') lines of s.1.txt"
exit $fail
