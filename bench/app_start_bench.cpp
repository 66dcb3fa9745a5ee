// Start-up of the main window off-screen, from creation to the first page painted in the page
// view: on the example document (three pages) and on a 1000-page Group 4 document of fax-size
// pages. Each iteration builds a new window on the document, shows it, waits for the first
// page to be painted and closes it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "app_bench_home.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "strip_pages.h"

namespace {

// A fax page at 204 x 196 dpi: 1728 dots wide, about 11 inches long.
constexpr int32_t kFaxWidth = 1728;
constexpr int32_t kFaxHeight = 2156;
constexpr int32_t kLongDocumentPages = 1000;

// 1000 Group 4 pages with a few text-like bars each, written once by the program's writer.
const std::string& LongDocument() {
  static const std::string file = [] {
    const std::string name = (Home().Path / "long-g4.tif").string();
    TIEMViewStore strip;
    for (int32_t i = 0; i < kLongDocumentPages; ++i) {
      TIEBitmap page(kFaxWidth, kFaxHeight, ie1g);
      page.Fill(1);
      for (int32_t line = 0; line < 40; ++line) {
        const int32_t top = 150 + line * 48;
        page.FillRect(120, top, 120 + 300 + (line * 97 + i * 13) % 1200, top + 20, 0);
      }
      TIOParamsVals& params = AppendGroup4Page(strip, page);
      params.SetDpiX(204);
      params.SetDpiY(196);
    }
    strip.GetMIO().SaveToFileTIFF(name);
    return name;
  }();
  return file;
}

void StartToFirstPage(benchmark::State& state, const std::string& document) {
  Application();
  if (!std::filesystem::exists(document)) {
    state.SkipWithError("document missing");
    return;
  }
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<TfrmMain>(BenchEnvironment({document}));
    window->show();
    WaitInEventLoop([&] { return window->FirstPagePainted(); });
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    window->close();
    window.reset();
    QCoreApplication::processEvents();
  }
}

void BM_StartOnExampleDocument(benchmark::State& state) { StartToFirstPage(state, KESTRAVA_EXAMPLE_DOCUMENT); }
BENCHMARK(BM_StartOnExampleDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartOn1000PageG4Document(benchmark::State& state) { StartToFirstPage(state, LongDocument()); }
BENCHMARK(BM_StartOn1000PageG4Document)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
