// Extracting the pages of a scanned document (A4 at 300 dpi, Group 4, 1000 pages) from a window,
// off-screen, through the extraction loop the window's commands run (app/transfer/page_extract.h,
// with the window's strip, page properties, work image and a progress step that lets events
// through as the command's does):
//  - BM_ExtractEachPage: every page as a TIFF file of its own, named by the mask "page-####";
//  - BM_ExtractOneTIFF/pages: the first 250, 500 or 1000 pages into one TIFF file;
//  - BM_AppendPages/target: the first 100 pages appended to a copy of a 10- or 1000-page TIFF
//    document of the same pages (the copy is made before the time starts).
// The time of each case is the extraction's alone (the window is opened once, before any); the
// counter cpu_ms is the process's CPU time over the same span.
//
// The documents and the outputs go to the folder named by KESTRAVA_EXTRACT_BENCH_DIR when it is
// set (bench/extract_vs_libtiff.py sets it, runs the peers on the same documents and checks the
// outputs left there by the last iteration), else to a private folder removed at exit. A
// document already there is used as it is: scan-N.tif holds the first N pages of scan-1000.tif.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/model/regular_file.h"
#include "app/transfer/page_extract.h"
#include "app_bench_home.h"
#include "bench_folder.h"
#include "platform/tstream.h"
#include "scanned_document.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDocumentPages = 1000;
constexpr int32_t kAppendedPages = 100;

const fs::path& Folder() {
  static const fs::path folder = [] {
    const char* given = std::getenv("KESTRAVA_EXTRACT_BENCH_DIR");
    if (given == nullptr || *given == 0) return BenchFolder();
    fs::create_directories(given);
    return fs::path(given);
  }();
  return folder;
}

std::string Document(int32_t pages) {
  const fs::path file = Folder() / ("scan-" + std::to_string(pages) + ".tif");
  if (!fs::exists(file)) WriteScannedDocument(file.string(), pages);
  return file.string();
}

// The window on the 1000-page document, opened once; the shorter documents the peers read
// are written beside it.
TfrmMain& Window() {
  static std::unique_ptr<TfrmMain> window;
  if (window == nullptr) {
    for (const int32_t pages : {10, kAppendedPages, 250, 500}) Document(pages);
    window = OpenWindow(Document(kDocumentPages));
    BeforeApplicationEnds().push_back([] { CloseWindow(window); });
  }
  return *window;
}

// The job as the extraction command makes it for a TIFF document without forced compression.
TExtractJob Job(TfrmMain& window, TExtractKind kind, int32_t pages, const fs::path& folder, const std::string& mask) {
  TExtractJob job;
  job.Kind = kind;
  job.AllPages = pages == window.VavodIvMView1->ImageCount();
  for (int32_t p = 0; p < pages; ++p) job.Pages.push_back(p);
  job.Folder = folder.string() + "/";
  job.Mask = mask;
  job.Names.DocFileName = window.Doc.DocFileName;
  job.Names.PageCount = window.VavodIvMView1->ImageCount();
  job.Names.SelectedPages = job.Pages;
  job.TiffDocument = true;
  job.Document.Name = window.Doc.DocFileName;
  return job;
}

// The command's step: the progress bar and the events, before every page.
TExtractStep Step(TfrmMain& window, int32_t pages) {
  return [&window, pages](int32_t done, int32_t) {
    window.ProgressBar1->setValue(static_cast<int>(std::nearbyint((done + 1) * 100.0 / pages)));
    QCoreApplication::processEvents();
    return true;
  };
}

// The process's CPU time in seconds (the window's other threads are idle while it extracts).
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The wall and CPU time of one extraction.
struct TTimer {
  QElapsedTimer Wall;
  double Cpu = CpuSeconds();
  TTimer() { Wall.start(); }
  double WallSeconds() const { return static_cast<double>(Wall.nsecsElapsed()) / 1e9; }
  double CpuSecondsSince() const { return CpuSeconds() - Cpu; }
};

bool Ready(benchmark::State& state, TfrmMain& window) {
  if (window.VavodIvMView1->ImageCount() == kDocumentPages) return true;
  state.SkipWithError("the document did not load");
  return false;
}

void Report(benchmark::State& state, const TExtractResult& result, int32_t pages, const TTimer& timer) {
  const double seconds = timer.WallSeconds(), cpu = timer.CpuSecondsSince();
  if (result.Written != pages || !result.Failed.empty() || !result.Refused.empty())
    state.SkipWithError("not every page was written");
  state.SetIterationTime(seconds);
  state.counters["per_page_ms"] = seconds * 1000 / pages;
  state.counters["cpu_ms"] = cpu * 1000;
}

void BM_ExtractEachPage(benchmark::State& state) {
  TfrmMain& window = Window();
  if (!Ready(state, window)) return;
  const fs::path out = Folder() / "each";
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    const TExtractJob job = Job(window, TExtractKind::SingleTIFF, kDocumentPages, out, "page-####");
    const TTimer timer;
    const TExtractResult result = ExtractPages(*window.VavodIvMView1, window.PageProperties, *window.IE1, job,
                                               Step(window, kDocumentPages));
    Report(state, result, kDocumentPages, timer);
  }
}
BENCHMARK(BM_ExtractEachPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExtractOneTIFF(benchmark::State& state) {
  TfrmMain& window = Window();
  if (!Ready(state, window)) return;
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string mask = "one-" + std::to_string(pages);
  for (auto _ : state) {
    fs::remove(Folder() / (mask + ".tif"));
    const TExtractJob job = Job(window, TExtractKind::MultiTIFF, pages, Folder(), mask);
    const TTimer timer;
    const TExtractResult result =
        ExtractPages(*window.VavodIvMView1, window.PageProperties, *window.IE1, job, Step(window, pages));
    Report(state, result, pages, timer);
  }
}
BENCHMARK(BM_ExtractOneTIFF)->Arg(250)->Arg(500)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AppendPages(benchmark::State& state) {
  TfrmMain& window = Window();
  if (!Ready(state, window)) return;
  const auto targetPages = static_cast<int32_t>(state.range(0));
  const std::string base = Document(targetPages);
  const fs::path target = Folder() / ("append-" + std::to_string(targetPages) + ".tif");
  for (auto _ : state) {
    fs::copy_file(base, target, fs::copy_options::overwrite_existing);
    const TExtractJob job = Job(window, TExtractKind::MultiTIFF, kAppendedPages, Folder(), {});
    const TTimer timer;
    // As the append command: the target held open while its pages are appended.
    std::unique_ptr<THandleStream> file = OpenRegularFile(target.string());
    if (file == nullptr) {
      state.SkipWithError("the target cannot be opened");
      return;
    }
    const TExtractResult result = AppendPagesToTIFF(*window.VavodIvMView1, window.PageProperties, *window.IE1, job,
                                                    *file, target.string(), Step(window, kAppendedPages));
    file.reset();
    Report(state, result, kAppendedPages, timer);
  }
}
BENCHMARK(BM_AppendPages)->ArgName("target")->Arg(10)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
