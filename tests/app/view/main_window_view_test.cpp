// The window's zoom and page keys as the window system delivers them: a zoom typed into the
// zoom box, "+" and "-" outside text fields, and Page Up and Page Down in the page strip.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;

class ViewKeysTest : public PageViewFixture {
 protected:
  // A window wide enough for the whole preview tool bar.
  std::unique_ptr<TfrmMain> Wide(std::vector<kestrava::test::TTestPage> pages) {
    auto window = StartWith(std::move(pages));
    window->resize(1280, 800);
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    return window;
  }
  void Type(TfrmMain& window, const std::string& keys) {
    for (const char key : keys) QTest::keyClick(window.windowHandle(), key);
  }
};

TEST_F(ViewKeysTest, TheZoomBoxTakesATypedZoom) {
  auto window = Wide({{TPageKind::Grey, 400, 300}});
  QComboBox& box = *window->CB_Zoom;
  ASSERT_TRUE(box.isVisible());
  struct Case {
    const char* typed;
    const char* taken;  // what the box holds before Enter
    double zoom;        // afterwards, from 100
    const char* shown;  // what the box shows afterwards
  };
  const Case cases[] = {{"15a0", "150", 150, "150%"}, {"2.5%", "25%", 25, "25%"},   {"-60", "60", 60, "60%"},
                        {"1001", "1001", 100, "100%"}, {"0", "0", 100, "100%"},     {"%", "%", 100, "100%"},
                        {"15%0", "15%0", 100, "100%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    window->btn100Click(window->btn100);
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), &box);
    box.lineEdit()->clear();
    Type(*window, c.typed);
    EXPECT_EQ(box.currentText().toStdString(), c.taken);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(View->GetZoom(), c.zoom);
    EXPECT_EQ(box.currentText().toStdString(), c.shown);
  }
}

// "+" and "-" step through the zoom list where no text is typed; in the page box they are
// neither typed nor zoom (the box takes no typed text), in the zoom box they are dropped.
TEST_F(ViewKeysTest, PlusAndMinusZoom) {
  auto window = Wide({{TPageKind::Grey, 400, 300}});
  window->btn100Click(window->btn100);
  for (QWidget* focus : {static_cast<QWidget*>(window->VavodIvMView1), static_cast<QWidget*>(View)}) {
    focus->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(View->GetZoom(), 200);
    QTest::keyClick(window->windowHandle(), Qt::Key_Minus);
    QTest::keyClick(window->windowHandle(), Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(View->GetZoom(), 75);
    window->btn100Click(window->btn100);
  }
  QTest::mouseClick(window->CB_Zoom->lineEdit(), Qt::LeftButton);
  QTest::keyClick(window->windowHandle(), Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(View->GetZoom(), 100);
  EXPECT_EQ(window->CB_Zoom->currentText().toStdString(), "100%");
}

// Page Down in the strip goes a page of thumbnails on (as many as the rows in view hold), and
// shows that page; Page Up comes back; both stop at the ends.
TEST_F(ViewKeysTest, PageUpAndPageDownMoveThroughTheStrip) {
  std::vector<kestrava::test::TTestPage> pages;
  for (int32_t i = 0; i < 30; ++i) pages.push_back({TPageKind::Grey, 40 + i, 30});
  auto window = Wide(pages);
  TVavodIvMView& strip = *window->VavodIvMView1;
  window->VavodIvMView1ImageSelect(0);
  strip.setFocus();
  const int32_t step = std::max(strip.viewport()->height() / strip.GetCellHeight(), 1) * std::max(strip.GetColumns(), 1);
  ASSERT_LT(step, 15);
  QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
  EXPECT_EQ(strip.SelectedImage(), step);
  EXPECT_EQ(View->GetIEBitmap()->GetWidth(), 40 + step);
  QTest::keyClick(window->windowHandle(), Qt::Key_PageUp);
  EXPECT_EQ(strip.SelectedImage(), 0);
  QTest::keyClick(window->windowHandle(), Qt::Key_PageUp);
  EXPECT_EQ(strip.SelectedImage(), 0);
  for (int32_t k = 0; k < 30 / step + 1; ++k) QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
  EXPECT_EQ(strip.SelectedImage(), 29);
  EXPECT_EQ(View->GetIEBitmap()->GetWidth(), 69);
}

}  // namespace
