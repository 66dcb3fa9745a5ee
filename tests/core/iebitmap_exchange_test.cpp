// Tests of the exchange with platform bitmaps: copies of every format into a TBitmap and back,
// the refused formats, drawing onto a canvas with and without a filter (and a gamma), the work
// bitmap of the resampling filters, and drawable images.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/iebitmap.h"
#include "core/iebitmap_exchange.h"
#include "core/iedibbitmap.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "tests/support/same_pixels.h"

namespace {

using kestrava::test::SamePixels;

void Pattern(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(i * 13 + y * 7);
  }
}

class ExchangeRoundTrip : public ::testing::TestWithParam<TIEPixelFormat> {};

TEST_P(ExchangeRoundTrip, ComesBackUnchanged) {
  TIEBitmap image(13, 5, GetParam());
  Pattern(image);
  if (GetParam() == ie8p) image.SetPaletteColor(7, {1, 2, 3});
  TBitmap bitmap;
  image.CopyToTBitmap(bitmap);
  EXPECT_EQ(bitmap.GetWidth(), 13);
  TIEBitmap back;
  back.CopyFromTBitmap(bitmap);
  EXPECT_TRUE(SamePixels(image, back));
  if (GetParam() == ie8p) {
    TIERGBTriple c;
    back.GetPaletteColor(7, c);
    EXPECT_EQ(c, (TIERGBTriple{1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExchangeRoundTrip, ::testing::Values(ie1g, ie8p, ie24RGB, ie32RGB),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });

TEST(Exchange, DeepGreyBecomesEightBitGrey) {
  TIEBitmap deep(2, 1, ie16g);
  deep.SetPixel_ie16g(0, 0, 0x1234);
  deep.SetPixel_ie16g(1, 0, 0xFFFF);
  TBitmap bitmap;
  deep.CopyToTBitmap(bitmap);
  EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0x12);
  EXPECT_EQ(bitmap.GetColorTable()[0x12], (TRGBQuad{0x12, 0x12, 0x12, 0}));
  TIEBitmap floats(2, 1, ie32f);
  floats.SetPixel_ie32f(0, 0, 0.5f);
  floats.SetPixel_ie32f(1, 0, 7.0f);
  floats.CopyToTBitmap(bitmap);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 127);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 255);  // saturated, not wrapped
}

TEST(Exchange, FormatsWithoutAPlatformLayoutAreRefused) {
  for (TIEPixelFormat f : {ieCMYK, ieRGB48, ieCIELab}) {
    TIEBitmap image(3, 3, f);
    TBitmap bitmap;
    EXPECT_THROW(image.CopyToTBitmap(bitmap), std::runtime_error);
    EXPECT_EQ(bitmap.GetWidth(), 1);
  }
}

TEST(Exchange, TwoColourBitmapBecomesAPalette) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf1bit);
  bitmap.SetSize(8, 1);
  const TRGBQuad table[2] = {{0, 0, 200, 0}, {0, 200, 0, 0}};
  bitmap.SetColorTable(table);
  bitmap.ScanLine(0)[0] = 0x0F;
  TIEBitmap image;
  image.CopyFromTBitmap(bitmap);
  ASSERT_EQ(image.GetPixelFormat(), ie8p);
  EXPECT_EQ(image.GetPixel_ie8(0, 0), 0);
  EXPECT_EQ(image.GetPixel_ie8(7, 0), 1);
  EXPECT_EQ(image.GetPixelAsRGB(7, 0), (TIERGBTriple{0, 200, 0}));
}

TEST(Exchange, RenderToCanvasScalesWithAndWithoutAFilterAndAppliesGamma) {
  TIEBitmap page(40, 20, ie1g);
  page.Fill(1);
  page.FillRect(0, 0, 19, 19, 0);
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(30, 20);
  TCanvas canvas(&target);
  ASSERT_TRUE(page.RenderToCanvas(canvas, 5, 5, 20, 10, rfNone, 1));
  EXPECT_EQ(target.ScanLine(7)[3 * 6], 0);     // black half
  EXPECT_EQ(target.ScanLine(7)[3 * 20], 255);  // white half
  // Reduced with a filter: the box average gives grey where the halves meet at a half pixel.
  TIEBitmap grey(3, 1, ie24RGB);
  grey.Fill(0x404040);
  target.SetSize(3, 1);
  ASSERT_TRUE(grey.RenderToCanvas(canvas, 0, 0, 3, 1, rfFastLinear, 2.0));
  // Round(255 x (64 / 255)^(1/2)) = 128.
  EXPECT_EQ(target.ScanLine(0)[0], 128);
}

// Without a filter every layout is stretched by the canvas; 1-bit, grey, palette and RGB
// images go as they are (the gamma changing their colour table, if any), others as 24 bits.
// A two-pixel image, left and right, drawn twice as large with a gamma of 2: 64 becomes 128 and
// 200 becomes 226, black and white stay.
TEST(Exchange, RenderToCanvasWithoutAFilterDrawsEveryLayoutWithItsGamma) {
  struct Case {
    TIEPixelFormat format;
    TIERGBTriple left, right;  // the colours drawn
  };
  const TIERGBTriple black{0, 0, 0}, white{255, 255, 255};
  const Case cases[] = {
      {ie1g, black, white},
      {ie8g, {128, 128, 128}, {226, 226, 226}},
      {ie8p, {226, 0, 128}, white},
      {ie24RGB, {128, 226, 0}, {226, 128, 255}},
      {ie16g, {128, 128, 128}, {226, 226, 226}},
  };
  for (const Case& c : cases) {
    TIEBitmap image(2, 1, c.format);
    switch (c.format) {
      case ie1g: image.FillRect(0, 0, 0, 0, 0); image.FillRect(1, 0, 1, 0, 1); break;
      case ie8g: image.SetPixel_ie8(0, 0, 64); image.SetPixel_ie8(1, 0, 200); break;
      case ie8p:
        image.SetPaletteColor(0, {200, 0, 64});  // blue, green, red
        image.SetPaletteColor(1, white);
        image.SetPixel_ie8(0, 0, 0);
        image.SetPixel_ie8(1, 0, 1);
        break;
      case ie24RGB: image.SetPixel24(0, 0, 0x00C840); image.SetPixel24(1, 0, 0xFF40C8); break;
      default: image.SetPixel_ie16g(0, 0, 64 << 8); image.SetPixel_ie16g(1, 0, 200 << 8); break;
    }
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(4, 2);
    TCanvas canvas(&target);
    ASSERT_TRUE(image.RenderToCanvas(canvas, 0, 0, 4, 2, rfNone, 2.0)) << int(c.format);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        const uint8_t* at = target.ScanLine(y) + 3 * x;
        const TIERGBTriple expected = x < 2 ? c.left : c.right;
        EXPECT_EQ((TIERGBTriple{at[0], at[1], at[2]}), expected) << int(c.format) << " at " << x << "," << y;
      }
    }
  }
}

TEST(Exchange, WorkBitmapRowsAreBottomUp) {
  TIEWorkBitmap work(10, 3, 8);
  EXPECT_EQ(work.RowLen, 12);
  EXPECT_EQ(work.GetScanline(0) - work.GetScanline(2), 24);
  EXPECT_EQ(work.GetPixelAddress32(1, 2) - work.GetScanline(1), 8);
  EXPECT_FALSE(work.Allocate(0, 3, 8));
  EXPECT_EQ(work.Width, 0);
}

// What a canvas draws into a drawable image reaches an image copied from it, at 24 and 1 bit;
// sizes of 0 and other depths are refused without touching the rows held.
TEST(Exchange, DrawableImageGivesWhatWasDrawnOnIt) {
  TIEDibbitmap dib;
  EXPECT_EQ(dib.GetCanvas(), nullptr);
  ASSERT_TRUE(dib.Allocate(30, 20, ie24RGB));
  EXPECT_EQ(dib.GetRowLen(), 92);
  TCanvas* canvas = dib.GetCanvas();
  ASSERT_NE(canvas, nullptr);
  canvas->BrushColor = clRed;
  canvas->FillRect(5, 4, 10, 8);
  EXPECT_FALSE(dib.AllocateBits(0, 20, 24));
  EXPECT_FALSE(dib.AllocateBits(30, 20, 8));
  EXPECT_FALSE(dib.Allocate(30, 20, ie8g));
  EXPECT_EQ(dib.GetPixelFormat(), ie24RGB);

  TIEBitmap image;
  image.AssignFromDibbitmap(&dib);
  ASSERT_EQ(image.GetPixelFormat(), ie24RGB);
  ASSERT_EQ(image.GetWidth(), 30);
  const uint8_t* row = image.GetScanline(4);
  EXPECT_EQ(row[3 * 5 + 2], 255);  // red, stored blue-green-red
  EXPECT_EQ(row[3 * 5 + 0], 0);
  EXPECT_EQ(image.GetScanline(3)[3 * 5 + 2], 0);
  EXPECT_EQ(row[3 * 10 + 2], 0);

  TIEDibbitmap copy;
  copy.Assign(&dib);
  EXPECT_EQ(std::memcmp(copy.GetScanline(4), dib.GetScanline(4), 92), 0);

  TIEDibbitmap mono;
  ASSERT_TRUE(mono.AllocateBits(9, 3, 1));
  mono.GetCanvas()->SetPixel(8, 2, clWhite);
  image.AssignFromDibbitmap(&mono);
  ASSERT_EQ(image.GetPixelFormat(), ie1g);
  EXPECT_EQ(image.GetScanline(2)[1] & 0x80, 0x80);  // bit 1 is white
  EXPECT_EQ(image.GetScanline(2)[0], 0);

  mono.FreeBits();
  EXPECT_EQ(mono.GetPixelFormat(), ieNone);
  image.AssignFromDibbitmap(&mono);
  image.AssignFromDibbitmap(nullptr);
  EXPECT_EQ(image.GetPixelFormat(), ie1g);
}

}  // namespace
