// Tests of the soft shadow and the Gaussian blur of an 8-bit rectangle: the blur against a
// short Python version of its formula, the margin rule, and the shadow's compositing cases.
#include "processing/iesoftshadow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;

// The blur of a rows x cols block written as Python: float kernel samples, 16.16 weights
// rounded half to even, trimmed half size, rows then columns with the edge samples repeated.
const char* const kBlurScript = R"(
import math, sys
radius = float(sys.argv[1]); w = int(sys.argv[2]); h = int(sys.argv[3])
px = [int(v) for v in sys.argv[4].split(',')]
q = [math.exp(-(((i - 100) / radius) ** 2) / 2) for i in range(201)]
s = sum(q)
wt = [round(v * 65536 / s) for v in q]
k = 100
while k > 1 and wt[100 + k] == 0 and wt[100 - k] == 0:
    k -= 1
def blur(line):
    n = len(line)
    return [min(255, max(0, (sum(wt[100 + d] * line[min(max(x + d, 0), n - 1)] for d in range(-k, k + 1)) + 32768) >> 16)) for x in range(n)]
rows = [blur(px[y * w:(y + 1) * w]) for y in range(h)]
cols = [blur([rows[y][x] for y in range(h)]) for x in range(w)]
print(k, ','.join(str(cols[x][y]) for y in range(h) for x in range(w)))
)";

TEST(IEGaussianBlurGray8Rect, MatchesTheFormulaInsideTheRectangleOnly) {
  if (!HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    double radius;
    int expectedHalfSize;
  };
  const Case cases[] = {{1, 4}, {2, 9}, {5, 21}, {10, 41}};
  constexpr int32_t kW = 23, kH = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    TIEBitmap image(kW + 4, kH + 2, ie8g);
    std::vector<int> block;
    std::ostringstream list;
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kH + 2; ++y) {
      for (int32_t x = 0; x < kW + 4; ++x) {
        seed = seed * 1103515245 + 12345;
        const auto v = static_cast<uint8_t>(seed >> 16);
        image.GetScanline(y)[x] = v;
        if (y >= 1 && y <= kH && x >= 2 && x < kW + 2) {
          list << (block.empty() ? "" : ",") << int{v};
          block.push_back(v);
        }
      }
    }
    const uint8_t outside = image.GetScanline(0)[0];
    IEGaussianBlurGray8Rect(image, 2, 1, kW + 1, kH, c.radius);
    std::string out;
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kBlurScript, std::to_string(c.radius),
                       std::to_string(kW), std::to_string(kH), list.str()},
                      &out),
              0);
    std::istringstream result(out);
    int halfSize = 0;
    std::string values;
    result >> halfSize >> values;
    EXPECT_EQ(halfSize, c.expectedHalfSize);
    std::istringstream items(values);
    for (int32_t y = 1; y <= kH; ++y) {
      for (int32_t x = 2; x < kW + 2; ++x) {
        std::string item;
        std::getline(items, item, ',');
        ASSERT_EQ(int{image.GetScanline(y)[x]}, std::stoi(item)) << x << "," << y;
      }
    }
    EXPECT_EQ(image.GetScanline(0)[0], outside);
  }
}

TEST(IESoftShadowMargin, RadiusZeroCountsAsTwo) {
  EXPECT_EQ(IESoftShadowMargin(0, 0, 0), 10);
  EXPECT_EQ(IESoftShadowMargin(3, -4, 2), 18);
  EXPECT_EQ(IESoftShadowMargin(0, 0, 0.1), 1);
  EXPECT_EQ(IESoftShadowMargin(0, 0, 3.0), 15);
}

// A 40 x 40 white image, transparent but for an opaque red square (10..19, 10..19).
void MakeSquare(TIEBitmap& image, TIEPixelFormat format) {
  image.Allocate(40, 40, format);
  image.Fill(format == ie1g ? 1 : double{0xFFFFFF});
  if (format == ie24RGB) image.FillRect(10, 10, 19, 19, double{0x0000FF});
  TIEBitmap& alpha = *image.GetAlphaChannel();
  alpha.Fill(0);
  alpha.FillRect(10, 10, 19, 19, 255);
}

TEST(IEAddSoftShadow, ShiftedTintedShadowUnderOpaqueContent) {
  TIEBitmap image;
  MakeSquare(image, ie24RGB);
  const int32_t m = IEAddSoftShadow(image, 4, 4, 10, 10, 19, 19, 0x000080, 100, 2);
  EXPECT_EQ(m, 18);
  TIEBitmap& alpha = *image.GetAlphaChannel();
  // The content stays as it was.
  EXPECT_EQ(alpha.GetScanline(15)[15], 255);
  EXPECT_EQ(image.GetPixel24(15, 15), (TIERGBTriple{0, 0, 255}));
  // Below and right of it, in the offset's direction, a shadow in the shadow colour.
  EXPECT_GT(alpha.GetScanline(22)[22], 100);
  EXPECT_EQ(image.GetPixel24(22, 22), (TIERGBTriple{0x80, 0, 0}));
  // On the opposite side almost nothing, and far away nothing at all.
  EXPECT_LT(alpha.GetScanline(8)[8], alpha.GetScanline(21)[21]);
  EXPECT_EQ(alpha.GetScanline(39)[2], 0);
  EXPECT_FALSE(alpha.Full);
}

TEST(IEAddSoftShadow, LowerIntensityDividesTheShadowAlpha) {
  TIEBitmap strong;
  TIEBitmap faint;
  MakeSquare(strong, ie24RGB);
  MakeSquare(faint, ie24RGB);
  IEAddSoftShadow(strong, 4, 4, 10, 10, 19, 19, 0, 100, 2);
  IEAddSoftShadow(faint, 4, 4, 10, 10, 19, 19, 0, 0, 2);
  const uint8_t s = strong.GetAlphaChannel()->GetScanline(22)[22];
  EXPECT_EQ(faint.GetAlphaChannel()->GetScanline(22)[22], static_cast<uint8_t>(s / 3.0));
}

TEST(IEAddSoftShadow, BlackAndWhitePagesGetBlackShadowPixels) {
  TIEBitmap image;
  MakeSquare(image, ie1g);
  IEAddSoftShadow(image, 3, 3, 10, 10, 19, 19, 0xFFFFFF, 100, 0);
  auto bit = [&](int32_t x, int32_t y) {
    return (image.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
  };
  EXPECT_EQ(bit(21, 21), 0);
  EXPECT_GT(image.GetAlphaChannel()->GetScanline(21)[21], 0);
  EXPECT_EQ(bit(35, 5), 1);
}

TEST(IEAddSoftShadow, ImagesWithoutAlphaOrOfOtherFormatsStayUnchanged) {
  TIEBitmap plain(20, 20, ie24RGB);
  plain.Fill(double{0xFFFFFF});
  EXPECT_EQ(IEAddSoftShadow(plain, 2, 2, 5, 5, 10, 10, 0, 100, 2), 14);
  EXPECT_FALSE(plain.HasAlphaChannel());
  EXPECT_EQ(plain.GetPixel24(12, 12), (TIERGBTriple{255, 255, 255}));
}

}  // namespace
