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
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/iolzw.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_read.h"
#include "platform/tstream.h"
#include "tests/io/tiff/bilevel_page.h"

namespace {

constexpr uint32_t kA4Width = 2480;
constexpr uint32_t kA4Height = 3508;
constexpr int kJpegQuality = 75;

struct Case {
  const char* name;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t compression;
  uint16_t predictor;
};

constexpr Case kCases[] = {
    {"G4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1},
    {"G3_2D", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 1},
    {"LZW_bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 1},
    {"PackBits_bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 1},
    {"LZW_grey_predictor", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 2},
    {"Deflate_grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 1},
    {"PackBits_grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 1},
    {"JPEG_colour", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 1},
    {"LZW_colour_predictor", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2},
};

// The page's samples: a text page for bilevel (1 = black); for grey and colour a scan of it
// on slightly noisy paper with a photograph-like block.
std::vector<uint8_t> Samples(const Case& c) {
  static const kestrava::test::BilevelPage page = kestrava::test::DrawTextPage(kA4Width, kA4Height, 1);
  if (c.bits == 1) {
    std::vector<uint8_t> s = page.bits;
    for (auto& b : s) b = uint8_t(~b);
    return s;
  }
  std::vector<uint8_t> s;
  s.reserve(size_t(kA4Width) * kA4Height * c.samples);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < kA4Height; ++y)
    for (uint32_t x = 0; x < kA4Width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const bool photo = x > 300 && x < 1500 && y > 2200 && y < 3000;
      for (uint16_t k = 0; k < c.samples; ++k) {
        uint32_t v = page.Black(int32_t(x), int32_t(y)) ? 30 : 232 + (noise >> 29);
        if (photo) v = (x * (k + 1) / 5 + y / 4 + (noise >> 28)) & 0xFF;
        s.push_back(uint8_t(v));
      }
    }
  return s;
}

TiffMemoryFile& File(size_t i) {
  static TiffMemoryFile files[std::size(kCases)];
  TiffMemoryFile& file = files[i];
  if (!file.bytes.empty()) return file;
  const Case& c = kCases[i];
  const std::vector<uint8_t> samples = Samples(c);
  TIFF* tif = file.Open("w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kA4Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kA4Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  if (c.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
  uint32_t rowsPerStrip = TIFFDefaultStripSize(tif, 0);
  if (c.compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, kJpegQuality);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    rowsPerStrip = 16;
  }
  if (c.bits == 1) rowsPerStrip = kA4Height;  // fax pages are usually one strip
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const size_t rowBytes = (size_t(kA4Width) * c.samples * c.bits + 7) / 8;
  for (uint32_t row = 0, strip = 0; row < kA4Height; row += rowsPerStrip, ++strip) {
    const uint32_t rows = std::min(rowsPerStrip, kA4Height - row);
    TIFFWriteEncodedStrip(tif, strip, const_cast<uint8_t*>(samples.data() + row * rowBytes), tmsize_t(rows * rowBytes));
  }
  TIFFClose(tif);
  return file;
}

void DecodeOurs(const std::vector<uint8_t>& bytes, TIEBitmap& image) {
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TIOParamsVals params;
  params.IsNativePixelFormat = true;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  int32_t pages = 0;
  ReadTiffPage(&image, stream, pages, &params, progress);
  if (aborted) std::abort();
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
