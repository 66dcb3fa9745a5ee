// Tests of the drawing facade: exact pixels of aliased shapes on small bitmaps (drawn as text
// pictures, one character per pixel), transparency, pen modes, the two paths, and the load
// count of the smoothing library.
#include "platform/iecanvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <string>
#include <vector>

#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "tests/support/qt_app.h"

namespace {

// A white 24-bit bitmap with its canvas, and a picture of its pixels: '.' white, '#' black,
// 'r' red, '?' anything else.
struct Surface {
  // The bitmap is declared before the canvas because members are built in declaration order and
  // the canvas takes the bitmap's address. Swapping the two would hand the canvas a bitmap that is
  // not yet constructed.
  TBitmap bitmap;
  TCanvas canvas{&bitmap};
  Surface(int32_t width, int32_t height) {
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    // The tests treat white as "not drawn on", so every pixel has to start white once the size is
    // set.
    bitmap.Image().fill(Qt::white);
  }
  std::vector<std::string> Picture() {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      std::string row;
      for (int x = 0; x < bitmap.GetWidth(); ++x) {
        // The mask drops the alpha byte, so colours compare as plain 0xRRGGBB values.
        const QRgb c = bitmap.Image().pixel(x, y) & 0xFFFFFF;
        row += c == 0xFFFFFF ? '.' : c == 0 ? '#' : c == 0xFF0000 ? 'r' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  QRgb At(int x, int y) { return bitmap.Image().pixel(x, y) & 0xFFFFFF; }
};

// Counts this test's users of the smoothing library in and out.
struct SmoothingLoaded {
  // Tests declare this object first, so it is destroyed last and the unload runs after their
  // canvases are gone.
  SmoothingLoaded() { IEGdiPlusLoad(); }
  ~SmoothingLoaded() { IEGdiPlusUnload(); }
};

TEST(TIECanvas, AliasedAxisParallelShapesCoverExactPixels) {
  SmoothingLoaded loaded;
  struct Case {
    const char* name;
    void (*draw)(TIECanvas&);
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {"RectangleFramesLeftToRightMinusOne",
       [](TIECanvas& c) { c.Rectangle(2, 1, 8, 6); },
       {"..........", "..######..", "..#rrrr#..", "..#rrrr#..", "..#rrrr#..", "..######..",
        ".........."}},
      {"ReversedCornersDrawTheSameRectangle",
       [](TIECanvas& c) { c.Rectangle(8, 6, 2, 1); },
       {"..........", "..######..", "..#rrrr#..", "..#rrrr#..", "..#rrrr#..", "..######..",
        ".........."}},
      {"FillRectCoversWidthMinusOne",
       [](TIECanvas& c) {
         // With the same numbers as the Rectangle cases, the fill covers columns 2 to 6 and rows 1
         // to 4, one column and one row short of where Rectangle puts its frame.
         c.FillRect(TRect{2, 1, 8, 6});
       },
       {"..........", "..rrrrr...", "..rrrrr...", "..rrrrr...", "..rrrrr...", "..........",
        ".........."}},
      {"LinesCoverBothEndPixels",
       [](TIECanvas& c) {
         c.DrawLine(1, 1, 7, 1);
         c.DrawLine(8, 2, 8, 5);
       },
       {"..........", ".#######..", "........#.", "........#.", "........#.", "........#.",
        ".........."}},
      {"ClearPenFramesNothing",
       [](TIECanvas& c) {
         // Without a frame, the fill still stops at column 6 and row 4; it does not grow into the
         // place of the missing line.
         c.Pen().SetStyle(psClear);
         c.Rectangle(2, 1, 8, 6);
       },
       {"..........", "..rrrrr...", "..rrrrr...", "..rrrrr...", "..rrrrr...", "..........",
        ".........."}},
      {"ClearBrushFillsNothing",
       [](TIECanvas& c) {
         c.Brush().SetStyle(bsClear);
         c.Rectangle(2, 1, 8, 6);
       },
       {"..........", "..######..", "..#....#..", "..#....#..", "..#....#..", "..######..",
        ".........."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(10, 7);
    TIECanvas canvas(s.canvas, false, true);
    // If the canvas fell back to the plain path, the pictures below would be checking the wrong
    // code, so the case stops here.
    ASSERT_TRUE(canvas.UsesGdiPlus());
    // Colours are set before the case draws, so a case only has to change the styles it is about.
    canvas.Pen().SetColor(clBlack);
    canvas.Brush().SetColor(clRed);
    c.draw(canvas);
    EXPECT_EQ(s.Picture(), c.picture);
  }
}

TEST(TIECanvas, ThePlainPathDrawsOpaqueColours) {
  Surface s(10, 3);
  TIECanvas canvas(s.canvas, true, false);
  EXPECT_FALSE(canvas.UsesGdiPlus());
  canvas.Pen().SetColor(clBlack);
  // The plain path ignores this value: a blended line would be grey and show as '?' in the
  // picture.
  canvas.Pen().SetTransparency(128);
  canvas.MoveTo(1, 1);
  // The end point is drawn too, so the line covers columns 1 to 8.
  canvas.LineTo(8, 1);
  EXPECT_EQ(s.Picture(), (std::vector<std::string>{"..........", ".########.", ".........."}));
}

TEST(TIECanvas, TransparencyBlendsOnTheSmoothingPathOnly) {
  SmoothingLoaded loaded;
  Surface s(6, 6);
  TIECanvas canvas(s.canvas, false, true);
  canvas.Pen().SetStyle(psClear);
  canvas.Brush().SetColor(clBlack);
  canvas.Brush().SetTransparency(128);
  canvas.FillRect(TRect{0, 0, 5, 5});
  // Black at 128 of 255 over white leaves 255 - 128 = 127; the tolerance of 2 allows for rounding.
  const int grey = static_cast<int>(qRed(s.At(1, 1)));
  EXPECT_NEAR(grey, 127, 2);
  // The rectangle ends at 5, so its fill reaches column and row 4 and this pixel stays white.
  EXPECT_EQ(s.At(5, 5), 0xFFFFFFu);
}

TEST(TIECanvas, TheNotModeErasesWhatItDrewOnThePlainPath) {
  Surface s(8, 8);
  // An odd-coloured pixel inside the frame shows that the clear brush leaves the interior alone.
  s.bitmap.Image().setPixel(3, 3, qRgb(10, 20, 30));
  // A deep copy keeps the earlier pixels apart from the bitmap that is drawn on next.
  const QImage before = s.bitmap.Image().copy();
  TIECanvas canvas(s.canvas, false, false);
  canvas.Pen().SetMode(pmNot);
  canvas.Brush().SetStyle(bsClear);
  canvas.Rectangle(1, 1, 7, 7);
  // White inverts to black. A corner inverted twice in one call, once for each side meeting there,
  // would be white again.
  EXPECT_EQ(s.At(1, 1), 0u);
  canvas.Rectangle(1, 1, 7, 7);
  EXPECT_EQ(s.bitmap.Image(), before);
}

TEST(TIECanvas, ACornerLargerThanTheBoxIsTheBoxSize) {
  SmoothingLoaded loaded;
  Surface big(12, 12);
  Surface exact(12, 12);
  TIECanvas a(big.canvas, true, true);
  TIECanvas b(exact.canvas, true, true);
  a.RoundRect(1, 1, 11, 9, 50, 50);
  // The box is 11 - 1 = 10 wide and 9 - 1 = 8 high, so corners of 50 by 50 must come out as 10 by
  // 8.
  b.RoundRect(1, 1, 11, 9, 10, 8);
  EXPECT_EQ(big.bitmap.Image(), exact.bitmap.Image());
}

TEST(TIECanvas, AnArcStaysInTheQuarterBetweenItsRays) {
  SmoothingLoaded loaded;
  Surface s(21, 21);
  TIECanvas canvas(s.canvas, false, true);
  canvas.Pen().SetColor(clBlack);
  // From the ray pointing right to the ray pointing up: the upper right quarter only.
  canvas.Arc(0, 0, 20, 20, 20, 10, 10, 0);
  int drawn = 0;
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) {
      if (s.At(x, y) != 0xFFFFFF) {
        ++drawn;
        EXPECT_GE(x, 10) << x << "," << y;
        // The centre is at row 10; one more row is allowed for the width of the line.
        EXPECT_LE(y, 11) << x << "," << y;
      }
    }
  }
  // An arc that drew nothing would pass the loop above, so a minimum number of pixels is required.
  EXPECT_GT(drawn, 10);
  // Equal rays draw the whole ellipse, reaching its left and bottom edges too.
  Surface whole(23, 23);
  TIECanvas full(whole.canvas, false, true);
  full.Arc(0, 0, 20, 20, 20, 10, 20, 10);
  EXPECT_EQ(whole.At(0, 11), 0u);
  EXPECT_EQ(whole.At(11, 21), 0u);
}

TEST(TIECanvas, TextIsWrittenInTheFontColourInsideItsExtent) {
  kestrava::test::EnsureQtApplication<QGuiApplication>();
  Surface s(80, 30);
  TIECanvas canvas(s.canvas, false, false);
  // With a clear brush the text background is not filled, so only the glyphs change pixels.
  canvas.Brush().SetStyle(bsClear);
  canvas.GetFont().Color = clRed;
  canvas.GetFont().Height = -16;
  const TPoint extent = canvas.TextExtent("Hi");
  // A zero extent would make the bounds check below meaningless.
  ASSERT_GT(extent.X, 4);
  ASSERT_GT(extent.Y, 10);
  canvas.TextOut(5, 3, "Hi");
  int red = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 80; ++x) {
      if (s.At(x, y) == 0xFFFFFF) continue;
      ++red;
      EXPECT_TRUE(x >= 5 && x < 5 + extent.X && y >= 3 && y < 3 + extent.Y) << x << "," << y;
    }
  }
  EXPECT_GT(red, 10);
}

TEST(IEGdiPlus, TheLastUnloadEndsIt) {
  IEGdiPlusUnitStartup();
  // This holds only if the tests run earlier in the same process have paired each load with an
  // unload.
  EXPECT_FALSE(IEGdiPlusActive());
  IEGdiPlusLoad();
  IEGdiPlusLoad();
  IEGdiPlusUnload();
  EXPECT_TRUE(IEGdiPlusLoaded());
  IEGdiPlusUnload();
  EXPECT_FALSE(IEGdiPlusLoaded());
  Surface s(4, 4);
  TIECanvas canvas(s.canvas, true, true);
  // Asking for the smoothing path is not enough: once the last user has unloaded the library, a
  // new canvas takes the plain one.
  EXPECT_FALSE(canvas.UsesGdiPlus());
}

}  // namespace
