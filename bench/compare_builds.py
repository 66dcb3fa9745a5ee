#!/usr/bin/python3
"""Runs the same benchmark programs of two builds (say, of the commit before a change and of the
change) in turn, pinned to one core, and prints per benchmark the fastest time of each build,
the ratio before / after (above 1: the change made it faster) and the load average of the
rounds. Times are CPU times: on a loaded machine a process pinned to a core waits for it, which
its CPU time leaves out. Counters that compare with a peer in the same process (vs_*) are
printed as their median per build. Benchmarks that only one build has are listed apart.

With --callgrind each benchmark of ours (not those of a peer alone) runs once per build under
valgrind's callgrind, one iteration, and the instructions executed within the benchmark's
function are compared instead, a measure the load does not change. A benchmark of ours that also
times its peer in the same function counts the peer's instructions too, the same in both builds:
the difference between the builds is ours.

Usage: /usr/bin/python3 bench/compare_builds.py BEFORE_BUILD AFTER_BUILD [--core 3] [--runs 3]
       [--programs tiff_decode_bench,tiff_encode_bench,...] [--filter regex] [--callgrind]
       [--jobs 3]
"""
import argparse
import concurrent.futures
import json
import os
import re
import statistics
import subprocess
import tempfile

PROGRAMS = "tiff_decode_bench,tiff_encode_bench,ccitt_bench,lzw_bench,processing_bench,pdf_bench"


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(build, program, core, name_filter):
    out = subprocess.run(["taskset", "-c", str(core), os.path.join(build, "bench", program),
                          "--benchmark_filter=" + name_filter, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for entry in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        results[entry["name"]] = (entry["cpu_time"] * scale,
                                  {k: v for k, v in entry.items() if k.startswith("vs_")})
    return results


PEER_ONLY = re.compile(r"Libtiff|Leptonica|Vips|Tiff2pdf|Pillow")


def instructions(build, program, name):
    """Instructions executed within the benchmark's function, one iteration."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(folder, "out"),
                               "--toggle-collect=*" + name.split("/")[0] + "(*",
                               os.path.join(build, "bench", program), "--benchmark_filter=^" + name + "$",
                               "--benchmark_min_time=0"], check=True, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def compare_instructions(args):
    for program in args.programs.split(","):
        names = subprocess.run([os.path.join(args.after, "bench", program), "--benchmark_list_tests",
                                "--benchmark_filter=" + args.filter], check=True, capture_output=True,
                               text=True).stdout.split()
        names = [n for n in names if not PEER_ONLY.search(n)]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            counts = {n: (pool.submit(instructions, args.before, program, n), pool.submit(instructions, args.after, program, n))
                      for n in names}
        print(f"== {program}: instructions before, after, before / after")
        for name, (before, after) in counts.items():
            before, after = before.result(), after.result()
            mark = "  MORE" if after > before * 1.01 else ""
            print(f"  {name:<52}{before:>15,}{after:>15,}{before / after:>7.2f}{mark}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--programs", default=PROGRAMS)
    parser.add_argument("--filter", default=".")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    if args.callgrind:
        compare_instructions(args)
        return
    for program in args.programs.split(","):
        best = ({}, {})
        counters = ({}, {})
        loads = [load()]
        for _ in range(args.runs):
            for side, build in enumerate((args.before, args.after)):
                for name, (ms, found) in run(build, program, args.core, args.filter).items():
                    best[side][name] = min(best[side].get(name, float("inf")), ms)
                    for key, value in found.items():
                        counters[side].setdefault(name, {}).setdefault(key, []).append(value)
            loads.append(load())
        print(f"== {program} (load {min(loads):.1f}-{max(loads):.1f})")
        for name in best[1]:
            if name not in best[0]:
                continue
            before, after = best[0][name], best[1][name]
            extra = "  ".join(
                f"{key} {statistics.median(counters[0][name][key]):.2f}->{statistics.median(values):.2f}"
                for key, values in sorted(counters[1].get(name, {}).items()) if key in counters[0].get(name, {}))
            mark = "  SLOWER" if after > before * 1.05 else ""
            print(f"  {name:<52}{before:>10.3f}{after:>10.3f} ms{before / after:>7.2f}  {extra}{mark}", flush=True)
        only = [n for n in best[0] if n not in best[1]] + [n for n in best[1] if n not in best[0]]
        if only:
            print("  in one build only: " + ", ".join(only))


if __name__ == "__main__":
    main()
