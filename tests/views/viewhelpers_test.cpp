// Tests of the window and view-drawing helpers: the window of a component, centring, 3-D
// frames, the dimmed surround, the view shadows, the soft shadow and the hint boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/tbitmap.h"
#include "platform/iecanvas.h"
#include "platform/tcanvas.h"
#include "platform/tgraphics.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "views/viewhelpers.h"

namespace {

using kestrava::test::EnsureQtApplication;

void White(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  TCanvas c(&b);
  c.BrushColor = clWhite;
  c.FillRect(0, 0, w, h);
}

TEST(ViewHelpers, WindowOfAComponentIsTheFirstWidgetsOwn) {
  EnsureQtApplication<QApplication>();
  QWidget top;
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top, kestrava::test::kPatienceMs));
  QObject component(&top);
  EXPECT_NE(IEFindWindowHandle(&component), 0u);
  auto* form = new QWidget(&top);  // made after the window was shown: not created yet
  QObject owned(form);
  EXPECT_EQ(IEFindWindowHandle(&owned), 0u);
  QObject lone;
  EXPECT_EQ(IEFindWindowHandle(&lone), 0u);
}

TEST(ViewHelpers, Centring) {
  EnsureQtApplication<QApplication>();
  QWidget window;
  window.resize(300, 300);
  ASSERT_TRUE(IECenterWindow(&window));
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.x(), screen.x() + (screen.width() - 300) / 2);
  EXPECT_EQ(window.y(), screen.y() + (screen.height() - 300) / 3);
  IECenterWindowHook = [](QWidget*) { return false; };
  EXPECT_FALSE(IECenterWindow(&window));
  IECenterWindowHook = nullptr;
}

TEST(ViewHelpers, FramesDimmingAndShadows) {
  EnsureQtApplication<QApplication>();
  TBitmap b;
  White(b, 20, 20);
  TCanvas canvas(&b);
  IEDraw3DFrame(canvas, 2, 2, 10, 10, clRed, clBlue);
  EXPECT_EQ(canvas.GetPixel(2, 5), clRed);   // left edge
  EXPECT_EQ(canvas.GetPixel(5, 2), clRed);   // top edge
  EXPECT_EQ(canvas.GetPixel(5, 10), clBlue);  // bottom edge
  EXPECT_EQ(canvas.GetPixel(10, 5), clBlue);  // right edge

  TBitmap d;
  White(d, 20, 20);
  TCanvas dim(&d);
  IEDarkenOutsideRect(dim, 0, 0, 19, 19, 5, 5, 5, 12);  // empty inner rectangle
  EXPECT_EQ(dim.GetPixel(1, 1), clWhite);
  IEDarkenOutsideRect(dim, 0, 0, 19, 19, 5, 5, 12, 12);
  EXPECT_NE(dim.GetPixel(1, 1), clWhite);
  EXPECT_EQ(dim.GetPixel(9, 9), clWhite);

  TBitmap s;
  White(s, 30, 30);
  TCanvas shadow(&s);
  IEDrawViewShadowA(shadow, 10, 5, 14, 20, 3);
  EXPECT_NE(shadow.GetPixel(12, 12), clWhite);
  EXPECT_EQ(shadow.GetPixel(15, 12), clWhite);  // nothing past the strip
  IEDrawViewShadowB(shadow, 5, 25, 20, 27, 2);
  EXPECT_NE(shadow.GetPixel(12, 26), clWhite);
}

// The soft shadow falls to the lower right, fades within 5 pixels and leaves the rectangle
// and other formats alone; a rectangle at the bitmap's corner is clipped.
TEST(ViewHelpers, SoftShadowFallsToTheLowerRight) {
  EnsureQtApplication<QApplication>();
  TBitmap b;
  White(b, 40, 40);
  TCanvas canvas(&b);
  IEDrawSoftShadow(b, 10, 10, 19, 19);
  const auto grey = [&](int32_t x, int32_t y) { return static_cast<int32_t>(canvas.GetPixel(x, y) & 0xFF); };
  EXPECT_EQ(grey(12, 12), 255);  // inside
  EXPECT_LT(grey(20, 20), grey(9, 9));
  EXPECT_LT(grey(21, 15), grey(8, 15));
  EXPECT_LT(grey(21, 15), 200);
  EXPECT_EQ(grey(4, 15), 255);   // beyond the reach on the left
  EXPECT_EQ(grey(15, 25), 255);  // and below
  EXPECT_EQ(canvas.GetPixel(21, 15) & 0xFF, (canvas.GetPixel(21, 15) >> 16) & 0xFF);  // a grey

  IEDrawSoftShadow(b, -3, -3, 2, 2);
  EXPECT_LT(grey(3, 3), 255);

  TBitmap palette;
  palette.SetPixelFormat(pf8bit);
  palette.SetSize(20, 20);
  const std::vector<uint8_t> before(palette.ScanLine(12), palette.ScanLine(12) + 20);
  IEDrawSoftShadow(palette, 5, 5, 10, 10);
  EXPECT_EQ(std::vector<uint8_t>(palette.ScanLine(12), palette.ScanLine(12) + 20), before);
}

// The text hint moves inside the canvas (ending one pixel inside it near the bottom right
// corner), saves what it covers, and draws a framed box in the brush colour.
TEST(ViewHelpers, TextHintStaysInsideAndSavesWhatItCovers) {
  EnsureQtApplication<QApplication>();
  TBitmap b;
  White(b, 200, 100);
  TCanvas canvas(&b);
  canvas.BrushColor = clLime;
  canvas.FillRect(150, 50, 200, 100);
  TFont font;
  TBitmap save;
  int32_t x = 190, y = 95;
  IEDrawTextHint(canvas, x, y, "12.5 mm", font, 0xE0FFFF, save, 200, 100, 0x808080, clWhite);
  const int32_t w = save.GetWidth(), h = save.GetHeight();
  EXPECT_EQ(save.GetPixelFormat(), pf24bit);
  EXPECT_GT(w, 12);
  EXPECT_GT(h, 12);
  EXPECT_EQ(x, 200 - w - 1);
  EXPECT_EQ(y, 100 - h - 1);
  EXPECT_EQ(TCanvas(&save).GetPixel(w - 1, h - 1), clLime);  // the area as it was
  EXPECT_EQ(TCanvas(&save).GetPixel(0, 0), x < 150 || y < 50 ? clWhite : clLime);
  EXPECT_EQ(canvas.GetPixel(x + 6, y + h / 2), 0x808080u);  // left edge
  EXPECT_EQ(canvas.GetPixel(x + w / 2, y + h - 1), clWhite);  // bottom edge
  EXPECT_EQ(canvas.GetPixel(x + 7, y + 7), 0xE0FFFFu);  // the box
  EXPECT_EQ(canvas.GetPixel(x + 5, y + 5), TCanvas(&save).GetPixel(5, 5));  // outside it

  int32_t nx = -20, ny = -5;
  IEDrawTextHint(canvas, nx, ny, "a", font, clWhite, save, 200, 100, clBlack, clBlack);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 0);
}

// The two-line hint is light yellow, half-transparent when the smoothing library is loaded,
// and as wide as the longer text.
TEST(ViewHelpers, TwoLineHintIsAsWideAsTheLongerText) {
  EnsureQtApplication<QApplication>();
  const TColor plain = [] {
    TBitmap b;
    White(b, 100, 40);
    TCanvas canvas(&b);
    int32_t x = 0, y = 0;
    IEDrawTwoLineHint(canvas, x, y, "Page 3", "");
    return canvas.GetPixel(8, 8);
  }();
  EXPECT_EQ(plain, 0x60FFFFu);
  IEGdiPlusUnitStartup();
  IEGdiPlusLoad();
  const auto boxRight = [](const std::string& second) {
    TBitmap b;
    White(b, 300, 60);
    TCanvas canvas(&b);
    int32_t x = -4, y = -4;
    IEDrawTwoLineHint(canvas, x, y, "Page 3", second);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    const TColor fill = canvas.GetPixel(8, 8);
    EXPECT_EQ(fill & 0xFFFF, 0xFFFFu);  // red and green stay full over white
    EXPECT_NEAR(static_cast<int32_t>(fill >> 16), (0x60 + 0xFF) / 2, 2);
    int32_t right = 8;
    while (right < 299 && canvas.GetPixel(right + 1, 8) != clWhite) ++right;
    return right;
  };
  EXPECT_GT(boxRight("a much longer second line"), boxRight(""));
  IEGdiPlusUnload();
}

}  // namespace
