// The fixture of the annotation view's gesture tests: a shown view of 420 x 340 over a white
// page of 300 x 250 at 100 %, in which a click selects only what lies within 3 pixels, as in
// the main window's page view, and mouse gestures sent to it as Qt events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/view_units.h"

namespace kestrava::test {

class PageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureQtApplication<QApplication>();
    StartViewUnits();
  }
  static void TearDownTestSuite() { StopViewUnits(); }

  void SetUp() override {
    view = std::make_unique<TVavodIvVect>();
    view->resize(420, 340);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kestrava::test::kPatienceMs));
    TIEBitmap page(300, 250, ie24RGB);
    page.Fill(double{clWhite});
    view->AssignImage(page);
    view->MaxHitDistance = 3;
  }

  // The window point of a bitmap point.
  QPoint At(int32_t x, int32_t y) const { return {view->XBmp2Scr(x), view->YBmp2Scr(y)}; }

  void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), button, buttons, keys);
    QApplication::sendEvent(view->viewport(), &event);
  }
  void Press(QPoint at, Qt::KeyboardModifiers keys = {}) { Send(QEvent::MouseButtonPress, at, Qt::LeftButton, keys); }
  void Move(QPoint at, Qt::KeyboardModifiers keys = {}, bool held = true) {
    Send(QEvent::MouseMove, at, held ? Qt::LeftButton : Qt::NoButton, keys);
  }
  void Release(QPoint at, Qt::KeyboardModifiers keys = {}) { Send(QEvent::MouseButtonRelease, at, Qt::NoButton, keys); }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
    Press(from, keys);
    Move((from + to) / 2, keys);
    Move(to, keys);
    Release(to, keys);
  }
  void Click(QPoint at, Qt::KeyboardModifiers keys = {}) {
    Press(at, keys);
    Release(at, keys);
  }
  void DoubleClick(QPoint at) {
    Click(at);
    Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, {});
    Release(at);
  }

  std::unique_ptr<TVavodIvVect> view;
};

}  // namespace kestrava::test
