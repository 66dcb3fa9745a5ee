// Tests of drawing the selection mask: the scaled copy (identity, enlarged, reduced, offset,
// extreme zoom, short buffers), inverting the selected area, shading the unselected area and
// the dashed outline on platform bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/iemask.h"
#include "platform/tbitmap.h"
#include "platform/tpoint.h"

namespace {

// The value that marks a pixel as fully selected: 1 in a 1-bit mask, 255 for any other depth.
int32_t FullValue(int32_t depth) { return depth == 1 ? 1 : 255; }

// A mask with a few selected shapes inside box (3, 2)-(15, 8) of a 20 x 10 mask.
std::unique_ptr<TIEMask> ShapesMask(int32_t depth) {
  // The caller owns the mask. Callers that need an unchanged reference simply build a second one,
  // since equal depths give equal masks.
  auto mask = std::make_unique<TIEMask>();
  mask->AllocateBits(20, 10, depth);
  mask->FillPolygon(FullValue(depth), std::vector<TPoint>{{3, 2}, {12, 4}, {5, 9}});
  // This block contains pixel (14, 4), which the extreme zoom test expects to find selected.
  mask->FillPolygon(FullValue(depth), std::vector<TPoint>{{13, 3}, {16, 3}, {16, 6}, {13, 6}});
  return mask;
}

// Pixel (x, y) of a bottom-up buffer of the given depth.
bool BufferPixel(const std::vector<uint8_t>& bits, int32_t depth, int32_t width, int32_t height,
                 int32_t x, int32_t y) {
  // Rows are IEMaskRowLen bytes apart, not width bytes, so the offset has to be computed in row
  // lengths.
  const auto rowLen = static_cast<size_t>(IEMaskRowLen(width, depth));
  // The last row in memory is the top one: with height 10, y = 0 reads stored row 9 and y = 9
  // reads stored row 0.
  const uint8_t* row = bits.data() + rowLen * static_cast<size_t>(height - 1 - y);
  // An 8-bit pixel counts as selected at any nonzero value. In a 1-bit row the leftmost pixel is
  // the highest bit: x = 10 reads bit 5 of byte 1.
  return depth == 8 ? row[x] != 0 : ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
}

// Runs the scaled copy into a new buffer of the mask's own depth, passing the mask's bounding box
// along with its size.
std::vector<uint8_t> Stretch(const TIEMask& mask, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                             int32_t sw, int32_t sh) {
  // The 0xEE filling is nonzero, so at 8 bits an unselected pixel that the copy forgot to clear
  // would read as selected.
  std::vector<uint8_t> dest(static_cast<size_t>(IEMaskRowLen(dw, mask.GetBitsPerPixel()) * dh), 0xEE);
  IEStretchMaskBits(mask.GetBitsPerPixel(), dest, dw, dh, sx, sy, sw, sh, mask.GetBits(), mask.GetWidth(),
                    mask.GetHeight(), mask.GetX1(), mask.GetY1(), mask.GetX2(), mask.GetY2());
  return dest;
}

// Destination size followed by the source rectangle in mask pixels; the source may start at
// negative coordinates or reach past the mask.
struct StretchCase {
  const char* name;
  int32_t dw, dh, sx, sy, sw, sh;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

class MaskStretch : public ::testing::TestWithParam<std::tuple<StretchCase, int32_t>> {};

// Every destination pixel shows the mask pixel its fixed-point step lands on (unselected off
// the mask), whether or not it lies in the computed area.
TEST_P(MaskStretch, EachPixelShowsTheMaskPixelItMapsTo) {
  const auto& [c, depth] = GetParam();
  const auto maskOwner = ShapesMask(depth);
  const TIEMask& mask = *maskOwner;
  const std::vector<uint8_t> dest = Stretch(mask, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh);
  // The steps have 14 fractional bits and are rounded down, which shows in the result.
  // ThreeQuarters has 20 * 16384 / 15 = 21845, so x = 3 gives 65535 >> 14 = 3, although 3 * 20 /
  // 15 is exactly 4. An expectation built on exact division would fail there.
  const int64_t xStep = int64_t{c.sw} * 16384 / c.dw, yStep = int64_t{c.sh} * 16384 / c.dh;
  for (int32_t y = 0; y < c.dh; ++y)
    for (int32_t x = 0; x < c.dw; ++x) {
      // For StartsLeftOfTheMask this begins at -5, so IsPixelSelected has to answer false for
      // coordinates outside the mask.
      const auto mx = static_cast<int32_t>(c.sx + ((x * xStep) >> 14));
      const auto my = static_cast<int32_t>(c.sy + ((y * yStep) >> 14));
      EXPECT_EQ(BufferPixel(dest, depth, c.dw, c.dh, x, y), mask.IsPixelSelected(mx, my)) << x << "," << y;
    }
  // BufferPixel tells zero from nonzero and no more, so a copy that turned 255 into 1 would pass
  // the loop above. The unscaled 8-bit case therefore compares the buffers byte for byte.
  if (depth == 8 && c.dw == 20 && c.dh == 10 && c.sw == 20 && c.sh == 10) {
    EXPECT_EQ(dest, std::vector<uint8_t>(mask.GetBits().begin(), mask.GetBits().end())) << "identity copy";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, MaskStretch,
                         ::testing::Combine(::testing::Values(StretchCase{"Identity", 20, 10, 0, 0, 20, 10},
                                                              StretchCase{"Twice", 40, 20, 0, 0, 20, 10},
                                                              StretchCase{"Half", 10, 5, 0, 0, 20, 10},
                                                              StretchCase{"ThreeQuarters", 15, 7, 0, 0, 20, 10},
                                                              StretchCase{"Crop", 10, 6, 5, 2, 10, 6},
                                                              StretchCase{"CropEnlarged", 33, 17, 4, 3, 11, 6},
                                                              StretchCase{"StartsLeftOfTheMask", 30, 10, -5, -3, 30, 10}),
                                            ::testing::Values(1, 8)),
                         [](const auto& info) {
                           // Gives names such as Identity_1bit; GoogleTest requires them to be
                           // unique and made of letters, digits and underscores.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST(MaskStretchLimits, ExtremeZoomAndShortBuffers) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    auto maskOwner = ShapesMask(depth);
    TIEMask& mask = *maskOwner;
    // One mask pixel over 100000 destination pixels: the step would round to 0.
    const std::vector<uint8_t> zoomed = Stretch(mask, 100000, 2, 14, 4, 1, 1);
    // 1 * 16384 / 100000 is 0 in integers, yet both probed pixels must still show mask pixel (14,
    // 4), one in each destination row.
    EXPECT_TRUE(BufferPixel(zoomed, depth, 100000, 2, 0, 0));
    EXPECT_TRUE(BufferPixel(zoomed, depth, 100000, 2, 50, 1));
    // A buffer shorter than its size says is left alone.
    std::vector<uint8_t> shortBuffer(static_cast<size_t>(IEMaskRowLen(20, depth) * 10 - 1), 0xAB);
    // The buffer is one byte too small. The last four arguments are the bounding box with
    // inclusive edges, here the whole 20 x 10 mask.
    IEStretchMaskBits(depth, shortBuffer, 20, 10, 0, 0, 20, 10, mask.GetBits(), 20, 10, 0, 0, 19, 9);
    // The comparison covers the whole buffer, so writing just the rows that fit would fail as
    // well.
    EXPECT_EQ(shortBuffer, std::vector<uint8_t>(shortBuffer.size(), 0xAB));
    // A mask buffer shorter than the mask size says gives only the cleared destination.
    std::vector<uint8_t> dest(static_cast<size_t>(IEMaskRowLen(20, depth) * 10), 0xAB);
    // Eight bytes cannot hold ten mask rows. Unlike the short destination above, this case does
    // write: the old 0xAB bytes must become 0.
    IEStretchMaskBits(depth, dest, 20, 10, 0, 0, 20, 10, mask.GetBits().first(8), 20, 10, 0, 0, 19, 9);
    EXPECT_EQ(dest, std::vector<uint8_t>(dest.size(), 0));
    // Empty source rectangles and destinations.
    IEStretchMaskBits(depth, dest, 20, 10, 0, 0, 0, 10, mask.GetBits(), 20, 10, 0, 0, 19, 9);
    // A zero destination width would be the divisor of the step. Nothing is asserted after these
    // two calls; the test is that they return.
    IEStretchMaskBits(depth, dest, 0, 10, 0, 0, 20, 10, mask.GetBits(), 20, 10, 0, 0, 19, 9);
  }
}

// --- Drawing on platform bitmaps -------------------------------------------------------------

struct Rgb {
  // The members follow the byte order of a bitmap row, so At can fill them straight from memory
  // and pure red is written Rgb{0, 0, 255}.
  uint8_t b, g, r;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Prints red first, the reverse of the member order, so a failure message reads as (r,g,b).
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

// Anything but pf24bit counts as four bytes, pfDevice included. Bitmaps with a colour table must
// not reach the helpers built on this.
int32_t PixelBytes(const TBitmap& bitmap) { return bitmap.GetPixelFormat() == pf24bit ? 3 : 4; }

// A bitmap whose pixels all differ, with the fourth byte (32 bits) set to 0x5A.
void MakeCanvas(TBitmap& bitmap, TPixelFormat format, int32_t w, int32_t h) {
  // The ASSERT macros need a function returning void, and a failure leaves just this function: the
  // calling test carries on.
  ASSERT_TRUE(bitmap.SetPixelFormat(format));
  ASSERT_TRUE(bitmap.SetSize(w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + x * PixelBytes(bitmap);
      // Blue depends on the column and green on the row. Both factors are odd, so the bytes repeat
      // only after 256 steps even though they wrap: row 15 gives 347, stored as 91.
      p[0] = static_cast<uint8_t>(x * 11 + 1);
      p[1] = static_cast<uint8_t>(y * 23 + 2);
      p[2] = static_cast<uint8_t>(x * 5 + y * 7 + 3);
      // A marker that ExpectFourthBytesKept looks for after drawing.
      if (PixelBytes(bitmap) == 4) p[3] = 0x5A;
    }
}

Rgb At(TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.ScanLine(y) + x * PixelBytes(bitmap);
  return Rgb{p[0], p[1], p[2]};
}

// Copies the colours as [y][x], so the result stays valid while the bitmap is drawn on. The fourth
// byte is not part of it and has to be checked separately.
std::vector<std::vector<Rgb>> Snapshot(TBitmap& bitmap) {
  std::vector<std::vector<Rgb>> s(static_cast<size_t>(bitmap.GetHeight()));
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) s[y].push_back(At(bitmap, x, y));
  return s;
}

void ExpectFourthBytesKept(TBitmap& bitmap) {
  if (PixelBytes(bitmap) != 4) return;
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) ASSERT_EQ(bitmap.ScanLine(y)[x * 4 + 3], 0x5A);
}

// The parameter is the canvas format; the mask depth is fixed by the test body.
class MaskDrawing : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(MaskDrawing, InvertingShowsTheStretchedSelection) {
  auto maskOwner = ShapesMask(1);
  TIEMask& mask = *maskOwner;
  struct Case {
    const char* name;
    int32_t x, y, w, h, sx, sy, sw, sh;
  };
  const Case cases[] = {
      {"one to one", 0, 0, 20, 10, 0, 0, 20, 10},
      {"enlarged and offset", 3, 1, 40, 20, 0, 0, 20, 10},
      {"partly off the canvas", -7, -4, 30, 15, 2, 1, 15, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap canvas;
    MakeCanvas(canvas, GetParam(), 24, 16);
    // Taken before drawing, because the expected colour of a selected pixel is the inverse of what
    // was there.
    const auto before = Snapshot(canvas);
    mask.DrawToCanvas(canvas, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const int32_t i = x - c.x, j = y - c.y;
        // This must be tested before the division below. C++ rounds toward zero, so i = -1 in the
        // enlarged case would give -20 / 40 = 0 and wrongly map to the first mask column.
        const bool inside = i >= 0 && i < c.w && j >= 0 && j < c.h;
        // In the enlarged case canvas x = 13 gives i = 10 and mask column 10 * 20 / 40 = 5. Plain
        // division agrees with a 14-bit step for these cases; a scale such as 20 to 15 would not.
        const bool selected = inside && mask.IsPixelSelected(c.sx + i * c.sw / c.w, c.sy + j * c.sh / c.h);
        const Rgb b = before[y][x];
        // The operator ~ works on int, so each result is cut back to a byte: 1 becomes 254.
        const Rgb expected = selected ? Rgb{uint8_t(~b.b), uint8_t(~b.g), uint8_t(~b.r)} : b;
        ASSERT_EQ(At(canvas, x, y), expected) << x << "," << y;
      }
    ExpectFourthBytesKept(canvas);
  }
  TBitmap canvas;
  MakeCanvas(canvas, GetParam(), 24, 16);
  const auto before = Snapshot(canvas);
  // A mask of the other depth must leave the canvas as it was, even though it has the same shapes.
  ShapesMask(8)->DrawToCanvas(canvas, 0, 0, 20, 10, 0, 0, 20, 10);
  EXPECT_EQ(Snapshot(canvas), before) << "8-bit masks are not drawn this way";
}

class MaskShading : public ::testing::TestWithParam<std::tuple<TPixelFormat, int32_t>> {};

TEST_P(MaskShading, UnselectedPixelsAreGreyedOrTintedAndSelectedOnesKept) {
  const auto& [format, depth] = GetParam();
  // A second, identical mask supplies the expectations, so a drawing call that changed its own
  // mask could not change them too.
  const auto source = ShapesMask(depth);
  struct Case {
    const char* name;
    int32_t opacity;
    TColor colour;
  };
  // Opacity -1 selects the grey checkerboard, where the colour has no effect; 0 to 255 sets the
  // strength of the tint.
  const Case cases[] = {{"checkerboard", -1, clBlack}, {"opaque red", 255, clRed}, {"half blue", 128, clBlue},
                        {"transparent", 0, clLime}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto maskOwner = ShapesMask(depth);
    TIEMask& mask = *maskOwner;
    TBitmap bitmap;
    MakeCanvas(bitmap, format, 20, 10);
    const auto before = Snapshot(bitmap);
    mask.DrawToTBitmap(bitmap, 0, 0, 20, 10, 0, 0, 20, 10, c.opacity, c.colour);
    const double a = c.opacity / 255.0;
    // TColor keeps red in its low byte and blue in bits 16 to 23. The array is turned round to
    // match the bitmap's blue, green, red order: clRed becomes {0, 0, 255}.
    const uint8_t tint[3] = {static_cast<uint8_t>(c.colour >> 16), static_cast<uint8_t>(c.colour >> 8),
                             static_cast<uint8_t>(c.colour)};
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const Rgb b = before[y][x];
        Rgb expected = b;
        if (!source->IsPixelSelected(x, y)) {
          if (c.opacity == -1) {
            // Only squares with an even x + y turn grey; the unselected pixels between them keep
            // their colour.
            if ((x + y) % 2 == 0) expected = Rgb{97, 97, 97};
          } else {
            // The blend is cut off, not rounded. At opacity 128 a green byte of 2 under blue
            // becomes 2 * 127 / 255 = 0.996, stored as 0. Opacity 0 returns p unchanged and 255
            // returns the tint.
            const auto blend = [&](uint8_t p, int channel) {
              return static_cast<uint8_t>(std::trunc(tint[channel] * a + p * (1 - a)));
            };
            expected = Rgb{blend(b.b, 0), blend(b.g, 1), blend(b.r, 2)};
          }
        }
        ASSERT_EQ(At(bitmap, x, y), expected) << x << "," << y;
      }
    ExpectFourthBytesKept(bitmap);
  }
}

TEST_P(MaskShading, ADestinationAboveTheBitmapDropsTheRowsItHides) {
  const auto& [format, depth] = GetParam();
  auto maskOwner = ShapesMask(depth);
    TIEMask& mask = *maskOwner;
  TBitmap bitmap;
  MakeCanvas(bitmap, format, 20, 10);
  const auto before = Snapshot(bitmap);
  // Destination rows -2..7 show mask rows 0..9; the first two rows are cut off, so bitmap row
  // i shows mask row i + 2 and rows 8 and 9 are not drawn.
  mask.DrawToTBitmap(bitmap, 0, -2, 20, 10, 0, 0, 20, 10, 255, clWhite);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // Testing y < 8 first also keeps y + 2 within the ten mask rows. At opacity 255 the shaded
      // pixels are plain white.
      const bool shaded = y < 8 && !mask.IsPixelSelected(x, y + 2);
      const Rgb expected = shaded ? Rgb{255, 255, 255} : before[y][x];
      ASSERT_EQ(At(bitmap, x, y), expected) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, MaskShading,
                         ::testing::Combine(::testing::Values(pf24bit, pf32bit), ::testing::Values(1, 8)),
                         [](const auto& info) {
                           // Produces names such as Bits24_Mask1.
                           return std::string(std::get<0>(info.param) == pf24bit ? "Bits24" : "Bits32") +
                                  "_Mask" + std::to_string(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Bitmaps, MaskDrawing, ::testing::Values(pf24bit, pf32bit, pfDevice),
                         [](const auto& info) {
                           return info.param == pf24bit ? "Bits24" : info.param == pf32bit ? "Bits32" : "Device";
                         });

TEST(MaskDrawingFormats, BitmapsWithAColourTableAreNotDrawnOn) {
  auto maskOwner = ShapesMask(1);
  TIEMask& mask = *maskOwner;
  for (TPixelFormat format : {pf1bit, pf8bit}) {
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.SetPixelFormat(format));
    ASSERT_TRUE(bitmap.SetSize(20, 10));
    // Row 3 is kept as raw bytes over its full stored length, since At and Snapshot assume three
    // or four bytes per pixel.
    std::vector<uint8_t> before(bitmap.ScanLine(3), bitmap.ScanLine(3) + bitmap.RowBytes());
    mask.DrawToCanvas(bitmap, 0, 0, 20, 10, 0, 0, 20, 10);
    mask.DrawToTBitmap(bitmap, 0, 0, 20, 10, 0, 0, 20, 10, 255, clRed);
    // The last argument, which receives the reported rectangle, may be null.
    IEDrawMaskOutline(mask, bitmap, 0, 0, 20, 10, 0, 0, 20, 10, 0, clRed, clBlue, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(3), bitmap.ScanLine(3) + bitmap.RowBytes()), before);
  }
}

// --- Outline ---------------------------------------------------------------------------------

struct OutlineCase {
  const char* name;
  int32_t maskWidth, maskHeight;
  // The edges are inclusive, in mask pixels: 4 to 10 is seven columns.
  int32_t left, top, right, bottom;  // the selected rectangle
  int32_t scale;                      // destination pixels per mask pixel
  // Its sides lie one pixel right of and below the displayed selection: columns 4 to 10 and rows 3
  // to 8 give {5, 4, 11, 9}. When the selection fills a 9 x 7 canvas, the far sides are 7 and 5
  // instead.
  TRect outline;                      // the rectangle reported inside the outline
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class MaskOutline : public ::testing::TestWithParam<std::tuple<OutlineCase, int32_t>> {};

// Draws the outline of a selected rectangle at the given phase on a white canvas; returns
// the canvas.
std::vector<std::vector<Rgb>> DrawOutline(const OutlineCase& c, int32_t depth, int32_t phase, TRect* outline) {
  TIEMask mask;
  mask.AllocateBits(c.maskWidth, c.maskHeight, depth);
  for (int32_t y = c.top; y <= c.bottom; ++y) mask.FillSpan(FullValue(depth), c.left, c.right, y);
  // Done after the last span, so the box covers the finished rectangle.
  mask.RecalcBoundingBox();
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  // The canvas is exactly the scaled mask, so canvas pixel x shows mask pixel x / scale.
  canvas.SetSize(c.maskWidth * c.scale, c.maskHeight * c.scale);
  // White differs from both dash colours, which lets the tests recognise outline pixels by colour.
  // Three bytes per pixel holds for pf24bit.
  for (int32_t y = 0; y < canvas.GetHeight(); ++y) std::fill_n(canvas.ScanLine(y), canvas.GetWidth() * 3, uint8_t{255});
  IEDrawMaskOutline(mask, canvas, 0, 0, canvas.GetWidth(), canvas.GetHeight(), 0, 0, c.maskWidth, c.maskHeight,
                    phase, clRed, clBlue, outline);
  return Snapshot(canvas);
}

TEST_P(MaskOutline, TheBorderOfTheSelectionIsDashedInTwoColours) {
  const auto& [c, depth] = GetParam();
  TRect outline{};
  const auto canvas = DrawOutline(c, depth, 0, &outline);
  EXPECT_EQ(outline, c.outline);
  const Rgb white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
  // The selected rectangle at display size, and its one-pixel border.
  const int32_t x1 = c.left * c.scale, y1 = c.top * c.scale;
  // The far edges are inclusive: Enlarged has right = 4 and scale 2, so x2 = 5 * 2 - 1 = 9.
  const int32_t x2 = (c.right + 1) * c.scale - 1, y2 = (c.bottom + 1) * c.scale - 1;
  for (int32_t y = 0; y < static_cast<int32_t>(canvas.size()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(canvas[y].size()); ++x) {
      const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
      const bool border = inside && (x == x1 || x == x2 || y == y1 || y == y2);
      // Dashes are four pixels long and repeat every eight along x + y, the second colour first at
      // phase 0. In the Inside case (4, 3) has sum 7 and is red, while (5, 3) has sum 8 and is
      // blue.
      const Rgb expected = !border ? white : (x + y) % 8 < 4 ? blue : red;
      ASSERT_EQ(canvas[y][x], expected) << x << "," << y;
    }
}

TEST_P(MaskOutline, FourPhaseStepsSwapTheColours) {
  const auto& [c, depth] = GetParam();
  // The % operator keeps the sign of a negative operand, so phases below zero are a case of their
  // own. From -3 the step crosses zero to 1; from -10 it stays negative at -6.
  for (int32_t phase : {0, 3, -3, -10}) {
    SCOPED_TRACE(phase);
    const auto a = DrawOutline(c, depth, phase, nullptr);
    const auto b = DrawOutline(c, depth, phase + 4, nullptr);
    const Rgb white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
    int32_t outlinePixels = 0;
    for (size_t y = 0; y < a.size(); ++y)
      for (size_t x = 0; x < a[y].size(); ++x) {
        // The phase may change the colours but not which pixels belong to the outline.
        if (a[y][x] == white) {
          ASSERT_EQ(b[y][x], white);
          continue;
        }
        ++outlinePixels;
        // Four is half of the eight-pixel dash period, so each outline pixel must take the other
        // colour.
        ASSERT_EQ(b[y][x], a[y][x] == red ? blue : red) << x << "," << y;
      }
    // Without this count, a call that drew nothing would pass the loop.
    EXPECT_GT(outlinePixels, 0);
  }
}

// The cases cover a selection away from the edges, one touching the left and top, one touching all
// four sides, and one drawn at twice its size.
INSTANTIATE_TEST_SUITE_P(Rectangles, MaskOutline,
                         ::testing::Combine(::testing::Values(
                                                OutlineCase{"Inside", 16, 12, 4, 3, 10, 8, 1, {5, 4, 11, 9}},
                                                OutlineCase{"AtTheMaskEdges", 16, 12, 0, 0, 5, 4, 1, {1, 1, 6, 5}},
                                                OutlineCase{"WholeMask", 9, 7, 0, 0, 8, 6, 1, {1, 1, 7, 5}},
                                                OutlineCase{"Enlarged", 8, 6, 2, 1, 4, 3, 2, {5, 3, 10, 8}}),
                                            ::testing::Values(1, 8)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST(MaskOutlineLimits, EmptyMasksAndDestinationsDrawNothing) {
  TIEMask mask;
  mask.AllocateBits(10, 10, 8);
  TBitmap canvas;
  MakeCanvas(canvas, pf24bit, 10, 10);
  const auto before = Snapshot(canvas);
  // A marker value: calls that draw nothing must leave the caller's rectangle unwritten.
  TRect outline{7, 7, 7, 7};
  IEDrawMaskOutline(mask, canvas, 0, 0, 10, 10, 0, 0, 10, 10, 0, clRed, clBlue, &outline);
  // From here on the mask is not empty, so the following calls have to stop because of their
  // destination size.
  mask.SetPixel(4, 4, 255);
  IEDrawMaskOutline(mask, canvas, 0, 0, 0, 10, 0, 0, 10, 10, 0, clRed, clBlue, &outline);
  mask.DrawToTBitmap(canvas, 0, 0, 10, 0, 0, 0, 10, 10, 255, clRed);
  // A destination far larger than any screen is skipped, not allocated.
  mask.DrawToTBitmap(canvas, 0, 0, 2000000000, 2000000000, 0, 0, 10, 10, 255, clRed);
  // The rectangle runs from -1000000000 to 1000000000 and so does cross the canvas; it cannot be
  // dismissed as lying outside it.
  IEDrawMaskOutline(mask, canvas, -1000000000, -1000000000, 2000000000, 2000000000, 0, 0, 10, 10, 0, clRed,
                    clBlue, nullptr);
  EXPECT_EQ(Snapshot(canvas), before);
  EXPECT_EQ(outline, (TRect{7, 7, 7, 7}));
}

}  // namespace
