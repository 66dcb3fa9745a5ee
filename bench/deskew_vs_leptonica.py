#!/usr/bin/python3
"""Skew detection beside Leptonica on text pages that Pillow draws (tests/support/text_pages.py):
A4 at 300 dpi in seven fonts and six layouts (one column, two columns, letters, columns of
different sizes, tables, landscape pages), black and white and grey in turn, turned by angles
drawn at random (seeded) from -14 to 14 degrees, off the 0.1 degree grid.

For each page the bench program (processing_bench --skew) measures our angle with the callers'
settings (the page at its own size, +-15 degrees, steps of 0.1; a grey page goes through the edge
detector) and Leptonica's (pixFindSkewSweepAndSearch over the same window; a grey page cut at
130 first, as Leptonica's deskew does), the two alternating, the best of seven runs of each. Run
the script on one core (taskset -c N): the program runs where the script does. The table lists
both errors against the true angle, both times and their ratio; the summary counts the pages
within 0.05 degrees (half the step) and gives the geometric mean of the ratios, for black-and-white
and grey pages apart, with the load (uptime) before and after.

With --callgrind, each page's instruction counts of ours and of Leptonica (valgrind --tool=callgrind,
less the reading of the page) are added: a second measure that the load of the machine does not
disturb; it takes about a minute per grey page.

Usage: taskset -c N /usr/bin/python3 bench/deskew_vs_leptonica.py [--pages N] [--seed S]
           [--callgrind] [path of processing_bench]
Without a path, build/bench/bench/processing_bench is used (`make bench` builds it).
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import text_pages  # noqa: E402

# 680 x 880 at scale 3.6: 2448 x 3168 before turning, about A4 at 300 dpi.
SCALE = 3.6
# Half the step of the callers' search.
WITHIN = 0.05


def write_page(item, path):
    img = text_pages.page(item, SCALE)
    if item.endswith(",1"):
        img.convert("1").save(path, "PPM")
    else:
        img.save(path, "PPM")


def instructions(program, side, path):
    """The instructions callgrind counts for one run of the program on one side."""
    with tempfile.NamedTemporaryFile() as out:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name, program,
                              "--skew-once", side, path], check=True, capture_output=True, text=True)
    return int(re.search(r"refs:\s+([\d,]+)", run.stderr).group(1).replace(",", ""))


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def summary(name, rows):
    if not rows:
        return
    ours = [r["err_ours"] for r in rows]
    theirs = [r["err_lept"] for r in rows]
    ratio = math.exp(sum(math.log(r["ratio"]) for r in rows) / len(rows))
    line = (f"{name}: {len(rows)} pages; within {WITHIN} deg: ours {sum(e <= WITHIN + 1e-9 for e in ours)}, "
            f"Leptonica {sum(e <= WITHIN + 1e-9 for e in theirs)}; worst error ours {max(ours):.3f}, "
            f"Leptonica {max(theirs):.3f}; time ours/Leptonica: geometric mean {ratio:.2f}, "
            f"range {min(r['ratio'] for r in rows):.2f}..{max(r['ratio'] for r in rows):.2f}")
    if "instr_ratio" in rows[0]:
        mean = math.exp(sum(math.log(r["instr_ratio"]) for r in rows) / len(rows))
        line += f"; instructions ours/Leptonica: geometric mean {mean:.2f}"
    print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", type=int, default=24)
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("program", nargs="?", default=os.path.join(ROOT, "build/bench/bench/processing_bench"))
    args = parser.parse_args()
    items = text_pages.random_items(args.seed, args.pages)
    print("load before:", uptime())
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, item in enumerate(items):
            path = os.path.join(tmp, f"page{i}." + ("pbm" if item.endswith(",1") else "pgm"))
            write_page(item, path)
            files.append(path)
        out = subprocess.run([args.program, "--skew"] + files, check=True, capture_output=True, text=True).stdout
        for item, path, line in zip(items, files, out.splitlines()):
            _, ours, theirs, ours_ms, theirs_ms = line.split()
            # Turned counter-clockwise, the page's lines rise towards the right: the skew is the negative.
            truth = -float(item.split(",")[3])
            row = {"item": item, "truth": truth, "err_ours": abs(float(ours) - truth),
                   "err_lept": abs(float(theirs) - truth), "ms_ours": float(ours_ms), "ms_lept": float(theirs_ms)}
            row["ratio"] = row["ms_ours"] / row["ms_lept"]
            if args.callgrind:
                page = instructions(args.program, "page", path)
                pix = instructions(args.program, "pix", path)
                row["instr_ours"] = instructions(args.program, "ours", path) - page
                row["instr_lept"] = instructions(args.program, "leptonica", path) - pix
                row["instr_ratio"] = row["instr_ours"] / row["instr_lept"]
            rows.append(row)
    print("load after: ", uptime())
    header = (f"{'page':<30}{'angle':>8}{'err ours':>10}{'err Lept.':>10}{'ms ours':>9}{'ms Lept.':>10}"
              f"{'ratio':>7}")
    if args.callgrind:
        header += f"{'Minstr ours':>12}{'Minstr Lept.':>13}{'ratio':>7}"
    print(header)
    for r in rows:
        line = (f"{r['item']:<30}{r['truth']:>8.3f}{r['err_ours']:>10.3f}{r['err_lept']:>10.3f}{r['ms_ours']:>9.1f}"
                f"{r['ms_lept']:>10.1f}{r['ratio']:>7.2f}")
        if args.callgrind:
            line += f"{r['instr_ours'] / 1e6:>12.1f}{r['instr_lept'] / 1e6:>13.1f}{r['instr_ratio']:>7.2f}"
        print(line)
    summary("black and white", [r for r in rows if r["item"].endswith(",1")])
    summary("grey", [r for r in rows if r["item"].endswith(",0")])


if __name__ == "__main__":
    main()
