#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "tests/core/icc_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace kestrava::test;

// Each sample colour set becomes an image of three rows.
constexpr int32_t kRows = 3;

std::unique_ptr<TIEBitmap> MakeImage(TIEPixelFormat format, const Bytes& pixels,
                                     size_t bytesPerPixel) {
  const auto width = static_cast<int32_t>(pixels.size() / bytesPerPixel / kRows);
  auto image = std::make_unique<TIEBitmap>(width, kRows, format);
  const size_t rowBytes = width * bytesPerPixel;
  for (int32_t y = 0; y < kRows; ++y) {
    std::memcpy(image->GetScanline(y), pixels.data() + y * rowBytes, rowBytes);
  }
  return image;
}

Bytes Pixels(TIEBitmap& image, size_t bytesPerPixel) {
  Bytes out;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    out.insert(out.end(), row, row + image.GetWidth() * bytesPerPixel);
  }
  return out;
}

// 16-bit words v x 257 for every byte v.
Bytes Widened(const Bytes& bytes) {
  Bytes out;
  for (uint8_t b : bytes) out.insert(out.end(), {b, b});
  return out;
}

// Twelve Lab pixels whose L values Pillow's 8-bit Lab (L x 2.55) holds exactly.
const Bytes kLab12 = [] {
  Bytes b = kLab;
  b.insert(b.end(), {50, 0, 0, 100, 236, 236, 200, 0, 30, 0, 10, 10});
  return b;
}();

struct BitmapCase {
  const char* name;
  std::string inProfile;
  std::string outProfile;
  TIEPixelFormat inFormat;
  TIEPixelFormat outFormat;
  Bytes input;  // 12 pixels in the input format
};

void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

size_t BytesPerPixel(TIEPixelFormat f) { return static_cast<size_t>(IEBitsPerPixel[f] / 8); }

TIEColorRowFormat Layout(TIEPixelFormat f) {
  switch (f) {
    case ie8g:
      return crfGray8;
    case ieCMYK:
      return crfCMYK;
    case ieCIELab:
      return crfCIELab;
    case ieRGB48:
      return crfRGB48;
    default:
      return crfBGR;
  }
}

class IEICCBitmapOracle : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(IEICCBitmapOracle, WholeImageMatchesPillow) {
  const BitmapCase& c = GetParam();
  TIEICC in, out;
  if (!LoadNamed(in, c.inProfile) || !LoadNamed(out, c.outProfile)) {
    GTEST_SKIP() << "profile not installed";
  }
  // Pillow works on 8-bit samples: 16-bit input is given as v x 257 (so the oracle gets v),
  // 16-bit output is compared by its high bytes. Both are red, green, blue.
  const bool wideIn = c.inFormat == ieRGB48;
  const bool wideOut = c.outFormat == ieRGB48;
  Bytes narrowIn = c.input;
  if (wideIn) {
    narrowIn.clear();
    for (size_t i = 1; i < c.input.size(); i += 2) narrowIn.push_back(c.input[i]);
  }
  const auto expected =
      PillowExpected(c.inProfile, c.outProfile, wideIn ? crfRGB : Layout(c.inFormat),
                     wideOut ? crfRGB : Layout(c.outFormat), narrowIn);
  if (!expected) GTEST_SKIP() << "Pillow with ImageCms not available";

  auto image = MakeImage(c.inFormat, c.input, BytesPerPixel(c.inFormat));
  ASSERT_TRUE(in.ConvertBitmap(*image, c.outFormat, out));
  EXPECT_EQ(image->GetPixelFormat(), c.outFormat);
  EXPECT_EQ(image->GetHeight(), kRows);
  EXPECT_TRUE(in.Applied());
  EXPECT_FALSE(in.IsTransformReady());
  Bytes got = Pixels(*image, BytesPerPixel(c.outFormat));
  if (wideOut) {
    Bytes high;
    for (size_t i = 1; i < got.size(); i += 2) high.push_back(got[i]);
    got = high;
  }
  ExpectClose(got, *expected, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, IEICCBitmapOracle,
    ::testing::Values(
        BitmapCase{"SRGBToCMYK", "sRGB", "default_cmyk.icc", ie24RGB, ieCMYK, kRGB},
        BitmapCase{"CMYKToSRGB", "default_cmyk.icc", "sRGB", ieCMYK, ie24RGB, kCMYKInverted},
        BitmapCase{"GrayToSRGB", "default_gray.icc", "sRGB", ie8g, ie24RGB,
                   Bytes{0, 1, 64, 100, 128, 200, 254, 255, 7, 9, 33, 250}},
        BitmapCase{"SRGBToLab", "sRGB", "LAB", ie24RGB, ieCIELab, kRGB},
        BitmapCase{"LabToSRGB", "LAB", "sRGB", ieCIELab, ie24RGB, kLab12},
        BitmapCase{"AdobeRGB48ToSRGB", "a98.icc", "sRGB", ieRGB48, ie24RGB, Widened(kRGB)},
        BitmapCase{"SRGBToAdobeRGB48", "sRGB", "a98.icc", ie24RGB, ieRGB48, kRGB}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals leave the image as it was: formats without a layout, and profiles whose colour
// space does not fit the image.
TEST(IEICCBitmapTest, UnsupportedFormatsAndProfilesLeaveTheImageUnchanged) {
  TIEICC srgb;
  srgb.LoadSRGBProfile();
  TIEICC gray;
  const bool haveGray = gray.LoadFromBuffer(SystemProfile("default_gray.icc"));

  auto bw = MakeImage(ie1g, Bytes(kRows * 4, 0x5A), 1);
  EXPECT_FALSE(srgb.ConvertBitmap(*bw, ie24RGB, srgb));
  EXPECT_EQ(bw->GetPixelFormat(), ie1g);

  auto rgb = MakeImage(ie24RGB, kRGB, 3);
  EXPECT_FALSE(srgb.ConvertBitmap(*rgb, ie32RGB, srgb));
  EXPECT_FALSE(srgb.ConvertBitmap(*rgb, ie1g, srgb));
  EXPECT_EQ(rgb->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Pixels(*rgb, 3), kRGB);

  if (haveGray) {
    // A grey profile cannot read colour rows: nothing is converted and false is reported.
    EXPECT_FALSE(gray.ConvertBitmap(*rgb, ie24RGB, srgb));
    EXPECT_EQ(rgb->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(Pixels(*rgb, 3), kRGB);
    EXPECT_FALSE(gray.Applied());
  }
  TIEICC empty;
  EXPECT_FALSE(srgb.ConvertBitmap(*rgb, ieCMYK, empty));
  EXPECT_EQ(rgb->GetPixelFormat(), ie24RGB);
}

}  // namespace
