// CCITT fax coding of an A4 page at 300 dpi (2480 x 3508) of text-like content: our decoder
// and encoder against libtiff's on the same bytes. Each "Ours" benchmark also reports
// vs_libtiff, libtiff's time divided by ours (above 1: we are faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "io/tiff/ccitt_decode.h"
#include "io/tiff/ccitt_encode.h"
#include "tests/io/tiff/bilevel_page.h"
#ifdef KESTRAVA_HAVE_LIBTIFF
#include "bench/tiff_memory_file.h"
#endif

namespace {

using kestrava::test::BilevelPage;

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

struct Kind {
  CCITTCoding coding;
  uint16_t compression;
  uint32_t group3Options;
};
constexpr Kind kKinds[] = {{CCITTCoding::Group4, 4, 0}, {CCITTCoding::Group3_2D, 3, 1}, {CCITTCoding::Group3_1D, 3, 0}};

const BilevelPage& Page() {
  static const BilevelPage page = kestrava::test::DrawTextPage(kA4Width, kA4Height, 1);
  return page;
}

CCITTEncodeOptions EncodeOptions(const Kind& kind) {
  return {kind.coding, kA4Width, 1, CCITTWhiteBit::One};
}

// The fastest of a few timed runs, in seconds.
double FastestRun(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void DecodeOurs(const Kind& kind, std::span<const uint8_t> strip, std::vector<uint8_t>& out) {
  const CCITTDecodeOptions options{kind.coding, kA4Width, 1, false, CCITTWhiteBit::One};
  benchmark::DoNotOptimize(CCITTDecodeStrip(strip, options, kA4Height, out, Page().stride));
}

void EncodeOurs(const Kind& kind, std::vector<uint8_t>& out) {
  out.clear();
  CCITTEncodeStrip(Page().bits, Page().stride, kA4Height, EncodeOptions(kind), out);
  benchmark::DoNotOptimize(out.data());
}

#ifdef KESTRAVA_HAVE_LIBTIFF
// libtiff takes min-is-white samples: 1 = black.
const std::vector<uint8_t>& LibtiffSamples() {
  static const std::vector<uint8_t> samples = [] {
    std::vector<uint8_t> s = Page().bits;
    for (auto& b : s) b = uint8_t(~b);
    return s;
  }();
  return samples;
}

// The page as libtiff codes it: the bytes both decoders read.
TiffMemoryFile& LibtiffFile(size_t kind) {
  static TiffMemoryFile files[std::size(kKinds)];
  if (files[kind].bytes.empty())
    files[kind].bytes = LibtiffWritePage(LibtiffSamples(), kA4Width, kA4Height, 1, kKinds[kind].compression,
                                         kKinds[kind].group3Options);
  return files[kind];
}

void DecodeLibtiff(TIFF* tif, std::vector<uint8_t>& out) {
  benchmark::DoNotOptimize(TIFFReadEncodedStrip(tif, 0, out.data(), tmsize_t(out.size())));
}

void EncodeLibtiff(const Kind& kind) {
  benchmark::DoNotOptimize(
      LibtiffWritePage(LibtiffSamples(), kA4Width, kA4Height, 1, kind.compression, kind.group3Options));
}

void BM_Decode_Ours(benchmark::State& state) {
  const size_t k = size_t(state.range(0));
  const std::vector<uint8_t> strip = LibtiffRawStrip(LibtiffFile(k));
  std::vector<uint8_t> out(Page().bits.size());
  for (auto _ : state) DecodeOurs(kKinds[k], strip, out);
  TIFF* tif = LibtiffFile(k).Open("r");
  const double libtiff = FastestRun([&] { DecodeLibtiff(tif, out); });
  TIFFClose(tif);
  const double ours = FastestRun([&] { DecodeOurs(kKinds[k], strip, out); });
  state.counters["vs_libtiff"] = libtiff / ours;
}

void BM_Decode_Libtiff(benchmark::State& state) {
  TIFF* tif = LibtiffFile(size_t(state.range(0))).Open("r");
  std::vector<uint8_t> out(Page().bits.size());
  for (auto _ : state) DecodeLibtiff(tif, out);
  TIFFClose(tif);
}

void BM_Encode_Ours(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  std::vector<uint8_t> out;
  for (auto _ : state) EncodeOurs(kind, out);
  const double libtiff = FastestRun([&] { EncodeLibtiff(kind); });
  const double ours = FastestRun([&] { EncodeOurs(kind, out); });
  state.counters["vs_libtiff"] = libtiff / ours;
  state.counters["bytes"] = double(out.size());
}

void BM_Encode_Libtiff(benchmark::State& state) {
  for (auto _ : state) EncodeLibtiff(kKinds[state.range(0)]);
}

// Arguments: 0 Group 4, 1 Group 3 two-dimensional, 2 Group 3 one-dimensional.
BENCHMARK(BM_Decode_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Libtiff)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Libtiff)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#else
void BM_Decode_Ours(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  std::vector<uint8_t> strip, out(Page().bits.size());
  EncodeOurs(kind, strip);
  for (auto _ : state) DecodeOurs(kind, strip, out);
}
void BM_Encode_Ours(benchmark::State& state) {
  std::vector<uint8_t> out;
  for (auto _ : state) EncodeOurs(kKinds[state.range(0)], out);
}
BENCHMARK(BM_Decode_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
