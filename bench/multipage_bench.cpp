// Whole-document TIFF saves and loads of 10, 100 and 1000 small pages through the multi-page
// component, beside the same work done page by page with a full walk along the page chain for
// every page (the writer's insert mode and the reader's page index on the whole file), which
// writes the same bytes and reads the same pages. The per-page time of the component should
// stay flat as documents grow; the walk's grows with the page count.
//
// BM_LoadA4Document loads what a scanner produces: 1000 A4 pages at 300 dpi, Group 4, into a
// strip kept in a temporary file, as the main window opens a document. Beside the time it
// reports the peak memory of the process during the load (the kernel's high-water mark, reset
// before each load) and the temporary disk the strip's store takes per page.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "bench/scanned_document.h"
#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

// Small pages, so that the cost of finding pages is not hidden by coding pixels.
constexpr int32_t kPageWidth = 160;
constexpr int32_t kPageHeight = 60;

struct Unit {
  Unit() { IEInitVavodIvIOUnit(); }
  ~Unit() { IEFinalizeVavodIvIOUnit(); }
};
const Unit unit;

// Page i: bilevel Group 4 and grey LZW pages in turn.
void AddPage(TIEMViewStore& strip, int32_t i) {
  const bool bilevel = i % 2 == 0;
  TIEBitmap page(kPageWidth, kPageHeight, bilevel ? ie1g : ie8g);
  page.Fill(bilevel ? 1 : 200);
  page.FillRect(10 + i % 50, 10, 60 + i % 50, 40, 0);
  const int32_t at = strip.ImageCount();
  strip.InsertImage(at);
  strip.SetImage(at, page);
  TIOParamsVals& p = *strip.GetMIO().GetParams(at);
  p.BitsPerSample = bilevel ? 1 : 8;
  p.SamplesPerPixel = 1;
  p.TIFF_PhotometInterpret = bilevel ? ioTIFF_WHITEISZERO : ioTIFF_BLACKISZERO;
  p.TIFF_Compression = bilevel ? ioTIFF_G4FAX : ioTIFF_LZW;
}

std::unique_ptr<TIEMViewStore> MakeStrip(int32_t pages) {
  auto strip = std::make_unique<TIEMViewStore>(false);
  for (int32_t i = 0; i < pages; ++i) AddPage(*strip, i);
  return strip;
}

// The document of n pages on disk, written once.
std::string Document(int32_t pages) {
  const std::string file = (BenchFolder() / ("doc" + std::to_string(pages) + ".tif")).string();
  if (!std::filesystem::exists(file)) MakeStrip(pages)->GetMIO().SaveToFileTIFF(file);
  return file;
}

void BM_SaveComponent(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  const auto strip = MakeStrip(pages);
  const std::string file = (BenchFolder() / "save.tif").string();
  for (auto _ : state) {
    strip->GetMIO().SaveToFileTIFF(file);
    if (strip->GetMIO().Aborting) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * pages);
}

void BM_SaveWalkingTheChain(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  const auto strip = MakeStrip(pages);
  const std::string file = (BenchFolder() / "walk.tif").string();
  TVavodIvMIO& mio = strip->GetMIO();
  for (auto _ : state) {
    TIEWideFileStream stream(file, fmCreate);
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    TIEBitmap scratch;
    for (int32_t i = 0; i < pages && !aborting; ++i) {
      strip->CopyToIEBitmap(i, scratch);
      mio.GetParams(i)->SetPageIndex(i);
      stream.Seek(0, soBeginning);
      WriteTiffPage(stream, i > 0, &scratch, *mio.GetParams(i), progress);
    }
    if (aborting) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * pages);
}

void BM_LoadComponent(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string file = Document(pages);
  for (auto _ : state) {
    TIEMViewStore strip(false);
    strip.GetMIO().LoadFromFileTIFF(file);
    if (strip.ImageCount() != pages) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * pages);
}

void BM_LoadWalkingTheChain(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  const std::string file = Document(pages);
  for (auto _ : state) {
    TIEMViewStore strip(false);
    TIEBitmap image;
    TVavodIvIO reader(image);
    TIEWideFileStream stream(file, fmOpenRead);
    for (int32_t i = 0; i < pages; ++i) {
      reader.Params().TIFF_ImageIndex = i;
      stream.Seek(0, soBeginning);
      reader.LoadFromStreamTIFF(stream);
      strip.InsertImage(i);
      strip.SetImage(i, image);
    }
    if (strip.ImageCount() != pages || reader.Aborting) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * pages);
}

constexpr int32_t kA4Pages = 1000;

std::string A4Document() {
  const std::string file = (BenchFolder() / "a4.tif").string();
  if (!std::filesystem::exists(file)) WriteScannedDocument(file, kA4Pages);
  return file;
}

// The process's peak resident memory in bytes since the last ResetPeakMemory.
int64_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_LoadA4Document(benchmark::State& state) {
  const std::string file = A4Document();
  int64_t peak = 0, store = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    TIEMViewStore strip(true);
    strip.GetMIO().LoadFromFileTIFF(file);
    if (strip.ImageCount() != kA4Pages || strip.GetMIO().Aborting) state.SkipWithError("load failed");
    peak = std::max(peak, PeakMemory());
    store = strip.Images().GetPlannedSize();
  }
  state.SetItemsProcessed(state.iterations() * kA4Pages);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["temp_MB_per_page"] = static_cast<double>(store) / 1e6 / kA4Pages;
}

}  // namespace

BENCHMARK(BM_LoadA4Document)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_SaveComponent)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWalkingTheChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadComponent)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWalkingTheChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
