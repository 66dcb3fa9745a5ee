// Tests of the selection mask itself: storage and layout, single pixels and spans, the box and
// the full flag, polygon fills (against an independent even-odd fill written here), inversion,
// resizing and moves, for 1- and 8-bit masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/iemask.h"
#include "platform/tpoint.h"

namespace {

// The ends of the coordinate range serve the tests as polygon corners, span ends, pixel positions,
// offsets and sizes, where 32-bit sums and differences would overflow. The reference code below
// therefore widens to 64 or 128 bits before it adds, subtracts or multiplies such values.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Selection state per pixel, [y][x].
using Grid = std::vector<std::vector<bool>>;

// Reads every pixel through IsPixelSelected and ignores the box, so a pixel selected outside the
// box still shows up. That keeps checks of the selection independent of checks of the box.
Grid SelectedGrid(const TIEMask& mask) {
  Grid grid(static_cast<size_t>(mask.GetHeight()), std::vector<bool>(static_cast<size_t>(mask.GetWidth())));
  for (int32_t y = 0; y < mask.GetHeight(); ++y)
    for (int32_t x = 0; x < mask.GetWidth(); ++x) grid[y][x] = mask.IsPixelSelected(x, y);
  return grid;
}

// Draws one text line per pixel row, top row first, so a failed grid comparison can be read as a
// picture.
std::string Show(const Grid& grid) {
  std::string s;
  for (const auto& row : grid) {
    for (bool b : row) s += b ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Corners are inclusive on all sides: a single selected pixel (4, 5) has the box {4, 5, 4, 5}. The
// defaulted equality also makes std::optional<Box> values comparable in the expectations.
struct Box {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const Box&, const Box&) = default;
};

// An empty mask yields nullopt instead of its coordinates, so comparing the result with a Box
// fails for an empty mask whatever GetX1 and the others return then.
std::optional<Box> BoxOf(const TIEMask& mask) {
  if (mask.IsEmpty()) return std::nullopt;
  return Box{mask.GetX1(), mask.GetY1(), mask.GetX2(), mask.GetY2()};
}

// Bounding box of the selected pixels of a grid.
std::optional<Box> SelectionBox(const Grid& grid) {
  std::optional<Box> box;
  for (int32_t y = 0; y < static_cast<int32_t>(grid.size()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(grid[y].size()); ++x) {
      if (!grid[y][x]) continue;
      // The first selected pixel starts the box as a single point, so no sentinel values are
      // needed and a grid without selection returns nullopt.
      if (!box) box = Box{x, y, x, y};
      box->x1 = std::min(box->x1, x);
      box->y1 = std::min(box->y1, y);
      box->x2 = std::max(box->x2, x);
      box->y2 = std::max(box->y2, y);
    }
  return box;
}

// Checks containment, not equality: a polygon fill takes its box from the corner points, so the
// box may be larger than the selection. With nothing selected there is nothing to contain and the
// check ends early. The ASSERT leaves only this helper, not the test that called it.
void ExpectBoxHoldsSelection(const TIEMask& mask) {
  const auto selected = SelectionBox(SelectedGrid(mask));
  if (!selected) return;
  ASSERT_FALSE(mask.IsEmpty());
  EXPECT_LE(mask.GetX1(), selected->x1);
  EXPECT_LE(mask.GetY1(), selected->y1);
  EXPECT_GE(mask.GetX2(), selected->x2);
  EXPECT_GE(mask.GetY2(), selected->y2);
  EXPECT_GE(mask.GetX1(), 0);
  EXPECT_GE(mask.GetY1(), 0);
  EXPECT_LT(mask.GetX2(), mask.GetWidth());
  EXPECT_LT(mask.GetY2(), mask.GetHeight());
}

// The value that fully selects a pixel of the depth.
int32_t FullValue(int32_t depth) { return depth == 1 ? 1 : 255; }

// --- Reference polygon fill ----------------------------------------------------------------
//
// Even-odd rule, pixel row by pixel row: an edge from (xa, ya) to (xb, yb) with ya < yb covers
// rows ya..yb-1 and crosses row y at xa + (xb - xa) * (y - ya) / (yb - ya), rounded to the
// nearest column with exact halves going toward xa. The crossings of a row, sorted, are taken
// in pairs; a pair (l, r) selects columns l..r-1.
Grid EvenOddFill(const std::vector<TPoint>& points, int32_t width, int32_t height) {
  Grid grid(static_cast<size_t>(height), std::vector<bool>(static_cast<size_t>(width)));
  const size_t n = points.size();
  for (int32_t y = 0; y < height; ++y) {
    std::vector<__int128> crossings;
    for (size_t i = 0; i < n; ++i) {
      // The modulo closes the outline from the last point back to the first. A single point
      // becomes an edge to itself and drops out as horizontal; with no points the loop body never
      // runs, so there is no division by zero. The points are copied because the swap below
      // reorders them.
      TPoint a = points[i], b = points[(i + 1) % n];
      if (a.Y == b.Y) continue;
      if (a.Y > b.Y) std::swap(a, b);
      // The lower end is excluded so that a corner where one edge ends and the next begins counts
      // once on its row. Counting both ends would add a crossing there and pair up the wrong
      // columns for the rest of the row.
      if (y < a.Y || y >= b.Y) continue;
      // Both differences can reach 2^32 - 1, so their product can approach 2^64 and would overflow
      // a signed 64-bit integer.
      const __int128 numerator = static_cast<__int128>(int64_t{b.X} - a.X) * (int64_t{y} - a.Y);
      const __int128 dy = int64_t{b.Y} - a.Y;
      __int128 offset = numerator / dy;  // toward zero
      const __int128 remainder = numerator - offset * dy;
      const __int128 twiceRemainder = remainder < 0 ? -2 * remainder : 2 * remainder;
      // Only a remainder above one half moves the crossing away from a.X. For the edge (3, 1)-(8,
      // 11), row 2 gives 5 / 10: offset 0, twice the remainder is 10, not above 10, so the
      // crossing stays at 3. For a numerator of -17 over 10 the offset is -1, twice the remainder
      // 14, and the result -2.
      if (twiceRemainder > dy) offset += numerator < 0 ? -1 : 1;
      crossings.push_back(a.X + offset);
    }
    // Edges are visited in outline order, not from left to right, so pairing needs the sort. Each
    // row has an even number of crossings because a closed outline goes down across a row as often
    // as it comes up.
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Clipping happens per pair and only after sorting, so crossings left of the mask still take
      // part in the pairing. It also bounds the column loop by the mask width when a polygon spans
      // the whole integer range. Equal crossings, as in a spike of zero width, give to = from - 1
      // and select nothing.
      const __int128 from = std::max<__int128>(crossings[i], 0);
      const __int128 to = std::min<__int128>(crossings[i + 1] - 1, width - 1);
      for (__int128 x = from; x <= to; ++x) grid[y][static_cast<size_t>(x)] = true;
    }
  }
  return grid;
}

// The box a fill of the points leaves in an empty mask, when it selects anything: left and
// top at the smallest x and y, right and bottom one short of the largest (never below 0),
// all limited to the mask.
Box PolygonBox(const std::vector<TPoint>& points, int32_t width, int32_t height) {
  // The extremes start reversed so that the first point replaces them all. They are 64-bit because
  // subtracting 1 from a largest coordinate of kMin would overflow 32 bits.
  int64_t minX = kMax, minY = kMax, maxX = kMin, maxY = kMin;
  for (const TPoint& p : points) {
    minX = std::min<int64_t>(minX, p.X);
    minY = std::min<int64_t>(minY, p.Y);
    maxX = std::max<int64_t>(maxX, p.X);
    maxY = std::max<int64_t>(maxY, p.Y);
  }
  const auto limit = [](int64_t v, int32_t size) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1)); };
  // Computed from the corner points, not from the selected pixels. The rectangle (2, 3)-(12, 9)
  // gives {2, 3, 11, 8}; x from -50 to 90 on a mask 40 wide gives columns 0 to 39.
  return Box{limit(minX, width), limit(minY, height), limit(std::max<int64_t>(maxX - 1, 0), width),
             limit(std::max<int64_t>(maxY - 1, 0), height)};
}

// The name becomes part of the test name, so it has to be unique and made of letters and digits.
// Cases that give no size use a 40 x 30 mask.
struct PolygonCase {
  std::string name;
  std::vector<TPoint> points;
  int32_t width = 40;
  int32_t height = 30;
};

// googletest finds this overload by argument lookup and prints the case name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.name; }

std::vector<PolygonCase> PolygonCases() {
  // The cases cover plain and concave shapes, self-crossing outlines where even-odd leaves holes,
  // clipping, coordinates at the range ends, and outlines that select nothing. The last kind
  // matters because the test then expects an empty box instead of PolygonBox.
  std::vector<PolygonCase> cases = {
      {"Triangle", {{0, 0}, {10, 0}, {0, 10}}, 20, 20},
      {"Rectangle", {{2, 3}, {12, 3}, {12, 9}, {2, 9}}},
      {"ConcaveArrow", {{1, 10}, {20, 10}, {20, 2}, {38, 15}, {20, 28}, {20, 20}, {1, 20}}},
      {"ShallowAndSteepSlopes", {{0, 0}, {39, 3}, {37, 29}, {2, 27}, {5, 14}}},
      {"HalfColumnCrossings", {{3, 1}, {8, 11}, {3, 21}, {30, 21}, {25, 11}, {30, 1}}},
      {"Pentagram", {{20, 0}, {32, 29}, {1, 11}, {39, 11}, {8, 29}}},
      {"Bowtie", {{2, 2}, {30, 25}, {30, 2}, {2, 25}}},
      {"SelfOverlappingLoop", {{2, 2}, {30, 2}, {30, 20}, {10, 20}, {10, 8}, {36, 8}, {36, 27}, {2, 27}}},
      {"ClippedOnEverySide", {{-50, -40}, {90, 10}, {20, 70}, {-30, 35}}},
      {"CoversTheMask", {{-5, -5}, {100, -5}, {100, 100}, {-5, 100}}},
      {"PartlyLeftAndAbove", {{-20, -15}, {15, -3}, {6, 22}}},
      {"CoordinateRangeCorners", {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}},
      {"CoordinateRangeTriangle", {{kMin, kMin}, {kMax, 0}, {kMin, kMax}}},
            // Crossings near exact halves after two billion rows of stepping.
      {"ThinBandAcrossTheRange", {{-2000000000, -2000000005}, {2000000000, 1999999990}, {2000000000, 2000000009}, {-2000000000, -1999999991}}},
      {"FarOutsideRight", {{1000000000, 5}, {1000000100, 5}, {1000000050, 25}}},
      {"FarBelow", {{0, 2000000000}, {30, 2000000000}, {15, 2100000000}}},
      {"EndsAboveTheMask", {{0, -100}, {30, -100}, {15, 0}}},
      {"FlatAtTheLowestY", {{0, kMin}, {30, kMin}, {15, kMin}}},
      {"SpikeDownToTheLowestY", {{5, kMin}, {6, 3}, {7, kMin}}},
      {"SinglePoint", {{5, 5}}},
      {"TwoPoints", {{5, 5}, {20, 25}}},
      {"Collinear", {{0, 0}, {10, 10}, {20, 20}}},
      {"HorizontalOnly", {{0, 5}, {30, 5}, {10, 5}}},
      {"ZeroWidthSpike", {{10, 2}, {10, 25}, {10, 2}}},
  };
  // Random polygons that cross themselves and the mask's edges in every way.
  std::mt19937 random(1112);
  // The fixed seed repeats the same engine output on each run, though the distributions may map it
  // differently in another standard library. Coordinates run from -12 to 52 and from -10 to 40, so
  // points can fall beyond each side of the 40 x 30 mask.
  for (int i = 0; i < 24; ++i) {
    PolygonCase c{"Random" + std::to_string(i), {}};
    std::uniform_int_distribution<int32_t> x(-12, 52), y(-10, 40), count(3, 14);
    const int32_t n = count(random);
    for (int32_t k = 0; k < n; ++k) c.points.push_back({x(random), y(random)});
    cases.push_back(c);
  }
  return cases;
}

class PolygonFill : public ::testing::TestWithParam<std::tuple<PolygonCase, int32_t>> {};

// Fills a fresh mask and compares it with EvenOddFill pixel by pixel. The box is compared with
// PolygonBox only when the reference selects something; otherwise the mask has to stay empty, even
// if the polygon's extent touches it.
TEST_P(PolygonFill, MatchesTheEvenOddFillAndBoxesIt) {
  const auto& [c, depth] = GetParam();
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(c.width, c.height, depth));
  mask.FillPolygon(FullValue(depth), c.points);
  const Grid expected = EvenOddFill(c.points, c.width, c.height);
  const Grid actual = SelectedGrid(mask);
  EXPECT_EQ(actual, expected) << "got\n" << Show(actual) << "expected\n" << Show(expected);
  if (SelectionBox(expected)) {
    EXPECT_EQ(BoxOf(mask), PolygonBox(c.points, c.width, c.height));
    ExpectBoxHoldsSelection(mask);
  } else {
    EXPECT_TRUE(mask.IsEmpty()) << "a polygon that selects nothing leaves no box";
  }
  // The grids only tell selected from unselected, so the stored bytes are compared as well:
  // exactly 255 inside and 0 outside, with no partial values along the edges.
  if (depth == 8) {
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) ASSERT_EQ(mask.GetPixel(x, y), expected[y][x] ? 255 : 0);
  }
}

// Combine runs every polygon at both depths, and the generator builds names such as Triangle_1bit,
// which can be used to filter for a single case.
INSTANTIATE_TEST_SUITE_P(Polygons, PolygonFill,
                         ::testing::Combine(::testing::ValuesIn(PolygonCases()), ::testing::Values(1, 8)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST(PolygonFill, TriangleSelectsTheDocumentedRowsAndBox) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(20, 20, 1));
  const std::vector<TPoint> triangle = {{0, 0}, {10, 0}, {0, 10}};
  // Row 0 is crossed at 0 and 10, which selects columns 0 to 9. On row 9 the slanted edge is at 10
  // - 10 * 9 / 10 = 1, so only column 0 remains. Row 10 is the excluded lower end.
  mask.FillPolygon(1, triangle);
  for (int32_t x = 0; x < 20; ++x) {
    EXPECT_EQ(mask.IsPixelSelected(x, 0), x <= 9) << x;
    EXPECT_EQ(mask.IsPixelSelected(x, 9), x == 0) << x;
    EXPECT_FALSE(mask.IsPixelSelected(x, 10)) << x;
  }
  EXPECT_EQ(BoxOf(mask), (Box{0, 0, 9, 9}));
}

TEST(PolygonFill, OneBitMaskSelectsForAnyNonZeroValue) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(16, 8, 1));
  const std::vector<TPoint> square = {{2, 2}, {9, 2}, {9, 6}, {2, 6}};
  mask.FillPolygon(255, square);
  EXPECT_EQ(SelectedGrid(mask), EvenOddFill(square, 16, 8));
}

TEST(PolygonFill, ValueZeroDeselectsAndKeepsTheBox) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(16, 8, 8));
  mask.Fill(255);
  const std::vector<TPoint> square = {{2, 2}, {9, 2}, {9, 6}, {2, 6}};
  // The hole covers columns 2 to 8 and rows 2 to 5. Writing zero does not shrink the box, so it
  // still spans the whole mask afterwards.
  mask.FillPolygon(0, square);
  const Grid hole = EvenOddFill(square, 16, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(mask.IsPixelSelected(x, y), !hole[y][x]);
  EXPECT_EQ(BoxOf(mask), (Box{0, 0, 15, 7}));
}

TEST(PolygonFill, AFillThatSelectsNothingKeepsAnEarlierBox) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(20, 20, 8));
  mask.FillPolygon(255, std::vector<TPoint>{{2, 2}, {6, 2}, {6, 6}, {2, 6}});
  mask.FillPolygon(255, std::vector<TPoint>{{500, 500}, {600, 500}, {550, 600}});
  // The second polygon lies wholly outside the 20 x 20 mask, so neither its corner points nor its
  // lack of pixels may change the box of the first.
  EXPECT_EQ(BoxOf(mask), (Box{2, 2, 5, 5}));
  ExpectBoxHoldsSelection(mask);
}

TEST(PolygonFills, SeparatedPolygonsFillInTurnAndRecheckFullOnce) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(13, 6, depth));
    const TPoint separator{IEMaskPolygonSeparator, 0};
    // Left and right parts that together cover every pixel, and an empty run between
    // two separators.
    const std::vector<TPoint> points = {{0, 0},  {7, 0},  {7, 6},  {0, 6}, separator, separator,
                                        {7, 0},  {13, 0}, {13, 6}, {7, 6}};
    // Neither part fills the mask alone: the first covers columns 0 to 6, the second 7 to 12. Full
    // can therefore only come from a check of the combined result. The empty run between the two
    // separators has to be skipped without ending the list.
    mask.FillPolygons(FullValue(depth), points);
    EXPECT_TRUE(mask.Full);
    EXPECT_EQ(BoxOf(mask), (Box{0, 0, 12, 5}));

    // The full flag follows what the polygons did, not the last one alone.
    mask.Clear();
    const std::vector<TPoint> partial = {{0, 0}, {7, 0}, {7, 6}, {0, 6}, separator,
                                         {-9, -9}, {-5, -9}, {-5, -5}};
    mask.FillPolygons(FullValue(depth), partial);
    EXPECT_FALSE(mask.Full);
    // The second polygon lies above and to the left of the mask, so the box stays that of the
    // first: columns 0 to 6, rows 0 to 5.
    EXPECT_EQ(BoxOf(mask), (Box{0, 0, 6, 5}));
  }
}

// --- Storage, pixels, spans, full flag ------------------------------------------------------

TEST(MaskStorage, AllocationSizesRowsAndRefusesWhatCannotBeAMask) {
  struct Case {
    int32_t width, height, depth;
    bool ok;
    int32_t rowLen;
  };
  // Rows are padded to multiples of 4 bytes: 33 one-bit pixels need 5 bytes and take 8, 32 pixels
  // fit in exactly 4, and 5 eight-bit pixels take 8. The row length of a refused case is not
  // checked.
  const Case cases[] = {
      {33, 2, 1, true, 8},     {32, 2, 1, true, 4},  {5, 3, 8, true, 8},
      {1, 1, 8, true, 4},      {0, 5, 8, false, 0},  {5, 0, 1, false, 0},
      {-3, 5, 8, false, 0},    {5, 5, 4, false, 0},  {5, 5, 24, false, 0},
      {kMax, 2, 8, false, 0},  // a row longer than 32-bit offsets reach
      {kMax, kMax, 1, false, 0},  // far beyond the machine's memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    TIEMask mask;
    // The mask starts with contents so that both outcomes show: a successful allocation has to
    // drop the old pixel and box, a refused one has to keep them.
    ASSERT_TRUE(mask.AllocateBits(4, 4, 8));
    mask.SetPixel(1, 1, 255);
    EXPECT_EQ(mask.AllocateBits(c.width, c.height, c.depth), c.ok);
    if (c.ok) {
      EXPECT_EQ(mask.GetRowLen(), c.rowLen);
      EXPECT_EQ(mask.GetBits().size(), static_cast<size_t>(c.rowLen) * c.height);
      EXPECT_TRUE(std::all_of(mask.GetBits().begin(), mask.GetBits().end(), [](uint8_t b) { return b == 0; }));
      EXPECT_TRUE(mask.IsEmpty());
      EXPECT_FALSE(mask.Full);
    } else {
      EXPECT_EQ(mask.GetWidth(), 4) << "a refused allocation leaves the mask as it was";
      EXPECT_EQ(mask.GetPixel(1, 1), 255);
    }
  }
}

TEST(MaskStorage, RowsAreStoredBottomUp) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(3, 4, 8));
  mask.SetPixel(2, 0, 7);
  mask.SetPixel(0, 3, 9);
  const auto bits = mask.GetBits();
  // A row of 3 pixels takes 4 bytes, and row y starts at (height - 1 - y) * 4. The top row is
  // therefore at offset 12 and its pixel 2 at offset 14, while row 3 starts the storage.
  EXPECT_EQ(bits[3 * 4 + 2], 7) << "top row last";
  EXPECT_EQ(bits[0], 9) << "bottom row first";
  EXPECT_EQ(mask.GetScanline(0), bits.data() + 12);
  EXPECT_EQ(mask.GetScanline(-1), nullptr);
  EXPECT_EQ(mask.GetScanline(4), nullptr);
}

TEST(MaskStorage, FreeBitsKeepsTheBoxAndLeavesAHarmlessMask) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 10, 8));
  mask.SetPixel(4, 5, 255);
  mask.FreeBits();
  EXPECT_EQ(mask.GetWidth(), 0);
  EXPECT_EQ(mask.GetBitsPerPixel(), 0);
  // The box outlives the storage and no longer describes pixels. The calls below therefore cannot
  // rely on a non-empty box as a sign that there are bits to work on.
  EXPECT_EQ(BoxOf(mask), (Box{4, 5, 4, 5}));
  // Nothing reads or writes bits that are gone.
  EXPECT_EQ(mask.GetPixel(4, 5), 0);
  mask.SetPixel(4, 5, 255);
  EXPECT_EQ(mask.FillSpan(255, 0, 9, 5), 0);
  mask.Invert(255);
  int32_t dx = 1, dy = 1;
  mask.Translate(dx, dy, true);
  mask.FillPolygon(255, std::vector<TPoint>{{0, 0}, {5, 0}, {0, 5}});
  EXPECT_FALSE(mask.Resize(5, 5));
}

TEST(MaskPixels, OneBitPixelsReadAsTheirBitWeight) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(12, 2, 1));
  mask.SetPixel(0, 1, 1);
  mask.SetPixel(7, 1, 1);
  mask.SetPixel(9, 1, 5);
  // The leftmost pixel is the highest bit of its byte: x = 0 reads 128, x = 7 reads 1, and x = 9
  // is the second bit of the next byte, 64. Callers should test for non-zero, not for 1.
  EXPECT_EQ(mask.GetPixel(0, 1), 128);
  EXPECT_EQ(mask.GetPixel(7, 1), 1);
  EXPECT_EQ(mask.GetPixel(9, 1), 64);
  EXPECT_EQ(mask.GetPixel(8, 1), 0);
  EXPECT_EQ(mask.GetScanline(1)[0], 0x81);
  mask.SetPixel(0, 1, 0);
  EXPECT_EQ(mask.GetPixel(0, 1), 0);
  for (const auto& [x, y] : {std::pair{-1, 0}, {12, 0}, {0, -1}, {0, 2}, {kMin, kMax}}) {
    EXPECT_EQ(mask.GetPixel(x, y), 0);
    mask.SetPixel(x, y, 1);  // ignored
  }
  // The box still starts at column 0 although that pixel was unselected again: clearing a pixel
  // does not shrink the box, and the ignored writes outside the mask do not grow it.
  EXPECT_EQ(BoxOf(mask), (Box{0, 1, 9, 1}));
}

TEST(MaskPixels, EightBitPixelsStoreTheLowByteAndGrowTheBox) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 10, 8));
  // 0x1C8 is 456; only the low byte 0xC8, 200, is stored.
  mask.SetPixel(3, 4, 0x1C8);
  EXPECT_EQ(mask.GetPixel(3, 4), 0xC8);
  mask.SetPixel(8, 2, 1);
  EXPECT_EQ(BoxOf(mask), (Box{3, 2, 8, 4}));
  mask.SetPixel(0, 9, 0);  // unselecting does not grow the box
  EXPECT_EQ(BoxOf(mask), (Box{3, 2, 8, 4}));
}

TEST(MaskFull, WritesBelowFullTurnItOffAndRecheckAgrees) {
  struct Case {
    const char* name;
    int32_t depth;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*write)(TIEMask&);
    bool fullAfter;
  };
  const Case cases[] = {
      {"8-bit pixel 0", 8, [](TIEMask& m) { m.SetPixel(2, 1, 0); }, false},
      {"8-bit pixel 254", 8, [](TIEMask& m) { m.SetPixel(2, 1, 254); }, false},
      {"8-bit pixel 255", 8, [](TIEMask& m) { m.SetPixel(2, 1, 255); }, true},
      {"8-bit span 7", 8, [](TIEMask& m) { m.FillSpan(7, 0, 3, 2); }, false},
      {"1-bit pixel 0", 1, [](TIEMask& m) { m.SetPixel(9, 0, 0); }, false},
      {"1-bit pixel 1", 1, [](TIEMask& m) { m.SetPixel(9, 0, 1); }, true},
      {"1-bit span 0", 1, [](TIEMask& m) { m.FillSpan(0, 3, 4, 1); }, false},
      {"1-bit span 1", 1, [](TIEMask& m) { m.FillSpan(1, 3, 4, 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(11, 3, c.depth));
    EXPECT_TRUE(mask.Fill(255));
    c.write(mask);
    EXPECT_EQ(mask.Full, c.fullAfter);
    // RecheckFull decides from the bits, so agreement before and after shows that the flag kept up
    // to date by single writes matches a full scan.
    mask.RecheckFull();
    EXPECT_EQ(mask.Full, c.fullAfter);
  }
}

TEST(MaskFull, RecheckLooksAtTheWidthOnly) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(11, 3, 1));
  // Spans set only columns 0 to 10 and leave the padding bits of each row zero, whereas Fill
  // writes whole bytes. A recheck that compared whole bytes would fail here.
  for (int32_t y = 0; y < 3; ++y) mask.FillSpan(1, 0, 10, y);
  mask.RecheckFull();
  EXPECT_TRUE(mask.Full) << "padding bits past the width do not count";
  // Column 10 is the third bit of the second byte, the last one that belongs to the mask.
  mask.SetPixel(10, 2, 0);
  mask.RecheckFull();
  EXPECT_FALSE(mask.Full) << "the last pixel of a partial byte counts";
}

TEST(MaskFill, SetsEveryByteAndTheBox) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(9, 5, depth));
    EXPECT_TRUE(mask.Fill(255));
    EXPECT_EQ(BoxOf(mask), (Box{0, 0, 8, 4}));
    EXPECT_TRUE(std::all_of(mask.GetBits().begin(), mask.GetBits().end(), [](uint8_t b) { return b == 255; }));
    // Only the low byte 0x80 is written, so the mask is not full. In the 1-bit mask that byte
    // selects just the first pixel of every eight, columns 0 and 8 here, while the box still
    // covers everything.
    EXPECT_EQ(mask.Fill(0x180), false);
    EXPECT_EQ(mask.GetScanline(3)[0], 0x80);
    ExpectBoxHoldsSelection(mask);
    mask.Clear();
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_FALSE(mask.Full);
    EXPECT_TRUE(std::all_of(mask.GetBits().begin(), mask.GetBits().end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(MaskSpans, ClipColumnsSkipRowsOutsideAndCountPixels) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(21, 4, depth));
    EXPECT_EQ(mask.FillSpan(FullValue(depth), -5, 3, 1), 4);
    EXPECT_EQ(mask.FillSpan(FullValue(depth), 6, 100, 2), 15);
    // The length of this range does not fit in 32 bits, so the ends have to be limited to the mask
    // before the pixels are counted.
    EXPECT_EQ(mask.FillSpan(FullValue(depth), kMin, kMax, 3), 21);
    EXPECT_EQ(mask.FillSpan(FullValue(depth), 5, 4, 0), 0);
    // Rows above and below the mask write nothing, not the first or last row.
    EXPECT_EQ(mask.FillSpan(FullValue(depth), 0, 20, -1), 0);
    EXPECT_EQ(mask.FillSpan(FullValue(depth), 0, 20, 4), 0);
    EXPECT_EQ(mask.FillSpan(FullValue(depth), 0, 20, kMin), 0);
    for (int32_t x = 0; x < 21; ++x) {
      EXPECT_FALSE(mask.IsPixelSelected(x, 0)) << x;
      EXPECT_EQ(mask.IsPixelSelected(x, 1), x <= 3) << x;
      EXPECT_EQ(mask.IsPixelSelected(x, 2), x >= 6) << x;
      EXPECT_TRUE(mask.IsPixelSelected(x, 3)) << x;
    }
    EXPECT_TRUE(mask.IsEmpty()) << "spans leave the box alone";
    if (depth == 1) {
      // The third byte holds columns 16 to 23 and the mask ends at column 20, so its low three
      // bits are padding.
      EXPECT_EQ(mask.GetScanline(3)[2] & 0x07, 0) << "no bit past the width";
    }
  }
}

TEST(MaskBox, RecalculatedFromTheBits) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(30, 12, depth));
    mask.RecalcBoundingBox();
    EXPECT_TRUE(mask.IsEmpty());
    // Spans do not touch the box, so only RecalcBoundingBox can find them. Each one sets a
    // different limit: the first the top row 3, the second the left column 4, the third the right
    // column 29 and bottom row 11.
    mask.FillSpan(FullValue(depth), 9, 17, 3);
    mask.FillSpan(FullValue(depth), 4, 4, 8);
    mask.FillSpan(FullValue(depth), 29, 29, 11);
    mask.RecalcBoundingBox();
    EXPECT_EQ(BoxOf(mask), (Box{4, 3, 29, 11}));
  }
}

// --- Resize ----------------------------------------------------------------------------------

TEST(MaskResize, KeepsTheTopLeftAreaAndLimitsTheBox) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(20, 10, depth));
    const std::vector<TPoint> shape = {{1, 1}, {19, 2}, {12, 10}};
    mask.FillPolygon(FullValue(depth), shape);
    const Grid before = SelectedGrid(mask);
    ASSERT_TRUE(mask.Resize(13, 14));
    EXPECT_EQ(mask.GetBitsPerPixel(), depth);
    // Rows 10 to 13 are new and have to be unselected. The test y < 10 comes first because the old
    // grid has only 10 rows to index.
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(mask.IsPixelSelected(x, y), y < 10 && before[y][x]) << x << "," << y;
    ExpectBoxHoldsSelection(mask);
    EXPECT_LE(mask.GetX2(), 12);
    // Growing again shows no pixel that the cut dropped.
    ASSERT_TRUE(mask.Resize(20, 14));
    // Dropped pixels could survive in the row padding: at 1 bit, rows of 13 and of 20 pixels both
    // take 4 bytes, and at 8 bits 13 pixels occupy 16. Without clearing, they would reappear here.
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 13; x < 20; ++x) EXPECT_FALSE(mask.IsPixelSelected(x, y)) << x << "," << y;
    EXPECT_FALSE(mask.Resize(0, 5));
    EXPECT_EQ(mask.GetWidth(), 20);
  }
}

// Cutting a full mask leaves only full pixels, but a ninth row arrives unselected, so the flag has
// to go.
TEST(MaskResize, FullSurvivesShrinkingButNotGrowing) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(8, 8, 8));
  mask.Fill(255);
  ASSERT_TRUE(mask.Resize(5, 8));
  EXPECT_TRUE(mask.Full);
  ASSERT_TRUE(mask.Resize(5, 9));
  EXPECT_FALSE(mask.Full);
}

// --- Invert ----------------------------------------------------------------------------------

TEST(MaskInvert, SwapsSelectionAndBoxesTheNewSelection) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TIEMask mask;
    ASSERT_TRUE(mask.AllocateBits(11, 7, depth));
    mask.Fill(255);
    // Unselect a block that touches the top-left corner, so the new selection is inside it.
    for (int32_t y = 0; y < 4; ++y) mask.FillSpan(0, 0, 5, y);
    // Puts one selected pixel back inside the cleared block, so the inverted selection has a hole.
    // At 8 bits the value 90 shows that any non-zero pixel, not just 255, inverts to zero.
    mask.SetPixel(2, 1, depth == 1 ? 1 : 90);
    mask.Invert(200);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 11; ++x) {
        const bool wasUnselected = y < 4 && x <= 5 && !(x == 2 && y == 1);
        EXPECT_EQ(mask.IsPixelSelected(x, y), wasUnselected) << x << "," << y;
        if (depth == 8 && wasUnselected) {
          EXPECT_EQ(mask.GetPixel(x, y), 200);
        }
      }
    // Before the inversion the box spans the whole mask, since zero spans leave it alone.
    // Afterwards it has to fit the new selection, columns 0 to 5 and rows 0 to 3.
    EXPECT_EQ(BoxOf(mask), (Box{0, 0, 5, 3}));
    EXPECT_FALSE(mask.Full);
  }
}

// Invert trusts the stored box and does not search for pixels, unlike Translate, which
// recalculates an empty box first. After writing spans, call RecalcBoundingBox before inverting.
TEST(MaskInvert, AnEmptyBoxChangesNothing) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(8, 8, 8));
  mask.FillSpan(255, 1, 2, 3);  // selected, but the box was never grown
  mask.Invert(255);
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_EQ(mask.GetPixel(1, 3), 255);
  EXPECT_EQ(mask.GetPixel(0, 0), 0);
}

TEST(MaskInvert, ToZeroLeavesNothingSelected) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(9, 3, 1));
  mask.SetPixel(4, 1, 1);
  // Selected pixels become zero and unselected ones receive the value zero, so nothing is left and
  // the box has to become empty.
  mask.Invert(0);
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_FALSE(SelectionBox(SelectedGrid(mask)));
}

// --- Translate -------------------------------------------------------------------------------

struct TranslateCase {
  std::string name;
  int32_t dx, dy;
  // When true, the offsets are used as given and pixels may leave the mask. When false, they are
  // limited so that the whole box stays inside: box (5, 3)-(9, 6) in a 20 x 12 mask can move by -5
  // to 10 across and -3 to 5 down, so a dx of 15 becomes 10.
  bool clipBox;
  int32_t expectedDx, expectedDy;  // offsets written back (and used)
};

void PrintTo(const TranslateCase& c, std::ostream* os) { *os << c.name; }

class MaskTranslate : public ::testing::TestWithParam<std::tuple<TranslateCase, int32_t>> {};

// A selection in box (5, 3)-(9, 6) of a 20 x 12 mask, with holes and its corners set.
void SelectPattern(TIEMask& mask, int32_t value) {
  for (const auto& [x, y] : {std::pair{5, 3}, {9, 3}, {6, 4}, {7, 4}, {8, 5}, {5, 6}, {9, 6}, {7, 6}})
    mask.SetPixel(x, y, value);
}

TEST_P(MaskTranslate, MovesPixelsAndBoxAndReportsTheOffsets) {
  const auto& [c, depth] = GetParam();
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(20, 12, depth));
  SelectPattern(mask, FullValue(depth));
  const Grid before = SelectedGrid(mask);
  // Translate takes the offsets by reference and writes back the ones it used, so the case's
  // constants are copied first.
  int32_t dx = c.dx, dy = c.dy;
  mask.Translate(dx, dy, c.clipBox);
  EXPECT_EQ(dx, c.expectedDx);
  EXPECT_EQ(dy, c.expectedDy);
  // Every pixel moves by the offsets used; what lands outside the mask is lost.
  Grid expected(12, std::vector<bool>(20));
  std::optional<Box> box;
  for (int64_t y = 0; y < 12; ++y)
    for (int64_t x = 0; x < 20; ++x) {
      // The sums are 64-bit because the cases include offsets of kMin and kMax.
      const int64_t nx = x + c.expectedDx, ny = y + c.expectedDy;
      if (before[y][x] && nx >= 0 && nx < 20 && ny >= 0 && ny < 12) expected[ny][nx] = true;
    }
  // The expected box is the old one moved and then cut to the mask. With dx = 13, columns 5 to 9
  // become 18 to 22 and are cut to 18 and 19. If nothing overlaps, box stays nullopt and the mask
  // has to be empty.
  const int64_t bx1 = std::max<int64_t>(5 + int64_t{c.expectedDx}, 0), by1 = std::max<int64_t>(3 + int64_t{c.expectedDy}, 0);
  const int64_t bx2 = std::min<int64_t>(9 + int64_t{c.expectedDx}, 19), by2 = std::min<int64_t>(6 + int64_t{c.expectedDy}, 11);
  if (bx1 <= bx2 && by1 <= by2)
    box = Box{static_cast<int32_t>(bx1), static_cast<int32_t>(by1), static_cast<int32_t>(bx2), static_cast<int32_t>(by2)};
  EXPECT_EQ(SelectedGrid(mask), expected) << Show(SelectedGrid(mask));
  EXPECT_EQ(BoxOf(mask), box);
}

// At 1 bit, the small offsets also move pixels to other bit positions and across byte borders,
// which a copy of whole bytes would get wrong.
INSTANTIATE_TEST_SUITE_P(
    Offsets, MaskTranslate,
    ::testing::Combine(::testing::Values(
                           TranslateCase{"Inside", 3, 2, true, 3, 2},
                           TranslateCase{"InsideUnclipped", -4, 5, false, -4, 5},
                           TranslateCase{"PastRightUnclippedStopsAtTheEdge", 15, 0, false, 10, 0},
                           TranslateCase{"PastLeftAndTopUnclipped", -8, -7, false, -5, -3},
                           TranslateCase{"PastRightClipped", 13, 1, true, 13, 1},
                           TranslateCase{"PastBottomClipped", 0, 8, true, 0, 8},
                           TranslateCase{"PastTopLeftClipped", -7, -5, true, -7, -5},
                           TranslateCase{"OddBitOffsets", 1, -1, true, 1, -1},
                           TranslateCase{"EverythingOutClipped", 100, 0, true, 100, 0},
                           TranslateCase{"RangeEndsClipped", kMin, kMax, true, kMin, kMax},
                           TranslateCase{"RangeEndsUnclipped", kMax, kMin, false, 10, -3},
                           TranslateCase{"Zero", 0, 0, true, 0, 0}),
                       ::testing::Values(1, 8)),
    [](const auto& info) {
      return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)) + "bit";
    });

TEST(MaskTranslateState, EmptyMaskIsLeftAlone) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 10, 1));
  int32_t dx = 3, dy = -2;
  // Limiting is requested, but there is no box to limit against, so the offsets have to come back
  // unchanged.
  mask.Translate(dx, dy, false);
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, -2);
  EXPECT_TRUE(mask.IsEmpty());
}

TEST(MaskTranslateState, AnEmptyBoxIsRecalculatedFirst) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 10, 8));
  // The span selects columns 2 and 3 of row 4 but leaves the box empty. If Translate took that for
  // an empty mask, these pixels would stay in place.
  mask.FillSpan(255, 2, 3, 4);
  int32_t dx = 4, dy = 1;
  mask.Translate(dx, dy, true);
  EXPECT_EQ(mask.GetPixel(6, 5), 255);
  EXPECT_EQ(mask.GetPixel(7, 5), 255);
  EXPECT_EQ(mask.GetPixel(2, 4), 0);
  EXPECT_EQ(BoxOf(mask), (Box{6, 5, 7, 5}));
}

TEST(MaskTranslateState, AMovedFullMaskIsNoLongerFull) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(6, 6, 8));
  mask.Fill(255);
  int32_t dx = 2, dy = 0;
  // Moving right by 2 leaves columns 0 and 1 unselected, so the flag has to drop at once; the
  // recheck below confirms it from the bits.
  mask.Translate(dx, dy, true);
  EXPECT_FALSE(mask.Full);
  mask.RecheckFull();
  EXPECT_FALSE(mask.Full);
}

}  // namespace
