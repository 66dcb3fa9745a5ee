// The bitmap editor's zoom off-screen: what the zoom box takes from the keyboard, the zoom
// buttons at their limits, the zoom filter's states (after zoom changes, clicks on its pane,
// tool changes and scroll-bar drags), and scrolling by wheel and keys.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/model/messages.h"
#include "tests/editor/editor_fixture.h"

namespace {

class EditorZoomTest : public EditorFixture {
 protected:
  void SetUp() override {
    Host.AddPage(2000, 1500, ie24RGB);
    Open();
  }
  // Keys typed into the zoom box reach the box itself (it holds the focus and hands them on to
  // its line edit).
  void Type(const QString& text) {
    Editor->CB_Zoom->lineEdit()->clear();
    QTest::keyClicks(Editor->CB_Zoom, text);
    QTest::keyClick(Editor->CB_Zoom, Qt::Key_Return);
  }
  std::string Pane5() { return Editor->RzStatus5->text().toStdString(); }
  void ClickPane5() { QTest::mouseClick(Editor->RzStatus5, Qt::LeftButton); }
  // Lets the view paint and the window's after-paint step run.
  void Paint() {
    Editor->IE1->viewport()->repaint();
    QCoreApplication::processEvents();
  }
};

TEST_F(EditorZoomTest, ZoomBoxTakesWholeNumbersUpToAThousandWithATrailingPercent) {
  struct Case {
    const char* typed;
    double zoom;  // afterwards, from 100
  };
  const Case cases[] = {{"1000%", 1000}, {"1000", 1000}, {"50", 50},   {"1", 1},       {"1001", 100}, {"0", 100},
                        {"%100", 100},   {"10%0", 100},  {"100%%", 100}, {"5a0", 50},  {"-50", 50},   {"", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Editor->SetStatus(false);
    Editor->IE1->SetZoom(100);
    Type(c.typed);
    EXPECT_DOUBLE_EQ(Editor->IE1->GetZoom(), c.zoom);
  }
  // Letters and signs never reach the box.
  Editor->CB_Zoom->lineEdit()->clear();
  QTest::keyClicks(Editor->CB_Zoom, "x-2.5%");
  EXPECT_EQ(Editor->CB_Zoom->lineEdit()->text(), "25%");
}

TEST_F(EditorZoomTest, ZoomButtonsStopAtTheEndsOfTheList) {
  Type("500%");
  EXPECT_FALSE(Action("btnZoomIn")->isEnabled());
  EXPECT_TRUE(Action("btnZoomOut")->isEnabled());
  EXPECT_EQ(Editor->RzStatus4->text().toStdString(), MsgText("MsgZoom") + " 500%");
  Type("5%");
  EXPECT_TRUE(Action("btnZoomIn")->isEnabled());
  EXPECT_FALSE(Action("btnZoomOut")->isEnabled());
  Action("btnZoom100")->trigger();
  EXPECT_DOUBLE_EQ(Editor->IE1->GetZoom(), 100);
  EXPECT_FALSE(Action("btnZoom100")->isEnabled());
  EXPECT_TRUE(Action("btnAutoZoom")->isEnabled());
  Action("btnZoomIn")->trigger();
  EXPECT_DOUBLE_EQ(Editor->IE1->GetZoom(), 200);
  // A zoom from outside the list takes its place in it; the buttons step from there.
  Type("150");
  EXPECT_EQ(Editor->CB_Zoom->itemText(Editor->CB_Zoom->currentIndex() - 1), "100%");
  EXPECT_EQ(Editor->CB_Zoom->itemText(Editor->CB_Zoom->currentIndex() + 1), "200%");
  Action("btnZoomOut")->trigger();
  EXPECT_DOUBLE_EQ(Editor->IE1->GetZoom(), 100);
  Action("btnAutoZoom")->trigger();
  EXPECT_TRUE(Editor->IE1->GetAutoFit());
  EXPECT_FALSE(Action("btnAutoZoom")->isEnabled());
  // Picking from the list.
  Editor->CB_Zoom->setCurrentIndex(Editor->CB_Zoom->findText("300%"));
  Editor->CB_ZoomSelect();
  EXPECT_DOUBLE_EQ(Editor->IE1->GetZoom(), 300);
  EXPECT_FALSE(Editor->IE1->GetAutoFit());
}

TEST_F(EditorZoomTest, FilterIsOffAfterToolAndZoomChangesAndBackAfterThePaint) {
  // Showing chose the rectangle tool, which switched the filter off; the window's first resize
  // had found it on, so the first paint brings it back.
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
  Paint();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomON"));
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfFastLinear);
  ClickPane5();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomOFF"));
  ClickPane5();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomON"));
  // A zoom change draws without the filter, the next paint with it again.
  Action("btnZoomIn")->trigger();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
  Paint();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfFastLinear);
  EXPECT_EQ(Pane5(), MsgText("MsgZoomON"));
  EXPECT_EQ(Editor->RzStatus1->text().toStdString(), MsgText("MsgReady"));
  // A tool change switches it off for good.
  Action("btnPencil")->trigger();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomOFF"));
  Action("btnZoomIn")->trigger();
  Paint();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
  ClickPane5();
  ClickPane5();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomOFF"));
}

TEST_F(EditorZoomTest, WithoutAZoomFilterSettingThePaneCannotBeClicked) {
  Host.ZoomFilterSetting = rfNone;
  Open();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomOFF"));
  ClickPane5();
  EXPECT_EQ(Pane5(), MsgText("MsgZoomOFF"));
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
  Action("btnZoomIn")->trigger();
  Paint();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
}

TEST_F(EditorZoomTest, ScrollBarDragSuspendsTheFilterExceptOnBlackAndWhitePages) {
  AtFullSize();
  Paint();
  ASSERT_EQ(Pane5(), MsgText("MsgZoomON"));
  QScrollBar* bar = Editor->IE1->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  emit bar->sliderPressed();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfNone);
  emit bar->sliderReleased();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfFastLinear);

  Host.Pages.clear();
  Host.AddPage(40, 30, ie24RGB);
  Host.AddPage(2000, 1500, ie1g);
  Open();
  Action("btnNextPg")->trigger();
  ASSERT_EQ(Editor->Image().GetPixelFormat(), ie1g);
  AtFullSize();
  Paint();
  ASSERT_EQ(Pane5(), MsgText("MsgZoomON"));
  emit Editor->IE1->verticalScrollBar()->sliderPressed();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfFastLinear);
  emit Editor->IE1->verticalScrollBar()->sliderReleased();
  EXPECT_EQ(Editor->IE1->GetZoomFilter(), rfFastLinear);
}

TEST_F(EditorZoomTest, WheelAndKeysScrollByTheStep) {
  AtFullSize();
  TVavodIvView& view = *Editor->IE1;
  view.SetViewXY(400, 400);
  const auto wheel = [&](int delta) {
    const QPointF at(50, 50);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
  };
  wheel(120);
  EXPECT_EQ(view.GetViewY(), 360);
  wheel(-240);
  EXPECT_EQ(view.GetViewY(), 440);
  struct Case {
    Qt::Key key;
    int32_t x, y;
  };
  const Case cases[] = {{Qt::Key_Down, 440, 480}, {Qt::Key_Up, 440, 440},       {Qt::Key_Right, 480, 440},
                        {Qt::Key_Left, 440, 440}, {Qt::Key_PageDown, 440, 840}, {Qt::Key_PageUp, 440, 440},
                        {Qt::Key_Home, 440, 0}};
  view.SetViewXY(440, 440);
  for (const Case& c : cases) {
    QTest::keyClick(&view, c.key);
    EXPECT_EQ(view.GetViewX(), c.x) << c.key;
    EXPECT_EQ(view.GetViewY(), c.y) << c.key;
  }
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.GetViewY(), view.GetExtentY() - view.GetClientHeight());
}

}  // namespace
