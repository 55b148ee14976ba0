#!/usr/bin/python3
"""The Python module against the limit program, against itself on one thread and on all
cores, against the C++ side of one render, and against the numpy peer, on 1,000 features
of ch2better, measured side by side in one run.

    /usr/bin/python3 bench/python_bench.py BUILD_DIR [BENCH_BUILD_DIR]

BUILD_DIR holds the module (BUILD_DIR/python/kelvora, target _kelvora). BENCH_BUILD_DIR
(default BUILD_DIR) holds bench/kelvora-limit, from a Release build configured with
-DKELVORA_BENCH=ON; without it the limit's row is left out. ROUNDS (environment, default 5)
rounds each run every variant once, in an order shuffled each round (seeded), so that a
change in the machine's load falls on all of them alike; the figures are the medians of the
rounds.

The features are drawn as bench/make_inputs.py draws its list (its seed, positions uniform
inside the image, three decimals) with scales uniform between 1 and 6; the decompressed
image, the feature list and the pictures of the limit program and the peer go to a
temporary folder (under TMPDIR), removed at the end. The x-major copy render_many makes of
a volume the first time it pays is made before any round, as the limit program's own clock
leaves its copy out; one round goes unrecorded before the first.

  (a) render_many(threads=1) per picture / the limit program's own per-picture clock
      (which includes its write() of each picture; render_many fills one new array)
  (b) render_many on every CPU this process may use / render_many(threads=1)
  (c) kelvora.render from Python per call, one feature 1,000 times, less the same render
      in C++: render_many(threads=1) of that feature repeated, in batches small enough that
      no x-major copy is made, on a volume of its own that never has one; and the same on an 8 x 8 x 8
      volume, where the drawing is next to nothing and the call's own cost shows finely
  (d) the numpy peer (bench/peer_numpy.py, a process of its own: (T(1,000) - T(1)) / 999)
      / render_many on every CPU, per picture; its first pictures are checked to be
      render_many's byte for byte first
Further rows: render_many in chunks of 60 features (arrays the allocator hands back call
after call: the drawing without the first touch of a new 414 MB array), the same feature
on the volume with its x-major copy, and a render_many call of one picture.

Notes. Measured with `/usr/bin/python3 bench/python_bench.py build build-bench` (the module
RelWithDebInfo, -O2; the limit program Release) on a 2-core machine shared with other
builds, in its quietest minutes (load average 0.6 to 1.0); ms per picture, medians of 5
rounds, two runs:

    render_many, 1 thread      0.24   0.27     limit program               0.27   0.27
    render_many, 2 threads     0.124  0.125    numpy peer                  3.6    3.6
    in chunks of 60, 1 thread  0.205  0.206    in chunks of 60, 2 threads  0.124  0.122
    render() per call          0.254  0.253    C++ same render             0.277  0.301
    C++, x-major copy          0.122  0.118    8^3: render() / render_many 0.0016 / 0.0015
    8^3: render_many of 1      0.079  0.077 per call (each call starts a thread)

    (a) 0.88  1.00  <= 1.1  met             (b) 0.52  0.46  <= 0.6  met
    (c) -23 / -47 us, 8^3 +0.1 / 0.0 us  <= 20 us  met
    (d) 29x  29x  >= 20x  met

With the cores busy (load 1 to 3) the same script gave (a) 0.52 to 1.5, (b) 0.61 to 2.0
and (d) 7.5x to 20x: two threads rarely had two cores. The one-thread render_many of all
1,000 varies most (0.21 to 0.83 ms within a run): its new 414 MB array is touched in 2 MB
pages, which now and then cost this machine 0.3 s of system time per array where they
usually cost 0.03 s; the chunked rows, whose arrays are reused, hold steady. In (c),
render() writes into one picture buffer that is handed back and reused call after call,
while the batches write into an array too large for the cache, so the call's own cost
drowns there; on 8^3 it is under a microsecond. Since then render() takes the x-major copy
when render_many has made one (0.12 ms for the same feature), and a render_many of a few
pictures on one thread draws them on the calling thread; a later run (5 rounds, load about
1.1) gave (a) 0.78, (b) 0.54, (c) -13 us and +0.2 us on 8^3, (d) 29.9x: all met.
"""
import gzip
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
import make_inputs  # noqa: E402  (its seed and its way of reading an image's extents)

TEMPLATE = "/usr/share/mricron/templates/ch2better.nii.gz"
FEATURES = 1000
CHUNK_BYTES = 24 << 20
COPY_PAYS = 4  # render_many makes an x-major copy when features * 4 >= the volume's columns


def usage():
    sys.exit("usage: python_bench.py BUILD_DIR [BENCH_BUILD_DIR]")


def draw_features(shape, count):
    """make_inputs.py's positions (its seed, uniform inside the image) with scales 1 to 6."""
    rng = random.Random(make_inputs.SEED)
    cols, rows, depth = shape
    return ["%.3f %.3f %.3f %.3f\n" % (rng.uniform(0, cols), rng.uniform(0, rows),
                                       rng.uniform(0, depth), rng.uniform(1.0, 6.0))
            for _ in range(count)]


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)


def wall(command, cwd, env):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "project default (RelWithDebInfo)"
    except OSError:
        pass
    return "unknown"


def main():
    if not 2 <= len(sys.argv) <= 3:
        usage()
    build = os.path.abspath(sys.argv[1])
    bench_build = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else sys.argv[1])
    sys.path.insert(0, os.path.join(build, "python"))
    import kelvora
    if not os.path.abspath(kelvora.__file__).startswith(os.path.join(build, "python")):
        sys.exit("kelvora was imported from %s, not from %s/python" % (kelvora.__file__, build))
    limit = os.path.join(bench_build, "bench", "kelvora-limit")
    if not os.access(limit, os.X_OK):
        print("no %s (a Release build with -DKELVORA_BENCH=ON): the limit's row is left out"
              % limit)
        limit = None
    if not os.path.isfile(TEMPLATE):
        sys.exit("missing %s: install mricron-data" % TEMPLATE)
    rounds = int(os.environ.get("ROUNDS", "5"))
    cpus = len(os.sched_getaffinity(0))
    peer_env = {k: v for k, v in os.environ.items()
                if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE", "PYTHONPATH")}
    limit_env = {k: v for k, v in os.environ.items() if k != "KELVORA_LIMIT_CLOCK"}
    python = sys.executable

    print("module: %s, %s build; limit program: %s, %s build" % (
        os.path.dirname(kelvora.__file__), build_type(build), limit or "none",
        build_type(bench_build) if limit else "-"))
    print("CPUs: %d; load average at start: %.2f %.2f %.2f" % ((cpus,) + os.getloadavg()))
    if os.getloadavg()[0] > 1.0:
        print("the machine is busy: other processes share the cores, and the figures with them")

    data = tempfile.mkdtemp(prefix="kelvora-python-bench-")
    try:
        image = os.path.join(data, "ch2better.nii")
        with gzip.open(TEMPLATE, "rb") as packed, open(image, "wb") as unpacked:
            shutil.copyfileobj(packed, unpacked)
        lines = draw_features(make_inputs.extents(image), FEATURES)
        many_list = os.path.join(data, "features%d.txt" % FEATURES)
        one_list = os.path.join(data, "features1.txt")
        check_list = os.path.join(data, "features5.txt")
        for path, chosen in ((many_list, lines), (one_list, lines[:1]), (check_list, lines[:5])):
            with open(path, "w") as listing:
                listing.writelines(chosen)
        # Float32 values as every reader takes them, as doubles that convert back exactly.
        features = np.loadtxt(many_list, dtype=np.float32).astype(np.float64)
        out = os.path.join(data, "out")

        volume = kelvora.load(image)
        plain = kelvora.load(image)  # never given a batch that pays for an x-major copy
        # The first batch that pays for the x-major copy makes it; the same batch again does not.
        start = time.perf_counter()
        kelvora.render_many(volume, features[:FEATURES // 10], threads=cpus)
        middle = time.perf_counter()
        kelvora.render_many(volume, features[:FEATURES // 10], threads=cpus)
        copy_seconds = (middle - start) - (time.perf_counter() - middle)

        # The peer must draw the same pictures for its row to count.
        fresh(out)
        subprocess.run([python, os.path.join(BENCH, "peer_numpy.py"), image, check_list, "run"],
                       cwd=out, env=peer_env, check=True)
        ours = kelvora.render_many(volume, features[:5], threads=1)
        for i, feature in enumerate(features[:5]):
            x, y, z = (int(v) for v in feature[:3])
            name = os.path.join(out, "run.ch2better.nii_x%3.3d_y%3.3d_z%3.3d.pgm" % (x, y, z))
            with open(name, "rb") as picture:
                pixels = picture.read()[-ours[i].size:]
            if pixels != ours[i].tobytes():
                sys.exit("the numpy peer's picture differs from render_many's: %s" % name)
        print("numpy peer: its pictures of the first 5 features match render_many's byte for byte")

        first = tuple(features[0])
        # render() never uses an x-major copy, so the C++ side of (c) renders on a volume that
        # has none: render_many of the first feature repeated, in batches just below the count
        # at which render_many makes a copy. Each batch's fixed cost (its thread, its buffers
        # and its array; the 8^3 rows show it) is spread over the batch.
        batch = max(1, (volume.shape[0] - 1) // COPY_PAYS)
        calls = -(-FEATURES // batch)
        repeated = np.tile(features[:1], (FEATURES, 1))

        def many_one():
            start = time.perf_counter()
            kelvora.render_many(volume, features, threads=1)
            return (time.perf_counter() - start) / FEATURES

        def many_all():
            start = time.perf_counter()
            kelvora.render_many(volume, features, threads=cpus)
            return (time.perf_counter() - start) / FEATURES

        # The same pictures in arrays small enough for the allocator to hand the same memory
        # back call after call (below glibc's largest mmap threshold, 32 MiB): the drawing
        # without the first touch of a new 1,000-picture array.
        picture = kelvora.render(volume, *first)
        chunk = max(1, CHUNK_BYTES // (picture.height * picture.width))

        def chunks(threads):
            start = time.perf_counter()
            for i in range(0, FEATURES, chunk):
                kelvora.render_many(volume, features[i:i + chunk], threads=threads)
            return (time.perf_counter() - start) / FEATURES

        def render_calls():
            render = kelvora.render
            x, y, z, scale = first
            start = time.perf_counter()
            for _ in range(FEATURES):
                render(plain, x, y, z, scale)
            return (time.perf_counter() - start) / FEATURES

        def cpp_same():
            start = time.perf_counter()
            for _ in range(calls):
                kelvora.render_many(plain, repeated[:batch], threads=1)
            return (time.perf_counter() - start) / (calls * batch)

        def cpp_copy():
            # The same feature on the volume that has its x-major copy, which render() leaves aside.
            start = time.perf_counter()
            for i in range(0, FEATURES, chunk):
                kelvora.render_many(volume, repeated[i:i + chunk], threads=1)
            return (time.perf_counter() - start) / FEATURES

        # On a volume of 8 x 8 x 8 voxels the drawing is next to nothing, so what a render()
        # call costs beyond a picture of render_many is the call's own cost, resolved finely.
        tiny = kelvora.from_array(np.arange(512, dtype=np.float32).reshape(8, 8, 8))
        tiny_features = np.tile([[4.0, 4.0, 4.0, 1.0]], (FEATURES, 1))

        def tiny_calls():
            render = kelvora.render
            start = time.perf_counter()
            for _ in range(FEATURES):
                render(tiny, 4.0, 4.0, 4.0, 1.0)
            return (time.perf_counter() - start) / FEATURES

        def tiny_many():
            start = time.perf_counter()
            kelvora.render_many(tiny, tiny_features, threads=1)
            return (time.perf_counter() - start) / FEATURES

        def tiny_single():
            # A render_many call of one picture: its fixed cost, per call.
            start = time.perf_counter()
            for i in range(FEATURES // 10):
                kelvora.render_many(tiny, tiny_features[i:i + 1], threads=1)
            return (time.perf_counter() - start) / (FEATURES // 10)

        def limit_clock():
            fresh(out)
            done = subprocess.run([limit, image, many_list, "run"], cwd=out, env=limit_env,
                                  check=True, stdout=subprocess.PIPE, text=True).stdout
            found = re.search(r"([0-9.]+) ms per picture", done)
            if not found:
                sys.exit("the limit program printed no clock: %r" % done)
            return float(found.group(1)) / 1e3

        def peer():
            command = [python, os.path.join(BENCH, "peer_numpy.py"), image]
            fresh(out)
            whole = wall(command + [many_list, "run"], out, peer_env)
            fresh(out)
            single = wall(command + [one_list, "run"], out, peer_env)
            return (whole - single) / (FEATURES - 1)

        def settle():
            # Memory left free for a few seconds, or taken by another process meanwhile, costs
            # this machine up to 20 times as much to touch again as memory just given back
            # (its virtual machine hands free memory back to the host), and a new array of
            # 1,000 pictures would pay that on the clock. Touched here, off the clock, just
            # before each variant, it is what a session rendering on and on reuses.
            np.ones((FEATURES, picture.height, picture.width), np.uint8)

        every_name = "render_many, %d threads" % cpus
        chunk_one = "in chunks of %d, 1 thread" % chunk
        chunk_every = "in chunks of %d, %d threads" % (chunk, cpus)
        variants = [("render_many, 1 thread", many_one), (every_name, many_all),
                    (chunk_one, lambda: chunks(1)), (chunk_every, lambda: chunks(cpus)),
                    ("render() per call", render_calls), ("C++ same render", cpp_same),
                    ("C++, x-major copy", cpp_copy), ("8^3: render() per call", tiny_calls),
                    ("8^3: render_many", tiny_many),
                    ("8^3: render_many of 1, per call", tiny_single), ("numpy peer", peer)]
        if limit:
            variants.insert(2, ("limit program", limit_clock))
        # One round unrecorded, so that every variant's memory is the process's before the clock.
        for _, measure in variants:
            if measure is not peer:
                measure()
        settle()
        times = {name: [] for name, _ in variants}
        order = random.Random(make_inputs.SEED)
        for r in range(rounds):
            turned = order.sample(variants, len(variants))
            for name, measure in turned:
                settle()
                times[name].append(measure())
            print("round %d: %s" % (r + 1, ", ".join("%s %.4f ms" % (n, times[n][-1] * 1e3)
                                                     for n, _ in variants)))
            sys.stdout.flush()
        fresh(out)
        median = {name: statistics.median(values) for name, values in times.items()}

        # The output's part: a new array of 1,000 pictures, filled once.
        touch = []
        for _ in range(rounds):
            start = time.perf_counter()
            array = np.empty((FEATURES, picture.height, picture.width), np.uint8)
            array.fill(0)
            touch.append((time.perf_counter() - start) / FEATURES)
            del array
    finally:
        shutil.rmtree(data, ignore_errors=True)

    print()
    print("Per picture, median of %d rounds (1,000 features of ch2better, %dx%dx%d):"
          % (rounds, *volume.shape))
    for name, _ in variants:
        print("  %-32s %8.4f ms   (rounds: %s)"
              % (name, median[name] * 1e3, " ".join("%.4f" % (t * 1e3) for t in times[name])))
    print("Other:")
    print("  %-32s %8.3f s" % ("x-major copy, once", copy_seconds))
    print("  %-32s %8.4f ms   (a new array of %d pictures filled once, per picture)"
          % ("first touch of the output", statistics.median(touch) * 1e3, FEATURES))
    print("  load average at the end: %.2f %.2f %.2f" % os.getloadavg())

    one, every = median["render_many, 1 thread"], median[every_name]
    checks = []
    if limit:
        ratio = one / median["limit program"]
        checks.append(("(a) render_many 1 thread / limit", "%.2f" % ratio, "<= 1.1", ratio <= 1.1))
    if cpus > 1:
        ratio = every / one
        checks.append(("(b) render_many %d threads / 1 thread" % cpus, "%.2f" % ratio, "<= 0.6",
                       ratio <= 0.6))
    else:
        checks.append(("(b) render_many all / 1 thread", "n/a", "<= 0.6", None))
    extra = (median["render() per call"] - median["C++ same render"]) * 1e6
    checks.append(("(c) render() call - C++ render", "%+.1f us" % extra, "<= 20 us", extra <= 20))
    extra = (median["8^3: render() per call"] - median["8^3: render_many"]) * 1e6
    checks.append(("(c) the same on an 8^3 volume", "%+.1f us" % extra, "<= 20 us", extra <= 20))
    ratio = median["numpy peer"] / every
    checks.append(("(d) numpy peer / render_many %d threads" % cpus, "%.1fx" % ratio, ">= 20x",
                   ratio >= 20))
    print()
    print("Targets:")
    for name, value, bound, met in checks:
        print("  %-40s %10s  %-9s %s" % (name, value, bound,
                                          "n/a" if met is None else "met" if met else "NOT MET"))


if __name__ == "__main__":
    main()
