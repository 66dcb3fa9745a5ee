#!/usr/bin/python3
"""Commands of the main window beside the peer program that does the same job, run the same way:
each side a process of its own pinned to one core (taskset), the two in turn, the best of the runs
kept. Our side is a benchmark of the window (the window opened, then the command timed); its
counter cpu_s is the CPU time of the command with that of child processes, and the peer's is its
child's CPU time. The documents are made once for all runs, in the folder KESTRAVA_BENCH_DOCUMENTS
names (kept) or in a temporary one.

Cases:
  pdf      1000 A4 Group 4 pages (one strip a page, as a scanner stores them) saved as PDF through
           Save As, beside tiff2pdf on the same file; with the sizes of both files.
  tiff     the same document saved as TIFF through Save As, beside tiffcp -c g4 on the same file.
  stamp    an image stamp burnt into every page of 100 such pages (bench/stamp_bench.cpp), beside
           ImageMagick compositing it onto every page.
  open     the document of 1000 pages opened until every page and thumbnail is in (CPU time of the
           process), beside Pillow making a thumbnail of every page in a process of its own.
  first    the time from the open to the first page painted, for documents of 100, 1000 and 5000
           pages (wall time), beside a Pillow process that opens the document and decodes its
           first page (its start-up included): ours must not grow with the page count.

Usage: /usr/bin/python3 bench/window_vs_peers.py [--build build/bench] [--core 3] [--runs 3]
           [--only pdf|tiff|stamp|open|first]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

# (name, title, program, our benchmark, peer benchmark or None, counter (ours[:peer's]), extra
# counters to print)
CASES = [
    ("pdf", "save 1000 A4 G4 pages as PDF", "app_save_bench", "BM_SaveAsPdfThroughWindow", "BM_Tiff2pdf",
     "cpu_s", ["bytes"]),
    ("tiff", "save 1000 A4 G4 pages as TIFF", "app_save_bench", "BM_SaveAsTiffThroughWindow", "BM_TiffcpGroup4",
     "cpu_s", ["bytes"]),
    ("stamp", "stamp 100 pages (burnt in)", "stamp_bench", "BM_StampOnce/imagemagick:0", "BM_StampOnce/imagemagick:1",
     "cpu_s", []),
    ("open", "open 1000 pages, every thumbnail", "app_open_bench", "BM_OpenScannedDocument/1000",
     "BM_PillowOpenScannedDocument/1000/1", "cpu_s", []),
    ("first", "first page of 100 pages", "app_open_bench", "BM_OpenScannedDocument/100",
     "BM_PillowOpenScannedDocument/100/0", "first_page_s:wall_s", []),
    ("first", "first page of 1000 pages", "app_open_bench", "BM_OpenScannedDocument/1000",
     "BM_PillowOpenScannedDocument/1000/0", "first_page_s:wall_s", []),
    ("first", "first page of 5000 pages", "app_open_bench", "BM_OpenScannedDocument/5000",
     "BM_PillowOpenScannedDocument/5000/0", "first_page_s:wall_s", []),
]


def run(program, name, core, env):
    """The counters of one benchmark in a process of its own on the core."""
    out = subprocess.run(["taskset", "-c", str(core), program, "--benchmark_filter=^" + name + "(/|$)",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True, env=env).stdout
    benchmarks = json.loads(out)["benchmarks"]
    if not benchmarks or benchmarks[0].get("error_occurred"):
        raise RuntimeError(f"{name}: {benchmarks[0].get('error_message') if benchmarks else 'not run'}")
    return benchmarks[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only")
    args = parser.parse_args()
    # A folder given by the caller keeps its documents for the next run.
    given = os.environ.get("KESTRAVA_BENCH_DOCUMENTS")
    documents = given or tempfile.mkdtemp(prefix="kestrava-bench-documents-")
    env = dict(os.environ, KESTRAVA_BENCH_DOCUMENTS=documents)
    try:
        print(f"{'case':<34}{'ours':>10}{'peer':>10}{'peer/ours':>11}  other")
        for key, title, program, ours, peer, counters, extra in CASES:
            if args.only and args.only != key:
                continue
            counter, _, peer_counter = counters.partition(":")
            peer_counter = peer_counter or counter
            path = os.path.join(args.build, "bench", program)
            best_ours = best_peer = None
            others = {}
            for _ in range(args.runs):
                result = run(path, ours, args.core, env)
                if best_ours is None or result[counter] < best_ours:
                    best_ours = result[counter]
                for name in extra:
                    others["ours " + name] = result.get(name)
                if peer:
                    result = run(path, peer, args.core, env)
                    if best_peer is None or result[peer_counter] < best_peer:
                        best_peer = result[peer_counter]
                    for name in extra:
                        others["peer " + name] = result.get(name)
            peer_text = f"{best_peer:>10.3f}" if best_peer is not None else f"{'':>10}"
            ratio = f"{best_peer / best_ours:>11.2f}" if best_peer is not None and best_ours > 0 else f"{'':>11}"
            other = ", ".join(f"{k} {v:.0f}" for k, v in others.items() if v is not None)
            print(f"{title:<34}{best_ours:>10.3f}{peer_text}{ratio}  {other}", flush=True)
    finally:
        if not given:
            shutil.rmtree(documents, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
