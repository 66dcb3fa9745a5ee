// Saving a scanned document through the main window, beside the peer that does the same job
// outside the program: 1000 A4 pages at 300 dpi as Group 4, one strip a page as a scanner or
// ImageMagick stores them, opened in the window once and saved as PDF by its Save As command
// (the pages nobody changed go in as their stored code), and libtiff's tiff2pdf converting the
// same file; saved as TIFF by Save As, and libtiff's tiffcp copying the same file as Group 4. Each run is one save. Counters: cpu_s, the CPU time of the save with that of child
// processes (the peer is one), and bytes, the size of the PDF. bench/window_vs_peers.py runs
// both sides pinned to one core, in turn.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app_bench_home.h"
#include "bench_document.h"
#include "process_cpu.h"

namespace {

constexpr int32_t kPages = 1000;

// The document saved through the window's Save As to a file named `name` (its extension picks
// the format).
void SaveThroughWindow(benchmark::State& state, const char* name) {
  Application();
  const std::string document = ScannedDocumentOneStripFile(kPages);
  if (document.empty()) {
    state.SkipWithError("tiffcp could not make the document");
    return;
  }
  static std::unique_ptr<TfrmMain> window;
  if (window == nullptr) {
    window = OpenWindow(document);
    window->Settings.Backup = false;
    BeforeApplicationEnds().push_back([] { CloseWindow(window); });
  }
  const std::string saved = (BenchFolder() / name).string();
  double cpu = 0;
  for (auto _ : state) {
    std::filesystem::remove(saved);
    const double before = ProcessCpuSeconds();
    if (!window->SaveAsTo(saved)) state.SkipWithError("the save failed");
    cpu = ProcessCpuSeconds() - before;
  }
  if (window->PageProperties.Count() != kPages) state.SkipWithError("not every page was loaded");
  state.counters["cpu_s"] = cpu;
  if (std::filesystem::exists(saved)) state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(saved));
}

void BM_SaveAsPdfThroughWindow(benchmark::State& state) { SaveThroughWindow(state, "window.pdf"); }
BENCHMARK(BM_SaveAsPdfThroughWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveAsTiffThroughWindow(benchmark::State& state) { SaveThroughWindow(state, "window.tif"); }
BENCHMARK(BM_SaveAsTiffThroughWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TiffcpGroup4(benchmark::State& state) {
  const std::string document = ScannedDocumentOneStripFile(kPages);
  const std::string copy = (BenchFolder() / "tiffcp.tif").string();
  double cpu = 0;
  for (auto _ : state) {
    std::filesystem::remove(copy);
    const double before = ProcessCpuSeconds();
    if (document.empty() || !RunPeerTool({"tiffcp", "-c", "g4", document, copy})) state.SkipWithError("tiffcp failed");
    cpu = ProcessCpuSeconds() - before;
  }
  state.counters["cpu_s"] = cpu;
  if (std::filesystem::exists(copy)) state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(copy));
}
BENCHMARK(BM_TiffcpGroup4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Tiff2pdf(benchmark::State& state) {
  const std::string document = ScannedDocumentOneStripFile(kPages);
  const std::string pdf = (BenchFolder() / "tiff2pdf.pdf").string();
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    if (document.empty() || !RunPeerTool({"tiff2pdf", "-o", pdf, document})) state.SkipWithError("tiff2pdf failed");
    cpu = ProcessCpuSeconds() - before;
  }
  state.counters["cpu_s"] = cpu;
  if (std::filesystem::exists(pdf)) state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}
BENCHMARK(BM_Tiff2pdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
