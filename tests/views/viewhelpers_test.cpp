// Tests of the window and view-drawing helpers: the window of a component, centring, the
// clipboard's named formats, 3-D frames, the dimmed surround and the view shadows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "tests/support/qt_app.h"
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  QObject component(&top);
  EXPECT_NE(IEFindWindowHandle(&component), 0u);
  auto* form = new QWidget(&top);  // made after the window was shown: not created yet
  QObject owned(form);
  EXPECT_EQ(IEFindWindowHandle(&owned), 0u);
  QObject lone;
  EXPECT_EQ(IEFindWindowHandle(&lone), 0u);
}

TEST(ViewHelpers, CentringAndClipboardFormats) {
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

  ASSERT_TRUE(IEOpenClipboard());
  auto* data = new QMimeData;
  data->setData("application/x-Vavodiv-Vect", "objects");
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_EQ(IEFindClipboardFormat("APPLICATION/X-VAVODIV-VECT"), "application/x-Vavodiv-Vect");
  EXPECT_EQ(IEFindClipboardFormat("image/png"), "");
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

}  // namespace
