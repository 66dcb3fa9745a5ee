// Tests of the soft shadow and the Gaussian blur of an 8-bit rectangle: the blur against a
// short Python version of its formula, the margin rule, and the shadow's compositing cases.
#include "processing/iesoftshadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/image_oracles.h"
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

namespace {

using kestrava::test::FillRandomBytes;
using kestrava::test::HavePythonModules;
using kestrava::test::MagickConvert;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// Peak signal-to-noise ratio of two images of the same size and format, in dB.
double Psnr(TIEBitmap& a, TIEBitmap& b) {
  const std::vector<uint8_t> pa = PackedPixels(a), pb = PackedPixels(b);
  double sum = 0;
  for (size_t i = 0; i < pa.size(); ++i) sum += (pa[i] - pb[i]) * double(pa[i] - pb[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * pa.size() / sum);
}

// A picture with edges and flat areas: random 6 x 6 blocks over a gradient.
void MakeBlocks(TIEBitmap& image, TIEPixelFormat format) {
  image.Allocate(72, 54, format);
  TIEBitmap noise(12, 9, format);
  FillRandomBytes(noise, 5);
  const int32_t bpp = format == ie24RGB ? 3 : 1;
  for (int32_t y = 0; y < 54; ++y)
    for (int32_t x = 0; x < 72 * bpp; ++x)
      image.GetScanline(y)[x] = static_cast<uint8_t>((noise.GetScanline(y / 6)[(x / bpp / 6) * bpp + x % bpp] + 2 * x) / 2);
}

// Pillow's GaussianBlur on raw pixels; argv: size text, pixels, output.
const char* const kPillowBlur = R"(
import sys
from PIL import Image, ImageFilter
w, h, mode, radius = open(sys.argv[1]).read().split()
img = Image.frombytes(mode, (int(w), int(h)), open(sys.argv[2], 'rb').read())
open(sys.argv[3], 'wb').write(img.filter(ImageFilter.GaussianBlur(float(radius))).tobytes())
)";

TEST(IEGaussianBlur, CloseToImageMagickAndPillow) {
  if (!HaveTool("convert") || !HavePythonModules("PIL")) GTEST_SKIP() << "ImageMagick or Pillow missing";
  // PSNR floors in dB. ImageMagick samples the same Gaussian (its kernel is cut at a slightly
  // different width); Pillow approximates it by repeated box blurs.
  struct Case {
    TIEPixelFormat format;
    double radius;
    double magickFloor;
    double pillowFloor;
  };
  const Case cases[] = {{ie24RGB, 1, 50, 45}, {ie24RGB, 2, 50, 42}, {ie24RGB, 5, 50, 40}, {ie8g, 5, 50, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    TIEBitmap image;
    MakeBlocks(image, c.format);
    TIEBitmap magick;
    std::ostringstream sigma;
    sigma << "0x" << c.radius;
    ASSERT_TRUE(MagickConvert(image, {"-virtual-pixel", "Edge", "-gaussian-blur", sigma.str()}, magick));
    const std::string size = "72 54 " + std::string(c.format == ie8g ? "L" : "RGB") + " " + std::to_string(c.radius);
    std::vector<uint8_t> pillow;
    ASSERT_TRUE(RunPythonOracle(kPillowBlur, {std::vector<uint8_t>(size.begin(), size.end()), PackedPixels(image)}, pillow));
    IEGaussianBlur(image, c.radius);
    TIEBitmap byPillow(72, 54, c.format);
    const size_t rowBytes = 72u * (c.format == ie24RGB ? 3 : 1);
    ASSERT_EQ(pillow.size(), rowBytes * 54);
    for (int32_t y = 0; y < 54; ++y) std::memcpy(byPillow.GetScanline(y), pillow.data() + y * rowBytes, rowBytes);
    const double toMagick = Psnr(image, magick), toPillow = Psnr(image, byPillow);
    std::printf("Gaussian blur radius %g (%s): PSNR %.1f dB to ImageMagick, %.1f dB to Pillow\n", c.radius,
                c.format == ie8g ? "grey" : "colour", toMagick, toPillow);
    EXPECT_GE(toMagick, c.magickFloor);
    EXPECT_GE(toPillow, c.pillowFloor);
  }
}

TEST(IEGaussianBlur, OnePixelSidesBlurOnlyAlongTheOtherSide) {
  // Across a one-pixel side every tap falls on the same sample, so a column blurs exactly as
  // the same values laid out as a row.
  TIEBitmap column(1, 30, ie24RGB), row(30, 1, ie24RGB);
  for (int32_t i = 0; i < 30; ++i) {
    column.SetPixel24(0, i, i < 15 ? 0x102030 : 0xF0E0D0);
    row.SetPixel24(i, 0, i < 15 ? 0x102030 : 0xF0E0D0);
  }
  IEGaussianBlur(column, 3);
  IEGaussianBlur(row, 3);
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(column.GetPixel24(0, i), row.GetPixel24(i, 0)) << i;
  EXPECT_NE(row.GetPixel24(14, 0), row.GetPixel24(0, 0));
  TIEBitmap single(1, 1, ie8g);
  single.GetScanline(0)[0] = 77;
  IEGaussianBlur(single, 5);
  EXPECT_EQ(single.GetScanline(0)[0], 77);
  TIEBitmap wide(8, 8, ie16g);
  wide.Fill(300);
  wide.SetPixel_ie16g(4, 4, 9);
  IEGaussianBlur(wide, 3);
  EXPECT_EQ(wide.GetPixel_ie16g(4, 4), 9);
}

TEST(IEGaussianBlur, ReportsProgressThroughRowsThenColumns) {
  TIEBitmap image(10, 30, ie8g);
  image.Fill(9);
  std::vector<int32_t> seen;
  const TIEProgressEvent handler = [&](void*, int32_t percent) { seen.push_back(percent); };
  IEGaussianBlur(image, 1, TIEProcProgress(nullptr, &handler));
  ASSERT_EQ(seen.size(), 60u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen[29], 29 * 100 / 40);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(IEAddSoftShadowImage, GrownCanvasIsTransparentAndTheShadowFallsInIt) {
  TIEBitmap image(20, 20, ie24RGB);
  image.Fill(double{0x0000FF});
  const int32_t m = IESoftShadowMargin(3, 3, 2);
  IEAddSoftShadowImage(image, 3, 3, 0x000000, true, 100, 2);
  ASSERT_EQ(image.GetWidth(), 20 + m);
  ASSERT_EQ(image.GetHeight(), 20 + m);
  TIEBitmap& alpha = *image.GetAlphaChannel();
  const int32_t left = m / 2;
  // The picture keeps its place in the middle, opaque.
  EXPECT_EQ(alpha.GetScanline(left + 10)[left + 10], 255);
  EXPECT_EQ(image.GetPixel24(left + 10, left + 10), (TIERGBTriple{0, 0, 255}));
  // Beyond its bottom right corner, in the offset's direction, a black shadow; top left none.
  EXPECT_GT(alpha.GetScanline(left + 21)[left + 21], 60);
  EXPECT_EQ(image.GetPixel24(left + 21, left + 21), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(alpha.GetScanline(0)[0], 0);
}

TEST(IEAddSoftShadowImage, BlackAndWhiteShadowPixelsTakeTheIntensity) {
  TIEBitmap strong(10, 10, ie1g), faint(10, 10, ie1g);
  for (TIEBitmap* image : {&strong, &faint}) image->Fill(1);
  IEAddSoftShadowImage(strong, 2, 2, 0, true, 100, 1);
  IEAddSoftShadowImage(faint, 2, 2, 0, true, 0, 1);
  const int32_t at = strong.GetWidth() - 3;
  const uint8_t s = strong.GetAlphaChannel()->GetScanline(at)[at];
  ASSERT_GT(s, 0);
  EXPECT_EQ(faint.GetAlphaChannel()->GetScanline(at)[at], static_cast<uint8_t>(s / 3.0));
  EXPECT_EQ((faint.GetScanline(at)[at >> 3] >> (7 - (at & 7))) & 1, 0);
}

}  // namespace
