// Tests of moving selections in and out of images: images and alpha channels made from masks
// and back, cutting the selection into a box-sized image, filling around it, and pasting it
// back through the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "tests/core/iebitmap_places.h"
#include "tests/core/iemask_pattern.h"

namespace {

using namespace kestrava::test;

// Runs a patterned mask through the image container at one or eight bits per pixel and compares
// the result pixel by pixel with MaskWeight, the reference on the 0 to 255 scale. Masks become
// images and images become masks first; then the SelectionCut tests, run at both depths, cut out
// the selection box, fill around it and paste it back. Box images have their own origin, so a
// full-size position (x, y) is found there at (x - kX1, y - kY1). The closing test covers a
// palette image, a mask that selects nothing, and an image given as its own destination.
constexpr int32_t kW = kPatternWidth, kH = kPatternHeight;
// Both edges belong to the box, so its width is kX2 - kX1 + 1 and loops over it run with <=.
constexpr int32_t kX1 = kPatternLeft, kY1 = kPatternTop, kX2 = kPatternRight, kY2 = kPatternBottom;

// Needs a row of three bytes per pixel. The pixel is returned by value, so it stays usable after a
// later GetScanline call, which in the file location may map another row.
TIERGBTriple Rgb(TIEBitmap& image, int32_t x, int32_t y) {
  TIERGBTriple c;
  std::memcpy(&c, image.GetScanline(y) + x * 3, 3);
  return c;
}

// --- Masks and images ------------------------------------------------------------------------

TEST(MaskToImage, RowsAndFullFlagComeFromTheMask) {
  for (Place place : {Place::Memory, Place::File}) {
    for (int32_t depth : {1, 8}) {
      SCOPED_TRACE(depth);
      auto mask = PatternMask(depth);
      mask->Full = true;  // whatever the mask says is taken over
      // Starts with a size and format unlike the mask's, so the checks below pass only if the copy
      // replaces both.
      auto image = MakeImageIn(place, 3, 3, ie24RGB);
      ASSERT_NE(image, nullptr);
      image->CopyFromTIEMask(mask.get());
      ASSERT_EQ(image->GetPixelFormat(), depth == 1 ? ie1g : ie8g);
      ASSERT_EQ(image->GetWidth(), kW);
      ASSERT_EQ(image->GetHeight(), kH);
      EXPECT_TRUE(image->Full);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const uint8_t* row = image->GetScanline(y);
          // One-bit rows keep the leftmost pixel in the high bit: x = 10 is byte 1, shifted right
          // by 5. Multiplying by 255 puts the bit on the scale of MaskWeight.
          const int32_t v = depth == 1 ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255 : row[x];
          EXPECT_EQ(v, MaskWeight(*mask, x, y)) << x << "," << y;
        }
    }
  }
}

TEST(MaskToImage, AnAlphaChannelStaysEightBitAndNoMaskMeansOpaque) {
  TIEBitmap image(kW, kH, ie24RGB);
  auto mask = PatternMask(1);
  TIEBitmap* alpha = image.GetAlphaChannel();
  // The same one-bit mask that turns an ordinary image into ie1g must be widened here, with set
  // bits stored as 255 and clear ones as 0.
  alpha->CopyFromTIEMask(mask.get());
  ASSERT_EQ(alpha->GetPixelFormat(), ie8g);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) EXPECT_EQ(alpha->GetScanline(y)[x], MaskWeight(*mask, x, y)) << x << "," << y;
  alpha->CopyFromTIEMask(nullptr);
  EXPECT_TRUE(alpha->Full);
  EXPECT_EQ(alpha->GetScanline(4)[5], 255);
  TIEMask noBits;
  alpha->CopyFromTIEMask(&noBits);
  EXPECT_EQ(alpha->GetWidth(), kW) << "a mask without bits changes nothing";
}

TEST(ImageToMask, OneAndEightBitImagesCopyGreyImagesTurnGrey) {
  {
    SCOPED_TRACE("ie1g");
    TIEBitmap image(11, 4, ie1g);
    // Clears whole rows, padding included, so that the bytes set next are the sole source of set
    // bits.
    for (int32_t y = 0; y < 4; ++y) std::memset(image.GetScanline(y), 0, image.GetRowLen());
    image.GetScanline(1)[0] = 0x21;  // pixels 2 and 7
    image.GetScanline(3)[1] = 0x3F;  // pixels 10 and, past the width, 11..15
    image.Full = false;
    TIEMask mask;
    IECopyBitmapToMask(image, mask);
    ASSERT_EQ(mask.GetBitsPerPixel(), 1);
    EXPECT_TRUE(mask.IsPixelSelected(2, 1));
    EXPECT_TRUE(mask.IsPixelSelected(7, 1));
    EXPECT_TRUE(mask.IsPixelSelected(10, 3));
    EXPECT_EQ(mask.GetScanline(3)[1], 0x20) << "no bit past the width";
    // Bounds are inclusive and fit the set pixels tightly: columns 2, 7 and 10 on rows 1 and 3.
    // Had the bits past the width counted, the right edge would be 15.
    EXPECT_EQ((std::vector{mask.GetX1(), mask.GetY1(), mask.GetX2(), mask.GetY2()}), (std::vector{2, 1, 10, 3}));
  }
  {
    SCOPED_TRACE("ie8g");
    TIEBitmap image(5, 3, ie8g);
    image.Fill(255);
    TIEMask mask;
    IECopyBitmapToMask(image, mask);
    EXPECT_EQ(mask.GetBitsPerPixel(), 8);
    EXPECT_TRUE(mask.Full);
    EXPECT_EQ(mask.GetPixel(4, 2), 255);
    EXPECT_EQ(mask.GetX2(), 4);
  }
  {
    SCOPED_TRACE("ie24RGB");
    TIEBitmap image(3, 1, ie24RGB);
    const uint8_t pixels[] = {10, 200, 100, 0, 0, 255, 0, 0, 0};  // blue, green, red each
    std::memcpy(image.GetScanline(0), pixels, sizeof pixels);
    // Set although the pixels are not all white: the grey conversion must not carry the flag over,
    // as the check for a false Full shows.
    image.Full = true;
    TIEMask mask;
    IECopyBitmapToMask(image, mask);
    // The weights are 21 for red, 71 for green and 8 for blue, with the fraction dropped: (2100 +
    // 14200 + 80) / 100 gives 163, and pure red gives 5355 / 100 = 53.
    EXPECT_EQ(mask.GetPixel(0, 0), (100 * 21 + 200 * 71 + 10 * 8) / 100);
    EXPECT_EQ(mask.GetPixel(1, 0), 255 * 21 / 100);
    EXPECT_EQ(mask.GetPixel(2, 0), 0);
    EXPECT_FALSE(mask.Full);
    // The third pixel is black and gets mask value 0, so the bounds end at column 1 rather than 2.
    EXPECT_EQ((std::vector{mask.GetX1(), mask.GetX2()}), (std::vector{0, 1}));
  }
  TIEMask kept;
  // Smaller than the 4 x 4 source, so that a copy made by mistake would show in the width.
  kept.AllocateBits(2, 2, 8);
  TIEBitmap grey16(4, 4, ie16g);
  IECopyBitmapToMask(grey16, kept);
  EXPECT_EQ(kept.GetWidth(), 2) << "other formats leave the mask alone";
}

TEST(ImageToMask, MaskImageMaskRoundTrip) {
  for (int32_t depth : {1, 8}) {
    auto mask = PatternMask(depth);
    TIEBitmap image;
    image.CopyFromTIEMask(mask.get());
    TIEMask back;
    IECopyBitmapToMask(image, back);
    // Passing both end iterators compares the lengths too, so a difference in row length or
    // padding fails as well as a changed bit.
    EXPECT_TRUE(std::equal(back.GetBits().begin(), back.GetBits().end(), mask->GetBits().begin(), mask->GetBits().end()));
    EXPECT_EQ(back.GetX1(), kX1);
    EXPECT_EQ(back.GetY2(), kY2);
  }
}

// --- Cutting and pasting -----------------------------------------------------------------------

class SelectionCut : public ::testing::TestWithParam<int32_t> {};

TEST_P(SelectionCut, TheBoxImageHoldsTheBoxAndItsAlphaTheSelection) {
  auto mask = PatternMask(GetParam());
  TIEBitmap image(kW, kH, ie24RGB);
  WriteBytePattern(image, 3);
  TIEBitmap box;
  image.CopySelectionTo(box, *mask);
  ASSERT_EQ(box.GetWidth(), kX2 - kX1 + 1);
  ASSERT_EQ(box.GetHeight(), kY2 - kY1 + 1);
  ASSERT_EQ(box.GetPixelFormat(), ie24RGB);
  ASSERT_TRUE(box.HasAlphaChannel());
  EXPECT_FALSE(box.GetAlphaChannel()->Full);
  for (int32_t y = kY1; y <= kY2; ++y)
    for (int32_t x = kX1; x <= kX2; ++x) {
      // Holds for unselected pixels inside the box too: the colours are copied as a full
      // rectangle, and the alpha channel alone records which of them were selected.
      EXPECT_EQ(Rgb(box, x - kX1, y - kY1), Rgb(image, x, y)) << x << "," << y;
      EXPECT_EQ(box.GetAlphaChannel()->GetScanline(y - kY1)[x - kX1], MaskWeight(*mask, x, y)) << x << "," << y;
    }
}

TEST_P(SelectionCut, FilledAroundTheSelection) {
  auto mask = PatternMask(GetParam());
  TIEBitmap image(kW, kH, ie8g);
  WriteBytePattern(image, 5);
  TIEBitmap box;
  IECopySelectionFilled(image, box, *mask, 9);
  ASSERT_EQ(box.GetWidth(), kX2 - kX1 + 1);
  for (int32_t y = kY1; y <= kY2; ++y)
    for (int32_t x = kX1; x <= kX2; ++x) {
      const int32_t m = MaskWeight(*mask, x, y), s = image.GetScanline(y)[x];
      // 9 moved toward the source by the mask value.
      const int32_t expected = 9 + static_cast<int32_t>(std::floor((s - 9) * m / 256.0));
      // A one-bit mask does not blend: it takes either the source byte or the fill value 9.
      EXPECT_EQ(box.GetScanline(y - kY1)[x - kX1], GetParam() == 1 ? (m != 0 ? s : 9) : expected) << x << "," << y;
      EXPECT_EQ(box.GetAlphaChannel()->GetScanline(y - kY1)[x - kX1], m);
    }
}

TEST_P(SelectionCut, PastingWritesOnlySelectedPixelsAndAlpha) {
  auto mask = PatternMask(GetParam());
  TIEBitmap target(kW, kH, ie24RGB);
  WriteBytePattern(target, 7);
  // Filled from the same seed as the target, this keeps the pixels as they were before pasting.
  TIEBitmap before(kW, kH, ie24RGB);
  WriteBytePattern(before, 7);
  TIEBitmap box(kX2 - kX1 + 1, kY2 - kY1 + 1, ie24RGB);
  WriteBytePattern(box, 100);
  // The box is the source although it is the object called; the target is the argument that gets
  // written. This first paste must not give the target an alpha channel, because the box has none
  // yet.
  box.PasteSelectionFrom(target, *mask);
  EXPECT_FALSE(target.HasAlphaChannel()) << "no alpha channel to paste";
  // Asking for the channel creates it, so from here on the second paste carries alpha as well.
  WriteBytePattern(*box.GetAlphaChannel(), 50);
  box.PasteSelectionFrom(target, *mask);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_FALSE(target.GetAlphaChannel()->Full);
  const bool bits = GetParam() == 1;
  // What a selected pixel with mask value m makes of destination byte d and box byte s.
  const auto moved = [bits](int32_t d, int32_t s, int32_t m) {
    // With d = 100, s = 200 and m = 128 one paste gives 150 and a second gives 175. A one-bit mask
    // gives 200 both times.
    return bits ? s : d + static_cast<int32_t>(std::floor((s - d) * m / 256.0));
  };
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool inBox = x >= kX1 && x <= kX2 && y >= kY1 && y <= kY2;
      const int32_t m = inBox ? MaskWeight(*mask, x, y) : 0;
      const uint8_t alpha = target.GetAlphaChannel()->GetScanline(y)[x];
      if (m == 0) {
        EXPECT_EQ(Rgb(target, x, y), Rgb(before, x, y)) << x << "," << y;
        // The target's alpha channel came into being during the second paste, so pixels outside
        // the selection must show the opaque starting value.
        EXPECT_EQ(alpha, 255) << x << "," << y;
        continue;
      }
      const TIERGBTriple d = Rgb(before, x, y), s = Rgb(box, x - kX1, y - kY1);
      // Pasted twice: the second paste moves the first result toward the box again.
      const auto twice = [&](uint8_t dc, uint8_t sc) { return moved(moved(dc, sc, m), sc, m); };
      EXPECT_EQ(Rgb(target, x, y), (TIERGBTriple{static_cast<uint8_t>(twice(d.b, s.b)), static_cast<uint8_t>(twice(d.g, s.g)),
                                                 static_cast<uint8_t>(twice(d.r, s.r))}))
          << x << "," << y;
      // Alpha moves once, not twice, since the first paste had none to give. It starts from 255: a
      // box alpha of 55 with m = 128 ends at 155.
      EXPECT_EQ(alpha, moved(255, box.GetAlphaChannel()->GetScanline(y - kY1)[x - kX1], m)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SelectionCut, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST(SelectionCutLimits, PaletteImagesKeepTheirPaletteAndEmptyMasksDoNothing) {
  auto mask = PatternMask(1);
  TIEBitmap image(kW, kH, ie8p);
  WriteBytePattern(image, 1);
  image.SetPaletteColor(77, TIERGBTriple{1, 2, 3});
  TIEBitmap box;
  image.CopySelectionTo(box, *mask);
  TIERGBTriple c;
  box.GetPaletteColor(77, c);
  EXPECT_EQ(c, (TIERGBTriple{1, 2, 3}));

  TIEMask empty;
  empty.AllocateBits(kW, kH, 8);
  // Any cut that went ahead would replace this 2 x 2 size, so the width check after the three
  // calls covers both cutting functions.
  TIEBitmap untouched(2, 2, ie8g);
  image.CopySelectionTo(untouched, empty);
  IECopySelectionFilled(image, untouched, empty, 0);
  untouched.PasteSelectionFrom(image, empty);
  EXPECT_EQ(untouched.GetWidth(), 2);
  // Source and destination are the same object here; cutting in place would overwrite the rows
  // being read, so the call must leave the image as it is.
  image.CopySelectionTo(image, *mask);
  EXPECT_EQ(image.GetWidth(), kW) << "an image is not its own box image";
}

}  // namespace
