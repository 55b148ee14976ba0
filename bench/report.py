#!/usr/bin/python3
"""Prints the whole-run benchmark's table from the results bench/run.sh leaves behind.

    report.py RESULTS_DIR DATA_DIR

RESULTS_DIR holds hyperfine's JSON exports (or NAME.time files, one wall time in seconds
a line), NAME.rss files (one maximum resident set size in KiB a line, per run) and the
limit program's NAME.clock files (its own summary line, one a run).
Per-feature time is (median T(1,000) - median T(first entries)) / the difference in
entries; load time is the median T(first entries) less that many features (for the limit
program that includes its x-major copy of each image). The targets are checked on the
feature-list run, the one the issue names.
"""
import glob
import json
import os
import re
import statistics
import sys

import nibabel

MIB = 1024.0 * 1024.0


def load_times(results):
    """Wall times in seconds of every run, by command name."""
    times = {}
    for path in glob.glob(os.path.join(results, "*.json")):
        with open(path) as export:
            for entry in json.load(export)["results"]:
                times[entry["command"]] = entry["times"]
    for path in glob.glob(os.path.join(results, "*.time")):
        name = os.path.basename(path)[: -len(".time")]
        with open(path) as lines:
            times.setdefault(name, [float(line) for line in lines if line.strip()])
    return times


def peak_rss(results, name):
    """Median over the runs of the maximum resident set size, in bytes."""
    try:
        with open(os.path.join(results, name + ".rss")) as lines:
            values = [int(line) for line in lines if line.strip().isdigit()]
    except OSError:
        return None
    return statistics.median(values) * 1024.0 if values else None


CLOCK_LINE = re.compile(r"limit: (\d+) pictures, (\d+) images: load ([0-9.]+) s, "
                        r"x-major copy ([0-9.]+) s, pictures ([0-9.]+) s")


def limit_clock(results, name):
    """Medians over the runs of the limit program's own clock, in seconds: (pictures per
    picture, load per image, x-major copy per image, runs), or None."""
    try:
        with open(os.path.join(results, name + ".clock")) as lines:
            found = [CLOCK_LINE.match(line) for line in lines]
    except OSError:
        return None
    runs = [m for m in found if m and int(m.group(1)) > 0 and int(m.group(2)) > 0]
    if not runs:
        return None
    def median(group, per):
        return statistics.median(float(m.group(group)) / int(m.group(per)) for m in runs)
    return median(5, 1), median(3, 2), median(4, 2), len(runs)


def print_clock(results, name, what):
    clock = limit_clock(results, name)
    if clock is not None:
        print("  limit program's own clock, %s (median of %d runs): %.3f ms per picture; "
              "per image load %.1f ms, x-major copy %.1f ms (both left out)" %
              (what, clock[3], clock[0] * 1e3, clock[1] * 1e3, clock[2] * 1e3))
        print()


def per_feature(times, many, few, entries_many, entries_few):
    """(per-feature s, load s, per-feature s from the fastest runs) or None."""
    if many not in times or few not in times:
        return None
    t_many, t_few = statistics.median(times[many]), statistics.median(times[few])
    step = (t_many - t_few) / (entries_many - entries_few)
    fastest = (min(times[many]) - min(times[few])) / (entries_many - entries_few)
    return step, (t_few - entries_few * step) / entries_few, fastest


def table(title, rows, times, results, entries_many, entries_few):
    print(title)
    print("  %-22s %12s %12s %12s %11s %8s" %
          ("program", "per feature", "(fastest)", "load/image", "peak RSS", "x ours"))
    measured = {}
    for label, many, few in rows:
        figures = per_feature(times, many, few, entries_many, entries_few)
        if figures is None:
            print("  %-22s %12s" % (label, "not run"))
            continue
        measured[label] = figures
        rss = peak_rss(results, many)
        ours = measured.get("kelvora")
        ratio = figures[0] / ours[0] if ours else float("nan")
        print("  %-22s %9.3f ms %9.3f ms %9.1f ms %7.1f MiB %8.2f" %
              (label, figures[0] * 1e3, figures[2] * 1e3, figures[1] * 1e3,
               (rss or 0) / MIB, ratio))
    print()
    return measured


def median_of(times, name):
    return statistics.median(times[name]) if name in times else None


def whole_checks(times, checks):
    """Whole-process wall times: all CPUs against one thread, and against peer 1."""
    pairs = (("ours-1000", "serial-1000", "1,000 features of ch2better"),
             ("tpl-ours-100", "tpl-serial-100", "100 features on each template"))
    print("Whole runs, median wall time (all %d CPUs / one thread):" %
          len(os.sched_getaffinity(0)))
    for ours, serial, what in pairs:
        t_ours, t_serial = median_of(times, ours), median_of(times, serial)
        if t_ours is None or t_serial is None:
            continue
        print("  %-32s %8.3f s / %8.3f s = %.3f" % (what, t_ours, t_serial, t_ours / t_serial))
        checks.append(("all CPUs / one thread, " + what, t_ours / t_serial, "<= 0.6",
                       t_ours / t_serial <= 0.6))
    t_peer, t_ours = median_of(times, "peer1-1000"), median_of(times, "ours-1000")
    if t_peer is not None and t_ours is not None:
        print("  %-32s %8.3f s / %8.3f s = %.1f" % ("peer 1 / kelvora, whole process", t_peer,
                                                    t_ours, t_peer / t_ours))
        checks.append(("peer 1 / kelvora whole process", t_peer / t_ours, ">= 5",
                       t_peer / t_ours >= 5.0))
    print()


def memory_check(results, data, threads, checks):
    """The templates command file: at most two volumes (stored + float each), the two
    largest, plus a canvas per thread, plus 10%."""
    rss = peak_rss(results, "tpl-ours-100")
    try:
        with open(os.path.join(data, "templates100.txt")) as lines:
            paths = sorted({line.split("\t")[0] for line in lines if "\t" in line})
    except OSError:
        return
    if rss is None or not paths:
        return
    volumes, canvases = [], []
    for path in paths:
        image = nibabel.load(path)
        cols, rows, depth = image.shape[:3]
        nvox = cols * rows * depth
        volumes.append(nvox * (image.get_data_dtype().itemsize + 4))
        canvases.append((depth + cols) * (rows + cols) * 4)
    volumes.sort(reverse=True)
    limit = (sum(volumes[:2]) + threads * max(canvases)) * 1.1
    print("Peak memory limit, templates command file: two volumes %.1f MiB + %d x canvas "
          "%.1f MiB, + 10%% = %.1f MiB" % (sum(volumes[:2]) / MIB, threads, max(canvases) / MIB,
                                          limit / MIB))
    checks.append(("kelvora peak RSS, templates (MiB)", rss / MIB, "<= %.1f" % (limit / MIB),
                   rss <= limit))


def main():
    results, data = sys.argv[1], sys.argv[2]
    times = load_times(results)
    runs = max((len(v) for v in times.values()), default=0)

    image = nibabel.load(os.path.join(data, "ch2better.nii"))
    cols, rows, depth = image.shape[:3]
    nvox = cols * rows * depth
    stored = nvox * image.get_data_dtype().itemsize
    canvas = (depth + cols) * (rows + cols) * 4

    with open(os.path.join(results, "bytes.txt")) as note:
        print(note.read().strip())
    print()
    list_rows = [
        ("kelvora", "ours-1000", "ours-1"),
        ("kelvora, one thread", "serial-1000", "serial-1"),
        ("floor", "floor-1000", "floor-1"),
        ("limit", "limit-1000", "limit-1"),
        ("peer 1 (numpy)", "peer1-1000", "peer1-1"),
        ("peer 2 (matplotlib)", "peer2-1000", "peer2-1"),
    ]
    listed = table("Feature list: 1,000 features of ch2better.nii (%dx%dx%d UINT8), "
                   "median of up to %d runs" % (cols, rows, depth, runs),
                   list_rows, times, results, 1000, 1)
    print_clock(results, "limit-1000", "feature list")
    command_rows = [(label, "cmd-" + many, "cmd-" + few.replace("-1", "-3"))
                    for label, many, few in list_rows if not many.startswith("serial")]
    table("Command file: 1,000 entries over ch2better.nii (UINT8), inia19-t1-brain.nii "
          "(FLOAT32), inia19-NeuroMaps.nii (INT16), in 3 runs",
          command_rows, times, results, 1000, 3)
    print_clock(results, "cmd-limit-1000", "command file")

    checks = []
    ours = listed.get("kelvora")
    serial = listed.get("kelvora, one thread")
    if serial and "limit" in listed:
        ratio = serial[0] / listed["limit"][0]
        checks.append(("kelvora one thread / limit per feature", ratio, "<= 1.25", ratio <= 1.25))
    whole_checks(times, checks)
    if ours:
        for label, bound, kind in (("floor", 2.0, "at most"),
                                   ("peer 1 (numpy)", 2.5, "at least"),
                                   ("peer 2 (matplotlib)", 50.0, "at least")):
            if label not in listed:
                continue
            if kind == "at most":
                ratio = ours[0] / listed[label][0]
                checks.append(("kelvora / %s per feature" % label, ratio, "<= %g" % bound,
                               ratio <= bound))
            else:
                ratio = listed[label][0] / ours[0]
                checks.append(("%s / kelvora per feature" % label, ratio, ">= %g" % bound,
                               ratio >= bound))
    if "read-kelvora" in times and "read-library" in times:
        mine = statistics.median(times["read-kelvora"])
        library = statistics.median(times["read-library"])
        print("Load of ch2better.nii as a whole process: load_volume %.1f ms, the library's "
              "nifti_image_read %.1f ms (medians)" % (mine * 1e3, library * 1e3))
        checks.append(("load_volume / nifti_image_read", mine / library, "<= 1.3",
                       mine / library <= 1.3))
    threads = len(os.sched_getaffinity(0))
    rss = peak_rss(results, "ours-1000")
    limit = (stored + 4 * nvox + threads * canvas) * 1.1
    if rss is not None:
        print("Peak memory limit, feature list: stored %.1f MiB + 4 x nvox %.1f MiB + %d x canvas "
              "%.1f MiB, + 10%% = %.1f MiB" % (stored / MIB, 4 * nvox / MIB, threads,
                                              canvas / MIB, limit / MIB))
        checks.append(("kelvora peak RSS, feature list (MiB)", rss / MIB,
                       "<= %.1f" % (limit / MIB), rss <= limit))
    memory_check(results, data, threads, checks)
    print()
    print("Targets:")
    for name, value, bound, met in checks:
        print("  %-40s %9.2f  %-9s %s" % (name, value, bound, "met" if met else "NOT MET"))


if __name__ == "__main__":
    main()
