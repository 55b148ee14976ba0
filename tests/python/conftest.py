"""Fixtures of the Python module's tests: the build under test (KELVORA_BUILD, whose python/
folder holds the module), images written with nibabel, and the kelvora program's own
pictures to compare with."""

import os
import subprocess
import sys

import nibabel as nib
import numpy as np
import pytest

BUILD = os.environ.get("KELVORA_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))

import kelvora  # noqa: E402  (after the path to the built module)

PROGRAM = os.path.join(BUILD, "kelvora")

# What each datatype kelvora reads is called in numpy.
DTYPES = ["uint8", "int8", "int16", "uint16", "int32", "uint32", "float32", "float64"]


def read_pgm(path):
    """The pixels of a binary PGM as a (height, width) uint8 array."""
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P5" and top == b"255"
    width, height = int(width), int(height)
    return np.frombuffer(pixels[: width * height], np.uint8).reshape(height, width)


def write_image(path, array, affine=None):
    """Writes `array` as a NIfTI-1 file of its own datatype (no scaling)."""
    image = nib.Nifti1Image(array, np.eye(4) if affine is None else affine)
    image.header.set_data_dtype(array.dtype)
    image.header["scl_slope"] = 1
    image.header["scl_inter"] = 0
    nib.save(image, str(path))
    return str(path)


def values_of(dtype, shape, seed):
    """A volume of `dtype` that reaches both ends of its range, with NaN and infinities for
    the float types."""
    rng = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "f":
        values = rng.normal(0, 1000, shape).astype(dtype)
        flat = values.reshape(-1)
        flat[:4] = [np.nan, np.inf, -np.inf, np.finfo(dtype).max]
        return values
    info = np.iinfo(dtype)
    values = rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)
    values.reshape(-1)[:2] = [info.min, info.max]
    return values


def program_pictures(tmp_path, lines, threads="1"):
    """Runs the kelvora program on a command file of (image, x, y, z, scale, code) lines and
    returns its pictures by output code (the one picture each code names)."""
    commands = tmp_path / "commands.txt"
    commands.write_text("".join("\t".join(str(v) for v in line) + "\n" for line in lines))
    out = tmp_path / "program"
    out.mkdir(exist_ok=True)
    subprocess.run([PROGRAM, str(commands)], cwd=out, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, KELVORA_THREADS=threads), check=False)
    pictures = {}
    for name in os.listdir(out):
        code = name.split(".", 1)[0]
        pictures[code] = read_pgm(out / name)
    return pictures


@pytest.fixture
def write():
    return write_image
