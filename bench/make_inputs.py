#!/usr/bin/python3
"""Writes the whole-run benchmark's inputs into DATA_DIR, next to the decompressed images:

  features1000.txt  1,000 features of ch2better.nii, one "x y z scale" line each
  features1.txt     its first feature alone (the run that measures process start and load)
  commands1000.txt  a command file of 1,000 entries over three images, in three runs of
                    consecutive entries (so each image is loaded once)
  commands3.txt     the first entry of each of those runs
  templates100.txt  with --templates DIR: 100 features on each compressed image DIR/*.nii.gz
                    (the MRIcron templates), one run of consecutive entries per image
  templates1.txt    the first entry of each of those runs

The command files name the images relative to DATA_DIR (the templates by their full path)
and put their pictures in DATA_DIR/out (output code "out/cmd"), so they are run from
DATA_DIR.

    make_inputs.py DATA_DIR IMAGE1 IMAGE2 IMAGE3 [--templates DIR]

Positions are uniform inside each image and scales between 0.5 and 8, drawn from a fixed
seed, so every run and every machine gets the same inputs. Coordinates have three
decimals.
"""
import glob
import os
import random
import sys

import nibabel

SEED = 20240611


def extents(path):
    shape = nibabel.load(path).shape
    return shape[0], shape[1], shape[2]  # x (columns), y (rows), z (slices)


def draw(rng, shape):
    cols, rows, depth = shape
    return (rng.uniform(0, cols), rng.uniform(0, rows), rng.uniform(0, depth),
            rng.uniform(0.5, 8.0))


def write_templates(data, directory, rng):
    entries, firsts = [], []
    for image in sorted(glob.glob(os.path.join(directory, "*.nii.gz"))):
        shape = extents(image)
        for k in range(100):
            entry = "%s\t%.3f\t%.3f\t%.3f\t%.3f\tout/cmd\n" % ((image,) + draw(rng, shape))
            entries.append(entry)
            if k == 0:
                firsts.append(entry)
    with open(os.path.join(data, "templates100.txt"), "w") as out:
        out.writelines(entries)
    with open(os.path.join(data, "templates1.txt"), "w") as out:
        out.writelines(firsts)


def main():
    arguments = sys.argv[1:]
    templates = None
    if len(arguments) == 6 and arguments[4] == "--templates":
        templates = arguments[5]
        arguments = arguments[:4]
    if len(arguments) != 4:
        sys.exit("usage: make_inputs.py DATA_DIR IMAGE1 IMAGE2 IMAGE3 [--templates DIR]")
    data = arguments[0]
    images = arguments[1:]
    rng = random.Random(SEED)

    first = extents(os.path.join(data, images[0]))
    lines = ["%.3f %.3f %.3f %.3f\n" % draw(rng, first) for _ in range(1000)]
    with open(os.path.join(data, "features1000.txt"), "w") as out:
        out.writelines(lines)
    with open(os.path.join(data, "features1.txt"), "w") as out:
        out.write(lines[0])

    runs = [334, 333, 333]
    entries, firsts = [], []
    for image, count in zip(images, runs):
        shape = extents(os.path.join(data, image))
        for k in range(count):
            entry = "%s\t%.3f\t%.3f\t%.3f\t%.3f\tout/cmd\n" % ((image,) + draw(rng, shape))
            entries.append(entry)
            if k == 0:
                firsts.append(entry)
    with open(os.path.join(data, "commands1000.txt"), "w") as out:
        out.writelines(entries)
    with open(os.path.join(data, "commands3.txt"), "w") as out:
        out.writelines(firsts)
    if templates is not None:
        write_templates(data, templates, random.Random(SEED + 1))


if __name__ == "__main__":
    main()
