// Tests of the thumbnail strip, off-screen: three pages with their captions and the selection
// frame in a rendered picture, selection by mouse and keys with its events, where a Shift range
// starts after a command passed through pages and after a move, positions, a strip
// of 10,000 pages that makes only the thumbnails in view, pages handed over by a worker thread
// while the strip is shown, and a multi-page load through the strip's component.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"
#include "io/iomviewstore.h"
#include "io/vavodivmio.h"
#include "processing/vavodivproc.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::EnsureQtApplication;
using kestrava::test::TempDir;

constexpr TColor kColours[3] = {clRed, clLime, clBlue};

class StripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
  void SetUp() override {
    EnsureQtApplication<QApplication>();
    strip = std::make_unique<TVavodIvMView>(nullptr, false);
    strip->resize(300, 400);
    strip->SetThumbWidth(80);
    strip->SetThumbHeight(80);
    strip->SetBackground(0x808080);
    strip->SetThumbnailsBackground(clWhite);
    strip->SetSelectionColor(clRed);
    strip->SelectionWidth = 3;
    strip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get(), kestrava::test::kPatienceMs));
  }
  void AddPages(int32_t count, int32_t w = 60, int32_t h = 40) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t at = strip->ImageCount();
      strip->InsertImage(at);
      TIEBitmap page(w, h, ie24RGB);
      page.Fill(kColours[i % 3]);
      strip->SetImage(at, page);
    }
  }
  QImage Shot() { return strip->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  std::unique_ptr<TVavodIvMView> strip;
};

// True when some pixel of the rectangle has the colour.
bool HasColour(const QImage& image, const QRect& rect, QRgb colour) {
  for (int32_t y = rect.top(); y <= rect.bottom(); ++y) {
    for (int32_t x = rect.left(); x <= rect.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    }
  }
  return false;
}

TEST_F(StripTest, ThreePagesWithCaptionsAndTheSelection) {
  AddPages(3);
  for (int32_t i = 0; i < 3; ++i) {
    strip->ImageTopText(i)->Caption = "Page " + std::to_string(i + 1);
    strip->ImageTopText(i)->FontColor = clBlue;
    strip->ImageBottomText(i)->Caption = "doc.tif";
    strip->ImageBottomText(i)->FontColor = clBlack;
    strip->ImageBottomText(i)->Background = clLime;
    strip->ImageInfoText(i)->Caption = "60 x 40";
  }
  strip->SetSelectedImage(1);
  const QImage shot = Shot();
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int32_t x = strip->ImageX(i) - strip->GetViewX(), y = strip->ImageY(i) - strip->GetViewY();
    const TColor c = kColours[i];
    // The thumbnail in the middle of its box, in the page's colour.
    EXPECT_EQ(shot.pixel(x + 40, y + 35) & 0xFFFFFF, QColor(c & 0xFF, (c >> 8) & 0xFF, c >> 16).rgb() & 0xFFFFFF);
    const int32_t th = (strip->GetCellHeight() - 80) / 2;
    EXPECT_TRUE(HasColour(shot, QRect(x, y - th, 80, th), qRgb(0, 0, 255)));         // top text in blue
    EXPECT_TRUE(HasColour(shot, QRect(x, y + 80, 80, th), qRgb(0, 255, 0)));         // bottom background
    EXPECT_TRUE(HasColour(shot, QRect(x, y + 80 - th, 80, th), qRgb(0, 0, 0)));      // info text
    const bool framed = (shot.pixel(x + 1, y + 10) & 0xFFFFFF) == 0xFF0000u;
    EXPECT_EQ(framed, i == 1);
  }
}

TEST_F(StripTest, MouseAndKeysSelectAndReport) {
  AddPages(5);
  std::vector<std::string> events;
  strip->OnImageSelect = [&](TVavodIvMView&, int32_t i) { events.push_back("select " + std::to_string(i)); };
  strip->OnImageDeselect = [&](TVavodIvMView&, int32_t i) { events.push_back("deselect " + std::to_string(i)); };
  QWidget* vp = strip->viewport();
  auto centre = [&](int32_t i) {
    return QPoint(strip->ImageX(i) - strip->GetViewX() + 40, strip->ImageY(i) - strip->GetViewY() + 40);
  };
  EXPECT_EQ(strip->ImageAtPos(centre(2).x(), centre(2).y()), 2);
  QTest::mouseClick(vp, Qt::LeftButton, {}, centre(0));
  QTest::mouseClick(vp, Qt::LeftButton, {}, centre(2));
  EXPECT_EQ(events, (std::vector<std::string>{"select 0", "deselect 0", "select 2"}));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(4));
  EXPECT_EQ(strip->SelectedImage(), 4);
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 2);
  EXPECT_EQ(strip->MultiSelectedImages(0), 2);
  EXPECT_EQ(strip->MultiSelectedImages(1), 4);
  QTest::keyClick(strip.get(), Qt::Key_Left);
  EXPECT_EQ(strip->SelectedImage(), 3);
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 1);
  EXPECT_EQ(events.back(), "select 3");
  strip->DeselectNone();
  EXPECT_EQ(strip->SelectedImage(), -1);
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 0);
  // Dropping past the last page appends.
  EXPECT_EQ(strip->InsertingPoint(centre(4).x() + 20, centre(4).y() + 200), 5);
}

// A command passes through pages with SetSelectedImage and ends on a page with MakeCurrent. The
// page the user was on is announced as left once, before the first change and still current;
// where a Shift range starts moves only when the command ends on another page, and stays with
// its page when pages move.
TEST_F(StripTest, TheRangeStartsWhereTheUserLastWentToAnotherPage) {
  AddPages(6);
  std::vector<std::string> events;
  strip->OnImageDeselect = [&](TVavodIvMView& s, int32_t i) {
    events.push_back("leave " + std::to_string(i) + (s.SelectedImage() == i ? "" : " (no longer current)"));
  };
  const auto selected = [&] {
    std::vector<int32_t> pages;
    for (int32_t k = 0; k < strip->MultiSelectedImagesCount(); ++k) pages.push_back(strip->MultiSelectedImages(k));
    return pages;
  };
  const auto extend = [&](int32_t from) {
    strip->MakeCurrent(from);
    QTest::keyClick(strip.get(), Qt::Key_Right, Qt::ShiftModifier);
  };
  QTest::keyClick(strip.get(), Qt::Key_Home);
  QTest::keyClick(strip.get(), Qt::Key_Right);  // page 1 reached by a key
  // Through pages 4 and 0, back on page 1: one announcement, the range from page 1.
  strip->DeselectNone();
  strip->SetSelectedImage(4);
  strip->SetSelectedImage(0);
  strip->MakeCurrent(1);
  EXPECT_EQ(events, (std::vector<std::string>{"leave 0", "leave 1"}));
  QTest::keyClick(strip.get(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::vector<int32_t>{1, 2}));
  // Ended on page 4: the range from page 4.
  strip->DeselectNone();
  extend(4);
  EXPECT_EQ(selected(), (std::vector<int32_t>{4, 5}));
  // On page 4, moved to the front: the range's start goes with it.
  strip->MakeCurrent(4);
  strip->MoveImage(4, 0);
  ASSERT_EQ(strip->SelectedImage(), 0);
  QTest::keyClick(strip.get(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::vector<int32_t>{0, 1}));
}

// Select all selects every page and keeps the current one, announcing nothing; with no current
// page the first becomes current, and a Shift range starts from it.
TEST_F(StripTest, SelectAllKeepsTheCurrentPageOrMakesTheFirstCurrent) {
  AddPages(5);
  std::vector<int32_t> left;
  strip->OnImageDeselect = [&](TVavodIvMView&, int32_t i) { left.push_back(i); };
  QTest::keyClick(strip.get(), Qt::Key_Home);
  QTest::keyClick(strip.get(), Qt::Key_Right);
  QTest::keyClick(strip.get(), Qt::Key_Right);
  strip->SelectAll();
  EXPECT_EQ(strip->SelectedImage(), 2);
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 5);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 1}));
  strip->DeselectNone();
  strip->SelectAll();
  EXPECT_EQ(strip->SelectedImage(), 0);
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 5);
  QTest::keyClick(strip.get(), Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(strip->MultiSelectedImagesCount(), 2);
  EXPECT_EQ(strip->MultiSelectedImages(0), 0);
  EXPECT_EQ(strip->MultiSelectedImages(1), 1);
}

// The insertion index at a point is the place in front of the page whose cell holds it, or
// whose cell the gap above or to the left of it leads to.
TEST_F(StripTest, TheGapInFrontOfAThumbnailIsTheInsertionPlaceOfItsPage) {
  AddPages(7);
  ASSERT_EQ(strip->GetColumns(), 3);
  const int32_t gapX = strip->GetHorizontalGap() / 2, gapY = strip->GetVerticalGap() / 2;
  const int32_t th = (strip->GetCellHeight() - strip->GetThumbHeight()) / 2;
  // Window points: the middle of page i's thumbnail, and the left and top edges of its cell.
  const auto middle = [&](int32_t i) {
    return QPoint(strip->ImageX(i) - strip->GetViewX() + 40,
                  strip->ImageY(i) - strip->GetViewY() + 40);
  };
  const auto left = [&](int32_t i) { return strip->ImageX(i) - strip->GetViewX(); };
  const auto top = [&](int32_t i) { return strip->ImageY(i) - th - strip->GetViewY(); };
  const struct {
    const char* name;
    QPoint at;
    int32_t index;
  } cases[] = {
      {"on a thumbnail", middle(4), 4},
      {"on a thumbnail's top caption", QPoint(middle(4).x(), top(4) + 1), 4},
      {"on a thumbnail's bottom caption",
       QPoint(middle(1).x(), top(4) - strip->GetVerticalGap() - 2), 1},
      {"in the gap between two rows", QPoint(middle(4).x(), top(4) - gapY), 4},
      {"in the gap between two columns", QPoint(left(5) - gapX, middle(5).y()), 5},
      {"above the first row", QPoint(middle(1).x(), top(1) - 2), 1},
      {"left of the first column", QPoint(left(3) - 2, middle(3).y()), 3},
      {"right of the last column", QPoint(left(5) + strip->GetThumbWidth() + gapX, middle(5).y()),
       5},
      {"past the last page of the last row",
       QPoint(left(6) + strip->GetThumbWidth() + strip->GetHorizontalGap() + 10, middle(6).y()), 7},
      {"below the last row", QPoint(middle(6).x(), middle(6).y() + 2 * strip->GetCellHeight()), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip->InsertingPoint(c.at.x(), c.at.y()), c.index);
  }
}

TEST_F(StripTest, APressOnASelectedPageKeepsTheSelectionForADrag) {
  AddPages(5);
  QWidget* vp = strip->viewport();
  auto centre = [&](int32_t i) {
    return QPoint(strip->ImageX(i) - strip->GetViewX() + 40, strip->ImageY(i) - strip->GetViewY() + 40);
  };
  QTest::mouseClick(vp, Qt::LeftButton, {}, centre(1));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(3));
  ASSERT_EQ(strip->MultiSelectedImagesCount(), 2);
  // Pressed: both stay selected; released without a drag: the page alone.
  QTest::mousePress(vp, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 2);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 1);
  EXPECT_EQ(strip->SelectedImage(), 1);
  // A drag that starts between the two keeps both.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(3));
  QTest::mousePress(vp, Qt::LeftButton, {}, centre(1));
  strip->CancelPendingSelect();
  QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 2);
  // A press on a page outside the selection selects it alone at once.
  QTest::mousePress(vp, Qt::LeftButton, {}, centre(4));
  EXPECT_EQ(strip->MultiSelectedImagesCount(), 1);
  EXPECT_EQ(strip->SelectedImage(), 4);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(4));
}

TEST_F(StripTest, CaptionsAndTagsMoveWithTheirPages) {
  AddPages(3);
  for (int32_t i = 0; i < 3; ++i) {
    strip->ImageTopText(i)->Caption = std::to_string(i);
    strip->SetImageTag(i, 10 + i);
  }
  strip->MoveImage(0, 2);
  EXPECT_EQ(strip->ImageTopText(2)->Caption, "0");
  EXPECT_EQ(strip->GetImageTag(0), 11);
  strip->DeleteImage(0);
  EXPECT_EQ(strip->ImageTopText(0)->Caption, "2");
  strip->InsertImage(0);
  EXPECT_EQ(strip->ImageTopText(0)->Caption, "");
  EXPECT_EQ(strip->GetImageTag(1), 12);
  EXPECT_EQ(strip->ImageTopText(7), nullptr);
}

TEST_F(StripTest, TenThousandPagesMakeOnlyTheThumbnailsInView) {
  strip->SetImageCacheSize(200);
  TIEBitmap page(8, 8, ie8g);
  page.Fill(0);
  strip->LockPaint();
  for (int32_t i = 0; i < 10000; ++i) {
    strip->InsertImage(i);
    strip->SetImage(i, page);
  }
  strip->UnlockPaint();
  int32_t first = 0, last = -1;
  strip->VisibleRange(first, last);
  ASSERT_GT(last, first);
  const int32_t inView = last - first + 1;
  strip->Render();
  EXPECT_EQ(strip->GetThumbnailsMade(), inView);
  strip->Render();
  EXPECT_EQ(strip->GetThumbnailsMade(), inView);  // cached
  // Jumps through the strip: each paint makes the thumbnails of one screen at most.
  const int32_t maximum = strip->verticalScrollBar()->maximum();
  for (int32_t step = 1; step <= 10; ++step) {
    const int64_t before = strip->GetThumbnailsMade();
    strip->SetViewXY(0, maximum * step / 10);
    strip->Render();
    EXPECT_LE(strip->GetThumbnailsMade() - before, inView + strip->GetColumns());
  }
  strip->EnsureVisible(9999);
  EXPECT_TRUE(strip->IsVisible(9999, true));
}

TEST_F(StripTest, PagesHandedOverByAWorkerWhileShown) {
  std::thread worker([this] {
    for (int32_t i = 0; i < 6; ++i) {
      TIEBitmap page(30, 20, ie24RGB);
      page.Fill(kColours[i % 3]);
      QMetaObject::invokeMethod(strip.get(), [&] {
        strip->InsertImage(strip->ImageCount());
        strip->SetImage(strip->ImageCount() - 1, page);
        strip->ImageTopText(strip->ImageCount() - 1)->Caption = "loaded";
      }, Qt::BlockingQueuedConnection);
    }
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip->ImageCount() == 6; }, kestrava::test::kPatienceMs));
  worker.join();
  QApplication::processEvents();
  EXPECT_EQ(strip->ImageOriginalWidth(5), 30);
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(strip->ImageX(4) + 40, strip->ImageY(4) + 40) & 0xFFFFFF, 0x00FF00u);
}

// A page the store reads from a file of packed rows (a renderer's page, red, green, blue) gets
// the thumbnail its copy would get, made as its rows are read without the owner's picture when
// the owner keeps the page as it is; a page the owner shows otherwise, and a page lent out
// (whose rows in memory may differ from the file's), are made from their copies.
TEST_F(StripTest, APageInAFileOfPackedRowsGetsTheThumbnailOfItsCopy) {
  constexpr int32_t kWidth = 97, kHeight = 61;
  TIEBitmap page(kWidth, kHeight, ie24RGB);
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t r = uint8_t(x * 5 + y), g = uint8_t(y * 7), b = uint8_t(x ^ y);
      rgb.insert(rgb.end(), {r, g, b});
      page.GetScanline(y)[x * 3] = b;
      page.GetScanline(y)[x * 3 + 1] = g;
      page.GetScanline(y)[x * 3 + 2] = r;
    }
  }
  const std::shared_ptr<TIEPackedRowsFile> file = TIEPackedRowsFile::Create(IETempPath());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::pwrite(file->Handle(), rgb.data(), rgb.size(), 100), static_cast<ssize_t>(rgb.size()));
  // Page 0 lies in the file, page 1 is the same picture stored as it is.
  strip->InsertImage(0);
  ASSERT_TRUE(strip->SetImageEntry(0, strip->Images().AddPackedImage(file, 100, kWidth, kHeight)));
  strip->InsertImage(1);
  strip->SetImage(1, page);
  const auto thumbnail = [this](int32_t index) {
    return strip->Render().copy(strip->ImageX(index) - strip->GetViewX(), strip->ImageY(index) - strip->GetViewY(),
                                strip->GetThumbWidth(), strip->GetThumbHeight());
  };
  const QImage expected = thumbnail(1);
  int32_t handed = 0;
  bool kept = true;
  strip->OnThumbnailImage = [&](TVavodIvMView&, int32_t, TIEBitmap& image) {
    ++handed;
    image.Fill(clBlack);
  };
  strip->ThumbnailImageKept = [&](int32_t) { return kept; };
  strip->RedrawThumbnail(0);
  EXPECT_EQ(thumbnail(0), expected);
  EXPECT_EQ(handed, 0) << "no copy of the page handed to the owner";
  // Shown otherwise by the owner: made from the copy it changed.
  kept = false;
  strip->RedrawThumbnail(0);
  const QImage black = thumbnail(0);
  EXPECT_EQ(handed, 1);
  EXPECT_NE(black, expected);
  // Lent out and changed in memory: made from the lent image.
  kept = true;
  strip->OnThumbnailImage = nullptr;
  const std::shared_ptr<TIEBitmap> lent = strip->GetTIEBitmap(0);
  ASSERT_NE(lent, nullptr);
  lent->Fill(clBlack);
  strip->RedrawThumbnail(0);
  EXPECT_EQ(thumbnail(0), black);
  EXPECT_TRUE(strip->ReleaseBitmap(lent.get(), false));
}

TEST_F(StripTest, MultiPageLoadThroughTheStripsComponent) {
  TempDir dir;
  const std::string file = (dir / "three.tif").string();
  {
    TIEMViewStore pages(false);
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap page(50, 30, ie24RGB);
      page.Fill(kColours[i]);
      pages.InsertImage(i);
      pages.SetImage(i, page);
    }
    pages.GetMIO().SaveToFileTIFF(file);
    ASSERT_FALSE(pages.GetMIO().Aborting);
  }
  std::vector<int32_t> progress;
  bool finished = false;
  strip->OnProgress = [&](TVavodIvMView&, int32_t p) { progress.push_back(p); };
  strip->OnFinishWork = [&](TVavodIvMView&) { finished = true; };
  strip->GetMIO().LoadFromFile(file);
  EXPECT_TRUE(finished);
  ASSERT_EQ(strip->ImageCount(), 3);
  EXPECT_EQ(strip->GetMIO().ParamsCount(), 3);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  TIEBitmap second;
  ASSERT_TRUE(strip->CopyToIEBitmap(1, second));
  EXPECT_EQ(second.GetPixelAsRGB(3, 3), (TIERGBTriple{0, 255, 0}));
  const std::string copy = (dir / "second.tif").string();
  EXPECT_TRUE(strip->SaveImageToFile(1, copy));
}

}  // namespace

namespace {

// The strip's processing component works on the selected page: the page is stored back and its
// thumbnail drawn again; another selection gives it the other page; a component attached from
// outside lets go of the strip when the strip goes.
TEST_F(StripTest, ProcessingComponentWorksOnTheSelectedPage) {
  AddPages(3);
  TVavodIvProc& proc = strip->Proc();
  strip->SetSelectedImage(1);
  EXPECT_EQ(strip->GetIEBitmap(), proc.GetIEBitmap());
  Shot();
  proc.Negative();
  TIEBitmap page;
  ASSERT_TRUE(strip->CopyToIEBitmap(1, page));
  EXPECT_EQ(page.GetPixelAsRGB(5, 5), (TIERGBTriple{255, 0, 255}));  // lime turned magenta
  ASSERT_TRUE(strip->CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetPixelAsRGB(5, 5), (TIERGBTriple{0, 0, 255}));  // red page untouched
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(strip->ImageX(1) - strip->GetViewX() + 40, strip->ImageY(1) - strip->GetViewY() + 35) & 0xFFFFFF,
            0xFF00FFu);

  strip->SetSelectedImage(2);
  proc.Negative();
  ASSERT_TRUE(strip->CopyToIEBitmap(2, page));
  EXPECT_EQ(page.GetPixelAsRGB(5, 5), (TIERGBTriple{0, 255, 255}));  // blue turned yellow
  ASSERT_TRUE(strip->CopyToIEBitmap(1, page));
  EXPECT_EQ(page.GetPixelAsRGB(5, 5), (TIERGBTriple{255, 0, 255}));

  // Deleting the selected page hands the component the page selected after it.
  strip->DeleteImage(2);
  ASSERT_EQ(strip->SelectedImage(), 1);
  EXPECT_EQ(proc.GetIEBitmap(), strip->GetIEBitmap());
  EXPECT_EQ(proc.GetIEBitmap()->GetPixelAsRGB(5, 5), (TIERGBTriple{255, 0, 255}));

  TVavodIvProc outside;
  outside.SetAttachedVavodIv(strip.get());
  strip.reset();
  EXPECT_EQ(outside.GetAttachedVavodIv(), nullptr);
  EXPECT_NE(outside.GetIEBitmap(), nullptr);
}

}  // namespace
