// Tests of the colour and tone kernels: every formula against a numpy version of it on the same
// random picture (colorsys for HSL), the negative of every pixel format, the HSV scales and the
// small helpers with edge cases.
#include "processing/iecolorops.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iemask.h"
#include "core/iecolors.h"
#include "processing/vavodivproc.h"
#include "tests/support/image_oracles.h"

namespace {

using namespace kestrava::test;

// Each kernel on a copy of one picture, the results one after the other.
std::vector<uint8_t> OurResults(TIEBitmap& picture, TIEBitmap& other) {
  const int32_t w = picture.GetWidth(), h = picture.GetHeight();
  std::vector<uint8_t> all;
  // Each kernel gets a fresh copy, so no result depends on the one before. The results are joined
  // in call order, which must match both the script's out list and the names in the test.
  const auto run = [&](auto kernel) {
    TIEBitmap copy;
    copy.Assign(&picture);
    kernel(copy);
    const std::vector<uint8_t> bytes = PackedPixels(copy);
    all.insert(all.end(), bytes.begin(), bytes.end());
  };
  run([&](TIEBitmap& b) { IEConvertToGray24(b, 0, 0, w, h); });
  run([&](TIEBitmap& b) { IENegative(b, 0, 0, w, h); });
  // The kernel takes red, green, blue, while the script's arrays are in the order of the pixel
  // bytes, blue first, so the same shifts appear there as 300, -30, 40.
  run([&](TIEBitmap& b) { IEIntensityRGB(b, 40, -30, 300, 0, 0, w, h); });
  // The amount, 25, stands between the centres: red 128, green 100, then the amount, then blue 90.
  run([&](TIEBitmap& b) { IEAdjustContrast(b, 128, 100, 25, 90, 0, 0, w, h); });
  run([&](TIEBitmap& b) { IEAdjustContrast(b, 128, 100, -36, 90, 0, 0, w, h); });
  run([&](TIEBitmap& b) { IEMergeBitmaps(b, other, 30, 0, 0, w, h); });
  // The two red limits are given the wrong way round, 200 and 60. The script uses 60 to 200, so
  // the kernel has to order the limits of each channel itself.
  run([&](TIEBitmap& b) { IECastColorRange(b, 0, 0, IEMakeRGB(200, 40, 0), IEMakeRGB(60, 220, 128), IEMakeRGB(1, 2, 3), w, h); });
  return all;
}

// The pixels are widened to int64 first, so a sum such as 200 + 300 is clipped to 255 instead of
// wrapping. Contrast 25 gives the factor 3.5 and -36 gives 1 - 6 / 10 = 0.4: with centre 100, a
// value of 200 becomes 450, clipped to 255, or 140. The merge takes 30% of the picture and 70% of
// the other one.
constexpr char kColourScript[] = R"(
import sys, numpy as np
w, h = 37, 23
a = np.frombuffer(open(sys.argv[1],'rb').read(), np.uint8).reshape(h, w, 3).astype(np.int64)
o = np.frombuffer(open(sys.argv[2],'rb').read(), np.uint8).reshape(h, w, 3).astype(np.int64)
b, g, r = a[..., 0], a[..., 1], a[..., 2]
out = []
grey = (r * 21 + g * 71 + b * 8) // 100
out.append(np.stack([grey] * 3, -1))
out.append(255 - a)
out.append(np.clip(a + np.array([300, -30, 40]), 0, 255))
def contrast(c, centres):
    k = c / 10 + 1 if c >= 0 else 1 - np.sqrt(-c) / 10
    return np.stack([np.clip(np.rint((a[..., i] - centres[i]) * k + centres[i]), 0, 255) for i in range(3)], -1)
out.append(contrast(25, [90, 100, 128]))
out.append(contrast(-36, [90, 100, 128]))
p, q = 30 / 100, (100 - 30) / 100
out.append(np.clip(np.rint(a * p + o * q), 0, 255))
lo, hi = np.array([0, 40, 60]), np.array([128, 220, 200])
inside = np.all((a >= lo) & (a <= hi), -1)
cast = a.copy(); cast[inside] = [3, 2, 1]
out.append(cast)
open(sys.argv[3], 'wb').write(b''.join(x.astype(np.uint8).tobytes() for x in out))
)";

TEST(ColourKernels, FormulasAgreeWithNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not available";
  TIEBitmap picture(37, 23, ie24RGB), other(37, 23, ie24RGB);
  FillRandomBytes(picture, 1);
  FillRandomBytes(other, 2);
  std::vector<uint8_t> expected;
  // Both pictures are passed without row padding, as the script's reshape to 23 x 37 x 3 needs;
  // with two inputs its output path is argv[3].
  ASSERT_TRUE(RunPythonOracle(kColourScript, {PackedPixels(picture), PackedPixels(other)}, expected));
  const std::vector<uint8_t> ours = OurResults(picture, other);
  ASSERT_EQ(ours.size(), expected.size());
  // One result has 37 x 23 x 3 = 2553 bytes. Comparing in such slices names the kernel that
  // differs.
  const size_t each = size_t(37) * 23 * 3;
  const char* names[] = {"grey", "negative", "intensity", "contrast+", "contrast-", "merge", "cast"};
  for (size_t k = 0; k < ours.size() / each; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_TRUE(std::equal(ours.begin() + k * each, ours.begin() + (k + 1) * each, expected.begin() + k * each));
  }
}

// The hue runs from 0 to 1 here, so 30 degrees is 30 / 360 and a sum above 1 wraps round, while
// lightness and saturation are clamped. colorsys returns lightness before saturation.
constexpr char kHslScript[] = R"(
import sys, colorsys, numpy as np
w, h = 37, 23
a = np.frombuffer(open(sys.argv[1],'rb').read(), np.uint8).reshape(h * w, 3)
res = []
for b, g, r in a:
    hh, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    hh += 30 / 360
    if hh > 1: hh -= 1
    l = min(max(l + 0.1, 0), 1); s = min(max(s - 0.2, 0), 1)
    rr, gg, bb = colorsys.hls_to_rgb(hh, l, s)
    res += [round(bb * 255), round(gg * 255), round(rr * 255)]
open(sys.argv[2], 'wb').write(bytes(res))
)";

TEST(ColourKernels, HslAdjustmentAgreesWithColorsysWithinOne) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not available";
  TIEBitmap picture(37, 23, ie24RGB);
  FillRandomBytes(picture, 3);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RunPythonOracle(kHslScript, {PackedPixels(picture)}, expected));
  // The order is hue, saturation, lightness: -20 is the script's s - 0.2 and 10 its l + 0.1. A
  // difference of one per byte is allowed below for rounding.
  IEAdjustHSL(picture, 30, -20, 10, 0, 0, 37, 23);
  const std::vector<uint8_t> ours = PackedPixels(picture);
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], expected[i], 1) << "byte " << i;
}

TEST(ColourKernels, HistogramCountsSelectedPixelsLikeNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not available";
  TIEBitmap picture(37, 23, ie24RGB);
  FillRandomBytes(picture, 4);
  TIEHistogram hist;
  // Right and bottom are exclusive, as in the script's slice [3:20, 5:30], so 25 x 17 = 425 pixels
  // are counted.
  IECalcHistogram(picture, hist, 5, 3, 30, 20, nullptr);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RunPythonOracle(R"(
import sys, numpy as np
a = np.frombuffer(open(sys.argv[1],'rb').read(), np.uint8).reshape(23, 37, 3).astype(np.int64)[3:20, 5:30]
grey = (a[..., 2] * 21 + a[..., 1] * 71 + a[..., 0] * 8) // 100
cols = [np.bincount(x.ravel(), minlength=256) for x in (a[..., 2], a[..., 1], a[..., 0], grey)]
open(sys.argv[2], 'wb').write(np.stack(cols, -1).astype(np.int32).tobytes())
)",
                              {PackedPixels(picture)}, expected));
  // The script writes 256 rows of four 32-bit counts: red, green, blue, grey. This must be the
  // memory layout of the histogram, since it is compared as plain bytes.
  ASSERT_EQ(expected.size(), sizeof(TIEHistogram));
  EXPECT_EQ(std::memcmp(hist, expected.data(), expected.size()), 0);

  // With a mask only the selected pixels count.
  TIEMask mask;
  mask.AllocateBits(37, 23, 1);
  mask.SetPixel(6, 4, 1);
  // The histogram still holds the 425 pixels counted before, so a total of 1 also shows that the
  // kernel clears it first.
  IECalcHistogram(picture, hist, 0, 0, 37, 23, &mask);
  int32_t total = 0;
  // Each counted pixel falls into exactly one grey bin, so the sum of this column is the number of
  // pixels.
  for (const TIEHistogramItem& item : hist) total += item.Gray;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(hist[picture.GetPixelAsRGB(6, 4).r].Red, 1);
}

TEST(ColourKernels, NegativeOfEveryPixelFormat) {
  struct Case {
    TIEPixelFormat format;
    std::vector<uint8_t> before, after;  // the first pixel's bytes
  };
  const float quarter = 0.25f, threeQuarters = 0.75f;
  std::vector<uint8_t> f1(4), f2(4);
  std::memcpy(f1.data(), &quarter, 4);
  std::memcpy(f2.data(), &threeQuarters, 4);
  // Values are stored low byte first: 0x1234 becomes 65535 - 0x1234 = 0xEDCB, bytes CB ED. The
  // float becomes 1 - 0.25, and the fourth byte of the 32-bit format, 77, is not inverted.
  const Case cases[] = {
      {ie8g, {10}, {245}},
      {ie16g, {0x34, 0x12}, {0xCB, 0xED}},
      {ie24RGB, {1, 2, 3}, {254, 253, 252}},
      {ie32f, f1, f2},
      {ieRGB48, {1, 0, 2, 0, 3, 0}, {254, 255, 253, 255, 252, 255}},
      {ie32RGB, {1, 2, 3, 77}, {254, 253, 252, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TIEBitmap image(3, 2, c.format);
    // The length of the sample is the size of one pixel, so this offset is column 1 of row 1, the
    // only pixel inside the rectangle (1, 1)-(2, 2).
    std::memcpy(image.GetScanline(1) + c.before.size(), c.before.data(), c.before.size());
    IENegative(image, 1, 1, 2, 2);
    const uint8_t* p = image.GetScanline(1) + c.before.size();
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.after.size()), c.after);
  }
  // 1-bit: only the columns of the rectangle, also across a byte boundary.
  TIEBitmap bits(20, 1, ie1g);
  std::memset(bits.GetScanline(0), 0, 4);
  // Columns 3 to 17 are inverted. They are the low five bits of the first byte, all of the second
  // and the top two bits of the third, since the leftmost pixel is the highest bit.
  IENegative(bits, 3, 0, 18, 1);
  EXPECT_EQ(bits.GetScanline(0)[0], 0x1F);
  EXPECT_EQ(bits.GetScanline(0)[1], 0xFF);
  EXPECT_EQ(bits.GetScanline(0)[2], 0xC0);
  // A palette image changes only its palette.
  TIEBitmap palette(2, 2, ie8p);
  palette.SetPaletteColor(0, IEMakeRGB(10, 20, 30));
  palette.GetScanline(0)[0] = 0;
  IENegative(palette, 0, 0, 2, 2);
  TIERGBTriple entry;
  palette.GetPaletteColor(0, entry);
  EXPECT_EQ(entry, IEMakeRGB(245, 235, 225));
  // The index stays 0. Inverting it as well as the palette would point the pixel at another entry.
  EXPECT_EQ(palette.GetScanline(0)[0], 0);
  // CMYK goes through RGB and back.
  TIEBitmap cmyk(1, 1, ieCMYK);
  const TIECMYK ink{200, 100, 50, 20};
  std::memcpy(cmyk.GetScanline(0), &ink, 4);
  const TIERGBTriple rgb = IECMYKToRGB(ink);
  // The triple is filled in the order blue, green, red. The expected ink uses the library's own
  // conversions, so the test checks the route through RGB and not the conversions themselves.
  const TIECMYK expected = IERGBToCMYK(TIERGBTriple{uint8_t(255 - rgb.b), uint8_t(255 - rgb.g), uint8_t(255 - rgb.r)});
  IENegative(cmyk, 0, 0, 1, 1);
  EXPECT_EQ(std::memcmp(cmyk.GetScanline(0), &expected, 4), 0);
}

TEST(ColourKernels, SpecialCasesOfTheOperations) {
  // The weights are 21, 71 and 8 percent and the division truncates: 255 x 21 / 100 = 53.55 gives
  // 53, 181.05 gives 181 and 20.4 gives 20.
  EXPECT_EQ(IERGBToGray(0xFF0000), 53);
  EXPECT_EQ(IERGBToGray(0x00FF00), 181);
  EXPECT_EQ(IERGBToGray(0x0000FF), 20);
  // Hues past 360 wrap round, so 400 is the same as 40.
  EXPECT_EQ(IEHSVToRGB(400, 50, 99), IEHSVToRGB(40, 50, 99));
  int32_t h, s, v;
  IERGBToHSV(h, s, v, 0xFF8000);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(s, 99);
  EXPECT_EQ(v, 99);
  const TIERGBTriple back = IEHSVToRGB(h, s, v);
  EXPECT_EQ(back, IEMakeRGB(255, 129, 0));  // on the 0..99 scales 128 comes back as 129
  const TIERGBTriple palette[] = {IEMakeRGB(100, 100, 100), IEMakeRGB(10, 0, 0), IEMakeRGB(0, 10, 0)};
  EXPECT_EQ(IEFindNearestColorIndex(palette, 0x050500), 1);  // two entries equally near: the lower
  // An empty palette also gives 0, so the caller cannot tell it from a match with the first entry.
  EXPECT_EQ(IEFindNearestColorIndex({}, 0x050500), 0);
  EXPECT_EQ(IECeilInt(-1.5), -1);
  EXPECT_EQ(IEFloorInt(-1.5), -2);
  EXPECT_EQ(IEClampInt(5, 0, 5), 5);
  // Alpha goes into the top byte and red into the one below it.
  EXPECT_EQ(IEColorToRGBA(clRed, 7), 0x07FF0000u);

  TIEBitmap image(4, 3, ie24RGB), other(2, 2, ie24RGB);
  FillRandomBytes(image, 5);
  FillRandomBytes(other, 6);
  TIEBitmap copy;
  copy.Assign(&image);
  TVavodIvProc proc;
  proc.AttachBitmap(&copy);
  // The percentage is the share of the attached picture, so 100 must leave it unchanged and 0 must
  // replace it entirely.
  proc.Merge(other, 100);
  EXPECT_TRUE(IESameBitmaps(copy, image));
  proc.Merge(other, 0);  // the other image stretched over the whole picture
  EXPECT_EQ(copy.GetPixelAsRGB(3, 2), other.GetPixelAsRGB(1, 1));
  // A shift of 300 either way exceeds the whole range of a byte, so red ends at 255 and blue at 0
  // whatever the random pixels were.
  proc.IntensityRGBall(300, 0, -300);
  EXPECT_EQ(copy.GetPixelAsRGB(0, 0).r, 255);
  EXPECT_EQ(copy.GetPixelAsRGB(0, 0).b, 0);
}

TEST(ColourKernels, TransparentPixelsTakeTheColour) {
  TIEBitmap image(2, 1, ie24RGB);
  image.SetPixelRGB(0, 0, 0x112233);
  image.SetPixelRGB(1, 0, 0x112233);
  IEFillTransparent(image, 0xABCDEF);  // no alpha channel: nothing
  EXPECT_EQ(image.GetPixelAsRGB(1, 0), IEMakeRGB(0x11, 0x22, 0x33));
  // Setting one alpha value gives the image its channel. The other pixel has to count as opaque
  // from then on, as it keeps its colour below.
  image.SetAlpha(1, 0, 0);
  IEFillTransparent(image, 0xABCDEF);
  EXPECT_EQ(image.GetPixelAsRGB(0, 0), IEMakeRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(image.GetPixelAsRGB(1, 0), IEMakeRGB(0xAB, 0xCD, 0xEF));
}

}  // namespace
