// Pages of a scanned document (A4 at 300 dpi, Group 4) copied in one window and pasted in
// another, off-screen (the two windows share the process's clipboard): the time per page of
// the copy (every page written to its page file) and of the paste (every page read back and
// inserted after the current page), and the peak resident memory over the memory before each,
// at 20 and at 100 pages (the same figure at both sizes means memory stays flat across pages).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <memory>
#include <string>

#include "app_bench_home.h"
#include "bench_folder.h"
#include "process_memory.h"
#include "scanned_document.h"
#include "views/vavodivmview.h"

namespace {

std::string Document(int32_t pages) {
  const std::string file = (BenchFolder() / ("scan-" + std::to_string(pages) + ".tif")).string();
  if (!std::filesystem::exists(file)) WriteScannedDocument(file, pages);
  return file;
}

void BM_CopyAndPastePages(benchmark::State& state) {
  Application();
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string source = Document(pages), target = Document(1);
  double copySeconds = 0, pasteSeconds = 0;
  int64_t copyPeak = 0, copyBefore = 0, pastePeak = 0, pasteBefore = 0;
  for (auto _ : state) {
    auto from = OpenWindow(source);
    if (from->VavodIvMView1->ImageCount() != pages) state.SkipWithError("not every page was loaded");
    from->VavodIvMView1->SelectAll();
    copyBefore = ResidentMemory();
    ResetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    from->CopyPages();
    copySeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    copyPeak = PeakMemory();

    auto to = OpenWindow(target);
    pasteBefore = ResidentMemory();
    ResetPeakMemory();
    timer.restart();
    to->mnuPasteClick();
    pasteSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    pastePeak = PeakMemory();
    if (to->VavodIvMView1->ImageCount() != pages + 1) state.SkipWithError("not every page was pasted");
    state.SetIterationTime(copySeconds + pasteSeconds);
    // With the clipboard cleared, the copying window's close removes its page files.
    QGuiApplication::clipboard()->clear();
    CloseWindow(to);
    CloseWindow(from);
  }
  state.counters["copy_per_page_ms"] = copySeconds * 1000 / pages;
  state.counters["copy_peak_over_start_MB"] = static_cast<double>(copyPeak - copyBefore) / (1 << 20);
  state.counters["paste_per_page_ms"] = pasteSeconds * 1000 / pages;
  state.counters["paste_peak_over_start_MB"] = static_cast<double>(pastePeak - pasteBefore) / (1 << 20);
}
BENCHMARK(BM_CopyAndPastePages)->Arg(20)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
