// Tests of the platform bitmap location of the image container: wrapping a caller's bitmap,
// handing the rows out as a bitmap and a canvas, the canvas's row order, and the refresh from
// a bitmap changed behind the image's back.
#include <gtest/gtest.h>

#include <vector>

#include "core/iebitmap.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

namespace {

// Checks that an image in the platform bitmap location and its TBitmap work on the same rows,
// whichever side supplied them. EncapsulateTBitmap starts from a caller's bitmap, which must
// outlive the image and follows its resizing, while GetTBitmap starts from the image and moves or
// converts its rows. GetCanvas draws through to the image's pixels, with row 0 at the top for
// either memory order. The last test changes the bitmap directly and relies on the image's size
// getter to notice.
TEST(EncapsulateTBitmap, TakesSizeFormatAndRowsFromTheCallersBitmapAndNeverFreesIt) {
  struct Case {
    const char* name;
    TPixelFormat layout;
    bool greyTable;
    TIEPixelFormat format;
  };
  // An eight-bit layout alone does not settle the format: a table of greys gives ie8g, other
  // colours give ie8p. The device layout counts as four bytes per pixel.
  const Case cases[] = {
      {"OneBit", pf1bit, false, ie1g},        {"GreyTable", pf8bit, true, ie8g},
      {"ColourTable", pf8bit, false, ie8p},   {"ThreeBytes", pf24bit, false, ie24RGB},
      {"FourBytes", pf32bit, false, ie32RGB}, {"DeviceLayout", pfDevice, false, ie32RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.SetPixelFormat(c.layout));
    ASSERT_TRUE(bitmap.SetSize(7, 5));
    if (c.layout == pf8bit) {
      std::vector<TRGBQuad> table(256);
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        // Equal channels make the table grey. The colour table stores the index in blue and 255 in
        // red, which is why entry 9 reads back as {9, 0, 255} below.
        table[i] = c.greyTable ? TRGBQuad{v, v, v, 0} : TRGBQuad{v, 0, 255, 0};
      }
      bitmap.SetColorTable(table);
    }
    {
      // Lives in an inner block so that it is destroyed before the bitmap is checked again. Its
      // own size and format differ from the bitmap's and must be replaced.
      TIEBitmap image(3, 3, ie24RGB);
      image.EncapsulateTBitmap(&bitmap, false);
      EXPECT_EQ(image.GetLocation(), ieTBitmap);
      EXPECT_EQ(image.GetWidth(), 7);
      EXPECT_EQ(image.GetHeight(), 5);
      EXPECT_EQ(image.GetPixelFormat(), c.format);
      EXPECT_EQ(image.GetRowLen(), bitmap.RowBytes());
      // Comparing addresses rather than bytes proves that the rows are shared, not copied.
      for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(image.GetScanline(y), bitmap.ScanLine(y));
      if (c.format == ie8p) {
        TIERGBTriple entry;
        image.GetPaletteColor(9, entry);
        EXPECT_EQ(entry, (TIERGBTriple{9, 0, 255}));
      }
    }
    // The image is gone; the bitmap is still the caller's and usable.
    EXPECT_EQ(bitmap.GetWidth(), 7);
    EXPECT_NE(bitmap.ScanLine(4), nullptr);
  }
}

TEST(EncapsulateTBitmap, NoBitmapLeavesTheImageUnlessAskedToFreeIt) {
  TIEBitmap image(4, 4, ie8g);
  image.EncapsulateTBitmap(nullptr, false);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_NE(image.GetScanline(3), nullptr);
  // The second argument decides what a null bitmap means: false left the image alone, true empties
  // it.
  image.EncapsulateTBitmap(nullptr, true);
  EXPECT_TRUE(image.IsEmpty());
}

TEST(EncapsulateTBitmap, ResizingAWrappedBitmapResizesTheCallersBitmapKeepingItsPixels) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  ASSERT_TRUE(bitmap.SetSize(4, 3));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t i = 0; i < 12; ++i) bitmap.ScanLine(y)[i] = static_cast<uint8_t>(10 * y + i + 1);
  TIEBitmap image;
  image.EncapsulateTBitmap(&bitmap, true);
  ASSERT_TRUE(image.SetWidth(6));
  // Going from three rows to two must drop the bottom one, so row 1 keeps its bytes.
  ASSERT_TRUE(image.SetHeight(2));
  EXPECT_EQ(bitmap.GetWidth(), 6);
  EXPECT_EQ(bitmap.GetHeight(), 2);
  EXPECT_EQ(image.GetScanline(1), bitmap.ScanLine(1));
  EXPECT_EQ(bitmap.ScanLine(1)[11], 22);
  // Byte 12 is the first one of the added columns, which must come up as zero.
  EXPECT_EQ(bitmap.ScanLine(1)[12], 0);
}

TEST(WrappedMemory, NoPixelsOrNoSizeLeaveTheImageAsItWas) {
  // Big enough for a 4 x 4 image, and filled with 7 where the image holds 9, so a wrap accepted by
  // mistake would show in the pixel check.
  std::vector<uint8_t> block(16, 7);
  TIEBitmap image(4, 4, ie8g);
  image.Fill(9);
  image.EncapsulateMemory(nullptr, 4, 4, ie8g, false, false);
  image.EncapsulateMemory(block.data(), 0, 4, ie8g, false, false);
  image.EncapsulateMemory(block.data(), 4, -4, ie8g, false, false);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetScanline(3)[3], 9);
}

TEST(GetTBitmap, MovesTheRowsIntoAPlatformBitmapWithThePalette) {
  TIEBitmap image(6, 4, ie8p);
  // The values run on from row to row, so row 2, column 5 holds 5 + 12 = 17 and a swapped row
  // would be noticed.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) image.GetScanline(y)[x] = static_cast<uint8_t>(x + 6 * y);
  image.SetPaletteColor(3, TIERGBTriple{30, 20, 10});
  TBitmap* bitmap = image.GetTBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(image.GetLocation(), ieTBitmap);
  EXPECT_EQ(bitmap->GetPixelFormat(), pf8bit);
  EXPECT_EQ(bitmap->ScanLine(2)[5], 17);
  // The palette triple keeps its order of blue, green, red; the fourth byte of the table entry is
  // 0.
  EXPECT_EQ(bitmap->GetColorTable()[3], (TRGBQuad{30, 20, 10, 0}));
}

TEST(GetTBitmap, FormatsABitmapCannotHoldStayWhereTheyAre) {
  TIEBitmap image(5, 5, ie32f);
  image.Fill(0.25);
  EXPECT_EQ(image.GetTBitmap(), nullptr);
  EXPECT_EQ(image.GetCanvas(), nullptr);
  // A refused request must leave the rows in their old location with their values intact, not half
  // moved.
  EXPECT_NE(image.GetLocation(), ieTBitmap);
  EXPECT_FLOAT_EQ(image.GetPixel_ie32f(4, 4), 0.25F);
}

TEST(GetTBitmap, SixteenBitGreyIsConvertedNotCopiedByteForByte) {
  TIEBitmap image(4, 2, ie16g);
  for (int32_t x = 0; x < 4; ++x) {
    // The largest value is 60000, which fits 16 bits. 20000 is 0x4E20, so a raw copy would turn
    // one pixel into the two bytes 0x20 and 0x4E.
    image.SetPixel_ie16g(x, 0, static_cast<uint16_t>(x * 20000));
    image.SetPixel_ie16g(x, 1, 65535);
  }
  TIEBitmap expected(4, 2, ie8g);
  // Done before GetTBitmap, because that call changes the image itself to ie8g and the 16-bit
  // values are then gone.
  ASSERT_TRUE(expected.CopyAndConvertFormat(image));
  ASSERT_NE(image.GetTBitmap(), nullptr);
  ASSERT_EQ(image.GetPixelFormat(), ie8g);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixel_ie8(x, y), expected.GetPixel_ie8(x, y));
  EXPECT_EQ(image.GetPixel_ie8(3, 1), 255);
}

TEST(GetCanvas, CanvasRowsAreImageRowsWhateverTheRowOrder) {
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    std::vector<uint8_t> block(12 * 5, 0);  // 4 x 5 ie24RGB, rows of 12 bytes
    TIEBitmap image;
    image.EncapsulateMemory(block.data(), 4, 5, ie24RGB, true, topDown);
    TCanvas* canvas = image.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // Top-down rows need the vertical axis flipped: canvas row y goes to 4 - y, so row 0 maps to 4
    // and row 3 to 1. Bottom-up rows need no transform.
    EXPECT_EQ(canvas->GetWorldTransform(),
              topDown ? (TXForm{1, 0, 0, -1, 0, 4}) : TXForm{});
    canvas->BrushColor = clRed;
    // The right and bottom edges are exclusive, so this paints row 0 alone. With the order mixed
    // up, the red would turn up in row 4.
    canvas->FillRect(0, 0, 4, 1);
    canvas->SetPixel(2, 3, clBlue);
    const TIERGBTriple red{0, 0, 255}, blue{255, 0, 0}, black{};
    for (int32_t y = 0; y < 5; ++y) {
      EXPECT_EQ(image.GetPixel24(0, y), y == 0 ? red : black) << "row " << y;
    }
    EXPECT_EQ(image.GetPixel24(2, 3), blue);
    EXPECT_EQ(canvas->GetPixel(2, 3), clBlue);
  }
}

TEST(GetCanvas, OneBitAndPaletteImagesTakeTheNearestEntry) {
  TIEBitmap bits(16, 3, ie1g);
  bits.Fill(0);
  TCanvas* canvas = bits.GetCanvas();
  ASSERT_NE(canvas, nullptr);
  canvas->PenColor = clWhite;
  canvas->MoveTo(2, 1);
  // The end point is painted too: pixels 2 to 9 fill the low six bits of byte 0 and the high two
  // of byte 1.
  canvas->LineTo(9, 1);
  EXPECT_EQ(bits.GetScanline(1)[0], 0x3F);  // pixels 2..7 white
  EXPECT_EQ(bits.GetScanline(1)[1], 0xC0);  // pixels 8 and 9
  EXPECT_EQ(bits.GetScanline(0)[0], 0);

  TIEBitmap indexed(4, 4, ie8p);
  indexed.Fill(0);
  indexed.SetPaletteColor(1, TIERGBTriple{0, 0, 250});  // nearly red
  indexed.SetPaletteColor(2, TIERGBTriple{0, 250, 0});  // nearly green
  canvas = indexed.GetCanvas();
  // Pure green is not in the palette. Entry 2 is nearest, being 5 short in green, so the fill must
  // write index 2 without changing the palette.
  canvas->BrushColor = clLime;
  // Covers columns and rows 1 and 2, as the far edges are left out.
  canvas->FillRect(1, 1, 3, 3);
  EXPECT_EQ(indexed.GetPixel_ie8(1, 1), 2);
  EXPECT_EQ(indexed.GetPixel_ie8(2, 2), 2);
  EXPECT_EQ(indexed.GetPixel_ie8(0, 0), 0);
}

TEST(UpdateFromTBitmap, AlphaOfABitmapResizedBehindTheImagesBackComesBackOpaque) {
  TIEBitmap image(4, 4, ie24RGB);
  // Fully transparent at first, so that any old alpha value surviving the resize would fail the
  // final check.
  image.GetAlphaChannel()->Fill(0);
  TBitmap* bitmap = image.GetTBitmap();
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->SetSize(6, 5));
  // The size getter takes in the bitmap's new size. The alpha channel is fetched after it, so the
  // reference below is to the channel that matches 6 x 5.
  EXPECT_EQ(image.GetWidth(), 6);
  TIEBitmap& alpha = *image.GetAlphaChannel();
  ASSERT_EQ(alpha.GetWidth(), 6);
  ASSERT_EQ(alpha.GetHeight(), 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(alpha.GetPixel_ie8(x, y), 255);
}

}  // namespace
