#!/usr/bin/python3
"""Quarter turns of pages and the resample of a 24-bit A4 page to 25 % (rfBilinear beside Pillow's
BILINEAR) run the same way as the other cases set beside a peer: each side pinned to one core
(taskset), the two in turn, the best of the rounds kept, CPU time (ours: processing_bench's CPU
time per run of BM_QuarterTurnHeld and BM_ResampleQuarter/filter:10; Pillow's: the process time
of transpose and resize in a process of its own, best of 5). Prints peer / ours (above 1: we are
faster) and the load average.

The turns are what a user sees: a page the program holds turned in place by the image processor
as the page commands turn it (its pixels replaced by the turned ones), beside Pillow's transpose
of a picture of the same size and kind in memory (ROTATE_270 for our clockwise turn, ROTATE_90
for the other): A4 at 300 dpi in 1 bit (Pillow's mode "1", a byte per pixel), 8-bit grey ("L"),
24 bits ("RGB", held by Pillow in four bytes a pixel) and 32 bits ("RGBA"), and 24 bits at the
sizes processing_bench draws at random. Pillow turns random pixels (a transpose does not look
at them); the resample's page is the one processing_bench draws (ColourPage;
bench/resample_vs_pillow.py draws the same).

Usage: /usr/bin/python3 bench/page_ops_vs_pillow.py [--build build/bench] [--core 3] [--runs 3]
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Our pixel formats (TIEPixelFormat) and Pillow's mode and bytes per pixel for the same page.
FORMATS = {1: ("1 bit", "1", 0), 3: ("grey", "L", 1), 5: ("24-bit", "RGB", 3), 10: ("32-bit", "RGBA", 4)}
# The turns processing_bench's BM_QuarterTurnHeld makes: (width, height, format, clockwise).
TURNS = [(2480, 3508, 1, 1), (2480, 3508, 3, 1), (2480, 3508, 5, 1), (2480, 3508, 10, 1), (2480, 3508, 5, 0),
         (1426, 3895, 5, 1), (4855, 2740, 5, 1), (4256, 4293, 5, 1)]


def turn_case(width, height, format, clockwise):
    kind, mode, depth = FORMATS[format]
    title = f"turn {'right' if clockwise else 'left'}, {kind} {width}x{height}"
    ours = f"BM_QuarterTurnHeld/width:{width}/height:{height}/format:{format}/clockwise:{clockwise}"
    shape = f"({height}, {width}, {depth})" if depth > 1 else f"({height}, {width})"
    make = (f"Image.fromarray(numpy.random.default_rng(7).integers(0, 2, {shape}, dtype=numpy.uint8).astype(bool))"
            if mode == "1" else
            f"Image.fromarray(numpy.random.default_rng(7).integers(0, 256, {shape}, dtype=numpy.uint8), {mode!r})")
    statement = f"page.transpose(Image.Transpose.{'ROTATE_270' if clockwise else 'ROTATE_90'})"
    return title, ours, make, statement


# (title, our benchmark, Pillow's expression making `page`, Pillow's statement on it)
CASES = [turn_case(*turn) for turn in TURNS] + [
    ("resample 24-bit A4 to 25 %, bilinear", "BM_ResampleQuarter/filter:10", "colour_page()",
     "page.resize((page.width // 4, page.height // 4), Image.BILINEAR)"),
]

PILLOW = """
import sys, time
sys.path.insert(0, {here!r})
import numpy
from PIL import Image
from resample_vs_pillow import colour_page
page = {make}
best = 1e9
for _ in range(5):
    start = time.process_time()
    {statement}
    best = min(best, time.process_time() - start)
print(best * 1000)
"""


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "bench"))
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "processing_bench")
    pin = ["taskset", "-c", str(args.core)]
    print(f"{'case':<40}{'ours ms':>9}{'Pillow ms':>11}{'peer/ours':>11}  load")
    for title, ours_name, make, statement in CASES:
        ours = theirs = float("inf")
        for _ in range(args.runs):
            out = subprocess.run(pin + [program, "--benchmark_filter=^" + ours_name + "$", "--benchmark_format=json"],
                                 check=True, capture_output=True, text=True).stdout
            ours = min(ours, json.loads(out)["benchmarks"][0]["cpu_time"])
            out = subprocess.run(pin + [sys.executable, "-c", PILLOW.format(here=HERE, make=make, statement=statement)],
                                 check=True, capture_output=True, text=True).stdout
            theirs = min(theirs, float(out))
        print(f"{title:<40}{ours:>9.1f}{theirs:>11.1f}{theirs / ours:>11.2f}  {load()}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
