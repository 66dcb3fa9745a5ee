// Printing: a 100-page A4 document scanned at 300 dpi, held as a Group 4 TIFF of one strip a
// page as a scanner stores it, printed page by
// page (fitted to A4 without margins) to a PDF file through Qt's PDF output, beside libtiff's
// tiff2pdf on the same file, which copies the Group 4 data without decoding it; compare the
// times as a ratio (the counter "bytes" is the size of the PDF written). And one redraw of
// the print dialog's preview of an A4 300-dpi page on a 600-dpi printer page in a 405 x 505 box.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

namespace {

constexpr int32_t kPages = 100;
constexpr int kPrinterDpi = 300;

QGuiApplication* StartApplication() {
  static int argc = 1;
  static char name[] = "print_bench";
  static char* argv[] = {name, nullptr};
  return new QGuiApplication(argc, argv);
}

// Qt's painting needs the application, made before the input/output unit.
struct Unit {
  QGuiApplication* application = StartApplication();
  BenchIOUnit io;
};

Unit& TheUnit() {
  static Unit unit;
  return unit;
}

void BM_PrintTiffToPdf(benchmark::State& state) {
  TheUnit();
  const std::string tiff = ScannedDocumentOneStripFile(kPages);
  const std::string pdf = (BenchFolder() / "printed.pdf").string();
  for (auto _ : state) {
    TIEMViewStore strip(true);
    strip.GetMIO().LoadFromFileTIFF(tiff);
    if (strip.ImageCount() != kPages) {
      state.SkipWithError("the document did not load");
      return;
    }
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(kPrinterDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    TCanvas canvas(painter);
    for (int32_t i = 0; i < kPages; ++i) {
      if (i > 0) writer.newPage();
      TIEBitmap page;
      strip.CopyToIEBitmap(i, page);
      TVavodIvIO io(page);
      io.Params().SetDpiX(300);
      io.Params().SetDpiY(300);
      // As the print dialog prints to a PDF file: each image in its own pixels, scaled by the reader.
      io.PrintResampleFilter = rfNone;
      if (!io.PrintImage(canvas, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1)) state.SkipWithError("refused");
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}

void BM_Tiff2pdf(benchmark::State& state) { RunTiff2pdf(state, kPages); }

void BM_PreviewRedraw(benchmark::State& state) {
  TheUnit();
  TIEBitmap page(kScanWidth, kScanHeight, ie1g);
  DrawTextPage(page, 1);
  TVavodIvIO io(page);
  io.Params().SetDpiX(300);
  io.Params().SetDpiY(300);
  for (auto _ : state) {
    TBitmap preview;
    io.DrawPrintPreview(preview, 405, 505, {4960, 7016, 600, 600}, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 1);
    benchmark::DoNotOptimize(preview.Image().constBits());
  }
}

BENCHMARK(BM_PrintTiffToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Tiff2pdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
