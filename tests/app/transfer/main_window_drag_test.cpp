// Mouse gestures on the page strip, off-screen: a drag started by QTest's press and ten moves,
// its drop delivered where the test points (the window system's drag loop does not run
// off-screen), pages moving within the strip with one undo group, a drop past the last
// thumbnail, the page files of a drag another running process of the program may take, pages
// dragged from another window, wheel stepping, the hints, and the user's
// clipboard left alone by drags and drops.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <unistd.h>

#include "annotations/ievect.h"
#include "app/model/messages.h"
#include "app/model/process_runner.h"
#include "app/transfer/page_clipboard.h"
#include "app/transfer/page_files.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/set_up.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

// A drag's data delivered to target at point, as the window system's drag loop would.
void DeliverDrop(QWidget* target, const QPoint& point, const QMimeData* data,
                 Qt::DropActions actions = Qt::MoveAction) {
  QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(point, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // What takes a while (reading another window's pages) runs once the drop is over.
  QCoreApplication::processEvents();
}

class StripGestureTest : public MainWindowFixture {
 protected:
  ~StripGestureTest() override { QGuiApplication::clipboard()->clear(); }

  // A window of the size on count pages told apart by their widths.
  std::unique_ptr<TfrmMain> PagesByWidth(int32_t count, QSize size) {
    std::vector<TTestPage> pages;
    for (int32_t i = 0; i < count; ++i) pages.push_back({TPageKind::Grey, 60 + i, 40});
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    auto window = Start({file});
    window->resize(size);
    QApplication::processEvents();
    return window;
  }

  // Six pages, the strip's thumbnails small enough to be all in view.
  std::unique_ptr<TfrmMain> SixPages() {
    auto window = PagesByWidth(6, {1000, 700});
    window->VavodIvMView1->SetThumbWidth(40);
    window->VavodIvMView1->SetThumbHeight(40);
    QApplication::processEvents();
    return window;
  }

  static QPoint Centre(TfrmMain& window, int32_t page) {
    TVavodIvMView& strip = *window.VavodIvMView1;
    return QPoint(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                  strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2);
  }

  // The pages by their original index (told by their widths).
  static std::vector<int32_t> Order(TfrmMain& window) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i)
      order.push_back(window.VavodIvMView1->ImageOriginalWidth(i) - 60);
    return order;
  }

  // Presses on page from, moves ten times with the button held and releases; run takes the
  // drag that starts.
  static void DragFrom(TfrmMain& window, int32_t from, const std::function<void(QDrag&)>& run) {
    window.RunDrag = run;
    QWidget* strip = window.VavodIvMView1->viewport();
    const QPoint start = Centre(window, from);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
    for (int32_t k = 1; k <= 10; ++k) QTest::mouseMove(strip, start + QPoint(k, k));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start + QPoint(10, 10));
  }

  // The drag from page from drops at point on target; how many drags started.
  static int32_t DragFromTo(TfrmMain& window, int32_t from, QWidget* target, const QPoint& point) {
    int32_t drags = 0;
    DragFrom(window, from, [&](QDrag& drag) {
      ++drags;
      DeliverDrop(target, point, drag.mimeData());
    });
    return drags;
  }

  static void CtrlClick(TfrmMain& window, int32_t page) {
    QTest::mouseClick(window.VavodIvMView1->viewport(), Qt::LeftButton, Qt::ControlModifier, Centre(window, page));
  }
};

TEST_F(StripGestureTest, PagesDraggedOntoAPageMoveBehindItWithOneUndo) {
  auto window = SixPages();
  QGuiApplication::clipboard()->setText("the user's own text");
  QWidget* strip = window->VavodIvMView1->viewport();
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, Centre(*window, 0));
  CtrlClick(*window, 1);
  ASSERT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 2);
  EXPECT_EQ(DragFromTo(*window, 0, strip, Centre(*window, 4)), 1);
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{2, 3, 4, 0, 1, 5}));
  const std::vector<std::string>& lines = window->History.GetLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string tag = UndoTag(SplitUndoLine(lines[0]).Arguments);
  EXPECT_EQ(lines[0], "MoveFromTo, " + tag + ", Start=0, Finish=4");
  EXPECT_EQ(lines[1], "MoveFromTo, " + tag + ", Start=0, Finish=4");
  // The dragged pages stay selected, and the labels follow the new order; the moved pages carry
  // the modified mark, the pages they passed do not.
  EXPECT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 2);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(2)->Caption, "Page 3");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(3)->Caption, "Page 4*");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(4)->Caption, "Page 5*");
  EXPECT_TRUE(window->Doc.Modified);

  window->mnuUndo->trigger();
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own text");
}

TEST_F(StripGestureTest, ADropPastTheLastThumbnailTargetsTheLastPage) {
  auto window = SixPages();
  QWidget* strip = window->VavodIvMView1->viewport();
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, Centre(*window, 1));
  const QPoint past = Centre(*window, 5) + QPoint(0, 3 * window->VavodIvMView1->GetCellHeight());
  ASSERT_EQ(window->VavodIvMView1->ImageAtPos(past.x(), past.y()), -1);
  ASSERT_EQ(window->VavodIvMView1->InsertingPoint(past.x(), past.y()), 6);
  EXPECT_EQ(DragFromTo(*window, 1, strip, past), 1);
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{0, 2, 3, 4, 5, 1}));
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_TRUE(window->History.Last().ends_with(", Start=1, Finish=5"));
}

// At the strip's own thumbnail size, a page released in the gap between two thumbnails (below
// the bottom caption of one, above the top caption of the next) goes in between them, whether
// it came from before or after the gap; one undo puts it back.
TEST_F(StripGestureTest, APageDroppedInTheGapBetweenTwoThumbnailsGoesInBetweenThem) {
  auto window = PagesByWidth(4, {1000, 900});
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.GetThumbHeight(), window->Settings.ThSize);
  ASSERT_EQ(strip.GetColumns(), 1);
  // The middle of the gap in front of page next.
  const auto gapBefore = [&](int32_t next) {
    return QPoint(strip.ImageX(next) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                  (strip.ImageY(next - 1) + strip.GetThumbHeight() + strip.ImageY(next)) / 2 -
                      strip.GetViewY());
  };
  const struct {
    const char* Name;
    int32_t From, Next;
    std::vector<int32_t> Order;
  } cases[] = {
      {"page 1 between pages 3 and 4", 0, 3, {1, 2, 0, 3}},
      {"page 4 between pages 1 and 2", 3, 1, {0, 3, 1, 2}},
      {"page 3 between pages 1 and 2", 2, 1, {0, 2, 1, 3}},
      {"page 2 between pages 3 and 4", 1, 3, {0, 2, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QPoint gap = gapBefore(c.Next);
    ASSERT_EQ(strip.ImageAtPos(gap.x(), gap.y()), -1);
    ASSERT_GE(gap.y(), 0);
    ASSERT_LT(gap.y(), strip.viewport()->height());
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(*window, c.From));
    EXPECT_EQ(DragFromTo(*window, c.From, strip.viewport(), gap), 1);
    EXPECT_EQ(Order(*window), c.Order);
    window->mnuUndo->trigger();
    EXPECT_EQ(Order(*window), (std::vector<int32_t>{0, 1, 2, 3}));
  }
}

TEST_F(StripGestureTest, OnlyTheTenthMoveWithTheButtonHeldStartsADrag) {
  auto window = SixPages();
  QWidget* strip = window->VavodIvMView1->viewport();
  int32_t drags = 0;
  window->RunDrag = [&](QDrag&) { ++drags; };
  const QPoint start = Centre(*window, 2);
  QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
  for (int32_t k = 1; k <= 9; ++k) QTest::mouseMove(strip, start + QPoint(k, 0));
  QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start);
  for (int32_t k = 1; k <= 20; ++k) QTest::mouseMove(strip, start + QPoint(k, 0));
  EXPECT_EQ(drags, 0);
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(StripGestureTest, SixWheelNotchesStepOnePage) {
  auto window = SixPages();
  window->VavodIvMView1ImageSelect(2);
  WheelOverStrip(*window, 5, -120);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
  WheelOverStrip(*window, 1, -120);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 3);
  WheelOverStrip(*window, 6, 120);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
  // Not beyond the last page.
  window->VavodIvMView1ImageSelect(5);
  WheelOverStrip(*window, 12, -120);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 5);
}

TEST_F(StripGestureTest, TheHintFollowsThePointer) {
  auto window = SixPages();
  QWidget* strip = window->VavodIvMView1->viewport();
  window->VavodIvMView1ImageSelect(1);
  QTest::mouseMove(strip, Centre(*window, 1));
  EXPECT_EQ(window->RzStatusPane1->text().toStdString(), MsgText("MsgHint1"));
  QTest::mouseMove(strip, Centre(*window, 3));
  EXPECT_EQ(window->RzStatusPane1->text().toStdString(), MsgText("MsgHint3"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window->VavodIvMView1, &leave);
  EXPECT_TRUE(window->RzStatusPane1->text().isEmpty());
}

TEST_F(StripGestureTest, PagesDroppedOnThePageViewGoAfterThePageShown) {
  auto window = SixPages();
  QWidget* strip = window->VavodIvMView1->viewport();
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, Centre(*window, 0));
  DragFrom(*window, 0, [&](QDrag& drag) {
    // The page shown while the drag runs is page 3.
    window->VavodIvMView1ImageSelect(3);
    DeliverDrop(window->VavodIv1->viewport(), window->VavodIv1->viewport()->rect().center(), drag.mimeData());
  });
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{1, 2, 3, 0, 4, 5}));
}

TEST_F(StripGestureTest, PagesOfAnotherWindowGoInAtTheDropPointInReverseOrder) {
  auto window = SixPages();
  QGuiApplication::clipboard()->setText("the user's own text");
  // Pages 1 and 4 dragged out of a window of another running process of the program, and a
  // third page of that drag whose file is gone.
  const auto other = static_cast<uint32_t>(::getppid());
  const std::string folder = window->PageFolder();
  const TPageFileBatch batch = ReservePageFiles(folder, other, {1, 4, 5}, true);
  ASSERT_EQ(batch.Names.size(), 3u);
  ASSERT_TRUE(WritePageFile(folder, batch.Names[0], *window->VavodIvMView1, 1, &window->PageProperties[1]));
  ASSERT_TRUE(WritePageFile(folder, batch.Names[1], *window->VavodIvMView1, 4, &window->PageProperties[4]));
  std::filesystem::remove(folder + batch.Names[2]);
  QMimeData data;
  const std::string list = PageListText(batch.Names, false);
  data.setData(kPageListMimeType, QByteArray(list.data(), static_cast<qsizetype>(list.size())));
  QWidget* strip = window->VavodIvMView1->viewport();

  DeliverDrop(strip, Centre(*window, 2), &data);
  ASSERT_EQ(Order(*window), (std::vector<int32_t>{0, 1, 4, 1, 2, 3, 4, 5}));
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(2)->Caption, MsgText("MsgInserted"));
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(7)->Caption, "Page 8");
  const std::vector<std::string>& lines = window->History.GetLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string tag = UndoTag(SplitUndoLine(lines[0]).Arguments);
  EXPECT_EQ(lines[0], "NewDroppedPage, " + tag + ", Page=2");
  EXPECT_EQ(lines[1], "NewDroppedPage, " + tag + ", Page=2");
  window->mnuUndo->trigger();
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

  // Dropped on an empty window, they make a new document without an undo line.
  Answer = QMessageBox::No;
  ASSERT_TRUE(window->Clear1Click());
  DeliverDrop(strip, strip->rect().center(), &data);
  EXPECT_EQ(Order(*window), (std::vector<int32_t>{4, 1}));
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own text");
}

TEST_F(StripGestureTest, WhileAnotherProcessOfTheProgramRunsADragWritesItsPageFiles) {
  auto window = SixPages();
  // A second process of the program, which could take the drop.
  kestrava::test::KilledChild other([] {
    for (;;) ::pause();
  });
  ASSERT_EQ(CountProcessesNamed(), 2);
  QTest::mouseClick(window->VavodIvMView1->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(*window, 3));
  std::string list;
  DragFrom(*window, 3, [&](QDrag& drag) { list = drag.mimeData()->data(kPageListMimeType).toStdString(); });
  // The list has no marker line, names this window's page 3, and its file holds that page.
  EXPECT_FALSE(IsPageClipboardText(list));
  const TPageList pages = ReadPageList(list);
  ASSERT_EQ(pages.Names.size(), 1u);
  const std::string& name = pages.Names[0];
  EXPECT_EQ(list, name + "\r\n");
  EXPECT_EQ(PageFileParts(name)->Window, static_cast<uint32_t>(window->Handle()));
  EXPECT_EQ(PageFileParts(name)->Index, 3);
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_TRUE(ReadPageFile(window->PageFolder(), name, image, params));
  EXPECT_EQ(image.GetWidth(), 63);
  // The window removes the file when it closes.
  const std::vector<std::string>& temp = window->Temp;
  EXPECT_NE(std::find(temp.begin(), temp.end(), window->PageFolder() + name), temp.end());
}

TEST_F(StripGestureTest, TheDragIsLeftToQtWhichEndsItOnceAReceiverHasItsData) {
  // On X11 a program receiving the drop fetches the data only after the drag has returned; the
  // window must not delete the drag (and its data) then.
  auto window = SixPages();
  QPointer<QDrag> started;
  DragFrom(*window, 2, [&](QDrag& drag) { started = &drag; });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(started.isNull());
  EXPECT_TRUE(started->mimeData()->hasFormat(kPageListMimeType));
}

}  // namespace
