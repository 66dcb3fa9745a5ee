// Decoding one A4 page at 300 dpi (2480 x 3508) through the TIFF page reader against libtiff
// on the same file: bilevel pages in Group 4, Group 3, LZW and PackBits; a grey scan in LZW
// with the predictor, Deflate and PackBits; a colour scan in JPEG (YCbCr) and in LZW. Each
// "Ours" benchmark reports vs_libtiff, libtiff's time divided by ours (above 1: we are faster).
// libtiff reads the strips (TIFFReadEncodedStrip, JPEG as RGB); we read the whole page into
// an image of its native pixel format.
#ifdef KESTRAVA_HAVE_LIBTIFF
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <vector>

#include "bench/libtiff_peer.h"
#include "bench/tiff_bench_pages.h"
#include "bench/tiff_page_read.h"
#include "core/iebitmap.h"
#include "io/iolzw.h"
#include "io/tiff/tiff_lzw.h"
#include "platform/tstream.h"

namespace {

using kestrava::bench::kA4Height;
using kestrava::bench::kCases;

TiffMemoryFile& File(size_t i) {
  static TiffMemoryFile files[std::size(kCases)];
  TiffMemoryFile& file = files[i];
  if (file.bytes.empty()) kestrava::bench::WritePage(file, kCases[i]);
  return file;
}

void DecodeOurs(const std::vector<uint8_t>& bytes, TIEBitmap& image) {
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  if (!ReadFirstPageNative(stream, image)) std::abort();
  benchmark::DoNotOptimize(image.GetScanline(0));
}

void DecodeLibtiff(TiffMemoryFile& file, std::vector<uint8_t>& out) {
  TIFF* tif = file.Open("r");
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  out.resize(size_t(TIFFScanlineSize(tif)) * kA4Height);
  tmsize_t at = 0;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) at += TIFFReadEncodedStrip(tif, s, out.data() + at, -1);
  TIFFClose(tif);
  benchmark::DoNotOptimize(out.data());
}

void Setup() { IEGlobalTIFFLZWDecompress = TIFFLZWDecompress; }

// The least CPU time of a few runs on this thread, in seconds.
double FastestCpu(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 7; ++i) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    run();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    best = std::min(best, double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec));
  }
  return best;
}

void BM_Read_Ours(benchmark::State& state) {
  Setup();
  TiffMemoryFile& file = File(size_t(state.range(0)));
  TIEBitmap image;
  for (auto _ : state) DecodeOurs(file.bytes, image);
  std::vector<uint8_t> out;
  ReportVsLibtiff(state, [&] { DecodeOurs(file.bytes, image); }, [&] { DecodeLibtiff(file, out); });
  state.counters["vs_libtiff_cpu"] =
      FastestCpu([&] { DecodeLibtiff(file, out); }) / FastestCpu([&] { DecodeOurs(file.bytes, image); });
  state.counters["file_kb"] = double(file.bytes.size()) / 1024;
  state.SetLabel(kCases[state.range(0)].name);
}

void BM_Read_Libtiff(benchmark::State& state) {
  TiffMemoryFile& file = File(size_t(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) DecodeLibtiff(file, out);
  state.SetLabel(kCases[state.range(0)].name);
}

BENCHMARK(BM_Read_Ours)->DenseRange(0, int(std::size(kCases)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Libtiff)->DenseRange(0, int(std::size(kCases)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
#endif  // KESTRAVA_HAVE_LIBTIFF
