// Thumbnails of a document of A4 Group 4 pages (2480 x 3508, 1 bit): each page decoded from the
// TIFF file and reduced to a 120-pixel thumbnail, on every core, the thumbnails going into a
// page-image list on disk as the strip's thumbnail store does. Reports the time per thumbnail
// and the peak memory; the peak must not grow with the number of pages (compare 250 and 1000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "core/ievirtualimagelist.h"
#include "io/iomviewstore.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "strip_pages.h"

namespace {

constexpr int32_t kPageWidth = 2480, kPageHeight = 3508, kThumb = 120;
// Distinct pages in the document; thumbnail i is made from page i mod this.
constexpr int32_t kDocumentPages = 16;

struct Unit {
  Unit() { IEInitVavodIvIOUnit(); }
  ~Unit() { IEFinalizeVavodIvIOUnit(); }
};
const Unit unit;

std::string Document() {
  static const struct Holder {
    std::filesystem::path folder;
    std::string file;
    Holder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "kestrava-thumbbench-XXXXXX").string();
      folder = mkdtemp(pattern.data());
      file = (folder / "pages.tif").string();
      TIEMViewStore strip(false);
      std::mt19937 random(3);
      for (int32_t i = 0; i < kDocumentPages; ++i) {
        TIEBitmap page(kPageWidth, kPageHeight, ie1g);
        page.Fill(1);
        for (int32_t line = 300 + 7 * i; line + 40 < kPageHeight - 300; line += 60) {
          for (int32_t x = 250; x < kPageWidth - 450; x += 65 + static_cast<int32_t>(random() % 160)) {
            for (int32_t s = x; s < x + 40; s += 7) page.FillRect(s, line, s + 2, line + 29, 0);
          }
        }
        AppendGroup4Page(strip, page);
      }
      strip.GetMIO().SaveToFileTIFF(file);
    }
    ~Holder() { std::filesystem::remove_all(folder); }
  } holder;
  return holder.file;
}

// Peak resident memory of the process so far, in MB.
double PeakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_Thumbnails(benchmark::State& state) {
  const std::string file = Document();
  const auto count = static_cast<int32_t>(state.range(0));
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  double milliseconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TIEVirtualImageList store("ICACHE", true);
    std::mutex storeLock;
    std::atomic<int32_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
      threads.emplace_back([&] {
        TIEBitmap page;
        TVavodIvIO io(page);
        for (int32_t i = next++; i < count; i = next++) {
          io.Params().SetPageIndex(i % kDocumentPages);
          io.LoadFromFileTIFF(file);
          int32_t w = 0, h = 0;
          IEFitSizeInBox(page.GetWidth(), page.GetHeight(), kThumb, kThumb, w, h);
          TIEBitmap thumb(w, h, ie24RGB);
          page.DrawToTIEBitmap(thumb, nullptr, nullptr, 0, 0, w, h, 0, 0, page.GetWidth(), page.GetHeight(), false,
                               false, 255, rfFastLinear);
          std::lock_guard<std::mutex> guard(storeLock);
          store.AddBitmap(thumb);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["per_thumbnail_ms"] = milliseconds / (double(count) * double(state.iterations()));
  state.counters["peak_MB"] = PeakMemoryMB();
  state.counters["threads"] = workers;
}
BENCHMARK(BM_Thumbnails)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
