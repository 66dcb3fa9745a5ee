// The pages of the TIFF decoding benchmarks: one A4 page at 300 dpi (2480 x 3508) in each
// compression and pixel layout the benchmarks measure, written by libtiff into memory.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "bench/tiff_memory_file.h"
#include "tests/io/tiff/bilevel_page.h"

namespace kestrava::bench {

constexpr uint32_t kA4Width = 2480;
constexpr uint32_t kA4Height = 3508;
constexpr int kJpegQuality = 75;

struct Case {
  const char* name;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t compression;
  // 1 means no prediction, and WritePage then leaves the tag out; 2 is horizontal differencing.
  uint16_t predictor;
};

// The decode benchmarks pick a case by its index here and keep one written file per index.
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
inline std::vector<uint8_t> Samples(const Case& c) {
  // Drawn on the first call and shared by every case after it.
  static const kestrava::test::BilevelPage page = kestrava::test::DrawTextPage(kA4Width, kA4Height, 1);
  if (c.bits == 1) {
    std::vector<uint8_t> s = page.bits;
    // Flipped to match MINISWHITE, which all the one-bit cases declare.
    for (auto& b : s) b = uint8_t(~b);
    return s;
  }
  std::vector<uint8_t> s;
  s.reserve(size_t(kA4Width) * kA4Height * c.samples);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < kA4Height; ++y)
    for (uint32_t x = 0; x < kA4Width; ++x) {
      // Fixed seed and wrapping 32-bit arithmetic give the same noise on every run. It advances
      // once per pixel, so a pixel's channels share it.
      noise = noise * 1664525u + 1013904223u;
      const bool photo = x > 300 && x < 1500 && y > 2200 && y < 3000;
      for (uint16_t k = 0; k < c.samples; ++k) {
        // The top three bits add 0 to 7, so paper lies between 232 and 239.
        uint32_t v = page.Black(int32_t(x), int32_t(y)) ? 30 : 232 + (noise >> 29);
        // Replaces text inside the block. At x = 1000, y = 2400 the first channel is 200 + 600 =
        // 800 plus 0 to 15, which wraps to 32 to 47.
        if (photo) v = (x * (k + 1) / 5 + y / 4 + (noise >> 28)) & 0xFF;
        s.push_back(uint8_t(v));
      }
    }
  return s;
}

// Writes case c's page into file.
inline void WritePage(TiffMemoryFile& file, const Case& c) {
  const std::vector<uint8_t> samples = Samples(c);
  TIFF* tif = file.Open("w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kA4Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kA4Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  // Codec tags such as this one, the predictor and the JPEG settings exist in libtiff only once
  // the compression is set.
  if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  if (c.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
  uint32_t rowsPerStrip = TIFFDefaultStripSize(tif, 0);
  if (c.compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, kJpegQuality);
    // The samples are RGB although the file is YCbCr; this mode makes libtiff convert them.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Strips must hold whole JPEG blocks, 16 rows high with libtiff's default 2 x 2 chroma
    // subsampling.
    rowsPerStrip = 16;
  }
  if (c.bits == 1) rowsPerStrip = kA4Height;  // fax pages are usually one strip
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const size_t rowBytes = (size_t(kA4Width) * c.samples * c.bits + 7) / 8;
  for (uint32_t row = 0, strip = 0; row < kA4Height; row += rowsPerStrip, ++strip) {
    // The last strip may be short: 3508 rows in strips of 16 leave 4 for strip 219.
    const uint32_t rows = std::min(rowsPerStrip, kA4Height - row);
    TIFFWriteEncodedStrip(tif, strip, const_cast<uint8_t*>(samples.data() + row * rowBytes), tmsize_t(rows * rowBytes));
  }
  // Closing writes the directory, so the bytes form a complete TIFF only after this.
  TIFFClose(tif);
}

}  // namespace kestrava::bench
