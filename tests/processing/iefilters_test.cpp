// Tests of the plain filters: morphology against ImageMagick's -morphology, gamma, histogram
// matching and the wave against numpy versions of their formulas, channel reordering and the
// rounded corners exactly.
#include "processing/iefilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/image_oracles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::FillRandomBytes;
using kestrava::test::HavePythonModules;
using kestrava::test::HaveTool;
using kestrava::test::MagickConvertEach;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// Gives the characters alone, without a terminating zero. The scripts read these bytes as a whole
// file, and kMatch compares its content with '48' exactly, so one extra byte would select the
// 24-bit branch.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A colour image whose every pixel is grey: the brightest and darkest pixels of a window are
// then those of each channel, as ImageMagick picks them.
void GreyColourImage(TIEBitmap& image, int32_t w, int32_t h, uint32_t seed) {
  // One random level per pixel is drawn here and then copied into all three bytes of the colour
  // pixel. Filling the colour image directly would give each channel its own value.
  TIEBitmap levels(w, h, ie8g);
  FillRandomBytes(levels, seed);
  image.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memset(image.GetScanline(y) + 3 * x, levels.GetScanline(y)[x], 3);
}

TEST(IEMorphFilter, MatchesImageMagickMorphology) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    int32_t type;
    const char* method;
    int32_t halfSize;
  };
  // Types 0 to 3 are dilation, erosion, opening (erosion, then dilation) and closing (dilation,
  // then erosion). A half size n means a square window of side 2n + 1, so the cases cover sides 3,
  // 5 and 7.
  const Case cases[] = {{0, "Dilate", 1}, {1, "Erode", 1}, {2, "Open", 2}, {3, "Close", 1}, {1, "Erode", 3}};
  TIEBitmap source;
  GreyColourImage(source, 23, 17, 9);
  std::vector<std::vector<std::string>> ops;
  // Repeating the edge pixels adds no new value to a window that sticks out of the image, so the
  // brightest and darkest pixels are the same as in a window cut off at the border.
  for (const Case& c : cases)
    ops.push_back({"-virtual-pixel", "Edge", "-morphology", c.method, "Square:" + std::to_string(c.halfSize)});
  std::vector<std::unique_ptr<TIEBitmap>> expected;
  ASSERT_TRUE(MagickConvertEach(source, ops, expected));
  // The results come back in the order of the operations, so index i pairs a case with its answer.
  // The filter works in place, hence the fresh copy of the source for each case.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].method);
    TIEBitmap image;
    image.Assign(&source);
    IEMorphFilter(image, cases[i].halfSize, cases[i].type, 0, 0, 23, 17);
    EXPECT_EQ(PackedPixels(image), PackedPixels(*expected[i]));
  }
}

TEST(IEMorphFilter, TakesWholePixelsByGreyLevelInsideTheRectangleOnly) {
  TIEBitmap image(6, 5, ie24RGB);
  image.Fill(double{0x000000});
  // Grey levels: (21 R + 71 G + 8 B) / 100. A green pixel outshines a brighter-red one.
  image.SetPixelRGB(2, 2, 0x00C800);  // green 200: level 142
  image.SetPixelRGB(3, 2, 0xFF0000);  // red 255: level 53
  TIEBitmap before;
  before.Assign(&image);
  // Type 4 lies outside the four operations and must leave every pixel as it was.
  IEMorphFilter(image, 1, 4, 0, 0, 6, 5);
  EXPECT_EQ(PackedPixels(image), PackedPixels(before));
  // The far corner is exclusive: this dilation writes columns 1 to 4 and rows 1 to 3.
  IEMorphFilter(image, 1, 0, 1, 1, 5, 4);
  // The window covers columns 2 to 4 and rows 1 to 3 and holds both coloured pixels. Level 142
  // beats 53, so green is copied whole; a maximum taken per channel would mix red 255 with green
  // 200.
  EXPECT_EQ(image.GetPixel24(3, 2), before.GetPixel24(2, 2));  // the whole green pixel
  // This window starts at column 3, so the green pixel in column 2 is out of reach and red's level
  // 53 beats black.
  EXPECT_EQ(image.GetPixel24(4, 3), before.GetPixel24(3, 2));  // only the red one in its window
  EXPECT_EQ(image.GetPixel24(0, 2), before.GetPixel24(0, 2));  // outside the rectangle
  EXPECT_EQ(image.GetPixel24(1, 4), before.GetPixel24(1, 4));
}

// numpy versions of the gamma table and of histogram matching.
const char* const kGamma = R"(
import sys, numpy as np
gamma, channels = open(sys.argv[1]).read().split()
gamma = float(gamma); channels = int(channels)
px = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(-1, 3).copy()
table = np.clip(np.round((np.arange(256) / 255.0) ** (1.0 / gamma) * 255), 0, 255).astype(np.uint8)
for byte, bit in ((0, 4), (1, 2), (2, 1)):  # blue, green, red bytes
    if channels & bit: px[:, byte] = table[px[:, byte]]
open(sys.argv[3], 'wb').write(px.tobytes())
)";

TEST(IEGammaCorrect, MatchesNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy missing";
  struct Case {
    double gamma;
    int32_t channels;
  };
  // The channel bits are 1 for red, 2 for green and 4 for blue, so 7 selects all three. A gamma
  // above 1 brightens, one below 1 darkens, and 1 maps each level to itself.
  const Case cases[] = {{2.2, 7}, {0.45, 7}, {1.7, IEChannelRed}, {3, IEChannelGreen | IEChannelBlue}, {1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamma);
    TIEBitmap image(40, 20, ie24RGB);
    FillRandomBytes(image, 21);
    const std::vector<uint8_t> before = PackedPixels(image);
    std::vector<uint8_t> expected;
    // std::to_string writes six decimals, which is enough to pass these gammas on without loss.
    ASSERT_TRUE(RunPythonOracle(kGamma, {Text(std::to_string(c.gamma) + " " + std::to_string(c.channels)), before}, expected));
    IEGammaCorrect(image, c.channels, c.gamma);
    EXPECT_EQ(PackedPixels(image), expected);
    // Comparing with the input as well keeps the identity case independent of the script's table.
    if (c.gamma == 1) {
      EXPECT_EQ(PackedPixels(image), before);
    }
  }
  // An 8-bit grey image is left alone. With the formula applied, gamma 2.2 would turn 100 into
  // 167.
  TIEBitmap grey(4, 4, ie8g);
  grey.Fill(100);
  IEGammaCorrect(grey, 7, 2.2);
  EXPECT_EQ(grey.GetScanline(1)[1], 100);
}

// Each channel is matched on its own. A level becomes its cumulative share of the image scaled to
// 0..255 and truncated, then the reference level whose scaled cumulative count is nearest, the
// lowest one on a tie. If half the samples lie at or below v, v becomes 127, and a reference
// spread evenly over 0 to 127 turns that into 63. For 48-bit images the high byte is counted and
// the result is widened by 257. The factor 255 / count is formed before multiplying; another order
// may round differently, and truncation can make that a whole level.
const char* const kMatch = R"(
import sys, numpy as np
wide = open(sys.argv[1]).read() == '48'
ref = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(-1, 3)
if wide:
    img = np.frombuffer(open(sys.argv[3], 'rb').read(), '<u2').reshape(-1, 3).copy()
    order = (2, 1, 0)  # red, green, blue words; the reference is blue, green, red
else:
    img = np.frombuffer(open(sys.argv[3], 'rb').read(), np.uint8).reshape(-1, 3).copy()
    order = (0, 1, 2)
for ch in range(3):  # 0 blue, 1 green, 2 red
    col = order[ch]
    v = (img[:, col] >> 8) if wide else img[:, col]
    counts = np.bincount(v, minlength=256)
    eq = np.trunc(np.cumsum(counts) * (255.0 / len(v))).astype(int)
    target = (255.0 / len(ref)) * np.cumsum(np.bincount(ref[:, ch], minlength=256))
    inverse = np.array([np.argmin(np.abs(target - i)) for i in range(256)])
    out = inverse[eq[v]]
    img[:, col] = out * 257 if wide else out
open(sys.argv[4], 'wb').write(img.tobytes())
)";

TEST(IEMatchHistogramRGB, MatchesNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy missing";
  // The reference has 600 pixels and the image 400, so the match only works if each histogram is
  // scaled by its own pixel count.
  TIEBitmap reference(30, 20, ie24RGB);
  FillRandomBytes(reference, 4);
  // A darker reference: every byte halved.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t i = 0; i < 90; ++i) reference.GetScanline(y)[i] = static_cast<uint8_t>(reference.GetScanline(y)[i] / 2);
  for (TIEPixelFormat format : {ie24RGB, ieRGB48}) {
    SCOPED_TRACE(format);
    TIEBitmap image(25, 16, format);
    FillRandomBytes(image, 8);
    std::vector<uint8_t> expected;
    // The order of the inputs is the order of the script's arguments: depth, reference, image. The
    // output path follows as the last one.
    ASSERT_TRUE(RunPythonOracle(kMatch, {Text(format == ieRGB48 ? "48" : "24"), PackedPixels(reference), PackedPixels(image)},
                                expected));
    IEMatchHistogramRGB(reference, image);
    EXPECT_EQ(PackedPixels(image), expected);
  }
  // Nothing for a reference of another format.
  TIEBitmap grey(4, 4, ie8g), image(4, 4, ie24RGB);
  grey.Fill(10);
  image.Fill(double{0x808080});
  IEMatchHistogramRGB(grey, image);
  EXPECT_EQ(image.GetPixel24(0, 0), (TIERGBTriple{0x80, 0x80, 0x80}));
}

TEST(IEReorderChannels, ExactForEveryNamedSource) {
  struct Case {
    const char* text;
    TIERGBTriple expected;  // from blue 10, green 20, red 30
  };
  // The letters name the sources of blue, green and red in that order, so "BGR" changes nothing
  // and "RGB" swaps red and blue. Case does not matter, '0' gives zero, and letters after the
  // third are ignored. In "x0" both the unknown x and the missing third letter take blue, giving
  // 10, 0, 10.
  const Case cases[] = {
      {"RGB", {30, 20, 10}}, {"BGR", {10, 20, 30}}, {"00R", {0, 0, 30}}, {"gbr", {20, 10, 30}},
      {"x0", {10, 0, 10}},   {"", {10, 10, 10}},    {"RRRG", {30, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TIEBitmap image(3, 2, ie24RGB);
    image.Fill(double{0x0A141E});  // TColor: red 0x1E, green 0x14, blue 0x0A
    // Confirms the starting colour first, so that a failure below points at the reordering and not
    // at the fill.
    ASSERT_EQ(image.GetPixel24(0, 0), (TIERGBTriple{10, 20, 30}));
    IEReorderChannels(image, c.text);
    EXPECT_EQ(image.GetPixel24(2, 1), c.expected);
    TIEBitmap wide(2, 2, ieRGB48);
    // The samples are 100 times the 8-bit ones, so one expected triple serves both formats.
    // TIERGB48 lists red first, yet the letters still address blue, green, red.
    wide.SetPixel_ieRGB48(1, 1, TIERGB48{3000, 2000, 1000});
    IEReorderChannels(wide, c.text);
    TIERGB48 p;
    wide.GetPixel_ieRGB48(1, 1, p);
    // The products are int, and braces reject a narrowing conversion, hence the casts.
    EXPECT_EQ(p, (TIERGB48{static_cast<uint16_t>(c.expected.r * 100), static_cast<uint16_t>(c.expected.g * 100),
                           static_cast<uint16_t>(c.expected.b * 100)}));
  }
}

TEST(IERoundImageCorners, CornersTransparentCentreOpaqueRadiiLimited) {
  TIEBitmap image(30, 20, ie24RGB);
  image.Fill(double{0xFFFFFF});
  IERoundImageCorners(image, 10, 8);
  TIEBitmap& alpha = *image.GetAlphaChannel();
  // The curve hugs its corner (both control points lie in it): row 0 loses its first 9
  // pixels, row 1 three, rows 2 to 8 one.
  const int32_t cleared[] = {9, 3, 2, 1, 1, 1, 1, 1, 1, 0};
  // The checked block reaches one row and two columns beyond the 10 x 8 corner, so it also shows
  // that the clearing stops there.
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(alpha.GetAlpha(x, y), x < cleared[y] ? 0 : 255) << x << "," << y;
  }
  // The four corners are mirror images of each other.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(alpha.GetAlpha(x, y), alpha.GetAlpha(29 - x, 19 - y)) << x << "," << y;
  EXPECT_FALSE(alpha.Full);
  // Radii beyond the image stay inside it; radius 0 does nothing.
  TIEBitmap small(5, 3, ie24RGB);
  IERoundImageCorners(small, 500, 900);
  EXPECT_EQ(small.GetAlphaChannel()->GetAlpha(0, 0), 0);
  TIEBitmap untouched(5, 3, ie24RGB);
  // One zero radius is enough to make the call do nothing, and no alpha channel is created.
  IERoundImageCorners(untouched, 0, 3);
  EXPECT_FALSE(untouched.HasAlphaChannel());
}

// numpy version of the wave: rows counted from the bottom, bilinear blend truncated.
const char* const kWave = R"(
import sys, math, numpy as np
w, h, amp, length, refl, phase = [int(v) for v in open(sys.argv[1]).read().split()]
src = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(h, w, 3)[::-1].astype(float)
cx, cy = (w - 1) / 2, (h - 1) / 2
sx = (h / 2) / (w / 2) if w < h else 1.0
sy = (w / 2) / (h / 2) if w > h else 1.0
out = np.zeros((h, w, 3), np.uint8)
for y in range(h):
    for x in range(w):
        dx, dy = (x - cx) * sx, (y - cy) * sy
        s = math.sin(math.sqrt(dx * dx + dy * dy) / (2 * length) * 2 * math.pi + phase * math.pi / 180)
        if refl:
            v = abs(s) * amp; px = cx + dx * v / sx; py = cy + dy * v / sy
        else:
            v = s * amp; px = cx + (v + dx) / sx; py = cy + (v + dy) / sy
        X = min(max(math.trunc(px), 0), w - 2); Y = min(max(math.trunc(py), 0), h - 2)
        fx = min(max(px - X, 0), 1); fy = min(max(py - Y, 0), 1)
        top = src[Y, X] + (src[Y, X + 1] - src[Y, X]) * fx
        bottom = src[Y + 1, X] + (src[Y + 1, X + 1] - src[Y + 1, X]) * fx
        out[y, x] = np.trunc(top + (bottom - top) * fy)
open(sys.argv[3], 'wb').write(out[::-1].tobytes())
)";

TEST(IEWave, MatchesNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy missing";
  struct Case {
    int32_t w, h, amplitude, length;
    bool reflective;
    int32_t phase;
  };
  // A full cycle spans 2 x length pixels. In the first case the pixel two columns right of the
  // centre (10, 6) has sine 1 and shift 3, and reads from column 10 + 5 = 15 and row 6 + 3 / (21 /
  // 13), about 7.86. The wide, tall and square sizes exercise the scaling of y, of x and of
  // neither. The reflective case scales the offset from the centre instead of adding a shift, and
  // the negative amplitude reverses the shift.
  const Case cases[] = {{21, 13, 3, 4, false, 0}, {12, 19, 2, 3, true, 30}, {16, 16, -4, 5, false, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TIEBitmap image(c.w, c.h, ie24RGB);
    FillRandomBytes(image, 13);
    std::vector<uint8_t> expected;
    // The script splits this text into six integers by position, so the flag has to be 1 or 0.
    const std::string args = std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.amplitude) + " " +
                             std::to_string(c.length) + " " + (c.reflective ? "1" : "0") + " " + std::to_string(c.phase);
    ASSERT_TRUE(RunPythonOracle(kWave, {Text(args), PackedPixels(image)}, expected));
    IEWave(image, c.amplitude, c.length, c.reflective, c.phase);
    EXPECT_EQ(PackedPixels(image), expected);
  }
}

TEST(IEWave, OnePixelImagesAndGreyImages) {
  // Blending needs a neighbouring column and row, which these sizes lack. The fill is flat, so any
  // read inside the image returns the same colour.
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}}) {
    TIEBitmap image(w, h, ie24RGB);
    image.Fill(double{0x336699});
    IEWave(image, 5, 3, false, 0);
    EXPECT_EQ(image.GetPixel24(w - 1, h - 1), (TIERGBTriple{0x33, 0x66, 0x99}));
  }
  TIEBitmap grey(9, 9, ie8g);
  grey.Fill(50);
  // Amplitude 0 returns before the conversion to 24 bits, so this check has to come before the
  // call that changes the format.
  IEWave(grey, 0, 3, false, 0);
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);
  IEWave(grey, 2, 3, false, 0);
  EXPECT_EQ(grey.GetPixelFormat(), ie24RGB);
  // The wave cannot alter a flat image, so this shows the conversion alone: level 50 in all three
  // channels.
  EXPECT_EQ(grey.GetPixel24(4, 4), (TIERGBTriple{50, 50, 50}));
}

}  // namespace
