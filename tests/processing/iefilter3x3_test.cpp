// Tests of the 3 x 3 convolution, its filter file and the predefined filters. The convolution is
// checked against ImageMagick's -morphology Convolve: ImageMagick clamps negative sums to 0 and
// rounds, so it runs on 16-bit samples with the kernel and with its negation, and the larger of
// the two, truncated back to 8 bits, is |sum| div divisor.
#include "processing/iefilter3x3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tstream.h"
#include "tests/support/image_oracles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::FillRandomBytes;
using kestrava::test::HaveTool;
using kestrava::test::MagickConvertEach;
using kestrava::test::ReadFileBytes;
using kestrava::test::TempDir;
using kestrava::test::WriteFileBytes;

// ImageMagick's kernel text for the filter times sign, divided by the divisor and rotated by
// 180 degrees (Convolve reflects its kernel; the filter's coefficients face their neighbours).
std::string MagickKernel(const TIEFilter3x3& f, int sign) {
  const double divisor = f.Divisor == 0 ? 1 : f.Divisor;
  std::string text = "3x3:";
  for (int i = 8; i >= 0; --i) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%.17g", i == 8 ? "" : ",", sign * f.Values[static_cast<size_t>(i)] / divisor);
    text += item;
  }
  return text;
}

// The image with each 8-bit sample widened to 16 bits (v x 257).
std::unique_ptr<TIEBitmap> Widened(TIEBitmap& image) {
  const bool grey = image.GetPixelFormat() == ie8g;
  auto wide = std::make_unique<TIEBitmap>(image.GetWidth(), image.GetHeight(), grey ? ie16g : ieRGB48);
  const int32_t samples = image.GetWidth() * (grey ? 1 : 3);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* in = image.GetScanline(y);
    auto* out = reinterpret_cast<uint16_t*>(wide->GetScanline(y));
    for (int32_t i = 0; i < samples; ++i) out[i] = static_cast<uint16_t>(in[i] * 257);
  }
  return wide;
}

// ImageMagick's answer for the whole image: max(convolve(K), convolve(-K)) / 257, truncated.
bool MagickFilter(TIEBitmap& image, const TIEFilter3x3& filter, TIEBitmap& result) {
  std::unique_ptr<TIEBitmap> wide = Widened(image);
  std::vector<std::unique_ptr<TIEBitmap>> out;
  const auto op = [&](int sign) {
    return std::vector<std::string>{"-virtual-pixel", "Edge", "-morphology", "Convolve", MagickKernel(filter, sign)};
  };
  if (!MagickConvertEach(*wide, {op(1), op(-1)}, out)) return false;
  result.Allocate(image.GetWidth(), image.GetHeight(), image.GetPixelFormat());
  const int32_t samples = image.GetWidth() * (image.GetPixelFormat() == ie8g ? 1 : 3);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const auto* plus = reinterpret_cast<const uint16_t*>(out[0]->GetScanline(y));
    const auto* minus = reinterpret_cast<const uint16_t*>(out[1]->GetScanline(y));
    uint8_t* row = result.GetScanline(y);
    for (int32_t i = 0; i < samples; ++i) row[i] = static_cast<uint8_t>(std::max(plus[i], minus[i]) / 257);
  }
  return true;
}

struct FilterCase {
  std::string name;
  TIEFilter3x3 filter;
};

std::vector<FilterCase> OracleCases() {
  std::vector<FilterCase> cases;
  for (int32_t i = 1; i < IEPredefinedFilterCount; ++i) cases.push_back({IEGetPredefinedFilterName(i), IEGetPredefinedFilter(i)});
  // Large negative sums whose magnitude is kept, and a divisor of 0 acting as 1.
  cases.push_back({"negative sums, divisor 0", {{-3, -2, -1, -2, 4, 0, -1, 0, 1}, 0}});
  cases.push_back({"asymmetric, divisor 7", {{0, 5, 0, 1, 0, 0, 0, 0, 2}, 7}});
  return cases;
}

TEST(IEApplyFilter3x3, MatchesImageMagickConvolveOnTheWholeImage) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    for (const FilterCase& c : OracleCases()) {
      SCOPED_TRACE(c.name + (format == ie8g ? " grey" : " colour"));
      TIEBitmap image(29, 17, format);
      FillRandomBytes(image, 7);
      TIEBitmap expected;
      ASSERT_TRUE(MagickFilter(image, c.filter, expected));
      if (format == ie24RGB) {
        IEApplyFilter3x3(image, c.filter, 0, 0, 29, 17);
      } else {
        IEApplyFilter3x3Gray8(image, c.filter, 0, 0, 29, 17);
      }
      for (int32_t y = 0; y < 17; ++y) {
        ASSERT_EQ(std::vector<uint8_t>(image.GetScanline(y), image.GetScanline(y) + 29 * (format == ie8g ? 1 : 3)),
                  std::vector<uint8_t>(expected.GetScanline(y), expected.GetScanline(y) + 29 * (format == ie8g ? 1 : 3)))
            << "row " << y;
      }
    }
  }
}

TEST(IEApplyFilter3x3, ARectangleReadsItsNeighboursOutsideAndChangesNothingElse) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TIEBitmap image(20, 12, ie24RGB);
  FillRandomBytes(image, 11);
  TIEBitmap original;
  original.Assign(&image);
  const TIEFilter3x3 edges = IEGetPredefinedFilter(2);
  TIEBitmap whole;
  ASSERT_TRUE(MagickFilter(image, edges, whole));
  // Corners past the image are limited to it.
  IEApplyFilter3x3(image, edges, 5, 3, 40, 9);
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      TIEBitmap& want = (x >= 5 && y >= 3 && y < 9) ? whole : original;
      ASSERT_EQ(image.GetPixel24(x, y), want.GetPixel24(x, y)) << x << "," << y;
    }
  }
}

TEST(IEApplyFilter3x3, EdgeCasesOfTheKernel) {
  // An edge filter on a flat area gives 0.
  TIEBitmap flat(6, 4, ie24RGB);
  flat.Fill(double{0x406080});
  IEApplyFilter3x3(flat, IEGetPredefinedFilter(2), 0, 0, 6, 4);
  EXPECT_EQ(flat.GetPixel24(3, 2), (TIERGBTriple{0, 0, 0}));
  // A one-pixel-wide image repeats its own column for both side neighbours: "Edges" then sees
  // only the vertical difference, 3 (above + below) - 3 x centre... summed as the formula says.
  TIEBitmap column(1, 3, ie8g);
  column.GetScanline(0)[0] = 10;
  column.GetScanline(1)[0] = 20;
  column.GetScanline(2)[0] = 50;
  IEApplyFilter3x3Gray8(column, IEGetPredefinedFilter(2), 0, 0, 1, 3);
  // Row 0: above repeats row 0. Sum = 3*10 + 2*10 + 3*20 - 8*10 = 30; row 1: 3*10 + 2*20 +
  // 3*50 - 8*20 = 60; row 2: 3*20 + 2*50 + 3*50 - 8*50 = -90 -> 90.
  EXPECT_EQ(column.GetScanline(0)[0], 30);
  EXPECT_EQ(column.GetScanline(1)[0], 60);
  EXPECT_EQ(column.GetScanline(2)[0], 90);
  // Other formats are left alone.
  TIEBitmap grey16(4, 4, ie16g);
  grey16.Fill(100);
  IEApplyFilter3x3(grey16, IEGetPredefinedFilter(2), 0, 0, 4, 4);
  EXPECT_EQ(grey16.GetPixel_ie16g(1, 1), 100);
  // Coefficients too large for 32-bit sums still give the clamped magnitude.
  TIEBitmap big(3, 3, ie8g);
  big.Fill(200);
  IEApplyFilter3x3Gray8(big, {{0, 0, 0, 0, -2000000000, 0, 0, 0, 0}, 1}, 0, 0, 3, 3);
  EXPECT_EQ(big.GetScanline(1)[1], 255);
}

TEST(IEFilter3x3File, WritesFortyThreeBytesAndReadsThemBack) {
  TempDir dir;
  const std::string file = (dir / "user.flt").string();
  const TIEFilter3x3 saved{{-1, 2, -3, 4, 70000, -6, 7, -8, 9}, -5};
  IESaveFilter3x3(file, saved);
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ((std::vector<unsigned char>(bytes.begin(), bytes.begin() + 7)),
            (std::vector<unsigned char>{1, 3, 3, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The centre (70000) is the fifth integer, little-endian.
  EXPECT_EQ((std::vector<unsigned char>(bytes.begin() + 19, bytes.begin() + 23)),
            (std::vector<unsigned char>{0x70, 0x11, 0x01, 0x00}));
  TIEFilter3x3 loaded;
  EXPECT_TRUE(IELoadFilter3x3(file, loaded));
  EXPECT_EQ(loaded, saved);
  // Saving again replaces the file whole.
  IESaveFilter3x3(file, IEGetPredefinedFilter(8));
  EXPECT_TRUE(IELoadFilter3x3(file, loaded));
  EXPECT_EQ(loaded, IEGetPredefinedFilter(8));
}

TEST(IEFilter3x3File, AnythingButAFilterFileLeavesTheFilterUnchanged) {
  TempDir dir;
  std::vector<unsigned char> good(43, 0);
  good[0] = 1;
  good[1] = 3;
  good[2] = 3;
  good[39] = 2;  // divisor 2
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> fiveByFive = good;
  fiveByFive[1] = fiveByFive[2] = 5;
  const Case cases[] = {
      {"a 5 x 5 header", fiveByFive},
      {"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"one byte long", [&] { auto b = good; b.push_back(0); return b; }()},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / "f.flt", c.bytes);
    TIEFilter3x3 filter = IEGetPredefinedFilter(3);
    EXPECT_FALSE(IELoadFilter3x3((dir / "f.flt").string(), filter));
    EXPECT_EQ(filter, IEGetPredefinedFilter(3));
  }
  WriteFileBytes(dir / "f.flt", good);
  TIEFilter3x3 filter;
  EXPECT_TRUE(IELoadFilter3x3((dir / "f.flt").string(), filter));
  EXPECT_EQ(filter.Divisor, 2);
  EXPECT_THROW(IELoadFilter3x3((dir / "missing.flt").string(), filter), EFOpenError);
  EXPECT_THROW(IESaveFilter3x3((dir / "no folder" / "x.flt").string(), filter), EFCreateError);
}

TEST(IEPredefinedFilters, NamesInOrderAndIndexChecked) {
  const char* names[] = {"None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3",
                         "Low Pass 1", "Low Pass 2"};
  for (int32_t i = 0; i < IEPredefinedFilterCount; ++i) EXPECT_EQ(IEGetPredefinedFilterName(i), names[i]);
  EXPECT_EQ(IEGetPredefinedFilter(8), (TIEFilter3x3{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}));
  EXPECT_EQ(IEGetPredefinedFilter(9), IEGetPredefinedFilter(0));
  EXPECT_EQ(IEGetPredefinedFilter(-1), IEGetPredefinedFilter(0));
  EXPECT_EQ(IEGetPredefinedFilterName(9), "");
  // "None" leaves an image unchanged.
  TIEBitmap image(5, 5, ie24RGB);
  FillRandomBytes(image, 3);
  TIEBitmap before;
  before.Assign(&image);
  IEApplyFilter3x3(image, IEGetPredefinedFilter(0), 0, 0, 5, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(image.GetPixel24(x, y), before.GetPixel24(x, y));
}

}  // namespace
