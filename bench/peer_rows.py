#!/usr/bin/python3
"""Measures, side by side with their peers, the cases where our codecs and image operations were
once behind: each side runs as its own process pinned to one core, the two alternate, and the
fastest of the runs of each is kept. Prints per case our CPU time, the peer's and the ratio
peer / ours (above 1: we are faster), the same ratio of wall times, and the load average when
the case was measured. On a loaded machine a process pinned to a core waits for it, which its
CPU time leaves out: the CPU ratio is the steadier one there. libvips turns on a thread of its
own, whose time its benchmark counts as well.

Cases: the JPEG colour page and the PackBits grey page decoded beside libtiff (with libjpeg-turbo);
the bilevel page encoded in Deflate, PackBits and LZW and the grey page in PackBits beside libtiff
(with the file sizes); the resample of a 24-bit A4 page to 25 % by rfBilinear and without a filter
beside Pillow's BILINEAR and NEAREST; the quarter turn of a 24-bit A4 page beside libvips on one
thread; and the 100-page Group 4 document saved as PDF from a strip kept in memory beside the
same from a strip kept on disk (the ratio is disk / memory: 1 / 1.2 = 0.83 is within 1.2 times).
The decoding and encoding programs also measure libtiff within their own process: their
vs_libtiff counter (median of the runs) is printed beside.

Usage: /usr/bin/python3 bench/peer_rows.py [--build build/bench] [--core 3] [--runs 3] [--only text]
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

# Our side and the peer's: ("bench", program, exact benchmark name) or ("pillow", filter name).
CASES = [
    ("JPEG colour page decode", ("bench", "tiff_decode_bench", "BM_Read_Ours/7"),
     ("bench", "tiff_decode_bench", "BM_Read_Libtiff/7")),
    ("PackBits grey decode", ("bench", "tiff_decode_bench", "BM_Read_Ours/6"),
     ("bench", "tiff_decode_bench", "BM_Read_Libtiff/6")),
    ("Deflate bilevel encode", ("bench", "tiff_encode_bench", "BM_Write_Ours/4"),
     ("bench", "tiff_encode_bench", "BM_Write_Libtiff/4")),
    ("PackBits bilevel encode", ("bench", "tiff_encode_bench", "BM_Write_Ours/5"),
     ("bench", "tiff_encode_bench", "BM_Write_Libtiff/5")),
    ("PackBits grey encode", ("bench", "tiff_encode_bench", "BM_Write_Ours/8"),
     ("bench", "tiff_encode_bench", "BM_Write_Libtiff/8")),
    ("LZW bilevel encode", ("bench", "tiff_encode_bench", "BM_Write_Ours/3"),
     ("bench", "tiff_encode_bench", "BM_Write_Libtiff/3")),
    ("resample rfBilinear to 25 %", ("bench", "processing_bench", "BM_ResampleQuarter/filter:10"),
     ("pillow", "BILINEAR")),
    ("resample without filter", ("bench", "processing_bench", "BM_ResampleQuarter/filter:0"),
     ("pillow", "NEAREST")),
    ("quarter turn 24-bit A4", ("bench", "processing_bench", "BM_QuarterTurn/format:5"),
     ("bench", "processing_bench", "BM_QuarterTurnVips/bands:3/process_time")),
    ("PDF of 100 pages, memory / disk strip",
     ("bench", "pdf_bench", "BM_KestravaTiffToPdf/on_disk:0/real_time"),
     ("bench", "pdf_bench", "BM_KestravaTiffToPdf/on_disk:1/real_time")),
]

PILLOW_TIMER = """
import sys, time
sys.path.insert(0, {here!r})
from PIL import Image
import resample_vs_pillow as r
page = r.colour_page()
cpu = wall = float("inf")
for _ in range(r.RUNS):
    start, started = time.process_time(), time.perf_counter()
    page.resize((r.WIDTH // 4, r.HEIGHT // 4), getattr(Image, {name!r}))
    cpu = min(cpu, time.process_time() - start)
    wall = min(wall, time.perf_counter() - started)
print(cpu * 1000, wall * 1000)
"""


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run_bench(args, side):
    """(CPU milliseconds, wall milliseconds, counters) of one run of a benchmark in its own process."""
    _, program, name = side
    out = subprocess.run(["taskset", "-c", str(args.core), os.path.join(args.build, "bench", program),
                          "--benchmark_filter=^" + name + "$", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if not runs:
        raise SystemExit(f"{program}: no benchmark {name}")
    run = runs[0]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    counters = {k: v for k, v in run.items() if k.startswith("vs_") or k.endswith("bytes")}
    return run["cpu_time"] * scale, run["real_time"] * scale, counters


def run_pillow(args, side):
    out = subprocess.run(["taskset", "-c", str(args.core), sys.executable, "-c",
                          PILLOW_TIMER.format(here=HERE, name=side[1])],
                         check=True, capture_output=True, text=True).stdout
    cpu, wall = out.split()[-2:]
    return float(cpu), float(wall), {}


def run_side(args, side):
    return run_bench(args, side) if side[0] == "bench" else run_pillow(args, side)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "bench"))
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="", help="measure only the cases whose name holds this text")
    args = parser.parse_args()
    print(f"{'case':<40}{'CPU ms: ours':>13}{'peer':>9}{'ratio':>7}{'wall ms: ours':>15}{'peer':>9}{'ratio':>7}"
          f"{'load':>12}  in one process / sizes")
    for label, ours_side, peer_side in CASES:
        if args.only not in label:
            continue
        ours, peer, counters, loads = [math.inf, math.inf], [math.inf, math.inf], {}, [load()]
        for _ in range(args.runs):
            *times, found = run_side(args, ours_side)
            ours = [min(a, b) for a, b in zip(ours, times)]
            for key, value in found.items():
                counters.setdefault(key, []).append(value)
            peer = [min(a, b) for a, b in zip(peer, run_side(args, peer_side)[:2])]
        loads.append(load())
        extra = "  ".join(f"{k}={statistics.median(v):.3g}" for k, v in sorted(counters.items()))
        print(f"{label:<40}{ours[0]:>13.2f}{peer[0]:>9.2f}{peer[0] / ours[0]:>7.2f}"
              f"{ours[1]:>15.2f}{peer[1]:>9.2f}{peer[1] / ours[1]:>7.2f}"
              f"{min(loads):>6.1f}-{max(loads):<5.1f}  {extra}", flush=True)


if __name__ == "__main__":
    main()
