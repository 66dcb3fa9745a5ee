// TIFF LZW coding of an A4 page at 300 dpi (2480 x 3508) of text-like content, as 1-bit rows
// and as an 8-bit grey scan of the same page: our decoder and encoder against libtiff's on the
// same bytes. Each "Ours" benchmark also reports vs_libtiff, libtiff's time divided by ours
// (above 1: we are faster).
// Built only where libtiff is found: it is the peer these figures are measured against.
#ifdef KESTRAVA_HAVE_LIBTIFF
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "bench/libtiff_peer.h"
#include "io/tiff/tiff_lzw.h"
#include "tests/io/tiff/bilevel_page.h"

namespace {

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

struct Page {
  std::vector<uint8_t> samples;
  uint16_t bits;
};

// 0: the bilevel page (min-is-white samples); 1: the same page as 8-bit grey with the soft
// edges and paper noise of a scan.
const Page& Pages(size_t kind) {
  static const std::array<Page, 2> pages = [] {
    const auto page = kestrava::test::DrawTextPage(kA4Width, kA4Height, 1);
    Page bilevel{page.bits, 1};
    for (auto& b : bilevel.samples) b = uint8_t(~b);
    Page grey{{}, 8};
    grey.samples.reserve(size_t(kA4Width) * kA4Height);
    kestrava::test::Lcg rng(2);
    for (int32_t y = 0; y < kA4Height; ++y)
      for (int32_t x = 0; x < kA4Width; ++x)
        grey.samples.push_back(uint8_t(page.Black(x, y) ? 30 + rng.Next(20) : 235 + rng.Next(8)));
    return std::array<Page, 2>{bilevel, grey};
  }();
  return pages[kind];
}

void DecodeOurs(std::span<const uint8_t> strip, std::vector<uint8_t>& out) {
  benchmark::DoNotOptimize(TIFFLZWDecodeStrip(strip, 1, out));
}

void EncodeOurs(const Page& page, std::vector<uint8_t>& out) {
  out.clear();
  TIFFLZWEncodeStrip(page.samples, out);
  benchmark::DoNotOptimize(out.data());
}

TiffMemoryFile& LibtiffFile(size_t kind) {
  static TiffMemoryFile files[2];
  if (files[kind].bytes.empty())
    files[kind].bytes = LibtiffWritePage(Pages(kind).samples, kA4Width, kA4Height, Pages(kind).bits, 5);
  return files[kind];
}

void DecodeLibtiff(TIFF* tif, std::vector<uint8_t>& out) {
  benchmark::DoNotOptimize(TIFFReadEncodedStrip(tif, 0, out.data(), tmsize_t(out.size())));
}

void EncodeLibtiff(const Page& page) {
  benchmark::DoNotOptimize(LibtiffWritePage(page.samples, kA4Width, kA4Height, page.bits, 5));
}

void BM_Decode_Ours(benchmark::State& state) {
  const size_t k = size_t(state.range(0));
  const std::vector<uint8_t> strip = LibtiffRawStrip(LibtiffFile(k));
  std::vector<uint8_t> out(Pages(k).samples.size());
  for (auto _ : state) DecodeOurs(strip, out);
  TIFF* tif = LibtiffFile(k).Open("r");
  ReportVsLibtiff(state, [&] { DecodeOurs(strip, out); }, [&] { DecodeLibtiff(tif, out); });
  TIFFClose(tif);
}

void BM_Decode_Libtiff(benchmark::State& state) {
  const size_t k = size_t(state.range(0));
  TIFF* tif = LibtiffFile(k).Open("r");
  std::vector<uint8_t> out(Pages(k).samples.size());
  for (auto _ : state) DecodeLibtiff(tif, out);
  TIFFClose(tif);
}

void BM_Encode_Ours(benchmark::State& state) {
  const Page& page = Pages(size_t(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) EncodeOurs(page, out);
  ReportVsLibtiff(state, [&] { EncodeOurs(page, out); }, [&] { EncodeLibtiff(page); });
  state.counters["bytes"] = double(out.size());
}

void BM_Encode_Libtiff(benchmark::State& state) {
  for (auto _ : state) EncodeLibtiff(Pages(size_t(state.range(0))));
}

// Arguments: 0 the 1-bit page, 1 the 8-bit grey page.
BENCHMARK(BM_Decode_Ours)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Libtiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Libtiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
#endif  // KESTRAVA_HAVE_LIBTIFF
