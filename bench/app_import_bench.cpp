// PDF import and text recognition through the main window off-screen, each run through the
// window's own command, for bench/import_vs_peers.py, which runs the peers (pdftoppm and
// tesseract) on the same inputs, pinned to the same core:
//  - BM_ImportPdf: File > Open of a PDF (KESTRAVA_IMPORT_BENCH_PDF, made by the script) at
//    300 dpi into an empty window, until every page is in the strip;
//  - BM_RecognisePages: Tools > OCR > English on every page of a document of the first
//    KESTRAVA_IMPORT_BENCH_OCR_PAGES pages of that PDF imported at 300 dpi (the import is not
//    timed), until the last page's text is written.
// Each case's counters: wall_ms, and cpu_ms, the CPU time of this process and of the tools it
// ran (children reaped) over the same span; for the import also own_cpu_ms, this process's
// alone. Outputs for the script's checks go to the folder KESTRAVA_IMPORT_BENCH_OUT: page-N.rgb
// (the imported pages' samples, red, green, blue, rows top first), text-N.txt (each page's
// recognised text), and bitmap-N.bmp (the bitmap of each page the engine was given, for the
// peer to read the same pictures).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/acquire/dpi_dialog.h"
#include "app/model/user_folders.h"
#include "app_bench_home.h"
#include "core/iebitmap.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDpiIndex300 = 6;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// CPU seconds of this process alone, or with those of its children that have been reaped.
double CpuSeconds(bool children = true) {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    if (who == RUSAGE_CHILDREN && !children) continue;
    rusage usage{};
    getrusage(who, &usage);
    total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

std::unique_ptr<TfrmMain> ImportingWindow() {
  auto window = ReadyWindow();
  window->ShowDpiDialog = [](TfrmDPI& dialog) { dialog.CB_DPI->setCurrentIndex(kDpiIndex300); };
  return window;
}

void Import(TfrmMain& window, const std::string& pdf) {
  window.OpenFileEx(pdf);
  WaitInEventLoop([&] { return window.Doc.Busy == TDocumentBusy::Idle && !window.LoadingPages(); });
}

// The strip's pages as samples in red, green, blue order, top row first.
void WritePages(TfrmMain& window, const fs::path& out) {
  for (int32_t k = 0; k < window.VavodIvMView1->ImageCount(); ++k) {
    TIEBitmap image;
    std::ofstream file(out / ("page-" + std::to_string(k + 1) + ".rgb"), std::ios::binary);
    if (!window.VavodIvMView1->CopyToIEBitmap(k, image) || image.GetPixelFormat() != ie24RGB) continue;
    std::string row(static_cast<size_t>(image.GetWidth()) * 3, '\0');
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* in = image.GetScanline(y);
      for (size_t x = 0; x < row.size(); x += 3) {
        row[x] = static_cast<char>(in[x + 2]);
        row[x + 1] = static_cast<char>(in[x + 1]);
        row[x + 2] = static_cast<char>(in[x]);
      }
      file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
}

void Report(benchmark::State& state, double wall, double cpu) {
  state.SetIterationTime(wall);
  state.counters["wall_ms"] = wall * 1000;
  state.counters["cpu_ms"] = cpu * 1000;
}

void BM_ImportPdf(benchmark::State& state) {
  Application();
  const std::string pdf = Setting("KESTRAVA_IMPORT_BENCH_PDF");
  if (pdf.empty()) {
    state.SkipWithError("KESTRAVA_IMPORT_BENCH_PDF not set");
    return;
  }
  for (auto _ : state) {
    auto window = ImportingWindow();
    QElapsedTimer timer;
    const double cpu = CpuSeconds(), own = CpuSeconds(false);
    timer.start();
    Import(*window, pdf);
    Report(state, double(timer.nsecsElapsed()) / 1e9, CpuSeconds() - cpu);
    state.counters["own_cpu_ms"] = (CpuSeconds(false) - own) * 1000;
    state.counters["pages"] = window->VavodIvMView1->ImageCount();
    state.counters["thumbnails"] = static_cast<double>(window->VavodIvMView1->GetThumbnailsMade());
    if (const std::string out = Setting("KESTRAVA_IMPORT_BENCH_OUT"); !out.empty()) WritePages(*window, out);
    CloseWindow(window);
  }
}
BENCHMARK(BM_ImportPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecognisePages(benchmark::State& state) {
  Application();
  const std::string pdf = Setting("KESTRAVA_IMPORT_BENCH_OCR_PDF");
  if (pdf.empty()) {
    state.SkipWithError("KESTRAVA_IMPORT_BENCH_OCR_PDF not set");
    return;
  }
  const std::string out = Setting("KESTRAVA_IMPORT_BENCH_OUT");
  for (auto _ : state) {
    auto window = ImportingWindow();
    Import(*window, pdf);
    std::vector<std::string> opened;
    window->OpenDocumentViewer = [&](const std::string& file) { opened.push_back(file); };
    window->RichTextViewerInstalled = [] { return false; };
    window->mnuSelectAllClick();
    QElapsedTimer timer;
    const double cpu = CpuSeconds();
    timer.start();
    window->Action("mnuOCR_en")->trigger();
    Report(state, double(timer.nsecsElapsed()) / 1e9, CpuSeconds() - cpu);
    state.counters["pages"] = static_cast<double>(opened.size());
    if (!out.empty()) {
      for (size_t k = 0; k < opened.size(); ++k)
        fs::copy_file(opened[k], fs::path(out) / ("text-" + std::to_string(k + 1) + ".txt"),
                      fs::copy_options::overwrite_existing);
      // The bitmaps the engine read: "<page>-<number>_tmp.bmp" in the run's folders.
      for (const auto& folder : fs::directory_iterator(GetDir("temp"))) {
        if (!folder.is_directory() || !folder.path().filename().string().starts_with("ocr-")) continue;
        for (const auto& file : fs::directory_iterator(folder.path())) {
          const std::string name = file.path().filename().string();
          if (!name.ends_with("_tmp.bmp")) continue;
          const int32_t page = std::atoi(name.c_str());
          fs::copy_file(file.path(), fs::path(out) / ("bitmap-" + std::to_string(page + 1) + ".bmp"),
                        fs::copy_options::overwrite_existing);
        }
      }
    }
    CloseWindow(window);
  }
}
BENCHMARK(BM_RecognisePages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
