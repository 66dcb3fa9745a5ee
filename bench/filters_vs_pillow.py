#!/usr/bin/python3
"""Times a Gaussian blur of radius 5 and a 3 x 3 convolution ("Low Pass 2": 1 2 1 / 2 4 2 / 1 2 1,
divisor 16) of a 24-bit A4 page (2480 x 3508) beside Pillow's GaussianBlur(5) and
Kernel((3, 3), ..., scale=16) on the same page, and prints the ratios.

The page is the one bench/processing_bench.cpp draws (ColourPage, also drawn by
resample_vs_pillow.py); our times come from that program's BM_GaussianBlur and BM_Filter3x3
runs, Pillow's are the best of several runs here. Pillow approximates the Gaussian by three box
blurs; ours applies the sampled kernel (43 taps at radius 5) in both directions.

Usage: /usr/bin/python3 bench/filters_vs_pillow.py [path of processing_bench]
Without a path, build/bench/bench/processing_bench is used (`make bench` builds it).
"""
import math
import time

from PIL import ImageFilter

from resample_vs_pillow import RUNS, benchmark_runs, colour_page

PEERS = [
    ("BM_GaussianBlur/radius:5", "GaussianBlur(5)", ImageFilter.GaussianBlur(5)),
    ("BM_Filter3x3/predefined:8", "Kernel 3x3 /16", ImageFilter.Kernel((3, 3), [1, 2, 1, 2, 4, 2, 1, 2, 1], scale=16)),
]


def pillow_ms(page, image_filter):
    best = math.inf
    for _ in range(RUNS):
        start = time.perf_counter()
        page.filter(image_filter)
        best = min(best, time.perf_counter() - start)
    return best * 1000


def main():
    ours = benchmark_runs("BM_GaussianBlur|BM_Filter3x3")
    page = colour_page()
    print(f"{'operation':<28}{'ours ms':>10}  {'Pillow':<16}{'Pillow ms':>10}{'ours/Pillow':>13}")
    for name, pillow_name, image_filter in PEERS:
        theirs = pillow_ms(page, image_filter)
        print(f"{name:<28}{ours[name]:>10.1f}  {pillow_name:<16}{theirs:>10.1f}{ours[name] / theirs:>13.2f}")


if __name__ == "__main__":
    main()
