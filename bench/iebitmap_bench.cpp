// Full row scans of an image through the row accessor, with the rows in one memory block, in
// memory segments and in the temporary file: the cost of the location behind GetScanline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>

#include "core/iebitmap.h"

namespace {

// 4000 x 3000 ie24RGB: 36 MB, an A4 page at about 350 dpi.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

enum Place { kSingleBlock, kSegments, kFile };

void Prepare(TIEBitmap& image, Place place) {
  const int64_t savedLimit = IEPixelBlockLimit;
  image.MemoryThreshold = place == kFile ? 0 : std::numeric_limits<int64_t>::max();
  // A limit below the image's size forces the segmented layout.
  if (place == kSegments) IEPixelBlockLimit = int64_t{kWidth} * 3 * kHeight / 2;
  image.Allocate(kWidth, kHeight, ie24RGB);
  IEPixelBlockLimit = savedLimit;
  for (int32_t y = 0; y < kHeight; ++y) std::memset(image.GetScanline(y), y & 0xFF, kWidth * 3);
}

void BM_ReadAllRows(benchmark::State& state) {
  TIEBitmap image;
  Prepare(image, static_cast<Place>(state.range(0)));
  image.AccessMode = ieaRead;
  const int32_t rowLen = image.GetRowLen();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = image.GetScanline(y);
      for (int32_t x = 0; x < rowLen; x += 64) sum += row[x];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{rowLen} * kHeight);
}

void BM_WriteAllRows(benchmark::State& state) {
  TIEBitmap image;
  Prepare(image, static_cast<Place>(state.range(0)));
  image.AccessMode = ieaWrite;
  const int32_t rowLen = image.GetRowLen();
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(image.GetScanline(y), 0x5A, static_cast<size_t>(rowLen));
    image.ReleaseFileRegions();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{rowLen} * kHeight);
}

}  // namespace

BENCHMARK(BM_ReadAllRows)->ArgName("place")->Arg(kSingleBlock)->Arg(kSegments)->Arg(kFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAllRows)->ArgName("place")->Arg(kSingleBlock)->Arg(kSegments)->Arg(kFile)->Unit(benchmark::kMillisecond);
