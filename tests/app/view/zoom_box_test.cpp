// The zoom box's key filter: Enter applies, keys the box refuses are dropped, the others pass.
#include "app/view/zoom_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "tests/support/qt_app.h"

TEST(ZoomBoxKeyTest, EnterAppliesAndRefusedKeysAreDropped) {
  // Key events are made within the application the window tests of this program share, which
  // keeps Qt's keyboard device.
  kestrava::test::EnsureQtApplication<QApplication>();
  struct Case {
    Qt::Key key;
    const char* text;
    bool taken;
    bool applied;
  };
  const Case cases[] = {
      {Qt::Key_Return, "\r", true, true}, {Qt::Key_Enter, "\r", true, true},   {Qt::Key_5, "5", false, false},
      {Qt::Key_Percent, "%", false, false}, {Qt::Key_Backspace, "\b", false, false},
      {Qt::Key_Left, "", false, false},   {Qt::Key_A, "a", true, false},       {Qt::Key_Minus, "-", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool applied = false;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    EXPECT_EQ(FilterZoomBoxKey(&press, [&] { applied = true; }), c.taken);
    EXPECT_EQ(applied, c.applied);
  }
  // Only key presses are filtered.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_FALSE(FilterZoomBoxKey(&release, [] {}));
}
