// Opening a scanned document in the main window off-screen: A4 pages at 300 dpi stored as Group
// 4, 100, 1000 and 5000 pages. For each, the time from the open to the first page shown in the
// page view, the time until every page is in the strip (every thumbnail can be drawn), and the
// peak resident memory of the open (which must not grow with the page count: the pages go to
// the strip's temporary file, not to memory). And an animated GIF of 100 and 400 frames, each
// of which is composed on the screen of the frames before it: the time until every frame is a
// page in the strip, through the window and, to compare, through the input/output component
// alone, and 1000 frames of both. While the window works, the benchmark waits in the event
// loop as the program does, rather than spinning on it and taking a core from the workers.
//
// And a page of 36,000 x 36,000 grey samples in a TIFF of about 1.3 MB (one Deflate strip,
// bench/grey_deflate_page.h) opened through the window: either refused with the library's
// message, or loaded into the strip's temporary file. Reported: the time, the peak of
// anonymous resident memory over the start (sampled every few milliseconds), the resident peak
// with mapped file pages, the most temporary disk taken during the open, the pages in the
// strip, and whether a message refused the page (its text goes to the standard error).
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>

#include <QElapsedTimer>
#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app_bench_home.h"
#include "bench_folder.h"
#include "grey_deflate_page.h"
#include "process_cpu.h"
#include "process_memory.h"
#include "core/iefiles.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/gif.h"
#include "io/iocodecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "io/tiff/tiff_handler.h"
#include "bench_document.h"
#include "scanned_document.h"

namespace {

// Distinct pages drawn and encoded; longer documents repeat them, copied as stored.
constexpr int32_t kDistinctPages = 100;

// A document of `pages` scanned pages, made once per size (kept for later runs in the folder
// KESTRAVA_BENCH_DOCUMENTS names).
std::string ScannedDocument(int32_t pages) {
  static const std::string distinct = [] {
    const std::filesystem::path file = BenchDocumentFolder() / "scan-100.tif";
    if (!std::filesystem::exists(file)) {
      WriteScannedDocument(file.string() + ".part", kDistinctPages);
      std::filesystem::rename(file.string() + ".part", file);
    }
    return file.string();
  }();
  if (pages == kDistinctPages) return distinct;
  const std::filesystem::path file = BenchDocumentFolder() / ("scan-" + std::to_string(pages) + ".tif");
  if (std::filesystem::exists(file)) return file.string();
  TIETIFFHandler document;
  document.LoadFromFile(distinct);
  while (document.CountPages() < pages) document.InsertPagesFromFile(distinct, document.CountPages());
  while (document.CountPages() > pages) document.DeletePage(document.CountPages() - 1);
  document.SaveToFile(file.string() + ".part");
  std::filesystem::rename(file.string() + ".part", file);
  return file.string();
}

void BM_OpenScannedDocument(benchmark::State& state) {
  Application();
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string document = ScannedDocument(pages);
  double firstPage = 0, allPages = 0, cpu = 0;
  int64_t peak = 0, before = 0;
  for (auto _ : state) {
    auto window = ReadyWindow();
    before = ResidentMemory();
    ResetPeakMemory();
    QElapsedTimer timer;
    // The moment the page view has drawn the first page (the window tells it right after the
    // paint), not when the wait below sees it: the window may go on working meanwhile.
    QObject::connect(window.get(), &TfrmMain::PagePaintedFirst, window.get(),
                     [&] { firstPage = static_cast<double>(timer.nsecsElapsed()) / 1e9; });
    const double cpuBefore = ProcessCpuSeconds();
    timer.start();
    window->OpenFileEx(document);
    WaitInEventLoop([&] { return window->FirstPagePainted(); });
    while (window->Doc.Busy != TDocumentBusy::Idle || window->LoadingPages()) RunEventsAWhile();
    allPages = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    cpu = ProcessCpuSeconds() - cpuBefore;
    peak = PeakMemory();
    state.SetIterationTime(allPages);
    if (window->VavodIvMView1 == nullptr || window->PageProperties.Count() != pages)
      state.SkipWithError("not every page was loaded");
    CloseWindow(window);
  }
  state.counters["first_page_s"] = firstPage;
  state.counters["all_pages_s"] = allPages;
  state.counters["cpu_s"] = cpu;
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_over_start_MB"] = static_cast<double>(peak - before) / (1 << 20);
}
BENCHMARK(BM_OpenScannedDocument)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer of the open: Pillow reading the same document, every page made a thumbnail of the
// strip's width (120 pixels) as the strip shows them (argument 1), or the first page alone
// decoded (argument 0), in a process started for it as the program is. Counters: cpu_s (the
// process's CPU time), wall_s.
void BM_PillowOpenScannedDocument(benchmark::State& state) {
  const std::string document = ScannedDocument(static_cast<int32_t>(state.range(0)));
  const bool everyPage = state.range(1) != 0;
  const std::string script = everyPage ? "import sys\nfrom PIL import Image, ImageSequence\n"
                                         "with Image.open(sys.argv[1]) as im:\n"
                                         "    for page in ImageSequence.Iterator(im):\n"
                                         "        t = page.copy(); t.thumbnail((120, 120))\n"
                                       : "import sys\nfrom PIL import Image\n"
                                         "with Image.open(sys.argv[1]) as im:\n"
                                         "    im.load()\n";
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    const double before = ProcessCpuSeconds();
    timer.start();
    if (!RunPeerTool({"/usr/bin/python3", "-c", script, document})) state.SkipWithError("Pillow failed");
    wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    cpu = ProcessCpuSeconds() - before;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_s"] = cpu;
  state.counters["wall_s"] = wall;
}
BENCHMARK(BM_PillowOpenScannedDocument)->Args({100, 0})->Args({1000, 0})->Args({5000, 0})->Args({1000, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// An animation of `frames` frames of 320 x 240: a grey ground and a dark square that moves a
// little on each frame, every frame a whole picture at the screen's origin.
std::string AnimatedGif(int32_t frames) {
  const std::string file = (BenchFolder() / ("anim-" + std::to_string(frames) + ".gif")).string();
  if (std::filesystem::exists(file)) return file;
  constexpr int32_t kWidth = 320, kHeight = 240, kSide = 40;
  TIEWideFileStream out(file, fmCreate);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  std::unique_ptr<TIEDocumentWriter> writer = BeginGifDocument(out, params);
  TIEProgressInfo progress;
  for (int32_t f = 0; f < frames; ++f) {
    TIEBitmap frame;
    frame.Allocate(kWidth, kHeight, ie24RGB);
    const int32_t left = (f * 7) % (kWidth - kSide), top = (f * 5) % (kHeight - kSide);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = frame.GetScanline(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool square = x >= left && x < left + kSide && y >= top && y < top + kSide;
        const uint8_t value = square ? 40 : static_cast<uint8_t>(160 + (x + y) % 64);
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
      }
    }
    writer->AddPage(frame, params, progress);
  }
  writer->End(params);
  return file;
}

void BM_OpenAnimatedGif(benchmark::State& state) {
  Application();
  const auto frames = static_cast<int32_t>(state.range(0));
  const std::string animation = AnimatedGif(frames);
  int64_t peak = 0, before = 0;
  for (auto _ : state) {
    auto window = ReadyWindow();
    before = ResidentMemory();
    ResetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    window->OpenFileEx(animation);
    while (window->Doc.Busy != TDocumentBusy::Idle || window->LoadingPages()) RunEventsAWhile();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    peak = PeakMemory();
    if (window->PageProperties.Count() != frames) state.SkipWithError("not every frame was loaded");
    CloseWindow(window);
  }
  state.counters["peak_over_start_MB"] = static_cast<double>(peak - before) / (1 << 20);
}
BENCHMARK(BM_OpenAnimatedGif)->Arg(100)->Arg(400)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same animation read by the input/output component alone into a page strip without a
// window: what the window's open is measured against.
void BM_LoadAnimatedGifWithoutWindow(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  const std::string animation = AnimatedGif(frames);
  int64_t peak = 0, before = 0;
  for (auto _ : state) {
    TIEMViewStore strip(true);
    before = ResidentMemory();
    ResetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    strip.GetMIO().LoadFromFile(animation);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    peak = PeakMemory();
    if (strip.GetMIO().Aborting || strip.ImageCount() != frames) state.SkipWithError("not every frame was loaded");
  }
  state.counters["peak_over_start_MB"] = static_cast<double>(peak - before) / (1 << 20);
}
BENCHMARK(BM_LoadAnimatedGifWithoutWindow)->Arg(100)->Arg(400)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenGreyDeflatePage(benchmark::State& state) {
  Application();
  const std::string document = GreyDeflateFile().string();
  double anonOver = 0, peakOver = 0, diskTaken = 0;
  int32_t pages = 0;
  bool refused = false;
  for (auto _ : state) {
    std::string message;
    auto window = ReadyWindow(&message);
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    const int64_t diskBefore = FreeDisk(temporary);
    ResetPeakMemory();
    const int64_t start = ResidentMemory();
    std::atomic<int64_t> diskLeast{diskBefore};
    AnonymousPeak anonymous([&] { diskLeast = std::min<int64_t>(diskLeast, FreeDisk(temporary)); });
    QElapsedTimer timer;
    timer.start();
    window->OpenFileEx(document);
    while (window->Doc.Busy != TDocumentBusy::Idle || window->LoadingPages()) RunEventsAWhile();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    anonOver = double(anonymous.Stop()) / (1 << 20);
    peakOver = double(PeakMemory() - start) / (1 << 20);
    diskTaken = double(diskBefore - diskLeast) / (1 << 20);
    pages = window->PageProperties.Count();
    refused = !message.empty();
    if (!message.empty()) std::cerr << "BM_OpenGreyDeflatePage: the window said: " << message;
    CloseWindow(window);
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(document)) / (1 << 20);
  state.counters["anon_peak_over_start_MB"] = anonOver;
  state.counters["peak_with_file_pages_MB"] = peakOver;
  state.counters["temp_disk_MB"] = diskTaken;
  state.counters["pages"] = pages;
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_OpenGreyDeflatePage)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
