#!/usr/bin/python3
"""Decodes one TIFF page per process, ours (page_process_ours) beside libtiff's
(page_process_libtiff), the two alternating, each pinned to one core: what a program started to
show one page costs, start-up included. Prints per side the fastest and the median wall and CPU
(user + system) times of the runs, the ratios peer / ours (above 1: we are faster), the load
average, and whether the two decodes give the same pixels (or how far apart they are).

The page is one of bench/tiff_bench_pages.h (JPEG_colour by default), written once by
page_process_libtiff into a temporary folder.

Usage: /usr/bin/python3 bench/page_process.py [--build build/bench] [--core 3] [--runs 40]
       [--case JPEG_colour]
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile
import time


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def timed(command):
    """(wall ms, CPU ms) of one run of command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall * 1000, cpu * 1000


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build", "bench"))
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--case", default="JPEG_colour")
    args = parser.parse_args()
    ours = os.path.join(args.build, "bench", "page_process_ours")
    peer = os.path.join(args.build, "bench", "page_process_libtiff")
    pin = ["taskset", "-c", str(args.core)]
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "page.tif")
        subprocess.run([peer, "write", args.case, page], check=True)
        ours_raw, peer_raw = os.path.join(folder, "ours.raw"), os.path.join(folder, "peer.raw")
        subprocess.run([ours, page, "--dump", ours_raw], check=True)
        subprocess.run([peer, "read", page, "--dump", peer_raw], check=True)
        with open(ours_raw, "rb") as a, open(peer_raw, "rb") as b:
            x, y = a.read(), b.read()
        if x == y:
            pixels = "same pixels"
        elif len(x) != len(y):
            pixels = f"sizes differ ({len(x)} / {len(y)} bytes)"
        else:
            differ = sum(1 for i, j in zip(x, y) if i != j)
            pixels = f"{differ} of {len(x)} bytes differ, by at most {max(abs(i - j) for i, j in zip(x, y))}"
        times = {"ours": [], "peer": []}
        loads = [load()]
        for _ in range(args.runs):
            times["ours"].append(timed(pin + [ours, page]))
            times["peer"].append(timed(pin + [peer, "read", page]))
        loads.append(load())
    print(f"{args.case}: one decode per process, {args.runs} runs each, load {min(loads):.1f}-{max(loads):.1f}; {pixels}")
    print(f"{'':<8}{'wall ms: best':>14}{'median':>9}{'CPU ms: best':>14}{'median':>9}")
    for side in ("ours", "peer"):
        wall = [t[0] for t in times[side]]
        cpu = [t[1] for t in times[side]]
        print(f"{side:<8}{min(wall):>14.2f}{statistics.median(wall):>9.2f}{min(cpu):>14.2f}{statistics.median(cpu):>9.2f}")
    ratio = lambda f, i: f(t[i] for t in times["peer"]) / f(t[i] for t in times["ours"])
    med = lambda it: statistics.median(list(it))
    print(f"{'peer/ours':<8}{ratio(min, 0):>14.2f}{ratio(med, 0):>9.2f}{ratio(min, 1):>14.2f}{ratio(med, 1):>9.2f}")


if __name__ == "__main__":
    main()
