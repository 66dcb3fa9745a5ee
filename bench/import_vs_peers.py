#!/usr/bin/python3
"""PDF import and text recognition through the window beside the tools a user would run instead,
on the same inputs, each side pinned to the same core:

  PDF import   bench/app_import_bench BM_ImportPdf: File > Open of a PDF of A4 text pages
               (Ghostscript, made here) at 300 dpi until every page is in the strip
               / pdftoppm -r 300 of every page of the PDF into PPM files
  OCR          BM_RecognisePages: Tools > OCR > English on every page of the first pages of
               that PDF imported at 300 dpi (one thread for the engine)
               / tesseract on the same page bitmaps (the ones our program gave the engine), one
               process per page as a user runs it, and, for reference, in one run of a list

Every round runs each side once, interleaved; the best of the rounds of each side is kept, for
wall and CPU times apart; CPU times hold the tools' own (children reaped). With --before BUILD
the same benchmark program built from older code runs in the same rounds, for a before/after
table. Checks, after the first round: every page we imported has the samples of pdftoppm's page,
and every page's text is the text tesseract writes for its bitmap. Prints peer / ours (above 1:
we are faster) and the load averages before and after each round.

With --large, instead: the import of a PDF of four pages 30 inches square (9000 x 9000 pixels at
300 dpi, 243 MB a page), the peak of the resident memory of our program and the renderer together
sampled every 50 ms, and whether any file was left in the temporary folder.

Usage: /usr/bin/python3 bench/import_vs_peers.py [--build build/bench] [--before OTHER/build/bench]
           [--core 3] [--runs 3] [--pages 50] [--ocr-pages 10] [--dir FOLDER (kept)] [--large] [--no-ocr]
"""
import argparse
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORDS = ("the quick brown fox jumps over a lazy dog while invoices letters and forms wait in the scanner "
         "tray for someone to straighten every crooked page before filing them under their numbers").split()


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip().split("load average:")[-1].strip()


def make_pdf(path, pages, seed=7):
    """A4 pages of a report: a heading, two columns of text, a shaded box and a small chart."""
    rng = random.Random(seed)
    ps = ["%!PS", "/F { findfont exch scalefont setfont } def"]
    for p in range(1, pages + 1):
        ps.append("<< /PageSize [595 842] >> setpagedevice")
        ps.append(f"18 /Helvetica-Bold F 60 780 moveto (Quarterly report, page {p}) show")
        ps.append("0.85 setgray 60 620 475 60 rectfill 0 setgray")
        ps.append(f"11 /Helvetica F 70 650 moveto (Total {rng.randint(100, 9999)}.{rng.randint(10, 99)} EUR) show")
        for column, x in enumerate((60, 310)):
            y = 590
            ps.append("10 /Times-Roman F")
            while y > 120:
                line = " ".join(rng.choice(WORDS) for _ in range(7))
                ps.append(f"{x} {y} moveto ({line}) show")
                y -= 13
        ps.append("0.2 0.4 0.8 setrgbcolor 2 setlinewidth 60 70 moveto")
        for k in range(1, 12):
            ps.append(f"{60 + k * 40} {70 + rng.randint(0, 40)} lineto")
        ps.append("stroke 0 setgray showpage")
    source = path + ".ps"
    with open(source, "w") as out:
        out.write("\n".join(ps) + "\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", path, source], check=True)


def make_large_pdf(path, pages=4, points=2160):
    ps = ["%!PS", "/Helvetica findfont 200 scalefont setfont"]
    for p in range(1, pages + 1):
        ps.append(f"<< /PageSize [{points} {points}] >> setpagedevice 0.2 0.5 0.8 setrgbcolor "
                  f"100 100 {points - 200} {points - 200} rectfill 0 setgray 300 1000 moveto (Large page {p}) show "
                  "showpage")
    with open(path + ".ps", "w") as out:
        out.write("\n".join(ps) + "\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", path, path + ".ps"],
                   check=True)


def tree_resident(pid):
    """Resident bytes of a process and of every process below it."""
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/status") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS")) * 1024
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo += [int(c) for c in f.read().split()]
        except (OSError, StopIteration):
            pass
    return total


def run_large(args, folder):
    pdf = os.path.join(folder, "large.pdf")
    if not os.path.exists(pdf):
        make_large_pdf(pdf)
    temp = tempfile.mkdtemp(prefix="kestrava-import-temp-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KESTRAVA_IMPORT_BENCH_PDF=pdf, TMPDIR=temp)
    child = subprocess.Popen(["taskset", "-c", args.core, os.path.join(args.build, "bench", "app_import_bench"),
                              "--benchmark_format=json", "--benchmark_filter=^BM_ImportPdf/"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    peak = 0
    while child.poll() is None:
        peak = max(peak, tree_resident(child.pid))
        time.sleep(0.05)
    bench = json.loads(child.stdout.read())["benchmarks"][0]
    left = [os.path.join(d, f) for d, _, files in os.walk(temp) for f in files]
    shutil.rmtree(temp, ignore_errors=True)
    print(f"large pages: {int(bench['pages'])} pages of 243 MB imported in {bench['wall_ms']:.0f} ms "
          f"(CPU {bench['cpu_ms']:.0f} ms); peak resident memory of program and renderer {peak / 2**20:.0f} MB; "
          f"files left in the temporary folder: {len(left)}")


def run_ours(args, build, case, env_extra, out=""):
    """(wall ms, CPU ms) of one case of our benchmark program, pinned."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **env_extra)
    if out:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        env["KESTRAVA_IMPORT_BENCH_OUT"] = out
    run = subprocess.run(["taskset", "-c", args.core, os.path.join(build, "bench", "app_import_bench"),
                          "--benchmark_format=json", f"--benchmark_filter=^{case}/"], env=env, capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise SystemExit(f"app_import_bench ({build}) failed:\n{run.stderr[-2000:]}")
    bench = json.loads(run.stdout)["benchmarks"][0]
    if bench.get("error_occurred"):
        raise SystemExit(f"{case}: {bench.get('error_message')}")
    return bench["wall_ms"], bench["cpu_ms"], int(bench["pages"])


def timed(args, command, env=None):
    """(wall ms, CPU ms) of a peer command pinned to the core, its children's CPU included."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", args.core] + command, check=True, capture_output=True, env=env)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000


def ppm_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return data[at + 1:]


def check_pages(out, peer, pages):
    names = sorted(n for n in os.listdir(peer) if n.endswith(".ppm"))
    if len(names) != pages:
        raise SystemExit(f"pdftoppm wrote {len(names)} pages, not {pages}")
    for k, name in enumerate(names, 1):
        with open(os.path.join(out, f"page-{k}.rgb"), "rb") as f:
            ours = f.read()
        if ours != ppm_samples(os.path.join(peer, name)):
            raise SystemExit(f"page {k}: our samples differ from pdftoppm's {name}")


def tesseract_env():
    return dict(os.environ, OMP_THREAD_LIMIT="1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--before", default="", help="a build of older code, run in the same rounds")
    parser.add_argument("--core", default="3", help="taskset's list, for every side")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pages", type=int, default=50)
    parser.add_argument("--ocr-pages", type=int, default=10)
    parser.add_argument("--dir", default="", help="folder of the inputs and outputs (kept)")
    parser.add_argument("--large", action="store_true", help="memory of an import of large pages")
    parser.add_argument("--no-ocr", action="store_true", help="the PDF import alone")
    args = parser.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="kestrava-import-")
    os.makedirs(folder, exist_ok=True)
    if args.large:
        try:
            run_large(args, folder)
        finally:
            if not args.dir:
                shutil.rmtree(folder, ignore_errors=True)
        return
    pdf, ocr_pdf = os.path.join(folder, "report.pdf"), os.path.join(folder, "ocr.pdf")
    if not os.path.exists(pdf):
        make_pdf(pdf, args.pages)
    if not os.path.exists(ocr_pdf):
        make_pdf(ocr_pdf, args.ocr_pages)
    inputs = {"KESTRAVA_IMPORT_BENCH_PDF": pdf, "KESTRAVA_IMPORT_BENCH_OCR_PDF": ocr_pdf}
    builds = [("ours", args.build)] + ([("before", args.before)] if args.before else [])
    best, loads = {}, []

    def keep(side, case, wall, cpu):
        old = best.get((side, case), (float("inf"), float("inf")))
        best[(side, case)] = (min(old[0], wall), min(old[1], cpu))

    out = os.path.join(folder, "out")
    peer_pages = os.path.join(folder, "pdftoppm")
    peer_text = os.path.join(folder, "tesseract")
    try:
        for round_ in range(args.runs):
            loads.append(uptime())
            first = round_ == 0
            for side, build in builds:
                wall, cpu, pages = run_ours(args, build, "BM_ImportPdf", inputs, out if first and side == "ours" else "")
                if pages != args.pages:
                    raise SystemExit(f"{side}: {pages} pages imported")
                keep(side, "import", wall, cpu)
            shutil.rmtree(peer_pages, ignore_errors=True)
            os.makedirs(peer_pages)
            keep("peer", "import", *timed(args, ["pdftoppm", "-r", "300", pdf, os.path.join(peer_pages, "p")]))
            if first:
                check_pages(out, peer_pages, args.pages)
            if args.no_ocr:
                loads.append(uptime())
                print(f"round {round_ + 1}: load before {loads[-2]}, after {loads[-1]}", file=sys.stderr, flush=True)
                continue
            for side, build in builds:
                wall, cpu, pages = run_ours(args, build, "BM_RecognisePages", inputs,
                                            out if first and side == "ours" else "")
                if pages != args.ocr_pages:
                    raise SystemExit(f"{side}: {pages} pages recognised")
                keep(side, "ocr", wall, cpu)
            bitmaps = [os.path.join(out, f"bitmap-{k}.bmp") for k in range(1, args.ocr_pages + 1)]
            shutil.rmtree(peer_text, ignore_errors=True)
            os.makedirs(peer_text)
            wall = cpu = 0.0
            for k, bitmap in enumerate(bitmaps, 1):
                w, c = timed(args, ["tesseract", bitmap, os.path.join(peer_text, f"text-{k}"), "-l", "eng"],
                             tesseract_env())
                wall, cpu = wall + w, cpu + c
            keep("peer", "ocr", wall, cpu)
            listing = os.path.join(peer_text, "pages.list")
            with open(listing, "w") as f:
                f.write("".join(b + "\n" for b in bitmaps))
            keep("peer list", "ocr", *timed(args, ["tesseract", listing, os.path.join(peer_text, "all"), "-l", "eng"],
                                            tesseract_env()))
            if first:
                for k in range(1, args.ocr_pages + 1):
                    with open(os.path.join(out, f"text-{k}.txt"), "rb") as a, \
                            open(os.path.join(peer_text, f"text-{k}.txt"), "rb") as b:
                        if a.read() != b.read():
                            raise SystemExit(f"OCR page {k}: our text differs from tesseract's")
            loads.append(uptime())
            print(f"round {round_ + 1}: load before {loads[-2]}, after {loads[-1]}", file=sys.stderr, flush=True)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)

    print(f"best of {args.runs} rounds on core {args.core}; ms; ratio = peer / ours (above 1: we are faster); "
          f"outputs checked: pages equal pdftoppm's, texts equal tesseract's")
    header = f"{'case':<34}{'ours wall':>10}{'CPU':>9}{'peer wall':>11}{'CPU':>9}{'ratio wall':>11}{'CPU':>7}"
    if args.before:
        header += f"{'before wall':>12}{'CPU':>9}{'ratio CPU':>10}"
    print(header)
    rows = [(f"PDF import, {args.pages} pages at 300 dpi", "import", "peer", "pdftoppm -r 300"),
            (f"OCR of {args.ocr_pages} pages", "ocr", "peer", "tesseract, a process a page"),
            (f"OCR of {args.ocr_pages} pages", "ocr", "peer list", "tesseract, one run of a list")]
    for label, case, peer, name in rows[:1] if args.no_ocr else rows:
        (wall, cpu), (pwall, pcpu) = best[("ours", case)], best[(peer, case)]
        line = f"{label:<34}{wall:>10.0f}{cpu:>9.0f}{pwall:>11.0f}{pcpu:>9.0f}{pwall / wall:>11.2f}{pcpu / cpu:>7.2f}"
        if args.before:
            bwall, bcpu = best[("before", case)]
            line += f"{bwall:>12.0f}{bcpu:>9.0f}{pcpu / bcpu:>10.2f}"
        print(line + f"   peer: {name}")
    print("load averages (1, 5, 15 min) before and after each round: " + "; ".join(loads))


if __name__ == "__main__":
    main()
