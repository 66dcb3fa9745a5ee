// Tests of mirroring and rotation: bit-exact 1-bit mirrors, angle reduction to quarter turns,
// and the plain rotation's size and background.
#include "processing/iegeometry.h"
#include "processing/ierotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iebits.h"

namespace {

// Gives small images pixels that encode their own position, runs a flip or rotation in place and
// looks up where the values landed. PatternBit computes a bit from its coordinates, so the
// expected bit after a mirror is the same function at the mirrored position. Fill24 writes
// position-coded pixels for the quarter turns, which Pixel and SameImage read back. The plain
// rotation is judged by its size and by a white picture against a coloured background.
bool PatternBit(int32_t x, int32_t y) { return ((x * 3 + y * 5) % 7) < 3; }

TEST(Flip, OneBitRowsMirrorBitExactWithTheirAlpha) {
  TIEBitmap image(10, 3, ie1g);  // 10 pixels: the last byte holds 2 of them
  for (int32_t y = 0; y < 3; ++y) {
    uint8_t* row = image.GetScanline(y);
    // Ten pixels need 2 bytes; clearing 4 relies on rows being at least 32 bits long.
    std::memset(row, 0, 4);
    for (int32_t x = 0; x < 10; ++x) IESetBit(row, x, PatternBit(x, y));
    // Marks column 0 alone with the row number, so that the mark has to travel with both flips.
    image.GetAlphaChannel()->GetScanline(y)[0] = static_cast<uint8_t>(y);
  }
  IEFlipBitmap(&image, 0);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(IEGetBit(image.GetScanline(y), x), PatternBit(9 - x, y));
  }
  // Works on the image already mirrored left to right, so the expectations below combine 9 - x
  // with 2 - y.
  IEFlipBitmap(&image, 1);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(IEGetBit(image.GetScanline(y), x), PatternBit(9 - x, 2 - y));
    // The first flip took the mark from column 0 to column 9, the second reversed the rows: row 0
    // now holds 2.
    EXPECT_EQ(image.GetAlphaChannel()->GetScanline(y)[9], 2 - y);
  }
}

// The 24-bit pixel at (x, y) as blue, green, red.
TIERGBTriple Pixel(TIEBitmap& image, int32_t x, int32_t y) {
  TIERGBTriple p;
  std::memcpy(&p, image.GetScanline(y) + 3 * x, 3);
  return p;
}

void Fill24(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple p{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 77};
      std::memcpy(image.GetScanline(y) + 3 * x, &p, 3);
    }
  }
}

// Compares 3 bytes a pixel, so both images must be 24-bit, and leaves out whatever follows the
// pixels in a row. The size check comes first to keep the row reads within both images.
bool SameImage(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    if (std::memcmp(a.GetScanline(y), b.GetScanline(y), static_cast<size_t>(a.GetWidth() * 3)) != 0) return false;
  }
  return true;
}

TEST(Rotate, AnglesReduceToTheSameQuarterTurns) {
  struct Case {
    double angle;
    double equivalent;
  };
  // Whole turns drop out: -270 + 360 = 90 and 450 - 360 = 90. The last angle is 0.0004 degrees
  // past two turns and must still count as none.
  const Case cases[] = {{-270, 90}, {450, 90}, {-90, 270}, {180, -180}, {360, 0}, {720.0004, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TIEBitmap a(5, 3, ie24RGB), b(5, 3, ie24RGB);
    Fill24(a);
    Fill24(b);
    IERotateSmooth(a, false, {}, {}, c.angle);
    IERotateSmooth(b, false, {}, {}, c.equivalent);
    EXPECT_TRUE(SameImage(a, b));
  }
  TIEBitmap turned(5, 3, ie24RGB);
  Fill24(turned);
  IERotateSmooth(turned, true, {}, {}, 90);  // counter-clockwise: the top-right pixel goes top-left
  ASSERT_EQ(turned.GetWidth(), 3);
  EXPECT_EQ(Pixel(turned, 0, 0), (TIERGBTriple{4, 0, 77}));
}

TEST(Rotate, PlainRotationGrowsTheImageAndFillsWithTheBackground) {
  TIEBitmap image(20, 10, ie24RGB);
  for (int32_t y = 0; y < 10; ++y) std::memset(image.GetScanline(y), 255, 60);
  const TIERGBTriple background{1, 2, 3};
  IERotatePlain(image, 0x010203 /* blue 1, green 2, red 3 as a TColor */, {}, 30);
  const double r = 30 * 3.14159265358979 / 180;
  // Bounding box of the turned rectangle: 20 x 0.866 + 10 x 0.5 = 22.32 gives width 22, and 10 +
  // 8.66 = 18.66 gives height 19.
  EXPECT_EQ(image.GetWidth(), static_cast<int32_t>(std::nearbyint(20 * std::cos(r) + 10 * std::sin(r))));
  EXPECT_EQ(image.GetHeight(), static_cast<int32_t>(std::nearbyint(20 * std::sin(r) + 10 * std::cos(r))));
  EXPECT_EQ(Pixel(image, 0, 0), background);
  EXPECT_EQ(Pixel(image, image.GetWidth() - 1, image.GetHeight() - 1), background);
  EXPECT_EQ(Pixel(image, image.GetWidth() / 2, image.GetHeight() / 2), (TIERGBTriple{255, 255, 255}));

  // 405 degrees is 45 degrees: no quarter turn, only the plain rotation.
  TIEBitmap a(8, 4, ie8g), b(8, 4, ie8g);
  IERotateSmooth(a, false, {}, {}, 405);
  IERotateSmooth(b, false, {}, {}, 45);
  EXPECT_EQ(a.GetWidth(), b.GetWidth());
  EXPECT_EQ(a.GetHeight(), b.GetHeight());
}

}  // namespace
