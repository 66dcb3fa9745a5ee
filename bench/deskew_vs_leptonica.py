#!/usr/bin/python3
"""Skew detection beside Leptonica on text pages that Pillow draws in several fonts and layouts
(tests/support/text_pages.py, the pages of the skew tests) at about A4 and 300 dpi, black and
white, turned by known angles from -15 to +15 degrees.

For each page the bench program (processing_bench --skew) measures our angle (the callers'
settings: the page at its own size, +-15 degrees, steps of 0.1) and Leptonica's
(pixFindSkewSweepAndSearch over the same window); the table lists both errors against the true
angle and both times, and the last lines the mean error and the time ratio.

Usage: /usr/bin/python3 bench/deskew_vs_leptonica.py [path of processing_bench]
Without a path, build/bench/bench/processing_bench is used (`make bench` builds it).
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import text_pages  # noqa: E402

# 680 x 880 at scale 3.6: 2448 x 3168 before turning, about A4 at 300 dpi.
SCALE = 3.6
PAGES = ["sans,column,16,15.0,1", "serif,letter,18,-14.9,1", "mono,columns,14,9.7,1", "sans,letter,20,-4.2,1",
         "serif,columns,15,2.5,1", "mono,column,17,-0.6,1", "sans,columns,13,0.8,1", "serif,column,16,-11.8,1",
         "mono,letter,18,6.3,1", "serif,column,12,-2.3,1"]


def write_pbm(img, path):
    img.convert("1").save(path, "PPM")


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bench/bench/processing_bench")
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, item in enumerate(PAGES):
            path = os.path.join(tmp, f"page{i}.pbm")
            write_pbm(text_pages.page(item, SCALE), path)
            files.append(path)
        out = subprocess.run([program, "--skew"] + files, check=True, capture_output=True, text=True).stdout
    print(f"{'page':<26}{'true':>7}{'ours':>8}{'Lept.':>8}{'err ours':>10}{'err Lept.':>10}{'ms ours':>9}"
          f"{'ms Lept.':>10}")
    errors, ratios = [[], []], []
    for item, line in zip(PAGES, out.splitlines()):
        _, ours, theirs, ours_ms, theirs_ms = line.split()
        # Turned counter-clockwise, the page's lines rise towards the right: the skew is the negative.
        truth = -float(item.split(",")[3])
        ours, theirs, ours_ms, theirs_ms = float(ours), float(theirs), float(ours_ms), float(theirs_ms)
        errors[0].append(abs(ours - truth))
        errors[1].append(abs(theirs - truth))
        ratios.append(ours_ms / theirs_ms)
        print(f"{item:<26}{truth:>7.1f}{ours:>8.2f}{theirs:>8.2f}{errors[0][-1]:>10.2f}{errors[1][-1]:>10.2f}"
              f"{ours_ms:>9.1f}{theirs_ms:>10.1f}")
    print(f"mean error: ours {sum(errors[0]) / len(PAGES):.3f} deg, Leptonica {sum(errors[1]) / len(PAGES):.3f} deg")
    print(f"time ours/Leptonica: mean {sum(ratios) / len(ratios):.2f}")


if __name__ == "__main__":
    main()
