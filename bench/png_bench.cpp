// Encoding and decoding an A4 colour page at 300 dpi (2480 x 3508, 24 bits) as PNG: our codec
// with its default settings against libpng used directly with libpng's defaults. Each "Ours"
// benchmark reports vs_libpng, libpng's time divided by ours (above 1: we are faster), and the
// file sizes of both encodings.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/png.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

// A scanned colour page: paper with a little noise, lines of dark "text" blocks, a coloured
// heading band and a photograph-like gradient.
TIEBitmap& Page() {
  static std::unique_ptr<TIEBitmap> page;
  // The page is built on the first call and kept, so both encoders compress the same pixels.
  if (page) return *page;
  page = std::make_unique<TIEBitmap>(kA4Width, kA4Height, ie24RGB);
  uint32_t noise = 7;
  for (int32_t y = 0; y < kA4Height; ++y) {
    uint8_t* row = page->GetScanline(y);
    for (int32_t x = 0; x < kA4Width; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same noise in
      // each run.
      noise = noise * 1664525u + 1013904223u;
      // The shift leaves 0 to 7 and the mask 0 to 3, so the brightest paper value is 248 + 3 = 251
      // and still fits a byte.
      const int n = static_cast<int>((noise >> 29) & 3);
      uint8_t b = uint8_t(245 + n), g = uint8_t(246 + n), r = uint8_t(248 + n);
      // Bands 40 rows high alternate, the first starting at y = 640 (640 / 40 = 16, even). Across
      // a band, 48 columns of ink follow a gap of 12, and the last term darkens 6 of every 11
      // pixels, so the blocks are not solid runs.
      const bool text = y > 600 && (y / 40) % 2 == 0 && (x / 12) % 5 != 0 && x > 200 && x < 2280 && (x * 7 + y) % 11 < 6;
      if (y < 300) {
        b = uint8_t(120 + n);
        g = uint8_t(60 + n);
        r = uint8_t(20 + n);
      } else if (y > 2400 && y < 3200 && x > 300 && x < 1500) {
        // The divisors keep the gradient within a byte: at x = 1499, y = 3199 the values are 249,
        // 228 and 234. This branch comes before the text one, so no text is drawn over the
        // picture.
        b = uint8_t(x / 6);
        g = uint8_t(y / 14);
        r = uint8_t((x + y) / 20);
      } else if (text) {
        b = g = r = uint8_t(25 + n);
      }
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
  return *page;
}

std::vector<uint8_t> EncodeOurs() {
  TMemoryStream stream;
  TIOParamsVals params;
  TIEProgressInfo progress;
  WritePng(stream, Page(), params, nullptr, progress);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  // The bytes are copied out here because the stream ends with this function.
  return {p, p + stream.Size()};
}

void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Does nothing, but has to be passed: given a null flush function, libpng falls back on its own,
// which treats the io pointer as a FILE*.
void Flush(png_structp) {}

std::vector<uint8_t> EncodeLibpng() {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point; the result is then an empty vector.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, kA4Width, kA4Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The page's rows hold blue first while PNG stores red first, so libpng swaps the channels as it
  // writes.
  png_set_bgr(png);
  for (int32_t y = 0; y < kA4Height; ++y) png_write_row(png, Page().GetScanline(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

const std::vector<uint8_t>& LibpngFile() {
  // Encoded once and kept: both decoders read these same bytes, so neither gains from a
  // differently compressed file.
  static const std::vector<uint8_t> file = EncodeLibpng();
  return file;
}

void DecodeOurs(TIEBitmap& image) {
  TIEMemStream stream(LibpngFile().data(), static_cast<int64_t>(LibpngFile().size()));
  TIOParamsVals params;
  TIEProgressInfo progress;
  ReadPng(stream, image, params, progress, false);
}

// The input of Take: a vector it does not own and the offset of the next unread byte, which
// carries over from one libpng call to the next.
struct TReadSource {
  const std::vector<uint8_t>* data;
  size_t at;
};

void Take(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<TReadSource*>(png_get_io_ptr(png));
  std::memcpy(out, source->data->data() + source->at, length);
  source->at += length;
}

void DecodeLibpng(std::vector<uint8_t>& pixels) {
  TReadSource source{&LibpngFile(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_set_read_fn(png, &source, Take);
  png_read_info(png, info);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // For 8-bit RGB a row is 2480 * 3 = 7440 bytes, 26,099,520 for the page. A caller that passes
  // the same vector again pays for the allocation once.
  pixels.resize(rowBytes * kA4Height);
  for (int32_t y = 0; y < kA4Height; ++y) png_read_row(png, &pixels[rowBytes * y], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

void BM_Encode_Ours(benchmark::State& state) {
  std::vector<uint8_t> file;
  for (auto _ : state) {
    file = EncodeOurs();
    benchmark::DoNotOptimize(file.data());
  }
  // Taken after the state loop has ended, so these extra runs do not count in the benchmark's own
  // time. With 300 ms for libpng and 200 ms for ours the counter shows 1.5.
  state.counters["vs_libpng"] = FastestRun([] { benchmark::DoNotOptimize(EncodeLibpng()); }) /
                                FastestRun([] { benchmark::DoNotOptimize(EncodeOurs()); });
  state.counters["bytes"] = double(file.size());
  state.counters["libpng_bytes"] = double(LibpngFile().size());
}

void BM_Encode_Libpng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EncodeLibpng());
}

void BM_Decode_Ours(benchmark::State& state) {
  // Declared outside the loop, so successive runs decode into the same bitmap, as the libpng
  // benchmark reuses its vector.
  TIEBitmap image;
  for (auto _ : state) {
    DecodeOurs(image);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
  std::vector<uint8_t> pixels;
  state.counters["vs_libpng"] = FastestRun([&] { DecodeLibpng(pixels); }) / FastestRun([&] { DecodeOurs(image); });
}

void BM_Decode_Libpng(benchmark::State& state) {
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    DecodeLibpng(pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(BM_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Libpng)->Unit(benchmark::kMillisecond);

}  // namespace
