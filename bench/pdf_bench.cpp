// A 100-page A4 document scanned at 300 dpi, held as a Group 4 TIFF of one strip a page as a
// scanner stores it, saved as PDF: the program (loading the TIFF into a strip and saving every
// page as a Group 4 PDF page, which takes the stored code of an unchanged page as it is) beside
// libtiff's tiff2pdf on the same file, which copies the Group 4 data without decoding it.
// The counter "bytes" is the size of the PDF written; compare time and size as ratios. The
// strip keeps its pages in a temporary file (argument 1, what the document window does) or in
// memory (argument 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

namespace {

constexpr int32_t kPages = 100;

const BenchIOUnit unit;

void BM_KestravaTiffToPdf(benchmark::State& state) {
  const std::string tiff = ScannedDocumentOneStripFile(kPages);
  const std::string pdf = (BenchFolder() / "kestrava.pdf").string();
  for (auto _ : state) {
    TIEMViewStore strip(state.range(0) != 0);
    TVavodIvMIO& mio = strip.GetMIO();
    mio.LoadFromFileTIFF(tiff);
    for (int32_t i = 0; i < strip.ImageCount(); ++i) {
      TIOParamsVals& p = *mio.GetParams(i);
      p.PDF_PaperWidth = 595;
      p.PDF_PaperHeight = 842;
      p.PDF_Compression = 2;  // Group 4
    }
    mio.SaveToFilePDF(pdf);
    if (mio.Aborting || strip.ImageCount() != kPages) state.SkipWithError("conversion failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}

void BM_Tiff2pdf(benchmark::State& state) { RunTiff2pdf(state, kPages); }

BENCHMARK(BM_KestravaTiffToPdf)->ArgName("on_disk")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2pdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
