// The nearest-neighbour stretch over every pixel format and both storage kinds (rows in memory
// and in a temporary file) and on seeded random sizes, and the fast linear resample on
// hand-computed rows.
#include "processing/ieresample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/core/scoped_value.h"
#include "tests/support/same_pixels.h"

namespace {

using kestrava::test::PixelBytes;
using kestrava::test::ScopedValue;

// Every byte of every row different from its neighbours, so a wrong column or row shows.
void FillPattern(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = uint8_t(y * 37 + i * 11 + (i * i) % 7);
  }
}

TEST(IEStretchNearest, EveryFormatAndPlaceTakesTheTopLeftSourcePixel) {
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  struct Size {
    int32_t sw, sh, dw, dh;
  };
  // Doubled height (a fax page made square), shrinking, odd ratios, one-pixel images.
  const Size sizes[] = {{37, 11, 37, 22}, {40, 30, 17, 9}, {13, 7, 31, 5}, {1, 1, 9, 4}, {9, 4, 1, 1}};
  for (const bool inFile : {false, true}) {
    ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, inFile ? 0 : -1);
    for (const TIEPixelFormat format : formats) {
      for (const Size& s : sizes) {
        SCOPED_TRACE("format " + std::to_string(format) + (inFile ? " in file " : " in memory ") +
                     std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh));
        TIEBitmap source(s.sw, s.sh, format);
        FillPattern(source);
        TIEBitmap dest(s.dw, s.dh, format);
        ASSERT_EQ(IEStretchNearest(source, dest), &dest);
        for (int32_t j = 0; j < s.dh; ++j)
          for (int32_t i = 0; i < s.dw; ++i)
            ASSERT_EQ(PixelBytes(dest, i, j), PixelBytes(source, i * s.sw / s.dw, j * s.sh / s.dh)) << i << "," << j;
      }
    }
  }
}

// Seeded random sizes, shrinking, growing and as wide as the source (where rows are copied
// whole), on random bytes: every pixel is the reference's, and the bytes of a row past its last
// pixel (the spare bits of a 1-bit row included) are 0 whatever the source holds there.
TEST(IEStretchNearest, RandomSizesMatchTheReferenceAndLeaveRowEndsZero) {
  std::mt19937 random(26);
  for (const TIEPixelFormat format : {ie1g, ie8g, ie24RGB, ieRGB48}) {
    for (int round = 0; round < 12; ++round) {
      const int32_t sw = 1 + int32_t(random() % 200), sh = 1 + int32_t(random() % 40);
      const int32_t dw = round % 3 == 0 ? sw : 1 + int32_t(random() % 300), dh = 1 + int32_t(random() % 60);
      SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(sw) + "x" + std::to_string(sh) +
                   " to " + std::to_string(dw) + "x" + std::to_string(dh));
      TIEBitmap source(sw, sh, format);
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t i = 0; i < source.GetRowLen(); ++i) source.GetScanline(y)[i] = uint8_t(random());
      TIEBitmap dest(dw, dh, format);
      for (int32_t y = 0; y < dh; ++y) std::memset(dest.GetScanline(y), 0xA5, size_t(dest.GetRowLen()));
      IEStretchNearest(source, dest);
      const int32_t bits = IEBitsPerPixel[format];
      // The source place in floating point, as the stretch steps: at an exact multiple it may
      // fall just below the whole number that i x sw / dw gives.
      const double gx = double(sw) / dw, gy = double(sh) / dh;
      for (int32_t j = 0; j < dh; ++j) {
        for (int32_t i = 0; i < dw; ++i)
          ASSERT_EQ(PixelBytes(dest, i, j), PixelBytes(source, std::min(int32_t(i * gx), sw - 1),
                                                       std::min(int32_t(j * gy), sh - 1)))
              << i << "," << j;
        const uint8_t* row = dest.GetScanline(j);
        const int32_t usedBits = dw * bits;
        if (usedBits % 8 != 0) {
          ASSERT_EQ(row[usedBits / 8] & (0xFF >> (usedBits % 8)), 0) << "row " << j;
        }
        for (int32_t b = (usedBits + 7) / 8; b < dest.GetRowLen(); ++b) ASSERT_EQ(row[b], 0) << "row " << j;
      }
    }
  }
}

TEST(IEStretchNearest, PaletteComesAlongAndProgressRisesOncePerPercent) {
  TIEBitmap source(4, 4, ie8p);
  source.SetPaletteColor(3, {1, 2, 3});
  TIEBitmap dest(8, 300, ie8p);
  std::vector<int32_t> reports;
  const TIEProgressEvent handler = [&](void* sender, int32_t percent) {
    EXPECT_EQ(sender, &dest);
    reports.push_back(percent);
  };
  IEStretchNearest(source, dest, TIEProcProgress(&dest, &handler));
  TIERGBTriple colour{};
  dest.GetPaletteColor(3, colour);
  EXPECT_EQ(colour, (TIERGBTriple{1, 2, 3}));
  ASSERT_FALSE(reports.empty());
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 99);

  // Different formats or an empty image: nothing is written.
  TIEBitmap grey(8, 300, ie8g);
  grey.Fill(7);
  IEStretchNearest(source, grey);
  EXPECT_EQ(grey.GetScanline(0)[0], 7);
}

// Rows of an 8-bit grey image from a list of lists.
void SetRows(TIEBitmap& image, const std::vector<std::vector<uint8_t>>& rows) {
  for (size_t y = 0; y < rows.size(); ++y) std::memcpy(image.GetScanline(int32_t(y)), rows[y].data(), rows[y].size());
}

std::vector<std::vector<uint8_t>> Rows(TIEBitmap& image) {
  std::vector<std::vector<uint8_t>> rows;
  const size_t bytes = size_t(image.GetWidth()) * (image.GetPixelFormat() == ie24RGB ? 3 : 1);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    rows.emplace_back(row, row + bytes);
  }
  return rows;
}

TEST(IEResampleFast, GrowingInterpolatesAndShrinkingAveragesTheCoveredPixels) {
  using Grid = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* what;
    Grid source;
    int32_t dw, dh;
    Grid expected;
  };
  // Growing: fractions of 1/2 give the midpoint; the last column repeats its pixel.
  // Shrinking 4 -> 2: column 0 averages source columns 0..2, column 1 is source column 2.
  const Case cases[] = {
      {"wider", {{0, 200}}, 4, 1, {{0, 100, 200, 200}}},
      {"taller", {{0}, {200}}, 1, 4, {{0}, {100}, {200}, {200}}},
      {"narrower", {{10, 20, 30, 40}}, 2, 1, {{20, 30}}},
      {"shorter", {{10}, {20}, {30}, {40}}, 1, 2, {{20}, {30}}},
      {"a third wider", {{0, 90, 30}}, 4, 1, {{0, 67, 60, 30}}},
      {"same size", {{1, 2}, {3, 4}}, 2, 2, {{1, 2}, {3, 4}}},
  };
  for (const bool inFile : {false, true}) {
    ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, inFile ? 0 : -1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inFile ? " in file" : " in memory"));
      TIEBitmap grey(int32_t(c.source[0].size()), int32_t(c.source.size()), ie8g);
      SetRows(grey, c.source);
      TIEBitmap greyOut(c.dw, c.dh, ie8g);
      IEResampleFastGray8(grey, greyOut);
      EXPECT_EQ(Rows(greyOut), c.expected);

      // The same numbers in each channel of a colour image.
      TIEBitmap colour(grey.GetWidth(), grey.GetHeight(), ie24RGB);
      Grid colourRows;
      for (const auto& row : c.source) {
        std::vector<uint8_t> r;
        for (uint8_t v : row) r.insert(r.end(), {v, uint8_t(v / 2), uint8_t(255 - v)});
        colourRows.push_back(r);
      }
      SetRows(colour, colourRows);
      TIEBitmap colourOut(c.dw, c.dh, ie24RGB);
      IEResampleFastLinear24(colour, colourOut);
      const Grid got = Rows(colourOut);
      for (size_t y = 0; y < got.size(); ++y)
        for (size_t x = 0; x < size_t(c.dw); ++x) EXPECT_EQ(got[y][x * 3], c.expected[y][x]) << x << "," << y;
    }
  }
}

// A colour image whose rows are fed one at a time, top first (a page reduced as it is read),
// comes out as the whole image does, growing, shrinking, both at once and at its own size; a
// feed that fails, or gives too few rows, leaves it unfinished.
TEST(IEResampleFastLinearRows24, FedRowsGiveWhatTheWholeImageGives) {
  struct Size {
    int32_t sw, sh, dw, dh;
  };
  const Size sizes[] = {{83, 61, 11, 9}, {7, 5, 30, 23}, {40, 9, 13, 27}, {16, 16, 16, 16}, {1, 1, 3, 2}, {29, 30, 29, 10}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" + std::to_string(s.dh));
    TIEBitmap source(s.sw, s.sh, ie24RGB);
    FillPattern(source);
    TIEBitmap whole(s.dw, s.dh, ie24RGB), fed(s.dw, s.dh, ie24RGB);
    IEResampleFastLinear24(source, whole);
    int32_t asked = 0;
    const auto rows = [&](const std::function<void(const uint8_t*)>& take) {
      ++asked;
      for (int32_t y = 0; y < s.sh; ++y) take(source.GetScanline(y));
      return true;
    };
    ASSERT_TRUE(IEResampleFastLinearRows24(s.sw, s.sh, rows, fed));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(kestrava::test::SamePixels(fed, whole));
  }
  TIEBitmap dest(5, 5, ie24RGB);
  const auto failing = [](const std::function<void(const uint8_t*)>&) { return false; };
  EXPECT_FALSE(IEResampleFastLinearRows24(10, 10, failing, dest));
  const std::vector<uint8_t> row(30, 7);
  const auto short_ = [&row](const std::function<void(const uint8_t*)>& take) {
    for (int32_t y = 0; y < 9; ++y) take(row.data());
    return true;
  };
  EXPECT_FALSE(IEResampleFastLinearRows24(10, 10, short_, dest)) << "nine rows of ten";
  TIEBitmap grey(5, 5, ie8g);
  const auto full = [&row](const std::function<void(const uint8_t*)>& take) {
    for (int32_t y = 0; y < 10; ++y) take(row.data());
    return true;
  };
  EXPECT_FALSE(IEResampleFastLinearRows24(10, 10, full, grey)) << "not a colour destination";
  EXPECT_TRUE(IEResampleFastLinearRows24(10, 10, full, dest));
}

}  // namespace
