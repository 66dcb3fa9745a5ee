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

A first, untimed round checks the outputs: every page we imported has the samples of pdftoppm's
page, and every page's text is the text tesseract writes for its bitmap; they are deleted then.
In every timed round each side runs once, the side that starts taking turns from round to round;
pdftoppm writes its pages into a fresh folder beside our program's temporary folder, on the same
disk (not a file system in memory), deleted as soon as it ends, so that neither side finds the
other's output in the system's cache. The best of the rounds of each side is kept, for every
figure apart: wall time, CPU time with the tools' (children reaped), and for the import our
program's own CPU time apart from the renderer's (pdfinfo and pdftoppm). With --before BUILD the
same benchmark program built from older code runs in the same rounds, for a before/after table.
Prints peer / ours (above 1: we are faster), and each round's figures with the load averages
before and after it.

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
    """(wall ms, CPU ms, own CPU ms, count) of one case of our benchmark program, pinned; its
    private home (and temporary folder) in args.folder."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=args.folder, **env_extra)
    if out:
        env["KESTRAVA_IMPORT_BENCH_OUT"] = out
    run = subprocess.run(["taskset", "-c", args.core, os.path.join(build, "bench", "app_import_bench"),
                          "--benchmark_format=json", f"--benchmark_filter=^{case}/"], env=env, capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise SystemExit(f"app_import_bench ({build}) failed:\n{run.stderr[-2000:]}")
    bench = json.loads(run.stdout)["benchmarks"][0]
    if bench.get("error_occurred"):
        raise SystemExit(f"{case}: {bench.get('error_message')}")
    return bench["wall_ms"], bench["cpu_ms"], bench.get("own_cpu_ms", float("nan")), int(bench["pages"])


def timed(args, command, env=None):
    """(wall ms, CPU ms) of a peer command pinned to the core, its children's CPU included."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", args.core] + command, check=True, capture_output=True, env=env)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000


def pdftoppm(args, pdf, out=""):
    """pdftoppm's pages of pdf in out, or, timed, in a fresh folder deleted as soon as it ends."""
    folder = out or tempfile.mkdtemp(prefix="pdftoppm-", dir=args.folder)
    try:
        return timed(args, ["pdftoppm", "-r", "300", pdf, os.path.join(folder, "p")])
    finally:
        if not out:
            shutil.rmtree(folder)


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


def tesseract(args, bitmaps, out):
    """(wall ms, CPU ms) of tesseract on each bitmap, a process each, texts in out."""
    wall = cpu = 0.0
    for k, bitmap in enumerate(bitmaps, 1):
        w, c = timed(args, ["tesseract", bitmap, os.path.join(out, f"text-{k}"), "-l", "eng"], tesseract_env())
        wall, cpu = wall + w, cpu + c
    return wall, cpu


def check(args, builds, inputs, pdf):
    """The untimed round: pages and texts of ours beside the peers'; the page bitmaps kept for
    tesseract's rounds."""
    out, peer = os.path.join(args.folder, "out"), os.path.join(args.folder, "pdftoppm")
    os.makedirs(out)
    os.makedirs(peer)
    for side, build in builds:
        _, _, _, pages = run_ours(args, build, "BM_ImportPdf", inputs, out if side == "ours" else "")
        if pages != args.pages:
            raise SystemExit(f"{side}: {pages} pages imported")
    pdftoppm(args, pdf, peer)
    check_pages(out, peer, args.pages)
    shutil.rmtree(peer)
    for k in range(1, args.pages + 1):
        os.remove(os.path.join(out, f"page-{k}.rgb"))
    if args.no_ocr:
        return []
    run_ours(args, args.build, "BM_RecognisePages", inputs, out)
    bitmaps = [os.path.join(out, f"bitmap-{k}.bmp") for k in range(1, args.ocr_pages + 1)]
    texts = tempfile.mkdtemp(prefix="tesseract-", dir=args.folder)
    tesseract(args, bitmaps, texts)
    for k in range(1, args.ocr_pages + 1):
        with open(os.path.join(out, f"text-{k}.txt"), "rb") as a, open(os.path.join(texts, f"text-{k}.txt"), "rb") as b:
            if a.read() != b.read():
                raise SystemExit(f"OCR page {k}: our text differs from tesseract's")
    shutil.rmtree(texts)
    return bitmaps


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
    args.folder = os.path.abspath(folder)
    kind = subprocess.run(["stat", "-f", "-c", "%T", args.folder], capture_output=True, text=True).stdout.strip()
    if kind in ("tmpfs", "ramfs"):
        raise SystemExit(f"{args.folder} is on {kind}: give --dir a folder on a disk")
    try:
        if args.large:
            run_large(args, args.folder)
        else:
            compare(args)
    finally:
        if not args.dir:
            shutil.rmtree(args.folder, ignore_errors=True)


def compare(args):
    pdf, ocr_pdf = os.path.join(args.folder, "report.pdf"), os.path.join(args.folder, "ocr.pdf")
    if not os.path.exists(pdf):
        make_pdf(pdf, args.pages)
    if not os.path.exists(ocr_pdf):
        make_pdf(ocr_pdf, args.ocr_pages)
    inputs = {"KESTRAVA_IMPORT_BENCH_PDF": pdf, "KESTRAVA_IMPORT_BENCH_OCR_PDF": ocr_pdf}
    builds = [("ours", args.build)] + ([("before", args.before)] if args.before else [])
    for name in ("out", "pdftoppm"):
        shutil.rmtree(os.path.join(args.folder, name), ignore_errors=True)
    bitmaps = check(args, builds, inputs, pdf)
    best, loads, this_round = {}, [], []

    def keep(side, case, *figures):
        best[(side, case)] = tuple(min(a, b) for a, b in zip(best.get((side, case), figures), figures))
        this_round.append(f"{side} {case} " + "/".join(f"{f:.0f}" for f in figures))

    def ours(side, build, bench_case, case, count):
        def run():
            wall, cpu, own, done = run_ours(args, build, bench_case, inputs)
            if done != count:
                raise SystemExit(f"{side}: {done} pages, not {count}")
            keep(side, case, wall, cpu, own)
        return run

    def texts():
        folder = tempfile.mkdtemp(prefix="tesseract-", dir=args.folder)
        keep("peer", "ocr", *tesseract(args, bitmaps, folder))
        listing = os.path.join(folder, "pages.list")
        with open(listing, "w") as f:
            f.write("".join(b + "\n" for b in bitmaps))
        keep("peer list", "ocr", *timed(args, ["tesseract", listing, os.path.join(folder, "all"), "-l", "eng"],
                                        tesseract_env()))
        shutil.rmtree(folder)

    for round_ in range(args.runs):
        this_round.clear()
        loads.append(uptime())
        cases = [[ours(side, build, "BM_ImportPdf", "import", args.pages) for side, build in builds] +
                 [lambda: keep("peer", "import", *pdftoppm(args, pdf))]]
        if not args.no_ocr:
            cases.append([ours(side, build, "BM_RecognisePages", "ocr", args.ocr_pages) for side, build in builds] +
                         [texts])
        for runs in cases:
            for run in (runs if round_ % 2 == 0 else runs[::-1]):
                run()
        loads.append(uptime())
        print(f"round {round_ + 1}: load before {loads[-2]}, after {loads[-1]}; ms wall/CPU(/own): "
              + "; ".join(this_round), file=sys.stderr, flush=True)

    print(f"best of {args.runs} rounds on core {args.core}; ms; ratio = peer / ours (above 1: we are faster); "
          f"outputs checked: pages equal pdftoppm's" + ("" if args.no_ocr else ", texts equal tesseract's"))
    header = (f"{'case':<34}{'ours wall':>10}{'CPU':>9}{'own':>7}{'tools':>7}{'peer wall':>11}{'CPU':>9}"
              f"{'ratio wall':>11}{'CPU':>7}")
    if args.before:
        header += f"{'before wall':>12}{'CPU':>9}{'own':>7}{'ratio CPU':>10}"
    print(header)
    rows = [(f"PDF import, {args.pages} pages at 300 dpi", "import", "peer", "pdftoppm -r 300"),
            (f"OCR of {args.ocr_pages} pages", "ocr", "peer", "tesseract, a process a page"),
            (f"OCR of {args.ocr_pages} pages", "ocr", "peer list", "tesseract, one run of a list")]
    for label, case, peer, name in rows[:1] if args.no_ocr else rows:
        (wall, cpu, own), (pwall, pcpu) = best[("ours", case)], best[(peer, case)]
        parts = f"{own:>7.0f}{cpu - own:>7.0f}" if own == own else f"{'-':>7}{'-':>7}"
        line = (f"{label:<34}{wall:>10.0f}{cpu:>9.0f}{parts}{pwall:>11.0f}{pcpu:>9.0f}"
                f"{pwall / wall:>11.2f}{pcpu / cpu:>7.2f}")
        if args.before:
            bwall, bcpu, bown = best[("before", case)]
            line += f"{bwall:>12.0f}{bcpu:>9.0f}" + (f"{bown:>7.0f}" if bown == bown else f"{'-':>7}")
            line += f"{pcpu / bcpu:>10.2f}"
        print(line + f"   peer: {name}")
    print("own: our program's CPU alone; tools: the renderer's and pdfinfo's (CPU less own), each the best of "
          "the rounds apart")
    print("load averages (1, 5, 15 min) before and after each round: " + "; ".join(loads))


if __name__ == "__main__":
    main()
