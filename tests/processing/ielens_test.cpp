// Tests of the lens and the bump map against numpy versions of their formulas, and their edge
// cases.
#include "processing/ielens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/image_oracles.h"

namespace {

using kestrava::test::FillRandomBytes;
using kestrava::test::HavePythonModules;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// Runs the lens and the bump map on randomly filled 24-bit images and demands the same bytes as a
// Python script computes. A test packs the parameters as text and the pixels as raw bytes, has
// RunPythonOracle fill the expected result, and then applies the C++ routine to the same image in
// place. That order matters, because the script needs the pixels as they were before the call.
// Text supplies the parameter bytes, whose order must match the unpacking line at the top of each
// script.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The lens is the ellipse inscribed in its rectangle after clipping to the picture. Inside it, z
// is the height of an ellipsoid over the pixel, negative for a negative R, and refract shifts each
// offset by z times the tangent of the bending angle. Pixels are fetched from src, not out, so
// moved pixels are never read again. The right column and bottom row of the clipped rectangle stay
// untouched, since the loops stop before them.
const char* const kLens = R"(
import sys, math, numpy as np
W, H, X, Y, LW, LH, R = [float(v) for v in open(sys.argv[1]).read().split()]
W, H = int(W), int(H)
src = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(H, W, 3)
out = src.copy()
cl = lambda v, hi: min(max(v, 0), hi)
left, right = cl(int(X) - int(LW) // 2, W - 1), cl(int(X) + int(LW) // 2, W - 1)
top, bottom = cl(int(Y) - int(LH) // 2, H - 1), cl(int(Y) + int(LH) // 2, H - 1)
aw, ah = right - left, bottom - top
hh, hw = ah / 2, aw / 2
def refract(d, z):
    theta = math.pi / 2 - math.acos(d / math.sqrt(d * d + z * z))
    return d - z * math.tan(theta - math.asin(math.sin(theta) / abs(R)))
for i in range(aw):
    for j in range(ah):
        dx, dy = i - hw + 0.5, -(j - hh) - 0.5
        sx, sy = left + i, top + j
        if hh * hh - hh * hh * dx * dx / (hw * hw) > dy * dy:
            z = math.sqrt((1 - dx * dx / hw ** 2 - dy * dy / hh ** 2) * min(hh, hw) ** 2) * (1 if R > 0 else -1)
            sx = cl(left + math.trunc(hw + refract(dx, z)), W - 1)
            sy = cl(top + math.trunc(hh - refract(dy, z)), H - 1)
        out[top + j, left + i] = src[sy, sx]
open(sys.argv[3], 'wb').write(out.tobytes())
)";

TEST(IELens, MatchesNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy missing";
  struct Case {
    int32_t x, y, width, height;
    double refraction;
  };
  // The last lens hangs over the bottom-right corner: columns 39 - 30 = 9 to min(69, 39) = 39 and
  // rows 29 - 4 = 25 to min(33, 29) = 29 leave an ellipse 30 x 4. The second has odd sizes and a
  // negative refraction; halving 17 to 8 makes it 16 wide.
  const Case cases[] = {{20, 15, 30, 20, 2.0}, {10, 12, 17, 25, -3.5}, {0, 0, 16, 16, 1.3}, {39, 29, 60, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refraction);
    TIEBitmap image(40, 30, ie24RGB);
    FillRandomBytes(image, 17);
    std::vector<uint8_t> expected;
    const std::string args = "40 30 " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.width) +
                             " " + std::to_string(c.height) + " " + std::to_string(c.refraction);
    ASSERT_TRUE(RunPythonOracle(kLens, {Text(args), PackedPixels(image)}, expected));
    const std::vector<uint8_t> before = PackedPixels(image);
    IELens(image, c.x, c.y, c.width, c.height, c.refraction);
    EXPECT_EQ(PackedPixels(image), expected);
    // Keeps the comparison from passing with a lens that left the picture as it was.
    EXPECT_NE(PackedPixels(image), before);
  }
}

TEST(IELens, RefractionBelowOneDoesNothingAndOneChangesNothing) {
  // At 1 and -1 the bending angle is theta - asin(sin(theta)) = 0, so a pixel inside the ellipse
  // fetches itself.
  for (double refraction : {0.5, -0.9, 1.0, -1.0}) {
    SCOPED_TRACE(refraction);
    TIEBitmap image(24, 18, ie24RGB);
    FillRandomBytes(image, 2);
    const std::vector<uint8_t> before = PackedPixels(image);
    IELens(image, 12, 9, 20, 14, refraction);
    EXPECT_EQ(PackedPixels(image), before);
  }
  // The two signs displace the same point in opposite directions.
  double sx = 0, sy = 0, tx = 0, ty = 0;
  // The results come back through the first two arguments, x first, while the offsets go in y
  // first: sx is measured against 4 and sy against 3.
  IELensRefract(sx, sy, 3, 4, 10, 10, 2);
  IELensRefract(tx, ty, 3, 4, 10, 10, -2);
  EXPECT_NEAR(sx - 4, -(tx - 4), 1e-9);
  EXPECT_NEAR(sy - 3, -(ty - 3), 1e-9);
  // Without this, a refraction that moves nothing would satisfy both mirror checks.
  EXPECT_NE(sx, 4);
}

// The light table falls from its middle to 0 at a distance of 128. Its peak would be 256, which
// wraps to 0 in the modulo, so entry (128, 128) takes the mean of two diagonal neighbours, 253.
// Brightness differences between neighbouring pixels shift the lookup, which is how the relief
// appears; at the rectangle's border the neighbour is clamped to the rectangle. Q is the
// percentage of the picture kept, the rest goes to the tinted light.
const char* const kBump = R"(
import sys, math, numpy as np
W, H, LL, LT, LW, LH, Q, CB, CG, CR, X1, Y1, X2, Y2 = [int(v) for v in open(sys.argv[1]).read().split()]
img = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(H, W, 3).astype(int)
light = np.zeros((256, 256), int)
for u in range(256):
    for v in range(256):
        light[u, v] = math.trunc(max(0.0, 1 - math.sqrt(((u - 128) / 128) ** 2 + ((v - 128) / 128) ** 2)) * 256) % 256
light[128, 128] = (light[129, 129] + light[127, 127]) // 2
grey = (img[:, :, 2] * 21 + img[:, :, 1] * 71 + img[:, :, 0] * 8) // 100
out = img.copy()
q, r = Q / 100, (100 - Q) / 100
tint = (CB / 255, CG / 255, CR / 255)
for y in range(Y1, Y2):
    for x in range(X1, X2):
        gx = grey[y, min(x + 1, X2 - 1)] - grey[y, max(x - 1, X1)]
        gy = grey[min(y + 1, Y2 - 1), x] - grey[max(y - 1, Y1), x]
        u = min(max(gx - math.trunc((x - LL) / LW * 128) + 128, 0), 255)
        v = min(max(gy - math.trunc((y - LT) / LH * 128) + 128, 0), 255)
        l = light[u, v] * r
        for c in range(3):
            out[y, x, c] = min(max(round(img[y, x, c] * q + l * tint[c]), 0), 255)
open(sys.argv[3], 'wb').write(out.astype(np.uint8).tobytes())
)";

TEST(IEBumpMap, MatchesNumpy) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy missing";
  struct Case {
    int32_t lightLeft, lightTop, lightWidth, lightHeight, quantity;
    TIERGBTriple colour;
    int32_t x1, y1, x2, y2;
  };
  // The second case limits the effect to an inner rectangle with no picture mixed in. The third
  // puts the light's centre outside the picture, with a negative height that reverses the vertical
  // offset.
  const Case cases[] = {
      {0, 0, 32, 24, 50, {255, 255, 255}, 0, 0, 32, 24},
      {10, 5, 12, 9, 0, {40, 200, 90}, 3, 2, 30, 20},
      {-5, 40, 7, -11, 75, {0, 0, 255}, 0, 0, 32, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    TIEBitmap image(32, 24, ie24RGB);
    FillRandomBytes(image, 23);
    std::vector<uint8_t> expected;
    std::string args = "32 24";
    // The colour bytes are widened to int because a braced list in a range-for must have one
    // element type.
    for (int v : {c.lightLeft, c.lightTop, c.lightWidth, c.lightHeight, c.quantity, int{c.colour.b}, int{c.colour.g},
                  int{c.colour.r}, c.x1, c.y1, c.x2, c.y2})
      args += " " + std::to_string(v);
    ASSERT_TRUE(RunPythonOracle(kBump, {Text(args), PackedPixels(image)}, expected));
    IEBumpMap(image, c.lightLeft, c.lightTop, c.lightWidth, c.lightHeight, c.quantity, c.colour, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(PackedPixels(image), expected);
  }
}

TEST(IEBumpMap, FullQuantityKeepsThePictureAndZeroLightDoesNothing) {
  TIEBitmap image(16, 12, ie24RGB);
  FillRandomBytes(image, 5);
  const std::vector<uint8_t> before = PackedPixels(image);
  IEBumpMap(image, 0, 0, 16, 12, 100, {255, 255, 255}, 0, 0, 16, 12);
  EXPECT_EQ(PackedPixels(image), before);
  // The light's width is a divisor in the offset formula, so 0 has to be caught before any pixel
  // is computed.
  IEBumpMap(image, 0, 0, 0, 12, 20, {255, 255, 255}, 0, 0, 16, 12);
  EXPECT_EQ(PackedPixels(image), before);
  // Quantity 0 on a flat picture: the light alone, brightest under its centre.
  TIEBitmap flat(16, 16, ie24RGB);
  flat.Fill(double{0x808080});
  // A flat picture has no brightness differences, so distance alone decides. By the table, (0, 0)
  // gets 253, while (10, 10) is offset by 10 / 16 x 128 = 80 both ways and gets 29. The tint has
  // no blue or green.
  IEBumpMap(flat, 0, 0, 16, 16, 0, {0, 0, 255}, 0, 0, 16, 16);
  EXPECT_EQ(flat.GetPixel24(0, 0).b, 0);
  EXPECT_EQ(flat.GetPixel24(0, 0).g, 0);
  EXPECT_GT(flat.GetPixel24(0, 0).r, flat.GetPixel24(10, 10).r);
}

}  // namespace
