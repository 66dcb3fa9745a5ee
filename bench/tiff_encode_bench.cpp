// Writing an A4 page at 300 dpi (2480 x 3508) as a TIFF file in memory: our page writer against
// libtiff writing the same samples with the same compression and strip layout. Pages: the
// bilevel text page of the codec benchmarks (fax codings, LZW, Deflate, PackBits) and a grey
// scan of it (LZW, Deflate, PackBits). Each "Ours" benchmark reports vs_libtiff, libtiff's
// time divided by ours (above 1: we are faster), and the file sizes of both.
// Built only where libtiff is found: it is the peer these figures are measured against.
#ifdef KESTRAVA_HAVE_LIBTIFF
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/libtiff_peer.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_write.h"
#include "io/tiff/tiff_write_strips.h"
#include "platform/tstream.h"
#include "tests/io/tiff/bilevel_page.h"

namespace {

using kestrava::test::BilevelPage;

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

struct Kind {
  const char* name;
  bool grey;
  TIOTIFFCompression ours;
  uint16_t libtiff;
  uint32_t group3Options;
};
constexpr Kind kKinds[] = {
    {"bilevel G4", false, ioTIFF_G4FAX, COMPRESSION_CCITTFAX4, 0},
    {"bilevel G3 2D", false, ioTIFF_G3FAX2D, COMPRESSION_CCITTFAX3, 1},
    {"bilevel G3 1D", false, ioTIFF_G3FAX1D, COMPRESSION_CCITTFAX3, 0},
    {"bilevel LZW", false, ioTIFF_LZW, COMPRESSION_LZW, 0},
    {"bilevel Deflate", false, ioTIFF_ZIP, COMPRESSION_ADOBE_DEFLATE, 0},
    {"bilevel PackBits", false, ioTIFF_PACKBITS, COMPRESSION_PACKBITS, 0},
    {"grey LZW", true, ioTIFF_LZW, COMPRESSION_LZW, 0},
    {"grey Deflate", true, ioTIFF_ZIP, COMPRESSION_ADOBE_DEFLATE, 0},
    {"grey PackBits", true, ioTIFF_PACKBITS, COMPRESSION_PACKBITS, 0},
};

const BilevelPage& Text() {
  static const BilevelPage page = kestrava::test::DrawTextPage(kA4Width, kA4Height, 1);
  return page;
}

// The page as an image: bilevel, or a grey scan of it (black 30, paper 235 with a little
// noise, so that runs are not all exact).
TIEBitmap& Image(bool grey) {
  static std::unique_ptr<TIEBitmap> images[2];
  auto& image = images[grey];
  if (image) return *image;
  image = std::make_unique<TIEBitmap>(kA4Width, kA4Height, grey ? ie8g : ie1g);
  uint32_t noise = 1;
  for (int32_t y = 0; y < kA4Height; ++y) {
    uint8_t* row = image->GetScanline(y);
    if (!grey) {
      std::memcpy(row, Text().Row(y).data(), Text().stride);
      continue;
    }
    for (int32_t x = 0; x < kA4Width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      row[x] = uint8_t((Text().Black(x, y) ? 30 : 235) + ((noise >> 28) & 3));
    }
  }
  return *image;
}

// The samples libtiff is given: min-is-white bits for the fax codings (as our writer stores
// them), otherwise the image's own rows.
std::vector<uint8_t> Samples(const Kind& kind) {
  TIEBitmap& image = Image(kind.grey);
  const size_t rowBytes = kind.grey ? size_t(kA4Width) : Text().stride;
  const bool invert = !kind.grey && (kind.libtiff == COMPRESSION_CCITTFAX3 || kind.libtiff == COMPRESSION_CCITTFAX4);
  std::vector<uint8_t> samples;
  for (int32_t y = 0; y < kA4Height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (size_t i = 0; i < rowBytes; ++i) samples.push_back(invert ? uint8_t(~row[i]) : row[i]);
  }
  return samples;
}

std::vector<uint8_t> WriteOurs(const Kind& kind) {
  TMemoryStream stream;
  TIOParamsVals params;
  params.BitsPerSample = kind.grey ? 8 : 1;
  params.SamplesPerPixel = 1;
  params.TIFF_Compression = kind.ours;
  params.TIFF_LZWCompress = TIFFLZWCompress;
  TIEProgressInfo progress;
  WriteTiffPage(stream, false, &Image(kind.grey), params, progress);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return {p, p + stream.Size()};
}

// libtiff with the strips our writer makes (one for Deflate, about 512 KB of image rows for
// the others).
std::vector<uint8_t> WriteLibtiff(const Kind& kind, const std::vector<uint8_t>& samples) {
  TiffMemoryFile file;
  TIFF* tif = file.Open("w");
  const bool fax = kind.libtiff == COMPRESSION_CCITTFAX3 || kind.libtiff == COMPRESSION_CCITTFAX4;
  const uint32_t rows = kind.libtiff == COMPRESSION_ADOBE_DEFLATE
                            ? kA4Height
                            : uint32_t(TIFFRowsPerStrip(kA4Height, Image(kind.grey).GetRowLen()));
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kA4Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kA4Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.grey ? 8 : 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.libtiff);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  if (kind.libtiff == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, kind.group3Options);
  const size_t rowBytes = samples.size() / kA4Height;
  for (uint32_t strip = 0, y = 0; y < uint32_t(kA4Height); ++strip, y += rows) {
    const uint32_t n = std::min(rows, uint32_t(kA4Height) - y);
    TIFFWriteEncodedStrip(tif, strip, const_cast<uint8_t*>(samples.data() + y * rowBytes), tmsize_t(n * rowBytes));
  }
  TIFFClose(tif);
  return file.bytes;
}

void BM_Write_Ours(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  const std::vector<uint8_t> samples = Samples(kind);
  std::vector<uint8_t> file;
  for (auto _ : state) {
    file = WriteOurs(kind);
    benchmark::DoNotOptimize(file.data());
  }
  ReportVsLibtiff(
      state, [&] { benchmark::DoNotOptimize(WriteOurs(kind)); },
      [&] { benchmark::DoNotOptimize(WriteLibtiff(kind, samples)); });
  state.counters["bytes"] = double(file.size());
  state.counters["libtiff_bytes"] = double(WriteLibtiff(kind, samples).size());
  state.SetLabel(kind.name);
}

void BM_Write_Libtiff(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  const std::vector<uint8_t> samples = Samples(kind);
  for (auto _ : state) benchmark::DoNotOptimize(WriteLibtiff(kind, samples));
  state.SetLabel(kind.name);
}

BENCHMARK(BM_Write_Ours)->DenseRange(0, int(std::size(kKinds)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Libtiff)->DenseRange(0, int(std::size(kKinds)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
#endif  // KESTRAVA_HAVE_LIBTIFF
