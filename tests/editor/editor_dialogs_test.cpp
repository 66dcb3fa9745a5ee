// The bitmap editor's small dialogs, run from its commands off-screen: resize with the aspect
// link and its key filter, the any-angle preview (always from the unturned picture, typed
// angles limited) and when its turn leaves the image turned, the histogram's remembered channel
// and counts, the information lines, and the about box's links.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "app/pages/resize_dialog.h"
#include "editor/about_dialog.h"
#include "editor/exif_dialog.h"
#include "editor/histogram_dialog.h"
#include "editor/rotate_dialog.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"
#include "tests/support/when_shown.h"

namespace {

using kestrava::test::PackedPixels;
using kestrava::test::WhenShown;

class EditorDialogsTest : public EditorFixture {
 protected:
  void SetUp() override {
    Host.AddPage(400, 300, ie24RGB);
    Host.Pages[0].Image->FillRect(0, 0, 199, 299, clBlack);
    Open();
  }
};

TEST_F(EditorDialogsTest, ResizeKeepsTheAspectWhenAskedAndTakesDigitsOnly) {
  WhenShown<TfrmResizeMain>([](TfrmResizeMain& d) {
    EXPECT_EQ(d.E1->text(), "400");
    EXPECT_EQ(d.E2->text(), "300");
    d.E1->clear();
    QTest::keyClicks(d.E1, "1-00");
    EXPECT_EQ(d.E1->text(), "100");
    EXPECT_EQ(d.E2->text(), "75");
    d.CB1->setChecked(false);
    d.E2->clear();
    QTest::keyClicks(d.E2, "50");
    EXPECT_EQ(d.E1->text(), "100");
    d.accept();
  });
  Action("mnuResize")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), 100);
  EXPECT_EQ(Editor->Image().GetHeight(), 50);
  // Sides that are no positive numbers leave the image.
  WhenShown<TfrmResizeMain>([](TfrmResizeMain& d) {
    d.E1->setText("0");
    d.accept();
  });
  Action("mnuResize")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), 100);
}

TEST_F(EditorDialogsTest, RotatePreviewsFromTheUnturnedPictureAndTurnsThePageOnOk) {
  bool checked = false;
  WhenShown<TfrmRotate>([&](TfrmRotate& d) {
    TIEBitmap unturned;
    unturned.Assign(d.IE->GetIEBitmap());
    EXPECT_EQ(unturned.GetWidth(), d.IE->width());
    EXPECT_EQ(unturned.GetHeight(), std::lround(d.IE->width() * 300.0 / 400));
    d.E1->clear();
    QTest::keyClicks(d.E1, "30");
    QTest::keyClicks(d.E1, "-");  // no minus from the keyboard
    d.E1->clear();
    QTest::keyClicks(d.E1, "45");
    // The same turn made once from the unturned picture.
    TIEBitmap turned;
    turned.Assign(&unturned);
    TVavodIvProc::CreateFromBitmap(&turned)->Rotate(45, false, 2, TfrmRotate::kDefaultBackground);
    EXPECT_TRUE(PackedPixels(*d.IE->GetIEBitmap()) == PackedPixels(turned));
    d.E1->clear();
    QTest::keyClicks(d.E1, "400");
    EXPECT_EQ(d.Angle(), 360);
    d.SetUpDown1Position(0);
    QTest::mouseClick(d.UpDownDown, Qt::LeftButton);
    EXPECT_EQ(d.Angle(), -1);
    EXPECT_EQ(d.E1->text(), "-1");
    d.E1->setText("90");
    checked = true;
    d.accept();
  });
  Action("mnuAnyAngle")->trigger();
  ASSERT_TRUE(checked);
  EXPECT_EQ(Editor->Image().GetWidth(), 300);
  EXPECT_EQ(Editor->Image().GetHeight(), 400);
  EXPECT_FALSE(Editor->EditorTurn().AsRead());
  // Undone, the turn goes with the image it made.
  Action("mnuUndo")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), 400);
  EXPECT_TRUE(Editor->EditorTurn().AsRead());
  // Cancelled: nothing turns, the busy state has ended.
  WhenShown<TfrmRotate>([](TfrmRotate& d) { d.reject(); });
  Action("mnuAnyAngle")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), 400);
  EXPECT_TRUE(Editor->EditorTurn().AsRead());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A turn by a typed angle counts with the quarter turns when it is one: a quarter turn typed and
// one back from its button leave the image standing as its page does. Any other angle leaves it
// turned, also when turned back by the same angle (the canvas has grown), until Undo takes that
// turn back.
TEST_F(EditorDialogsTest, ATypedTurnCancelsOutOnlyByQuarterTurns) {
  const auto turnBy = [this](const char* angle) {
    WhenShown<TfrmRotate>([angle](TfrmRotate& d) {
      d.E1->setText(angle);
      d.accept();
    });
    Action("mnuAnyAngle")->trigger();
  };
  turnBy("90");
  ASSERT_EQ(Editor->Image().GetWidth(), 300);
  Action("btn90clock")->trigger();
  ASSERT_EQ(Editor->Image().GetWidth(), 400);
  EXPECT_TRUE(Editor->EditorTurn().AsRead());
  turnBy("30");
  turnBy("-30");
  EXPECT_GT(Editor->Image().GetWidth(), 400);
  EXPECT_FALSE(Editor->EditorTurn().AsRead());
  Action("mnuUndo")->trigger();
  EXPECT_FALSE(Editor->EditorTurn().AsRead());
  Action("mnuUndo")->trigger();
  EXPECT_TRUE(Editor->EditorTurn().AsRead());
  EXPECT_EQ(Editor->Image().GetWidth(), 400);
}

TEST_F(EditorDialogsTest, HistogramRemembersItsChannelAndCountsThePage) {
  WhenShown<TfrmHistogram>([](TfrmHistogram& d) {
    EXPECT_EQ(d.CB1->currentIndex(), 0);
    EXPECT_EQ(d.windowTitle(), "Histogram");
    EXPECT_EQ(d.HistogramBox1->GetKind(), hkGray);
    // Half black, half white: two equal bars at the ends.
    EXPECT_EQ(d.HistogramBox1->BarHeight(hkGray, 0), d.HistogramBox1->height());
    EXPECT_EQ(d.HistogramBox1->BarHeight(hkGray, 255), d.HistogramBox1->height());
    EXPECT_EQ(d.HistogramBox1->BarHeight(hkGray, 128), 0);
    d.CB1Change(1);
    d.accept();
  });
  Action("mnuHistogram")->trigger();
  WhenShown<TfrmHistogram>([](TfrmHistogram& d) {
    EXPECT_EQ(d.CB1->currentIndex(), 1);
    EXPECT_EQ(d.HistogramBox1->GetKind(), hkRed);
    d.accept();
  });
  Action("mnuHistogram")->trigger();
}

TEST_F(EditorDialogsTest, InformationShowsTheEditorsLines) {
  WhenShown<TfrmExif>([](TfrmExif& d) {
    EXPECT_EQ(d.windowTitle(), "Image Properties");
    const QStringList lines = d.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3], "Width: 400 pixels");
    d.accept();
  });
  Action("mnuInformation")->trigger();
}

TEST_F(EditorDialogsTest, AboutOpensOnlyItsHttpsAndMailtoLinks) {
  EXPECT_EQ(AboutHomepage(QLocale::Italian).toString(), "https://kestrava.orlenby.com/it/");
  EXPECT_EQ(AboutHomepage(QLocale::Finnish).toString(), "https://kestrava.orlenby.com/");
  EXPECT_EQ(AboutContact().scheme(), "mailto");
  std::vector<QUrl> opened;
  WhenShown<TfrmAboutEd>([&](TfrmAboutEd& d) {
    EXPECT_EQ(d.windowTitle(), "About");
    d.OpenLink = [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    QTest::mouseClick(d.L4, Qt::LeftButton);
    QTest::mouseClick(d.L6, Qt::LeftButton);
    d.accept();
  });
  Action("mnuAbout")->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], AboutHomepage(QLocale::system().language()));
  EXPECT_EQ(opened[1], AboutContact());
}

}  // namespace
