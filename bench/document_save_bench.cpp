// Saving a 1000-page A4 document scanned at 300 dpi (Group 4) as the Save and Save as
// commands do it: the page properties copied into the records, every page written to a new
// file beside the old one, a TIFF read back before it replaces the old file. As TIFF (Group 4
// again) and as PDF (black-and-white pages as Group 3 two-dimensional). The document is loaded
// once into a strip kept on disk; each iteration writes the whole document. libtiff's tiffcp,
// recompressing the same file to Group 4, is the peer of the TIFF save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/files/document_save.h"
#include "app/pages/page_properties.h"
#include "bench/bench_document.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

namespace {

constexpr int32_t kPages = 1000;

const BenchIOUnit unit;

// The document open in a strip, with its page properties, as after an open.
struct OpenDocument {
  TIEMViewStore Strip{true};
  TPagePropertyList Pages;
  OpenDocument() {
    TVavodIvMIO& mio = Strip.GetMIO();
    mio.LoadFromFileTIFF(ScannedDocumentFile(kPages));
    Pages.SetArray(Strip.ImageCount());
    for (int32_t i = 0; i < Strip.ImageCount(); ++i) ReadTIFFParameters(*mio.GetParams(i), {}, Pages[i]);
  }
};
OpenDocument& Opened() {
  static OpenDocument document;
  return document;
}

void Save(benchmark::State& state, const std::string& name, bool pdf) {
  OpenDocument& doc = Opened();
  if (doc.Strip.ImageCount() != kPages) {
    state.SkipWithError("the document did not load");
    return;
  }
  const std::string file = (BenchFolder() / name).string();
  const bool noAbort = false;
  for (auto _ : state) {
    TVavodIvMIO& mio = doc.Strip.GetMIO();
    if (pdf) {
      PreparePagesForPDF(doc.Strip, mio, doc.Pages);
    } else {
      PreparePagesForTIFF(doc.Strip, mio, doc.Pages, nullptr);
    }
    if (WriteDocument(mio, file, TSaveWriter::ByExtension, {}, false, nullptr, noAbort).Result !=
        TSaveResult::Saved) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SaveAsTiff(benchmark::State& state) { Save(state, "saved.tif", false); }
void BM_SaveAsPdf(benchmark::State& state) { Save(state, "saved.pdf", true); }

void BM_TiffcpGroup4(benchmark::State& state) {
  const std::string tiff = ScannedDocumentFile(kPages);
  const std::string copy = (BenchFolder() / "tiffcp.tif").string();
  for (auto _ : state) {
    std::filesystem::remove(copy);
    if (!RunPeerTool({"tiffcp", "-c", "g4", tiff, copy})) {
      state.SkipWithError("tiffcp failed");
      return;
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SaveAsTiff)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_SaveAsPdf)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_TiffcpGroup4)->Unit(benchmark::kSecond)->Iterations(2);
