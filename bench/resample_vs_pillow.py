#!/usr/bin/python3
"""Times the resample of a 24-bit A4 page (2480 x 3508) to 25 % by each of our filters beside
Pillow's resize of the same page with the Pillow filter closest to it, and prints the ratios.

The page is the one bench/processing_bench.cpp draws (ColourPage); our times come from that
program's BM_ResampleQuarter runs, Pillow's are the best of several runs here. Filters that Pillow
lacks (Hermite, Bell, B-spline, Mitchell) are set beside the Pillow filter of the same support.

Usage: /usr/bin/python3 bench/resample_vs_pillow.py [path of processing_bench]
Without a path, build/bench/bench/processing_bench is used (`make bench` builds it).
"""
import json
import math
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 2480, 3508
RUNS = 5

# Our filter (its TResampleFilter value and name) and the Pillow filter set beside it.
FILTERS = [
    (0, "rfNone", Image.NEAREST),
    (1, "rfTriangle", Image.BILINEAR),
    (2, "rfHermite", Image.BILINEAR),
    (3, "rfBell", Image.BICUBIC),
    (4, "rfBSpline", Image.BICUBIC),
    (5, "rfLanczos3", Image.LANCZOS),
    (6, "rfMitchell", Image.BICUBIC),
    (7, "rfNearest", Image.BOX),
    (8, "rfLinear", Image.BILINEAR),
    (9, "rfFastLinear", Image.BILINEAR),
    (10, "rfBilinear", Image.BILINEAR),
    (11, "rfBicubic", Image.BICUBIC),
]
PILLOW_NAMES = {Image.NEAREST: "NEAREST", Image.BILINEAR: "BILINEAR", Image.BICUBIC: "BICUBIC",
                Image.LANCZOS: "LANCZOS", Image.BOX: "BOX"}


def colour_page():
    """The same pixels as ColourPage() of processing_bench.cpp."""
    x = np.arange(WIDTH)[None, :]
    y = np.arange(HEIGHT)[:, None]
    red = (128 + 100 * np.sin(x * 0.013) * np.cos(y * 0.009)).astype(np.int64).astype(np.uint8)
    green = np.where((x // 7 + y // 5) % 2 == 0, 230, 30).astype(np.uint8)
    blue = np.broadcast_to((x * 255 // WIDTH).astype(np.uint8), (HEIGHT, WIDTH))
    # Our rows hold blue, green, red; Pillow's red, green, blue: the picture is the same.
    return Image.fromarray(np.dstack([blue, green, np.broadcast_to(red, (HEIGHT, WIDTH))]), "RGB")


def pillow_ms(page, pillow_filter):
    best = math.inf
    for _ in range(RUNS):
        start = time.perf_counter()
        page.resize((WIDTH // 4, HEIGHT // 4), pillow_filter)
        best = min(best, time.perf_counter() - start)
    return best * 1000


def benchmark_runs(name_filter):
    """Our runs whose names match the filter, by name, in milliseconds (the program is the
    first argument, or the one `make bench` builds)."""
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bench/bench/processing_bench")
    out = subprocess.run([program, "--benchmark_filter=" + name_filter, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return {run["name"]: run["real_time"] for run in json.loads(out)["benchmarks"]}


def main():
    ours = {int(name.split("filter:")[1]): ms for name, ms in benchmark_runs("BM_ResampleQuarter").items()}
    page = colour_page()
    print(f"{'filter':<14}{'ours ms':>10}  {'Pillow':<10}{'Pillow ms':>10}{'ours/Pillow':>13}")
    for value, name, pillow_filter in FILTERS:
        theirs = pillow_ms(page, pillow_filter)
        print(f"{name:<14}{ours[value]:>10.1f}  {PILLOW_NAMES[pillow_filter]:<10}{theirs:>10.1f}"
              f"{ours[value] / theirs:>13.2f}")


if __name__ == "__main__":
    main()
