#!/usr/bin/python3
"""Extracting pages beside libtiff's tools, on the same 1000-page scanned document (A4 at 300 dpi,
Group 4, bench/scanned_document.h): our side is bench/app_extract_bench, which opens the document
in a window off-screen and runs the window's extraction loop (app/transfer/page_extract.h); the
peers are run here on the files that program wrote.

Cases (ours / peer):
  each page to a file      every page as a TIFF file of its own  / tiffsplit
  one TIFF of N pages      the first N pages into one TIFF file  / tiffcp of the N-page document,
                           N = 250, 500, 1000 (time per page shows whether it grows with N)
  append 100 to T pages    the first 100 pages appended to a copy of the T-page document
                           / tiffcp -a of the 100-page document onto such a copy (T = 10, 1000)

Every round runs our program once (all cases; the window opens once and is not timed), then
each peer command once, all pinned to the same cores; the best of the rounds of each side is
kept, for wall and CPU times apart. Our outputs are checked with tiffinfo after every round
(page count, Group 4 on every page, the page files' names), and so are the peers', so that no
broken run is timed. Our times are the extraction's alone (wall, and the process's CPU time
over it); a peer's are its whole process's. On a loaded machine a pinned process waits for its
core, which the CPU times leave out; the wall times also hold the waits for the disk (the
flushes of our files). Prints peer / ours per case (above 1: we are faster) and the load
averages (uptime) before and after each round.

Usage: /usr/bin/python3 bench/extract_vs_libtiff.py [--build build/rel] [--cores 3] [--runs 3]
           [--dir FOLDER (kept; the documents in it are used again)]
"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DOCUMENT_PAGES = 1000
APPENDED = 100
ONE_TIFF = (250, 500, 1000)
TARGETS = (10, 1000)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip().split("load average:")[-1].strip()


def pages_of(files):
    """(directories, Group 4 directories) per file, read by tiffinfo."""
    result = {}
    # A few hundred files per call keep the command line short.
    for start in range(0, len(files), 200):
        chunk = files[start:start + 200]
        run = subprocess.run(["tiffinfo"] + chunk, capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit(f"tiffinfo failed: {run.stderr[:500]}")
        # Each file's report begins with "File NAME:" (older versions print the name alone when
        # given several files, nothing when given one).
        current = chunk[0]
        for line in run.stdout.splitlines():
            name = line[5:-1] if line.startswith("File ") and line.endswith(":") else line[:-1]
            if line.endswith(":") and name in chunk:
                current = name
            elif line.startswith("TIFF Directory at offset"):
                result.setdefault(current, [0, 0])[0] += 1
            elif "Compression Scheme: CCITT Group 4" in line:
                result.setdefault(current, [0, 0])[1] += 1
    return result


def check(files, pages, side, case):
    """Every file holds pages pages, all Group 4; exits naming the case otherwise."""
    found = pages_of(files)
    for name in files:
        if found.get(name) != [pages, pages]:
            raise SystemExit(f"{side}, {case}: {name} holds {found.get(name)} (pages, Group 4 pages), "
                             f"expected {pages}")


def run_ours(args, folder):
    """(wall ms, CPU ms) per case of one run of our program, its outputs checked."""
    env = dict(os.environ, KESTRAVA_EXTRACT_BENCH_DIR=folder, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run(["taskset", "-c", args.cores, os.path.join(args.build, "bench", "app_extract_bench"),
                          "--benchmark_format=json"], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"app_extract_bench failed:\n{run.stderr[-2000:]}")
    times = {}
    for bench in json.loads(run.stdout)["benchmarks"]:
        if bench.get("error_occurred"):
            raise SystemExit(f"{bench['name']}: {bench.get('error_message')}")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
        times[re.sub(r"/(iterations:\d+|manual_time)", "", bench["name"])] = (bench["real_time"] * scale,
                                                                              bench["cpu_ms"])
    each = os.path.join(folder, "each")
    names = sorted(os.listdir(each))
    expected = [f"page-{p:04d}.tif" for p in range(1, DOCUMENT_PAGES + 1)]
    if names != expected:
        raise SystemExit(f"ours, each page: {len(names)} files, not page-0001.tif ... page-{DOCUMENT_PAGES:04d}.tif")
    check([os.path.join(each, n) for n in names], 1, "ours", "each page")
    for n in ONE_TIFF:
        check([os.path.join(folder, f"one-{n}.tif")], n, "ours", f"one TIFF of {n}")
    for t in TARGETS:
        check([os.path.join(folder, f"append-{t}.tif")], t + APPENDED, "ours", f"append to {t}")
    return {
        "each": times["BM_ExtractEachPage"],
        **{f"one{n}": times[f"BM_ExtractOneTIFF/{n}"] for n in ONE_TIFF},
        **{f"append{t}": times[f"BM_AppendPages/target:{t}"] for t in TARGETS},
    }


def timed(args, command, cwd=None):
    """(wall ms, CPU ms) of one peer command pinned to the cores."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", args.cores] + command, check=True, cwd=cwd, capture_output=True)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    return wall, cpu


def run_peers(args, folder):
    """(wall ms, CPU ms) per case of one run of the peers, their outputs checked."""
    doc = lambda n: os.path.join(folder, f"scan-{n}.tif")  # noqa: E731
    out = os.path.join(folder, "peer")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "split"))
    times = {"each": timed(args, ["tiffsplit", doc(DOCUMENT_PAGES), "page-"], cwd=os.path.join(out, "split"))}
    split = sorted(os.path.join(out, "split", n) for n in os.listdir(os.path.join(out, "split")))
    if len(split) != DOCUMENT_PAGES:
        raise SystemExit(f"tiffsplit wrote {len(split)} files")
    check(split, 1, "tiffsplit", "each page")
    for n in ONE_TIFF:
        target = os.path.join(out, f"one-{n}.tif")
        times[f"one{n}"] = timed(args, ["tiffcp", doc(n), target])
        check([target], n, "tiffcp", f"one TIFF of {n}")
    for t in TARGETS:
        target = os.path.join(out, f"append-{t}.tif")
        shutil.copyfile(doc(t), target)
        times[f"append{t}"] = timed(args, ["tiffcp", "-a", doc(APPENDED), target])
        check([target], t + APPENDED, "tiffcp -a", f"append to {t}")
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--cores", default="3", help="taskset's list, for both sides")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default="", help="folder of the documents and outputs (kept)")
    args = parser.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="kestrava-extract-")
    os.makedirs(folder, exist_ok=True)
    ours, peers, loads = {}, {}, []
    try:
        for round_ in range(args.runs):
            loads.append(uptime())
            for side, times in ((ours, run_ours(args, folder)), (peers, run_peers(args, folder))):
                for case, (wall, cpu) in times.items():
                    best = side.get(case, (float("inf"), float("inf")))
                    side[case] = (min(best[0], wall), min(best[1], cpu))
            loads.append(uptime())
            print(f"round {round_ + 1}: load before {loads[-2]}, after {loads[-1]}", file=sys.stderr, flush=True)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)

    rows = [("each page to a file", "each", DOCUMENT_PAGES, "tiffsplit")]
    rows += [(f"one TIFF of {n} pages", f"one{n}", n, "tiffcp") for n in ONE_TIFF]
    rows += [(f"append {APPENDED} to {t} pages", f"append{t}", APPENDED, "tiffcp -a") for t in TARGETS]
    print(f"best of {args.runs} rounds on cores {args.cores}; ratio peer / ours (above 1: we are faster) of wall "
          f"times and of CPU times; ms")
    print(f"{'case':<26}{'peer':<10}{'wall: ours':>11}{'peer':>9}{'ratio':>8}{'CPU: ours':>11}{'peer':>9}{'ratio':>8}"
          f"{'wall ms/page: ours':>20}{'peer':>8}")
    for label, case, pages, peer in rows:
        (wall, cpu), (peer_wall, peer_cpu) = ours[case], peers[case]
        print(f"{label:<26}{peer:<10}{wall:>11.1f}{peer_wall:>9.1f}{peer_wall / wall:>8.2f}{cpu:>11.1f}{peer_cpu:>9.1f}"
              f"{peer_cpu / cpu:>8.2f}{wall / pages:>20.3f}{peer_wall / pages:>8.3f}")
    print("load averages (1, 5, 15 min) before and after each round: " + "; ".join(loads))


if __name__ == "__main__":
    main()
