// Tests of the canvas of a platform bitmap: graphics-mode rules, world transforms on pixel
// positions, and drawing on every bitmap layout.
#include "platform/tcanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <string>
#include <vector>

#include "platform/tbitmap.h"

namespace {

TEST(TCanvas, TheWorldTransformNeedsTheAdvancedModeAndPinsIt) {
  TCanvas canvas;
  EXPECT_FALSE(canvas.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0}));
  EXPECT_TRUE(canvas.SetGraphicsMode(GM_ADVANCED));
  EXPECT_TRUE(canvas.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0}));
  EXPECT_FALSE(canvas.SetGraphicsMode(GM_COMPATIBLE));
  canvas.ResetWorldTransform();
  EXPECT_TRUE(canvas.SetGraphicsMode(GM_COMPATIBLE));
  EXPECT_FALSE(canvas.SetGraphicsMode(static_cast<TGraphicsMode>(7)));
}

TEST(TCanvas, TransformsMapPixelsToPixelsOnEveryLayout) {
  struct Case {
    const char* name;
    TXForm transform;
    int32_t x, y;              // pixel drawn
    int32_t deviceX, deviceY;  // pixel it lands on
  };
  const Case cases[] = {
      {"Identity", TXForm{}, 2, 1, 2, 1},
      {"VerticalFlip", TXForm{1, 0, 0, -1, 0, 5}, 2, 1, 2, 4},
      {"HorizontalFlip", TXForm{-1, 0, 0, 1, 7, 0}, 2, 1, 5, 1},
      {"Shift", TXForm{1, 0, 0, 1, 3, 2}, 2, 1, 5, 3},
  };
  for (const TPixelFormat layout : {pf1bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " layout " + std::to_string(layout));
      TBitmap bitmap;
      ASSERT_TRUE(bitmap.SetPixelFormat(layout));
      ASSERT_TRUE(bitmap.SetSize(8, 6));
      if (layout == pf8bit) bitmap.SetColorTable(std::vector<TRGBQuad>{{0, 0, 0, 0}, {255, 255, 255, 0}});
      bitmap.Image().fill(0);
      TCanvas canvas(&bitmap);
      ASSERT_TRUE(canvas.SetGraphicsMode(GM_ADVANCED));
      ASSERT_TRUE(canvas.SetWorldTransform(c.transform));
      canvas.SetPixel(c.x, c.y, clWhite);
      int32_t white = 0;
      for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
          if ((bitmap.Image().pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
            ++white;
            EXPECT_EQ(x, c.deviceX);
            EXPECT_EQ(y, c.deviceY);
          }
        }
      }
      EXPECT_EQ(white, 1);
      EXPECT_EQ(canvas.GetPixel(c.x, c.y), clWhite);
    }
  }
}

TEST(TCanvas, DrawingKeepsTheRowAddressesOfIndexedBitmaps) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf1bit));
  ASSERT_TRUE(bitmap.SetSize(10, 4));
  bitmap.Image().fill(0);
  uint8_t* row = bitmap.ScanLine(2);
  TCanvas canvas(&bitmap);
  canvas.BrushColor = clWhite;
  canvas.FillRect(0, 2, 10, 3);
  EXPECT_EQ(bitmap.ScanLine(2), row);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(row[1] & 0xC0, 0xC0);
}

TEST(TCanvas, NoBitmapOrAnEmptyOneDrawsNothing) {
  TCanvas none;
  none.FillRect(0, 0, 5, 5);
  EXPECT_EQ(none.GetPixel(0, 0), clBlack);
  TBitmap empty;
  TCanvas canvas(&empty);
  bool called = false;
  canvas.Paint([&](QPainter&) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
