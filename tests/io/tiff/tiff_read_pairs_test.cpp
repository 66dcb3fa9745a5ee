// Small TIFF files made once by libtiff's tiffcp and Pillow and kept in tests/data/read/tiff,
// each beside Pillow's decode of it (make_pairs.py there made both): the reader's main paths
// (fax, PackBits, LZW with the predictor, Deflate, JPEG, strips, tiles, separate planes, both
// byte orders, palette, alpha) are checked even on a machine without those tools.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

struct Pair {
  const char* name;      // the TIFF file; the expected decode has the same name
  const char* expected;  // extension of the expected decode: pgm, ppm or pam (with alpha)
  int tolerance;         // largest channel difference allowed
};

const Pair kPairs[] = {
    {"bilevel_g4", "pgm", 0},
    {"bilevel_g3_fillorder2", "pgm", 0},
    {"grey8_packbits_strips", "pgm", 0},
    {"rgb8_lzw_predictor_tiles", "ppm", 0},
    {"rgb8_deflate_bigendian_planar", "ppm", 0},
    {"palette_lzw", "ppm", 0},
    // libjpeg's colour conversion and upsampling differ from the reader's in rounding only.
    {"rgb8_jpeg_ycbcr", "ppm", 2},
    {"rgba8_unassociated_lzw", "pam", 0},
};

// A binary PNM file: width, height, channels (1 grey, 3 RGB, 4 RGBA) and 8-bit samples.
struct Pnm {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<uint8_t> samples;
};

Pnm ReadPnm(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  Pnm pnm;
  std::string magic;
  size_t headerEnd = 0;
  if (bytes.size() > 2 && bytes[0] == 'P' && bytes[1] == '7') {
    const std::string text(bytes.begin(), bytes.end());
    const std::string end = "ENDHDR\n";
    headerEnd = text.find(end) + end.size();
    std::istringstream header(text.substr(0, headerEnd));
    for (std::string key; header >> key;) {
      if (key == "WIDTH") header >> pnm.width;
      if (key == "HEIGHT") header >> pnm.height;
      if (key == "DEPTH") header >> pnm.channels;
    }
  } else {
    // "P5" or "P6", width, height and maxval, each followed by one whitespace byte.
    std::istringstream header(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64)));
    int maxval = 0;
    header >> magic >> pnm.width >> pnm.height >> maxval;
    headerEnd = size_t(header.tellg()) + 1;
    pnm.channels = magic == "P5" ? 1 : 3;
  }
  pnm.samples.assign(bytes.begin() + long(headerEnd), bytes.end());
  return pnm;
}

class TiffReadPairs : public ::testing::TestWithParam<Pair> {};

TEST_P(TiffReadPairs, DecodesAsTheCheckedInExpectation) {
  const Pair& pair = GetParam();
  const std::filesystem::path dir = SourceDir() / "tests/data/read/tiff";
  const Pnm want = ReadPnm(dir / (std::string(pair.name) + "." + pair.expected));
  ASSERT_EQ(want.samples.size(), size_t(want.width) * size_t(want.height) * size_t(want.channels));
  const bool alpha = want.channels == 4;
  const TiffRead r = ReadTiffFile(dir / (std::string(pair.name) + ".tif"), TiffReadOptions().WantMask(alpha));
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.image->GetWidth(), want.width);
  ASSERT_EQ(r.image->GetHeight(), want.height);
  if (alpha) {
    ASSERT_TRUE(r.mask);
  }
  for (int32_t y = 0; y < want.height; ++y)
    for (int32_t x = 0; x < want.width; ++x) {
      const uint8_t* s = &want.samples[(size_t(y) * size_t(want.width) + size_t(x)) * size_t(want.channels)];
      const TIERGBTriple c = r.image->GetPixelAsRGB(x, y);
      const int red = s[0], green = want.channels == 1 ? s[0] : s[1], blue = want.channels == 1 ? s[0] : s[2];
      ASSERT_NEAR(c.r, red, pair.tolerance) << x << "," << y;
      ASSERT_NEAR(c.g, green, pair.tolerance) << x << "," << y;
      ASSERT_NEAR(c.b, blue, pair.tolerance) << x << "," << y;
      if (alpha) {
        ASSERT_EQ(r.mask->GetPixel(x, y), s[3]) << x << "," << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffReadPairs, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrava::test
