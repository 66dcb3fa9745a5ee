// Tests of scaled drawing: every zoom filter on black-and-white, grey, palette and colour pages
// at several scales against the nearest-neighbour and box-average formulas computed here
// pixel by pixel; clipping, update rectangles, reused rows, blending with transparency and
// alpha, display ranges, adjustments, operations, caller tables; and the plain stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolors.h"
#include "core/ieresamplebox.h"
#include "platform/tpoint.h"

namespace {

constexpr uint8_t kUntouched = 0x5A;

// Fills an image with a seeded pattern (an ie8p image also gets a pattern palette).
void FillPattern(TIEBitmap& image, uint32_t seed) {
  const int32_t h = image.GetHeight();
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(random());
  }
  if (image.GetPixelFormat() == ie8p) {
    for (int32_t i = 0; i < 256; ++i) image.SetPaletteColor(i, {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  }
}

// Marks every byte of a destination as not yet drawn.
void Untouch(TIEBitmap& dest) {
  for (int32_t y = 0; y < dest.GetHeight(); ++y) {
    std::memset(dest.GetScanline(y), kUntouched, static_cast<size_t>(dest.GetRowLen()));
  }
}

// Source pixel (c, r) as blue, green, red.
TIERGBTriple SourcePixel(TIEBitmap& s, int32_t c, int32_t r) {
  const uint8_t* row = s.GetScanline(r);
  switch (s.GetPixelFormat()) {
    case ie1g: {
      const uint8_t v = (row[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0;
      return {v, v, v};
    }
    case ie8g: return {row[c], row[c], row[c]};
    case ie8p: {
      TIERGBTriple t;
      s.GetPaletteColor(row[c], t);
      return t;
    }
    default: return {row[3 * c], row[3 * c + 1], row[3 * c + 2]};
  }
}

// The nearest-neighbour formula: destination (X, Y) of the rectangle (x, y, w, h) shows source
// pixel (Trunc((X - x) * sw / w + sx), Trunc((Y - y) * sh / h + sy)).
void ExpectNearest(TIEBitmap& s, TIEBitmap& d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                   int32_t sw, int32_t sh) {
  for (int32_t Y = 0; Y < d.GetHeight(); ++Y) {
    for (int32_t X = 0; X < d.GetWidth(); ++X) {
      const uint8_t* p = d.GetScanline(Y) + 3 * X;
      if (X < x || X >= x + w || Y < y || Y >= y + h) {
        ASSERT_TRUE(p[0] == kUntouched && p[1] == kUntouched && p[2] == kUntouched) << X << "," << Y;
        continue;
      }
      const auto c = static_cast<int32_t>(std::trunc((X - x) * (double(sw) / w) + sx));
      const auto r = static_cast<int32_t>(std::trunc((Y - y) * (double(sh) / h) + sy));
      const TIERGBTriple e = SourcePixel(s, c, r);
      ASSERT_TRUE(p[0] == e.b && p[1] == e.g && p[2] == e.r) << X << "," << Y;
    }
  }
}

// The box-average formula of black-and-white reduction, counted pixel by pixel.
void ExpectBoxAverage(TIEBitmap& s, TIEBitmap& d, int32_t x, int32_t y, int32_t w, int32_t h) {
  const double fx = double(s.GetWidth()) / w, fy = double(s.GetHeight()) / h;
  for (int32_t i = 0; i < h; ++i) {
    const int32_t r0 = std::clamp(int32_t(std::trunc(fy * i - fy / 2)), 0, s.GetHeight() - 1);
    const int32_t r1 = std::clamp(int32_t(std::trunc(std::trunc(fy) / 2 + fy * i)), 0, s.GetHeight() - 1);
    for (int32_t j = 0; j < w; ++j) {
      const int32_t c0 = std::clamp(int32_t(std::trunc(fx * j - fx / 2)), 0, s.GetWidth() - 1);
      const int32_t c1 = std::clamp(int32_t(std::trunc(fx / 2 + fx * j)), 0, s.GetWidth() - 1);
      int32_t white = 0, all = 0;
      for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
          white += SourcePixel(s, c, r).b == 255;
          ++all;
        }
      }
      const uint8_t* p = d.GetScanline(y + i) + 3 * (x + j);
      ASSERT_EQ(p[0], 255 * white / all) << j << "," << i;
      ASSERT_TRUE(p[1] == p[0] && p[2] == p[0]);
    }
  }
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = IEDrawResampler;
    IEDrawResampler = nullptr;
  }
  void TearDown() override { IEDrawResampler = saved_; }

 private:
  TIEDrawResampler saved_ = nullptr;
};

// A large part of a page drawn much smaller (a colour A4 page at 300 dpi, or a page of gigabytes,
// fitted to a window) is averaged down where it lies before the filter's resampling, instead of
// being copied out whole: the resampler is handed an image of at most twice the drawn size, and
// the colours come out right.
TEST_F(DrawTest, ALargePartDrawnSmallIsAveragedDownInPlace) {
  static int32_t handedWidth = 0, handedHeight = 0;
  IEDrawResampler = [](TIEBitmap& source, TIEBitmap& dest, TResampleFilter) {
    handedWidth = source.GetWidth();
    handedHeight = source.GetHeight();
    for (int32_t y = 0; y < dest.GetHeight(); ++y)
      for (int32_t x = 0; x < dest.GetWidth(); ++x)
        std::memcpy(dest.GetScanline(y) + 3 * x,
                    source.GetScanline(y * source.GetHeight() / dest.GetHeight()) +
                        3 * (x * source.GetWidth() / dest.GetWidth()),
                    3);
  };
  // 69 MB and 26 MB of colour.
  for (const auto& [width, height] : {std::pair{8192, 2800}, std::pair{2480, 3508}}) {
    SCOPED_TRACE(width);
    TIEBitmap page(width, height, ie24RGB);
    ASSERT_FALSE(page.IsEmpty());
    page.Fill(0x0000FF);                                            // red
    page.FillRect(width / 2, 0, width - 1, height - 1, 0xFF0000);  // blue right half
    const int32_t w = 100, h = 100 * height / width;
    TIEBitmap shown(w, h, ie24RGB);
    handedWidth = handedHeight = 0;
    page.DrawToTIEBitmap(shown, nullptr, nullptr, 0, 0, w, h, 1, 1, width - 2, height - 2, false, false, 255,
                         rfBilinear);
    EXPECT_GT(handedWidth, 0);
    EXPECT_LE(handedWidth, 2 * w);
    EXPECT_LE(handedHeight, 2 * h);
    EXPECT_EQ(shown.GetPixelAsRGB(10, h / 2), (TIERGBTriple{0, 0, 255}));
    EXPECT_EQ(shown.GetPixelAsRGB(90, h / 2), (TIERGBTriple{255, 0, 0}));
  }
}

struct ZoomCase {
  TIEPixelFormat format;
  double scale;
  TResampleFilter filter;
};

class DrawZoom : public DrawTest, public ::testing::WithParamInterface<ZoomCase> {};

// Without a resampler of the filters installed, only the box average of reduced black-and-white
// pages differs from nearest neighbour.
TEST_P(DrawZoom, EqualsTheFormula) {
  const ZoomCase& c = GetParam();
  constexpr int32_t sw = 37, sh = 23;
  TIEBitmap source(sw, sh, c.format);
  FillPattern(source, 11 + c.format);
  const int32_t w = std::max(1, int32_t(sw * c.scale)), h = std::max(1, int32_t(sh * c.scale));
  TIEBitmap dest(w + 6, h + 4, ie24RGB);
  Untouch(dest);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 3, 2, w, h, 0, 0, sw, sh, false, false, 255, c.filter);
  const bool box = c.format == ie1g && c.filter != rfNone && c.filter != rfProjectBW && c.filter != rfProjectWB &&
                   w <= sw && (w != sw || h != sh);
  if (box) {
    ExpectBoxAverage(source, dest, 3, 2, w, h);
  } else {
    ExpectNearest(source, dest, 3, 2, w, h, 0, 0, sw, sh);
  }
}

std::vector<ZoomCase> ZoomCases() {
  std::vector<ZoomCase> cases;
  for (TIEPixelFormat f : {ie1g, ie8g, ie8p, ie24RGB}) {
    for (double s : {0.125, 0.33, 1.0, 2.5}) {
      for (int filter = rfNone; filter <= rfProjectWB; ++filter) cases.push_back({f, s, TResampleFilter(filter)});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFilters, DrawZoom, ::testing::ValuesIn(ZoomCases()), [](const auto& info) {
  const ZoomCase& c = info.param;
  return "format" + std::to_string(c.format) + "_scale" + std::to_string(int(c.scale * 1000)) + "_filter" +
         std::to_string(c.filter);
});

TEST_F(DrawTest, NegativeOriginMovesTheSourceByTheRoundedRatio) {
  TIEBitmap source(100, 1, ie24RGB);
  FillPattern(source, 3);
  TIEBitmap dest(50, 1, ie24RGB);
  Untouch(dest);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, -10, 0, 200, 1, 0, 0, 100, 1, false, false, 255, rfNone);
  // Destination column 0 shows source column 5, column 1 source column 5, column 2 column 6.
  for (int32_t X : {0, 1, 2, 49}) {
    const TIERGBTriple e = SourcePixel(source, 5 + X / 2, 0);
    EXPECT_EQ(dest.GetScanline(0)[3 * X], e.b) << X;
  }
}

TEST_F(DrawTest, RectanglesOutsideTheDestinationDrawNothing) {
  TIEBitmap source(10, 10, ie24RGB);
  FillPattern(source, 4);
  TIEBitmap dest(10, 10, ie24RGB);
  Untouch(dest);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 10, 0, 5, 5, 0, 0, 10, 10, false, false, 255, rfNone);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 10, 5, 5, 0, 0, 10, 10, false, false, 255, rfNone);
  TIEBitmap grey(10, 10, ie8g);
  source.DrawToTIEBitmap(grey, nullptr, nullptr, 0, 0, 5, 5, 0, 0, 10, 10, false, false, 255, rfNone);
  ExpectNearest(source, dest, 0, 0, 0, 0, 0, 0, 10, 10);
}

TEST_F(DrawTest, UnscaledColourIsAByteExactCopyOfTheRectangle) {
  TIEBitmap source(20, 12, ie24RGB);
  FillPattern(source, 5);
  TIEBitmap dest(14, 9, ie24RGB);
  Untouch(dest);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 2, 1, 10, 6, 4, 3, 10, 6, false, false, 255, rfFastLinear);
  ExpectNearest(source, dest, 2, 1, 10, 6, 4, 3, 10, 6);
}

TEST_F(DrawTest, UpdateRectangleLimitsTheWrittenPixels) {
  TIEBitmap source(13, 11, ie8g);
  FillPattern(source, 6);
  TIEBitmap full(40, 30, ie24RGB);
  Untouch(full);
  TIEBitmap part(40, 30, ie24RGB);
  Untouch(part);
  source.DrawToTIEBitmap(full, nullptr, nullptr, 1, 1, 33, 27, 0, 0, 13, 11, false, false, 255, rfNone);
  const TRect update{10, 5, 20, 12};
  source.DrawToTIEBitmap(part, nullptr, &update, 1, 1, 33, 27, 0, 0, 13, 11, false, false, 255, rfNone);
  for (int32_t Y = 0; Y < 30; ++Y) {
    for (int32_t X = 0; X < 40; ++X) {
      const bool inside = X >= 10 && X <= 20 && Y >= 5 && Y <= 12;
      const uint8_t expected = inside ? full.GetScanline(Y)[3 * X] : kUntouched;
      ASSERT_EQ(part.GetScanline(Y)[3 * X], expected) << X << "," << Y;
    }
  }
}

TEST_F(DrawTest, ReusedRowsCopyTheWholeRowAbove) {
  TIEBitmap source(6, 4, ie24RGB);
  FillPattern(source, 7);
  TIEBitmap dest(12, 8, ie24RGB);
  Untouch(dest);
  // Columns outside the drawn area differ from row to row.
  for (int32_t y = 0; y < 8; ++y) dest.GetScanline(y)[3 * 11] = static_cast<uint8_t>(y);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 10, 8, 0, 0, 6, 4, false, true, 255, rfNone);
  for (int32_t y = 1; y < 8; y += 2) {
    EXPECT_EQ(std::memcmp(dest.GetScanline(y), dest.GetScanline(y - 1), 36), 0) << y;
  }
  EXPECT_EQ(dest.GetScanline(0)[3 * 11], 0);
  EXPECT_EQ(dest.GetScanline(2)[3 * 11], 2);
}

TEST_F(DrawTest, TransparencyAndAlphaBlendWithTheFloorOfTheWeight) {
  TIEBitmap white(2, 1, ie24RGB);
  white.Fill(clWhite);
  TIEBitmap dest(2, 1, ie24RGB);
  dest.Fill(clBlack);
  white.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, false, false, 128, rfNone);
  EXPECT_EQ(dest.GetScanline(0)[0], 127);
  // Alpha in use (not Full) at 255: the blending kernel still runs, 255 * 255 / 256 = 254.
  white.GetAlphaChannel()->SetPixel_ie8(1, 0, 0);
  white.GetAlphaChannel()->Full = false;
  dest.Fill(clBlack);
  white.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, true, false, 255, rfNone);
  EXPECT_EQ(dest.GetScanline(0)[0], 254);
  EXPECT_EQ(dest.GetScanline(0)[3], 0);
  // A Full alpha channel is ignored: the plain kernel copies.
  white.GetAlphaChannel()->Fill(255);
  white.GetAlphaChannel()->Full = true;
  dest.Fill(clBlack);
  white.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, true, false, 255, rfNone);
  EXPECT_EQ(dest.GetScanline(0)[3], 255);
}

TEST_F(DrawTest, DisplayRangeOfSixteenBitGrey) {
  TIEBitmap grey(2, 1, ie16g);
  grey.SetPixel_ie16g(0, 0, 1500);
  grey.SetPixel_ie16g(1, 0, 0xABCD);
  TIEBitmap dest(2, 1, ie24RGB);
  grey.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, false, false, 255, rfNone);
  EXPECT_EQ(dest.GetScanline(0)[3], 0xAB);  // the high byte without a range
  grey.RangeMin = 1000;
  grey.RangeMax = 2000;
  grey.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, false, false, 255, rfNone);
  EXPECT_EQ(dest.GetScanline(0)[0], 127);
  EXPECT_EQ(dest.GetScanline(0)[3], 255);
}

TEST_F(DrawTest, AdjustmentsAndOperationsOfColourSources) {
  TIEBitmap source(1, 1, ie24RGB);
  source.SetPixelRGB(0, 0, 0x649614);  // red 100, green 150, blue 20
  TIEBitmap dest(1, 1, ie24RGB);
  dest.Fill(0x808080);
  source.Contrast = 10;  // factor 2: (v - 128) * 2 + 128
  source.RedOffset = 10;
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, false, false, 255, rfNone);
  const uint8_t* p = dest.GetScanline(0);
  EXPECT_EQ(p[2], 92);  // (100 + 10 - 128) * 2 + 128
  EXPECT_EQ(p[1], 172);
  EXPECT_EQ(p[0], 0);  // (20 - 128) * 2 + 128 < 0
  source.Contrast = 0;
  source.RedOffset = 0;
  dest.Fill(0x808080);
  source.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, false, false, 255, rfNone, boMultiply);
  EXPECT_EQ(p[2], (100 * 128) >> 8);
  EXPECT_EQ(p[0], (20 * 128) >> 8);
}

TEST_F(DrawTest, CallerTablesAreKeptWhenTheyFitAndRebuiltWhenDamaged) {
  TIEBitmap source(9, 7, ie8g);
  FillPattern(source, 8);
  TIEBitmap expected(20, 15, ie24RGB);
  Untouch(expected);
  source.DrawToTIEBitmap(expected, nullptr, nullptr, 0, 0, 20, 15, 0, 0, 9, 7, false, false, 255, rfNone);
  TIEBitmap::TIEDrawTables tables;
  TIEBitmap dest(20, 15, ie24RGB);
  Untouch(dest);
  source.DrawToTIEBitmap(dest, &tables, nullptr, 0, 0, 20, 15, 0, 0, 9, 7, false, false, 255, rfNone);
  EXPECT_EQ(tables.Columns.size(), 20u);
  EXPECT_EQ(tables.Rows.size(), 15u);
  tables.Columns[3] = 1000;  // would read past the source
  tables.Rows.resize(2);
  TIEBitmap again(20, 15, ie24RGB);
  Untouch(again);
  source.DrawToTIEBitmap(again, &tables, nullptr, 0, 0, 20, 15, 0, 0, 9, 7, false, false, 255, rfNone);
  for (int32_t y = 0; y < 15; ++y) ASSERT_EQ(std::memcmp(again.GetScanline(y), expected.GetScanline(y), 60), 0);
  EXPECT_EQ(tables.Rows.size(), 15u);
}

TEST_F(DrawTest, StretchRectWritesAlphaAndOnlyBlackWhiteOrColourPixels) {
  TIEBitmap grey(4, 4, ie8g);
  FillPattern(grey, 9);
  TIEBitmap dest(4, 4, ie24RGB);
  Untouch(dest);
  grey.StretchRectTo(dest, 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 77);
  EXPECT_EQ(dest.GetScanline(2)[5], kUntouched);
  EXPECT_EQ(dest.GetAlphaChannel()->GetPixel_ie8(2, 2), 77);
  EXPECT_FALSE(dest.GetAlphaChannel()->Full);

  TIEBitmap colour(8, 6, ie24RGB);
  FillPattern(colour, 10);
  colour.GetAlphaChannel()->Fill(200);
  colour.GetAlphaChannel()->Full = false;
  TIEBitmap target(16, 12, ie24RGB);
  Untouch(target);
  colour.StretchRectTo(target, 0, 0, 16, 12, 0, 0, 8, 6, rfNone, 150);
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel_ie8(15, 11), 150);  // min(limit, 200)
  ExpectNearest(colour, target, 0, 0, 16, 12, 0, 0, 8, 6);
  // A source rectangle reaching past the source is clipped, not read beyond it.
  TIEBitmap clipped(8, 6, ie24RGB);
  Untouch(clipped);
  colour.StretchRectTo(clipped, 0, 0, 8, 6, 4, 3, 8, 6, rfNone, 255);
  EXPECT_EQ(clipped.GetScanline(0)[0], colour.GetScanline(3)[12]);
}

TEST_F(DrawTest, StretchRectBoxAveragesReducedBlackAndWhite) {
  TIEBitmap page(40, 30, ie1g);
  FillPattern(page, 12);
  TIEBitmap dest(10, 7, ie24RGB);
  Untouch(dest);
  page.StretchRectTo(dest, 0, 0, 10, 7, 0, 0, 40, 30, rfProjectBW, 255);
  ExpectBoxAverage(page, dest, 0, 0, 10, 7);
}

// A page with a preview draws from it whatever is drawn no larger than the preview holds that
// part (a fitted page, a part of it, a thumbnail), and reads its own rows for anything larger.
// Here the preview is a marker of its own colour. It goes with the rows when the page is copied
// or moved, and goes when a row is asked for with write access or the page is allocated again.
TEST_F(DrawTest, APreviewIsDrawnForWhatIsDrawnNoLargerThanItHoldsIt) {
  const TIERGBTriple kPage{200, 0, 0}, kMarker{0, 0, 200};  // blue, green, red
  const auto drawn = [](TIEBitmap& page, int32_t w, int32_t h, int32_t sx, int32_t sw) {
    TIEBitmap dest(w, h, ie24RGB);
    Untouch(dest);
    page.DrawToTIEBitmap(dest, nullptr, nullptr, 0, 0, w, h, sx, 0, sw, page.GetHeight(), false, false, 255,
                         rfFastLinear);
    return dest.GetPixelAsRGB(w / 2, h / 2);
  };
  const auto marked = [&](TIEBitmap& page) {
    auto preview = std::make_shared<TIEBitmap>(100, 75, ie24RGB);
    preview->Fill(IERGBToColor(kMarker));
    page.SetPreview(preview);
  };
  TIEBitmap page(400, 300, ie24RGB);
  page.Fill(IERGBToColor(kPage));
  marked(page);
  EXPECT_EQ(drawn(page, 80, 60, 0, 400), kMarker);     // fitted
  EXPECT_EQ(drawn(page, 40, 60, 200, 200), kMarker);   // the right half, within the preview's 50 columns
  EXPECT_EQ(drawn(page, 200, 150, 0, 400), kPage);     // larger than the preview
  TIEBitmap copy;
  copy.Assign(&page);
  EXPECT_EQ(drawn(copy, 80, 60, 0, 400), kMarker);
  TIEBitmap moved;
  copy.MoveStorageTo(&moved);
  EXPECT_EQ(drawn(moved, 80, 60, 0, 400), kMarker);
  moved.GetScanline(0);  // with write access, as every row is handed out by default
  EXPECT_EQ(moved.GetPreview(), nullptr);
  EXPECT_EQ(drawn(moved, 80, 60, 0, 400), kPage);
  {
    TIEAccessScope reading(page, ieaRead);
    page.GetScanline(0);
  }
  EXPECT_NE(page.GetPreview(), nullptr);
  ASSERT_TRUE(page.Allocate(400, 301, ie24RGB));
  EXPECT_EQ(page.GetPreview(), nullptr);
}

// A large page's preview is the page averaged down to at most IEPreviewSide a side; the stop
// asked between its rows ends it without one, and a page below IEPreviewFloor gets none.
TEST(PreviewTest, ALargePageIsAveragedDownOnceAndAStopLeavesItWithout) {
  constexpr int32_t kSide = 8200;  // 67 MB of grey
  TIEBitmap page(kSide, kSide / 2, ie8g);
  ASSERT_FALSE(page.IsEmpty());
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    uint8_t* row = page.GetScanline(y);
    std::memset(row, 255, kSide / 2);
    std::memset(row + kSide / 2, y < kSide / 4 ? 0 : 100, kSide / 2);
  }
  page.SetHeight(kSide);  // the new rows read as 0
  int32_t asked = 0;
  EXPECT_FALSE(page.MakePreview([&] { return ++asked > 3; }));
  EXPECT_EQ(page.GetPreview(), nullptr);
  ASSERT_TRUE(page.MakePreview());
  TIEBitmap& preview = *page.GetPreview();
  ASSERT_EQ(preview.GetWidth(), IEPreviewSide);
  ASSERT_EQ(preview.GetHeight(), IEPreviewSide);
  EXPECT_EQ(preview.GetPixelFormat(), ie8g);
  EXPECT_EQ(preview.GetPixel_ie8(10, 10), 255);
  EXPECT_EQ(preview.GetPixel_ie8(2000, 10), 0);
  EXPECT_EQ(preview.GetPixel_ie8(2000, 700), 100);
  EXPECT_EQ(preview.GetPixel_ie8(2000, 1500), 0);
  TIEBitmap small(1000, 1000, ie24RGB);
  EXPECT_FALSE(small.MakePreview());
}

// A black-and-white page's preview is grey, each pixel the share of white in its box, whether
// the box takes whole bytes of the row or parts of them (24,000 columns make boxes of 11.7).
TEST(PreviewTest, ABlackAndWhitePageIsAveragedToGrey) {
  constexpr int32_t kSide = 24000;  // 72 MB at one bit
  TIEBitmap page(kSide, kSide, ie1g);
  ASSERT_FALSE(page.IsEmpty());
  for (int32_t y = 0; y < kSide; ++y) {
    uint8_t* row = page.GetScanline(y);
    constexpr int32_t kQuarter = kSide / 32;      // bytes
    std::memset(row, 0xFF, kQuarter);             // the left quarter white
    std::memset(row + kQuarter, 0xAA, kQuarter);  // the next quarter every other pixel
    std::memset(row + 2 * kQuarter, 0, 2 * kQuarter);  // the right half black
  }
  ASSERT_TRUE(page.MakePreview());
  TIEBitmap& preview = *page.GetPreview();
  ASSERT_EQ(preview.GetPixelFormat(), ie8g);
  ASSERT_EQ(preview.GetWidth(), IEPreviewSide);
  for (int32_t x = 0; x < IEPreviewSide; x += 7) {
    const int32_t v = preview.GetPixel_ie8(x, 900);
    if (x < IEPreviewSide / 4 - 1) {
      EXPECT_EQ(v, 255) << x;
    } else if (x > IEPreviewSide / 4 && x < IEPreviewSide / 2 - 1) {
      EXPECT_NEAR(v, 127, 14) << x;
    } else if (x > IEPreviewSide / 2) {
      EXPECT_EQ(v, 0) << x;
    }
  }
}

}  // namespace
