// Tests of the magic wand on drawn shapes: 4-connected fills with a tolerance (diagonal
// neighbours do not connect), growth by one pixel, global selection, the outline polygon (whose
// even-odd fill must give back the region, holes filled), and the memory the outline of a
// whole A4 page at 300 dpi takes.
#include "processing/iemagicwand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "tests/support/heap_peak.h"

namespace {

using kestrava::test::HeapPeak;

// A picture drawn from text rows: '#' black, 'o' dark grey (40), '+' light grey (215), '.'
// white, 'r' red.
void Draw(TIEBitmap& image, const std::vector<std::string>& rows, TIEPixelFormat format = ie24RGB) {
  // Drawing happens in 24 bits whatever the requested format, and the conversion follows at the
  // end. The width comes from the first row, so rows must not be empty and the others must be at
  // least as long.
  image.Allocate(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), ie24RGB);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      uint32_t colour = 0xFFFFFF;
      switch (rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
        case '#': colour = 0x000000; break;
        case 'o': colour = 0x282828; break;
        case '+': colour = 0xD7D7D7; break;
        case 'r': colour = 0x0000FF; break;
      }
      image.SetPixelRGB(x, y, colour);
    }
  }
  if (format != ie24RGB) {
    // ASSERT_TRUE needs a function returning void, and a failure leaves Draw but not the test that
    // called it.
    ASSERT_TRUE(image.ConvertToPixelFormat(format));
  }
}

// Turns the mask into text rows, so that expectations read like the drawings and a mismatch prints
// as a picture.
std::vector<std::string> Selected(const TIEMask& mask) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < mask.GetHeight(); ++y) {
    std::string row;
    for (int32_t x = 0; x < mask.GetWidth(); ++x) row += mask.IsPixelSelected(x, y) ? 'x' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The block at columns 4 and 5 meets the ring's corner (3, 3) only diagonally. The bar in column 8
// is two pixels high, and the ring's centre at (2, 2) is 40 levels from black.
const std::vector<std::string> kShapes = {
    "..........",
    ".###......",
    ".#o#......",
    ".###......",
    "....##....",
    "....##..#.",
    "........#.",
    "..r.......",
};

TEST(IEMagicWandFill, FourConnectedWithTolerance) {
  struct Case {
    const char* name;
    int32_t x, y, tolerance;
    bool grow;
    std::vector<std::string> expected;
  };
  // The tolerance is inclusive: from the centre at 40, the ring at 0 is exactly 40 away, so 40
  // joins them and 39 leaves the centre alone. Growth also goes diagonally: the bar (8, 5) to (8,
  // 6) becomes columns 7 to 9, rows 4 to 7.
  const Case cases[] = {
      {"exact black: the square's ring only; the diagonal block does not join", 1, 1, 0, false,
       {"..........", ".xxx......", ".x.x......", ".xxx......", "..........", "..........", "..........", ".........."}},
      {"tolerance 40 takes in the dark grey centre", 2, 2, 40, false,
       {"..........", ".xxx......", ".xxx......", ".xxx......", "..........", "..........", "..........", ".........."}},
      {"tolerance 39 does not", 2, 2, 39, false,
       {"..........", "..........", "..x.......", "..........", "..........", "..........", "..........", ".........."}},
      {"grow adds a border inside the image", 8, 5, 0, true,
       {"..........", "..........", "..........", "..........", ".......xxx", ".......xxx", ".......xxx", ".......xxx"}},
      {"the white background flows around every shape but not through the ring", 0, 0, 0, false,
       {"xxxxxxxxxx", "x...xxxxxx", "x...xxxxxx", "x...xxxxxx", "xxxx..xxxx", "xxxx..xx.x", "xxxxxxxx.x", "xx.xxxxxxx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image;
    Draw(image, kShapes);
    TIEMask mask;
    mask.AllocateBits(10, 8, 1);
    IEMagicWandFill(image, c.x, c.y, 1, mask, c.tolerance, c.grow);
    EXPECT_EQ(Selected(mask), c.expected);
  }
}

TEST(IEMagicWandFill, EveryPixelFormatAndClicksOutside) {
  for (TIEPixelFormat format : {ie8g, ie1g, ieRGB48}) {
    SCOPED_TRACE(format);
    TIEBitmap image;
    Draw(image, {"#..#", "#..#", "####"}, format);
    TIEMask mask;
    mask.AllocateBits(4, 3, 8);
    IEMagicWandFill(image, 0, 0, 200, mask, 0, false);
    EXPECT_EQ(Selected(mask), (std::vector<std::string>{"x..x", "x..x", "xxxx"}));
    // The right arm is reached from (0, 0) through the bottom row, and the 8-bit mask must hold
    // the value passed in, not just a set bit.
    EXPECT_EQ(mask.GetPixel(3, 0), 200);
  }
  TIEBitmap image;
  Draw(image, {"#.", ".#"});
  TIEMask mask;
  mask.AllocateBits(2, 2, 1);
  // One step left of the picture, one below and one to the right. Tolerance 255 would accept all
  // pixels, so a click that was wrongly taken could not go unnoticed.
  for (auto [x, y] : {std::pair{-1, 0}, {0, 2}, {2, 0}}) {
    IEMagicWandFill(image, x, y, 1, mask, 255, true);
    IEMagicWandGlobal(image, x, y, 1, mask, 255);
    EXPECT_TRUE(IEMagicWandOutline(image, x, y, 255, true).empty());
  }
  // The mask is not cleared between rounds, so this one check covers the fills and global
  // selections of all three clicks.
  EXPECT_TRUE(mask.IsEmpty());
}

TEST(IEMagicWandGlobal, SelectsEverySimilarPixelConnectedOrNot) {
  TIEBitmap image;
  Draw(image, kShapes);
  TIEMask mask;
  mask.AllocateBits(10, 8, 1);
  // Black at tolerance 40 takes in the ring's grey centre as well as the separate block and bar.
  // The red pixel stays out because one of its channels is 255 away.
  IEMagicWandGlobal(image, 1, 1, 1, mask, 40);
  EXPECT_EQ(Selected(mask), (std::vector<std::string>{"..........", ".xxx......", ".xxx......", ".xxx......", "....xx....",
                                                      "....xx..x.", "........x.", ".........."}));
}

TEST(IEMagicWandOutline, PolygonOnThePixelCornersGivesBackTheRegion) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    int32_t x, y;
    bool grow;
    std::vector<TPoint> expected;  // empty: only the fill is compared
  };
  // Points are pixel corners, not centres, so pixel (1, 1) spans (1, 1) to (2, 2). The expected
  // lists start at the top-left corner, run clockwise on the screen and hold turning points alone:
  // a straight edge adds none. Growing pixel (1, 1) covers pixels 0 to 2, hence corners 0 to 3.
  const Case cases[] = {
      {"a single pixel", {"...", ".#.", "..."}, 1, 1, false, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
      {"an L", {"#..", "#..", "###"}, 0, 0, false, {{0, 0}, {1, 0}, {1, 2}, {3, 2}, {3, 3}, {0, 3}}},
      {"a diagonal touch stays apart", {"##..", "##..", "..##", "..##"}, 0, 0, false, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
      {"a ring: its hole is filled", {"#####", "#...#", "#...#", "#####"}, 0, 0, false, {{0, 0}, {5, 0}, {5, 4}, {0, 4}}},
      {"a spiral", {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.#...#", "#.#####", "#......"}, 0, 0, false, {}},
      {"grown at the image edge", {"....", ".#..", "....", "...."}, 1, 1, true, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}},
      {"U closed by a diagonal", {"#...#", "#...#", ".###."}, 0, 0, false, {{0, 0}, {1, 0}, {1, 2}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image;
    Draw(image, c.picture);
    const std::vector<TPoint> polygon = IEMagicWandOutline(image, c.x, c.y, 0, c.grow);
    if (!c.expected.empty()) {
      // Stops the test on a wrong count, since the loop below indexes both lists.
      ASSERT_EQ(polygon.size(), c.expected.size());
      for (size_t i = 0; i < polygon.size(); ++i) {
        EXPECT_EQ(polygon[i].X, c.expected[i].X) << i;
        EXPECT_EQ(polygon[i].Y, c.expected[i].Y) << i;
      }
    }
    TIEMask filled, region;
    filled.AllocateBits(image.GetWidth(), image.GetHeight(), 1);
    region.AllocateBits(image.GetWidth(), image.GetHeight(), 1);
    filled.FillPolygon(1, polygon);
    IEMagicWandFill(image, c.x, c.y, 1, region, 0, c.grow);
    // Chosen by the text of the case name, so a new case whose name contains "ring" takes this
    // branch. Pixel (2, 1) lies in the hole: the polygon covers it, the flood fill does not.
    if (std::string(c.name).find("ring") != std::string::npos) {
      EXPECT_TRUE(filled.IsPixelSelected(2, 1));
      EXPECT_FALSE(region.IsPixelSelected(2, 1));
    } else {
      EXPECT_EQ(Selected(filled), Selected(region));
    }
    EXPECT_TRUE(filled.IsPixelSelected(c.x, c.y));
  }
}

TEST(IEMagicWandOutline, AnA4PageAtThreeHundredDpiNeedsFewMegabytes) {
  if (!HeapPeak::Available()) GTEST_SKIP() << "no heap meter in this build";
  // A white page combed by black bars 10 pixels wide every 20, reaching from the top and the
  // bottom edge in turn to 40 pixels from the other: one white region spanning the page whose
  // outer border winds round every bar, some 860 000 corner steps long.
  constexpr int32_t kW = 2480, kH = 3508;
  TIEBitmap page(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = page.GetScanline(y);
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t bar = x / 20;
      const bool fromTop = bar % 2 == 0;
      // The last bar fills columns 2470 to 2479 and touches the right edge, which cuts off the
      // page's bottom-right corner. Three page corners and three of that bar remain; with 4 for
      // each of the other 123 bars the outline has 498 points.
      const bool black = x % 20 >= 10 && (fromTop ? y < kH - 40 : y >= 40);
      std::memset(row + 3 * x, black ? 0 : 255, 3);
    }
  }
  std::vector<TPoint> polygon;
  int64_t peak = 0;
  {
    // The meter lives just for this call, and its peak is read before it goes out of scope; the
    // polygon is declared outside to survive the block.
    HeapPeak meter;
    polygon = IEMagicWandOutline(page, 0, 0, 10, false);
    peak = meter.Peak();
  }
  std::printf("Magic-wand outline of an A4 page at 300 dpi: %zu points, heap peak %.1f MB\n", polygon.size(),
              static_cast<double>(peak) / (1 << 20));
  // Four corners round each of the 124 bars, and the page's own.
  EXPECT_EQ(polygon.size(), 4u * 124 + 2);
  // The page has 2480 x 3508 = 8 699 840 pixels, so even one byte for each would exceed this limit
  // of 8 388 608 bytes.
  EXPECT_LT(peak, int64_t{8} << 20);
}

}  // namespace
