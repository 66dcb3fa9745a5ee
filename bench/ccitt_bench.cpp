// CCITT fax coding of an A4 page at 300 dpi (2480 x 3508) of text-like content: our decoder
// and encoder against libtiff's on the same bytes. Each "Ours" benchmark also reports
// vs_libtiff, libtiff's time divided by ours (above 1: we are faster).
// Built only where libtiff is found: it is the peer these figures are measured against.
#ifdef KESTRAVA_HAVE_LIBTIFF
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/libtiff_peer.h"
#include "io/tiff/ccitt_decode.h"
#include "io/tiff/ccitt_encode.h"
#include "tests/io/tiff/bilevel_page.h"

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

void DecodeOurs(const Kind& kind, std::span<const uint8_t> strip, std::vector<uint8_t>& out) {
  const CCITTDecodeOptions options{kind.coding, kA4Width, 1, false, CCITTWhiteBit::One};
  benchmark::DoNotOptimize(CCITTDecodeStrip(strip, options, kA4Height, out, Page().stride));
}

void EncodeOurs(const Kind& kind, std::vector<uint8_t>& out) {
  out.clear();
  CCITTEncodeStrip(Page().bits, Page().stride, kA4Height, EncodeOptions(kind), out);
  benchmark::DoNotOptimize(out.data());
}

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
  ReportVsLibtiff(state, [&] { DecodeOurs(kKinds[k], strip, out); }, [&] { DecodeLibtiff(tif, out); });
  TIFFClose(tif);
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
  ReportVsLibtiff(state, [&] { EncodeOurs(kind, out); }, [&] { EncodeLibtiff(kind); });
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

}  // namespace
#endif  // KESTRAVA_HAVE_LIBTIFF
