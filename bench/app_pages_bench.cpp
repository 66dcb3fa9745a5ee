// The page commands of the main window over every page of a scanned document (A4 at 300 dpi,
// Group 4), off-screen: turning all pages by 90 degrees and straightening all pages of a
// document whose pages lie skewed by random angles, then the Undo of each. For each: the time
// per page and the peak resident memory over the memory before the command, at 20 and at 100
// pages (the same figure at both sizes means memory stays flat across pages: pages go through
// the strip's temporary file one at a time).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QElapsedTimer>
#include <memory>
#include <random>
#include <string>

#include "app_bench_home.h"
#include "bench_folder.h"
#include "process_memory.h"
#include "processing/vavodivproc.h"
#include "scanned_document.h"
#include "views/vavodivmview.h"

namespace {

// The skew of each page of the deskew document (degrees, counter-clockwise): drawn at random,
// 0.6 to 3 degrees either way, so that every page is straightened.
double Skew(int32_t page) {
  std::mt19937 random(uint32_t(2024 + page));
  const double magnitude = std::uniform_real_distribution<double>(0.6, 3.0)(random);
  return random() % 2 == 0 ? magnitude : -magnitude;
}

std::string Document(int32_t pages, bool skewed) {
  const std::string file =
      (BenchFolder() / ((skewed ? "skewed-" : "scan-") + std::to_string(pages) + ".tif")).string();
  if (std::filesystem::exists(file)) return file;
  if (!skewed) {
    WriteScannedDocument(file, pages);
    return file;
  }
  TIEMViewStore strip(true);
  for (int32_t i = 0; i < pages; ++i) {
    TIEBitmap page(kScanWidth, kScanHeight, ie1g);
    DrawTextPage(page, i);
    TVavodIvProc::CreateFromBitmap(&page)->Rotate(Skew(i), false, 0, clWhite);
    TIOParamsVals& p = AppendGroup4Page(strip, page);
    p.SetDpiX(300);
    p.SetDpiY(300);
  }
  strip.GetMIO().SaveToFileTIFF(file);
  return file;
}

// Runs the command over every page and reports time per page and peak memory.
template <class Command>
void MeasureAllPages(benchmark::State& state, bool skewed, Command command) {
  Application();
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string document = Document(pages, skewed);
  double seconds = 0, undoSeconds = 0;
  int64_t peak = 0, before = 0, undoPeak = 0, undoBefore = 0;
  for (auto _ : state) {
    auto window = OpenWindow(document);
    if (window->VavodIvMView1->ImageCount() != pages) state.SkipWithError("not every page was loaded");
    window->VavodIvMView1->SelectAll();
    before = ResidentMemory();
    ResetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    command(*window);
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    peak = PeakMemory();
    state.SetIterationTime(seconds);
    if (window->History.Empty()) state.SkipWithError("the command changed no page");
    undoBefore = ResidentMemory();
    ResetPeakMemory();
    timer.restart();
    window->mnuUndoClick();
    undoSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    undoPeak = PeakMemory();
    if (!window->History.Empty()) state.SkipWithError("the undo did not take the line");
    CloseWindow(window);
  }
  state.counters["per_page_ms"] = seconds * 1000 / pages;
  state.counters["peak_over_start_MB"] = static_cast<double>(peak - before) / (1 << 20);
  state.counters["undo_per_page_ms"] = undoSeconds * 1000 / pages;
  state.counters["undo_peak_over_start_MB"] = static_cast<double>(undoPeak - undoBefore) / (1 << 20);
}

void BM_RotateAllPages(benchmark::State& state) {
  MeasureAllPages(state, false, [](TfrmMain& window) { window.mnuRotateLeft->trigger(); });
}
BENCHMARK(BM_RotateAllPages)->Arg(20)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeskewAllPages(benchmark::State& state) {
  MeasureAllPages(state, true, [](TfrmMain& window) { window.Deskew(true); });
}
BENCHMARK(BM_DeskewAllPages)->Arg(20)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
