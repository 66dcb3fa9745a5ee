#!/usr/bin/python3
"""The quarter turn of a 24-bit A4 page and its resample to 25 % (rfBilinear beside Pillow's
BILINEAR) run the same way as the other cases set beside a peer: each side pinned to one core
(taskset), the two in turn, the best of the rounds kept, CPU time (ours: processing_bench's CPU
time per run of BM_QuarterTurn/format:5 and BM_ResampleQuarter/filter:10; Pillow's: the process
time of transpose(ROTATE_90) and resize in a process of its own). The page is the one
processing_bench draws (ColourPage; bench/resample_vs_pillow.py draws the same). Prints peer /
ours (above 1: we are faster) and the load average.

Usage: /usr/bin/python3 bench/page_ops_vs_pillow.py [--build build/bench] [--core 3] [--runs 3]
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (title, our benchmark, Pillow's statement on `page`)
CASES = [
    ("quarter turn, 24-bit A4", "BM_QuarterTurn/format:5", "page.transpose(Image.Transpose.ROTATE_90)"),
    ("resample 24-bit A4 to 25 %, bilinear", "BM_ResampleQuarter/filter:10",
     "page.resize((page.width // 4, page.height // 4), Image.BILINEAR)"),
]

PILLOW = """
import sys, time
sys.path.insert(0, {here!r})
from PIL import Image
from resample_vs_pillow import colour_page
page = colour_page()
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
    for title, ours_name, statement in CASES:
        ours = theirs = float("inf")
        for _ in range(args.runs):
            out = subprocess.run(pin + [program, "--benchmark_filter=^" + ours_name + "$", "--benchmark_format=json"],
                                 check=True, capture_output=True, text=True).stdout
            ours = min(ours, json.loads(out)["benchmarks"][0]["cpu_time"])
            out = subprocess.run(pin + [sys.executable, "-c", PILLOW.format(here=HERE, statement=statement)],
                                 check=True, capture_output=True, text=True).stdout
            theirs = min(theirs, float(out))
        print(f"{title:<40}{ours:>9.1f}{theirs:>11.1f}{theirs / ours:>11.2f}  {load()}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
