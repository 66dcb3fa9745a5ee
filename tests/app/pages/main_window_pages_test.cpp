// The page commands of the main window that change page images: turning pages with their
// annotation objects and their orientation, resizing, deskew with its threshold and crop,
// dividing pages, the undo lines they write and ESC during a batch; the pictures of the turning
// buttons.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <functional>

#include "app/model/undo_log.h"
#include "app/model/user_folders.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/page_commands.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "processing/iedeskew.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/core/scoped_value.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::AnnotationRects;
using kestrava::test::ScopedValue;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class PageCommandsTest : public MainWindowFixture {
 protected:
  std::string Document(const std::vector<TTestPage>& pages, const std::string& name = "pages.tif") {
    const std::string file = (Dir / name).string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    return file;
  }

  static std::unique_ptr<TIEBitmap> Page(TfrmMain& window, int32_t index) {
    auto image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(window.VavodIvMView1->CopyToIEBitmap(index, *image));
    return image;
  }

  static void Select(TfrmMain& window, std::initializer_list<int32_t> pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
  }

  // The pages of a file as our reader sees them.
  static std::vector<std::unique_ptr<TIEBitmap>> FilePages(const std::string& file) {
    TIEMViewStore strip;
    strip.GetMIO().NativePixelFormat = true;
    strip.GetMIO().LoadFromFileTIFF(file);
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    for (int32_t i = 0; i < strip.ImageCount(); ++i) {
      auto page = std::make_unique<TIEBitmap>();
      strip.CopyToIEBitmap(i, *page);
      pages.push_back(std::move(page));
    }
    return pages;
  }

  // Pixels that differ between two images in ImageMagick's view; -1 when it cannot tell.
  static int64_t DifferentPixels(const std::string& a, const std::string& b) {
    std::string out;
    const int rc = kestrava::test::RunTool({"compare", "-metric", "AE", a, b, "null:"}, &out,
                                           kestrava::test::ToolOutput::Stderr);
    if (rc != 0 && rc != 1) return -1;
    return std::llround(std::strtod(out.c_str(), nullptr));
  }
};

// The counter-clockwise quarter turn of a 1-bit image: new (x, y) = old (w - 1 - y, x).
bool IsQuarterTurnOf(TIEBitmap& turned, TIEBitmap& original) {
  if (turned.GetWidth() != original.GetHeight() || turned.GetHeight() != original.GetWidth()) return false;
  for (int32_t y = 0; y < turned.GetHeight(); ++y)
    for (int32_t x = 0; x < turned.GetWidth(); ++x)
      if (kestrava::test::PixelBytes(turned, x, y) !=
          kestrava::test::PixelBytes(original, original.GetWidth() - 1 - y, x))
        return false;
  return true;
}

TEST_F(PageCommandsTest, RotateTurnsTheSelectedPagesWithTheirObjects) {
  const std::string file = Document({{TPageKind::G4, 201, 150, true},
                                     {TPageKind::Grey, 60, 40},
                                     {TPageKind::Jpeg, 101, 77, true},
                                     {TPageKind::Palette, 64, 48}});
  auto window = Start({file});
  auto page0 = Page(*window, 0);
  const std::vector<TRect> objects0 = AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(objects0.size(), 2u);
  Select(*window, {0, 2});
  window->mnuRotateLeft->trigger();

  ASSERT_FALSE(window->History.Empty());
  EXPECT_EQ(window->History.Last(), "Rotate90, 0 2 ");
  auto turned0 = Page(*window, 0);
  EXPECT_TRUE(IsQuarterTurnOf(*turned0, *page0));
  EXPECT_EQ(Page(*window, 2)->GetWidth(), 77);
  EXPECT_EQ(Page(*window, 2)->GetHeight(), 101);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 60);  // not selected
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(0)->Caption, "150 x 201");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(0)->Caption, "Page 1*");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  // Objects turn about the image: (x, y) -> (y, 2 x (201 div 2) - x); the box in order, the line
  // with its ends as they were.
  const std::vector<TRect> turned = AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(turned.size(), 2u);
  const TRect box = objects0[0], line = objects0[1];
  EXPECT_EQ(turned[0], (TRect{box.Top, 200 - box.Right, box.Bottom, 200 - box.Left}));
  EXPECT_EQ(turned[1], (TRect{line.Top, 200 - line.Left, line.Bottom, 200 - line.Right}));
  // The selection is as it was.
  EXPECT_TRUE(window->VavodIvMView1->IsSelected(0));
  EXPECT_TRUE(window->VavodIvMView1->IsSelected(2));
  EXPECT_FALSE(window->VavodIvMView1->IsSelected(1));

  // Saved and read by ImageMagick: the page is the original turned 90 degrees to the left.
  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  std::string info;
  if (kestrava::test::HaveTiffTools()) {
    ASSERT_EQ(kestrava::test::RunTool({"tiffinfo", file}, &info), 0);
    EXPECT_NE(info.find("Image Width: 150 Image Length: 201"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 77 Image Length: 101"), std::string::npos) << info;
  }
  const std::string original = (Dir / "original.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(original, {{TPageKind::G4, 201, 150}}));
  if (kestrava::test::HaveTool("compare")) {
    const std::string rotated = (Dir / "rotated.tif").string();
    ASSERT_EQ(kestrava::test::RunTool({"convert", original + "[0]", "-rotate", "-90", rotated}), 0);
    EXPECT_EQ(DifferentPixels(rotated, file + "[0]"), 0);
  }
}

// A square page whose turned picture finds no memory is not turned: its size cannot tell, so
// the turn itself says it did not happen. The page (a grey page of 8200 x 8200, 67 MB, which the
// strip holds whole and lends without a copy) has room in the page store, but no block of memory
// above 1 MB and no temporary file can be had for the turned picture. The page, its objects, the
// undo log and the modified mark stay as they were, and the message names the memory.
TEST_F(PageCommandsTest, ASquarePageWhoseTurnFindsNoMemoryIsLeftAsItWas) {
  auto window = Start({Document({{TPageKind::Grey, 8200, 8200, true}})});
  const std::vector<TRect> objects = AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(objects.size(), 2u);
  Shown.clear();
  {
    const ScopedValue<bool> noFile(IEFileFallback, false);
    const ScopedValue<int64_t> noBlock(IEPixelBlockLimit, int64_t{1} << 20);
    window->mnuRotateLeft->trigger();
  }
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("not enough memory"), std::string::npos) << Shown[0];
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0)), objects);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(0)->Caption, "Page 1");
}

// A page command that holds the strip while it works gives the keyboard back to it: Delete then
// deletes the selected page, and a pasted page list does not land in the page number box.
TEST_F(PageCommandsTest, TheStripKeepsTheKeyboardThroughAPageCommand) {
  const TTestPage page{TPageKind::Grey, 40, 30};
  auto window = Start({Document({page, page, page})});
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->VavodIvMView1->setFocus();
  window->VavodIvMView1ImageSelect(1);
  ASSERT_TRUE(window->VavodIvMView1->hasFocus());

  window->mnuRotateLeftClick(window->mnuRotateRight);
  ASSERT_EQ(Page(*window, 1)->GetWidth(), 30);
  EXPECT_TRUE(window->VavodIvMView1->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  EXPECT_TRUE(window->VavodIvMView1->hasFocus());
  EXPECT_TRUE(window->PgEditNr->text().startsWith("Pg.")) << window->PgEditNr->text().toStdString();
}

TEST_F(PageCommandsTest, RotateRightAnd180GiveTheirSizesAndWords) {
  const std::string file = Document({{TPageKind::Grey, 60, 40}, {TPageKind::Palette, 31, 17}});
  auto window = Start({file});
  window->VavodIvMView1ImageSelect(1);
  window->btnRotateRight->trigger();
  EXPECT_EQ(window->History.Last(), "Rotate270, 1 ");
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 17);
  window->mnuRotate180->trigger();
  EXPECT_EQ(window->History.Last(), "Rotate180, 1 ");
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 17);
  EXPECT_EQ(Page(*window, 1)->GetPixelFormat(), ie8p);
  EXPECT_EQ(Page(*window, 0)->GetWidth(), 60);
}

// A turned page stands as it is shown: saved, it tells viewers to turn it no more (orientation
// 1, top left), whether it carried its orientation in EXIF data (written by our own writer) or
// by the TIFF tag alone (set by tiffset); the page not turned keeps its own, and so does a page
// whose turn was undone. tiffdump reads the saved tags.
TEST_F(PageCommandsTest, ATurnedPageTellsViewersToTurnItNoMore) {
  if (!kestrava::test::HaveTools({"tiffdump", "tiffset"})) GTEST_SKIP() << "needs libtiff's tools";
  struct Case {
    const char* name;
    bool exif;
    std::vector<double> upright;  // tag 274 of the turned page
  };
  const Case cases[] = {{"in EXIF data", true, {1}}, {"by the tag alone", false, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> orientations = {6, 3, 8};
    std::vector<TTestPage> layout;
    for (const int32_t orientation : orientations) layout.push_back({TPageKind::Grey, 60, 40, false, 0, c.exif ? orientation : 0});
    const std::string file = Document(layout, c.exif ? "exif.tif" : "tag.tif");
    for (int32_t page = 0; !c.exif && page < 3; ++page) {
      ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-d", std::to_string(page), "-s", "274",
                                         std::to_string(orientations[size_t(page)]), file}),
                0);
    }
    auto window = Start({file});
    window->Settings.Backup = false;
    Select(*window, {0});
    window->btnRotateRight->trigger();
    Select(*window, {2});
    window->btnRotateRight->trigger();
    window->mnuUndo->trigger();
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, 274), c.upright);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 1, 274), std::vector<double>{3});
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 2, 274), std::vector<double>{8});
  }
}

// A page keeps its orientation while its pixels stand as they were read, whatever happened in
// between: a turn undone after a resize, turns that cancel out, a turn undone after a save. Only
// a page whose pixels stand turned is stored upright (orientation 1, top left, in the tag its
// file held). Three pages tell viewers how to turn them
// by the tag alone (tiffset); the second is worked on through the Page menu and the keys, and
// the document saved with Ctrl+S. tiffdump reads tag 274 of each saved page; ImageMagick shows
// the second as a viewer does (auto-orient), which must be the original page as a viewer shows
// it, resized as the page was (300 x 200, nearest pixel), or what the window showed after a turn.
TEST_F(PageCommandsTest, APageKeepsItsOrientationWhileItsPixelsStandAsRead) {
  if (!kestrava::test::HaveTools({"tiffdump", "tiffset", "convert", "compare"}))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  struct Case {
    const char* name;
    // "resize" (Page > Resize... to 300 x 200), "right", "left", "180" (Page > Rotate page(s)),
    // or keys typed.
    std::vector<const char*> steps;
    std::vector<double> orientation;  // tag 274 of the saved second page
    std::vector<std::string> viewer;  // what ImageMagick does to the original second page to show it so
  };
  const std::vector<std::string> asRead = {"-auto-orient"};
  const Case cases[] = {
      {"resized, turned right, the turn undone",
       {"resize", "right", "Ctrl+Z"},
       {3},
       {"-sample", "300x200!", "-auto-orient"}},
      {"turned right and back left", {"right", "left"}, {3}, asRead},
      {"turned right twice and half round", {"right", "right", "180"}, {3}, asRead},
      {"turned right, saved, the turn undone", {"right", "Ctrl+S", "Ctrl+Z"}, {3}, asRead},
      {"turned right", {"right"}, {1}, {"-rotate", "90"}},
      {"resized and turned right",
       {"resize", "right"},
       {1},
       {"-sample", "300x200!", "-rotate", "90"}},
  };
  const std::vector<int32_t> orientations = {6, 3, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Document({{TPageKind::Grey, 60, 40}, {TPageKind::Grey, 60, 40}, {TPageKind::Grey, 60, 40}},
                                      "turned" + std::to_string(&c - cases) + ".tif");
    const std::string original = (Dir / "original.tif").string();
    for (int32_t page = 0; page < 3; ++page) {
      ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-d", std::to_string(page), "-s", "274",
                                         std::to_string(orientations[size_t(page)]), file}),
                0);
    }
    fs::copy_file(file, original, fs::copy_options::overwrite_existing);
    auto window = Start({file});
    window->Settings.Backup = false;
    QApplication::setActiveWindow(window.get());
    Select(*window, {1});
    window->VavodIvMView1ImageSelect(1);
    for (const std::string step : c.steps) {
      if (step == "resize") {
        QTimer::singleShot(0, window.get(), [] {
          auto* dialog = qobject_cast<TfrmResizeMain*>(QApplication::activeModalWidget());
          ASSERT_NE(dialog, nullptr);
          dialog->ComboBox1->setCurrentIndex(rfNone);
          dialog->RB2->setChecked(true);
          dialog->E1->setText("300");
          dialog->btnOK->click();
        });
        window->mnuResize->trigger();
        ASSERT_EQ(Page(*window, 1)->GetWidth(), 300);
        ASSERT_EQ(Page(*window, 1)->GetHeight(), 200);
      } else if (step.starts_with("Ctrl+")) {
        QTest::keySequence(window->windowHandle(), QKeySequence(QString::fromStdString(step)));
      } else {
        QAction* turn = step == "right" ? window->mnuRotateRight
                        : step == "left" ? window->mnuRotateLeft
                                         : window->mnuRotate180;
        turn->trigger();
      }
    }
    QTest::keySequence(window->windowHandle(), QKeySequence("Ctrl+S"));
    ASSERT_FALSE(window->Doc.Modified) << "saved";
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, 274), std::vector<double>{6});
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 1, 274), c.orientation);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 2, 274), std::vector<double>{8});
    const std::string shown = (Dir / "shown.png").string(), expected = (Dir / "expected.png").string();
    ASSERT_EQ(kestrava::test::RunTool({"convert", file + "[1]", "-auto-orient", shown}), 0);
    std::vector<std::string> convert = {"convert", original + "[1]"};
    convert.insert(convert.end(), c.viewer.begin(), c.viewer.end());
    convert.push_back(expected);
    ASSERT_EQ(kestrava::test::RunTool(convert), 0);
    EXPECT_EQ(DifferentPixels(shown, expected), 0);
  }
}

TEST_F(PageCommandsTest, TheTurningButtonsShowPicturesOfTheirOwn) {
  auto window = Start({});
  auto* bar = window->findChild<QToolBar*>("TBToolbar2");
  ASSERT_NE(bar, nullptr);
  std::vector<QImage> pictures;
  for (const char* name : {"btnRotateLeft", "btnRotate180", "btnRotateRight"}) {
    QAction* button = window->Action(name);
    ASSERT_NE(button, nullptr) << name;
    const QImage picture = button->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull()) << name << ": no picture";
    // The arrow is drawn in blue.
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.alpha() > 128 && c.blue() > 150 && c.red() < 100) ++blue;
      }
    EXPECT_GT(blue, 20) << name;
    pictures.push_back(picture);
    auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(button));
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_EQ(tool->toolButtonStyle(), Qt::ToolButtonIconOnly) << name;
    EXPECT_FALSE(button->toolTip().isEmpty()) << name << ": a picture alone needs its tip";
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[0], pictures[2]);
  EXPECT_NE(pictures[1], pictures[2]);
}

TEST_F(PageCommandsTest, DivideGivesHalvesAndRenumbersThePages) {
  // Pages 1 and 3 of four are divided: 1001 pixels wide gives two halves of 500.
  const std::string file = Document({{TPageKind::Grey, 40, 30},
                                     {TPageKind::Grey, 1001, 20},
                                     {TPageKind::Palette, 30, 30},
                                     {TPageKind::G4, 64, 41}});
  auto window = Start({file});
  auto old1 = Page(*window, 1);
  Select(*window, {1, 3});
  window->mnuUnbookletV->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 6);
  EXPECT_EQ(window->PageProperties.Count(), 6);
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->History.Last().rfind("Divide0, 1-", 0), 0u) << window->History.Last();
  EXPECT_NE(window->History.Last().find(" 3-"), std::string::npos);
  auto left = Page(*window, 1), right = Page(*window, 2);
  EXPECT_EQ(left->GetWidth(), 500);
  EXPECT_EQ(right->GetWidth(), 500);
  TIEBitmap expectLeft(500, 20, ie8g), expectRight(500, 20, ie8g);
  old1->CopyRectTo(expectLeft, 0, 0, 0, 0, 500, 20);
  old1->CopyRectTo(expectRight, 500, 0, 0, 0, 500, 20);
  EXPECT_TRUE(kestrava::test::SamePixels(*left, expectLeft));
  EXPECT_TRUE(kestrava::test::SamePixels(*right, expectRight));
  EXPECT_EQ(Page(*window, 3)->GetWidth(), 30);  // old page 2
  EXPECT_EQ(Page(*window, 4)->GetWidth(), 32);
  EXPECT_EQ(Page(*window, 5)->GetWidth(), 32);
  EXPECT_EQ(Page(*window, 5)->GetPixelFormat(), ie1g);
  // The second halves take their page's encoding and are labelled and marked as changed pages.
  EXPECT_EQ(window->PageProperties[5].PageCompression, window->PageProperties[4].PageCompression);
  EXPECT_EQ(window->PageProperties[2].PageDpiX, 150);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(2)->Caption, "Page 3*");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(5)->Caption, "Page 6*");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(3)->Caption, "Page 4");
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);

  // Horizontally: the top half stays, the bottom half follows; an odd last row is dropped.
  window->VavodIvMView1ImageSelect(0);
  window->mnuUnbookletH->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
  EXPECT_EQ(Page(*window, 0)->GetHeight(), 15);
  EXPECT_EQ(Page(*window, 1)->GetHeight(), 15);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 40);
  EXPECT_EQ(window->History.Last().rfind("Divide1, 0-", 0), 0u);

  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  const auto saved = FilePages(file);
  ASSERT_EQ(saved.size(), 7u);
  EXPECT_EQ(saved[2]->GetWidth(), 500);
  EXPECT_TRUE(kestrava::test::SamePixels(*saved[3], expectRight));
  
}

TEST_F(PageCommandsTest, ResizeDialogKeepsTheAspectRatio) {
  TfrmResizeMain dialog(nullptr, 2000, 3000, 2, false);
  EXPECT_EQ(dialog.E1->text(), "2000");
  EXPECT_EQ(dialog.E2->text(), "3000");
  EXPECT_EQ(dialog.ComboBox1->currentIndex(), 2);
  dialog.E1->setText("1000");
  EXPECT_EQ(dialog.E2->text(), "1500");
  dialog.E2->setText("600");
  EXPECT_EQ(dialog.E1->text(), "400");
  dialog.CB1->setChecked(false);
  dialog.E1->setText("7");
  EXPECT_EQ(dialog.E2->text(), "600");
  EXPECT_EQ(dialog.NewWidth(), 7);
  EXPECT_TRUE(dialog.RB2->isChecked());
  // Only digits reach a box.
  dialog.E1->clear();
  QTest::keyClicks(dialog.E1, "12a-3");
  EXPECT_EQ(dialog.E1->text(), "123");
  TfrmResizeMain onePage(nullptr, 10, 10, 99, true);
  EXPECT_FALSE(onePage.Gr2->isVisibleTo(&onePage));
  EXPECT_EQ(onePage.ComboBox1->currentIndex(), 0);
}

// Page > Resize of all pages with "Preserve aspect ratio" checked: each page keeps its own
// proportions, the typed width for each (its height from its own ratio), or the typed height
// when that is the box typed last.
TEST_F(PageCommandsTest, ResizeOfAllPagesKeepsEachPagesProportions) {
  struct TCase {
    const char* Name;
    QString Typed;
    bool Height;  // the height box typed last
    std::vector<std::pair<int32_t, int32_t>> Sizes;
  };
  const TCase cases[] = {
      {"width typed", "80", false, {{80, 73}, {80, 112}, {80, 53}}},
      {"height typed", "70", true, {{76, 70}, {50, 70}, {105, 70}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Document(
        {{TPageKind::Grey, 180, 165}, {TPageKind::Grey, 100, 140}, {TPageKind::G4, 60, 40}},
        std::string(c.Name) + ".tif");
    auto window = Start({file});
    QTimer::singleShot(0, window.get(), [&c] {
      auto* dialog = qobject_cast<TfrmResizeMain*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->CB1->isChecked());
      QLineEdit* box = c.Height ? dialog->E2 : dialog->E1;
      box->selectAll();
      QTest::keyClicks(box, c.Typed);
      dialog->RB1->setChecked(true);
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    window->mnuResize->trigger();
    for (int32_t page = 0; page < 3; ++page) {
      EXPECT_EQ(Page(*window, page)->GetWidth(), c.Sizes[size_t(page)].first)
          << "page " << page + 1;
      EXPECT_EQ(Page(*window, page)->GetHeight(), c.Sizes[size_t(page)].second)
          << "page " << page + 1;
    }
  }
}

TEST_F(PageCommandsTest, ResizeReachesTheChosenPages) {
  const std::string file = Document({{TPageKind::Grey, 60, 40}, {TPageKind::Jpeg, 50, 30}, {TPageKind::G4, 80, 64}});
  auto window = Start({file});
  Select(*window, {0, 2});
  TfrmMain::TResizeRequest request;
  request.Width = 30;
  request.Height = 20;
  request.Filter = rfTriangle;
  window->Resize(request);
  ASSERT_EQ(window->History.Count(), 1);
  const std::string line = window->History.Last();
  ASSERT_EQ(line.rfind("MultEd-", 0), 0u);
  const std::string key = line.substr(7, line.find(',') - 7);
  EXPECT_EQ(line, "MultEd-" + key + ", 0 2 ");
  EXPECT_TRUE(fs::exists(fs::path(GetDir("temp")) / ("0-" + key + "_old.tif")));
  EXPECT_TRUE(fs::exists(fs::path(GetDir("temp")) / ("2-" + key + "_old.tif")));
  EXPECT_EQ(Page(*window, 0)->GetWidth(), 30);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 50);
  EXPECT_EQ(Page(*window, 2)->GetHeight(), 20);
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(2)->Caption, "30 x 20");
  EXPECT_FALSE(window->ProgressBar1->isVisible());
  EXPECT_TRUE(window->Doc.PageCommandIdle);

  // All pages, but a side of 3 or less changes nothing.
  request.AllPages = true;
  request.Width = 3;
  window->Resize(request);
  EXPECT_EQ(window->History.Count(), 1);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 50);
  request.Width = 10;
  request.Height = 10;
  window->Resize(request);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 10);
  EXPECT_EQ(window->History.Count(), 2);
  // From the page view only the current page.
  request.Width = 12;
  request.OnlyCurrentPage = true;
  window->VavodIvMView1ImageSelect(1);
  window->Resize(request);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 12);
  EXPECT_EQ(Page(*window, 0)->GetWidth(), 10);
}

// Pages whose backups for Undo cannot be written are left as they were, and each command says
// which, in one message when it ends; the pages it had nothing to do with are not named.
TEST_F(PageCommandsTest, PagesWhoseBackupCannotBeWrittenAreLeftAsTheyWereAndNamed) {
  const TTestPage skewed{TPageKind::G4, 600, 760, false, 3.0};
  const std::string file = Document({skewed, {TPageKind::G4, 600, 760}, skewed});
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
    std::string pages;  // named in the message
  };
  const Case cases[] = {
      {"resize of every page",
       [](TfrmMain& w) {
         TfrmMain::TResizeRequest request;
         request.Width = 300;
         request.Height = 380;
         request.AllPages = true;
         w.Resize(request);
       },
       "1, 2, 3"},
      {"deskew of every page (the second is straight)", [](TfrmMain& w) { w.Deskew(true); }, "1, 3"},
      {"divide of the first and the last page",
       [](TfrmMain& w) {
         Select(w, {0, 2});
         w.mnuUnbookletV->trigger();
       },
       "1, 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    auto window = Start({file});
    std::vector<std::unique_ptr<TIEBitmap>> before;
    for (int32_t i = 0; i < 3; ++i) before.push_back(Page(*window, i));
    {
      const kestrava::test::TemporaryFolderGone gone(Dir / "gone");
      c.command(*window);
    }
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "The backup for Undo of page(s) " + c.pages +
                            " could not be written: The folder \"" + (Dir / "gone").string() +
                            "\" does not exist. These pages were left as they were.");
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(kestrava::test::SamePixels(*Page(*window, i), *before[i])) << i;
    EXPECT_TRUE(window->History.Empty());
    EXPECT_FALSE(window->Doc.Modified);
    EXPECT_TRUE(window->Doc.PageCommandIdle);
  }
}

// The skew the detection finds on a page of the document, measured on its own.
double DetectedSkew(const TTestPage& layout, int32_t seed) {
  TIEBitmap page;
  kestrava::test::MakePageImage(layout, seed, page);
  return IEDetectSkew(page, 0, kDeskewAngleRange, kDeskewPrecision, false);
}

TEST_F(PageCommandsTest, DeskewStraightensSkewedPagesAndLeavesTheRest) {
  const TTestPage skewed{TPageKind::G4, 600, 760, false, 3.0};
  const TTestPage slight{TPageKind::G4, 600, 760, false, 0.3};
  const std::string file = Document({skewed, slight, {TPageKind::G4, 600, 760}});
  auto window = Start({file});
  auto before1 = Page(*window, 1);
  auto before2 = Page(*window, 2);
  const double angle = DetectedSkew(skewed, 0);
  ASSERT_GT(std::abs(angle), kDeskewThreshold);
  auto page0 = Page(*window, 0);
  int32_t expectWidth = 0, expectHeight = 0;
  IERotatedContentSize(page0->GetWidth(), page0->GetHeight(), angle, expectWidth, expectHeight);

  window->Deskew(true);
  ASSERT_EQ(window->History.Count(), 1);
  const std::string line = window->History.Last();
  EXPECT_EQ(line.rfind("Deskew, 0-", 0), 0u) << line;
  EXPECT_EQ(line.find(" 1-"), std::string::npos);
  EXPECT_EQ(line.find(" 2-"), std::string::npos);
  auto straight = Page(*window, 0);
  EXPECT_EQ(straight->GetWidth(), expectWidth);
  EXPECT_EQ(straight->GetHeight(), expectHeight);
  EXPECT_LE(std::abs(IEDetectSkew(*straight, 0, kDeskewAngleRange, kDeskewPrecision, false)), kDeskewThreshold);
  // Pages within the threshold are untouched and unmarked.
  auto after1 = Page(*window, 1), after2 = Page(*window, 2);
  EXPECT_TRUE(kestrava::test::SamePixels(*after1, *before1));
  EXPECT_TRUE(kestrava::test::SamePixels(*after2, *before2));
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(0)->Caption, "Page 1*");

  // Nothing qualifies: no line.
  window->Deskew(true);
  EXPECT_EQ(window->History.Count(), 1);
}

// Everything of a page that a command and its undo may touch.
struct TPageState {
  std::unique_ptr<TIEBitmap> Image;
  TPageProperties Properties;
  std::vector<uint8_t> Annotations;
  TIOTIFFCompression Compression = ioTIFF_UNCOMPRESSED;
  TIOTIFFPhotometInterpret Photometric = ioTIFF_WHITEISZERO;
  int32_t Bits = 0, Samples = 0;
  double DpiX = 0, DpiY = 0;
};

std::vector<TPageState> PageStates(TfrmMain& window) {
  std::vector<TPageState> pages;
  for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i) {
    TPageState page;
    page.Image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(window.VavodIvMView1->CopyToIEBitmap(i, *page.Image));
    page.Properties = window.PageProperties[i];
    TIOParamsVals& record = *window.VavodIvMView1->GetMIO().GetParams(i);
    page.Annotations = record.GetImagingAnnot().BuildTagData();
    page.Compression = record.TIFF_Compression;
    page.Photometric = record.TIFF_PhotometInterpret;
    page.Bits = record.BitsPerSample;
    page.Samples = record.SamplesPerPixel;
    page.DpiX = record.DpiX;
    page.DpiY = record.DpiY;
    pages.push_back(std::move(page));
  }
  return pages;
}

void ExpectSamePages(std::vector<TPageState>& now, std::vector<TPageState>& before) {
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_TRUE(kestrava::test::SamePixels(*now[i].Image, *before[i].Image));
    EXPECT_TRUE(now[i].Properties == before[i].Properties);
    EXPECT_EQ(now[i].Properties.PageDpiX, before[i].Properties.PageDpiX);
    EXPECT_EQ(now[i].Properties.PageIPTCSource, before[i].Properties.PageIPTCSource);
    EXPECT_EQ(now[i].Annotations, before[i].Annotations);
    EXPECT_EQ(now[i].Compression, before[i].Compression);
    EXPECT_EQ(now[i].Photometric, before[i].Photometric);
    EXPECT_EQ(now[i].Bits, before[i].Bits);
    EXPECT_EQ(now[i].Samples, before[i].Samples);
    EXPECT_EQ(now[i].DpiX, before[i].DpiX);
    EXPECT_EQ(now[i].DpiY, before[i].DpiY);
  }
}

// The user types a resolution for the page into the properties dialog and applies it to that
// page alone.
void TypeResolution(TfrmMain& window, int32_t page, int32_t dpi) {
  window.mnuTIFFPropertiesClick();
  window.VavodIvMView1ImageSelect(page);
  window.frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
    dialog.RB2->setChecked(true);
    return true;
  };
  TfrmProperties& d = *window.frmProperties;
  window.ComB2Enter(d.E_DPIX);
  window.ComB2Enter(d.E_DPIY);
  for (QLineEdit* box : {d.E_DPIX, d.E_DPIY}) {
    box->setText(QString::number(dpi));
    box->setModified(true);
  }
  d.btn_SetDPI->click();
  d.close();
}

TEST_F(PageCommandsTest, DeskewIsUndoneToThePagesAsTheyWere) {
  const TTestPage skewed{TPageKind::G4, 600, 760, true, 3.0};
  const TTestPage slight{TPageKind::G4, 600, 760, false, 0.3};
  const TTestPage framed{TPageKind::Framed, 600, 760, true, -2.5};
  const TTestPage upright{TPageKind::G4, 600, 760, true};
  const std::string file = Document({skewed, slight, framed, upright});
  struct Case {
    const char* name;
    std::vector<int32_t> selected;  // none: all pages
    std::vector<int32_t> straightened;
  };
  const Case cases[] = {
      {"all pages: two straightened, two left alone", {}, {0, 2}},
      {"selected pages: one straightened among pages left alone", {1, 2, 3}, {2}},
  };
  // libtiff's view of the document with the same edit and no deskew.
  const std::string untouched = (Dir / "untouched.tif").string();
  {
    auto window = Start({file});
    TypeResolution(*window, 0, 300);
    ASSERT_TRUE(window->SaveAsTo(untouched));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Start({file});
    // The first page's resolution is an edit its record does not hold yet.
    TypeResolution(*window, 0, 300);
    ASSERT_EQ(window->PageProperties[0].PageDpiX, 300);
    ASSERT_EQ(window->History.Count(), 1);
    if (c.selected.empty()) {
      Select(*window, {1});
    } else {
      window->VavodIvMView1->DeselectNone();
      window->VavodIvMView1->MultiSelecting = true;
      for (const int32_t page : c.selected) window->VavodIvMView1->SetSelectedImage(page);
      window->VavodIvMView1->MultiSelecting = false;
    }
    std::vector<TPageState> before = PageStates(*window);

    window->Deskew(c.selected.empty());
    ASSERT_EQ(window->History.Count(), 2);
    std::vector<int32_t> pages;
    for (const TUndoToken& token : UndoTokens(SplitUndoLine(window->History.Last()).Arguments))
      pages.push_back(token.Page);
    EXPECT_EQ(pages, c.straightened);
    std::vector<TPageState> deskewed = PageStates(*window);
    for (const int32_t page : c.straightened)
      EXPECT_FALSE(kestrava::test::SamePixels(*deskewed[static_cast<size_t>(page)].Image,
                                              *before[static_cast<size_t>(page)].Image));

    window->mnuUndo->trigger();
    EXPECT_EQ(window->History.Count(), 1);
    std::vector<TPageState> undone = PageStates(*window);
    ExpectSamePages(undone, before);
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    if (!kestrava::test::HaveTiffTools()) continue;
    const std::string saved = (Dir / "undone.tif").string();
    fs::remove(saved);
    ASSERT_TRUE(window->SaveAsTo(saved));
    std::string out;
    EXPECT_EQ(kestrava::test::RunTool({"tiffcmp", untouched, saved}, &out), 0) << out;
  }
}

TEST_F(PageCommandsTest, DeskewCutsAPageWithoutADominantColourToItsContentFirst) {
  // A skewed white sheet on a black lid: white covers less than three quarters of the page,
  // so the page is cut to the sheet, then turned and cut to the upright rectangle inside it.
  const TTestPage framed{TPageKind::Framed, 600, 760, false, -2.5};
  const std::string file = Document({framed});
  auto window = Start({file});
  const double angle = DetectedSkew(framed, 0);
  ASSERT_GT(std::abs(angle), kDeskewThreshold);
  window->Deskew(true);
  ASSERT_EQ(window->History.Count(), 1);
  auto straight = Page(*window, 0);
  // No black lid is left at the corners: the page is the sheet.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{straight->GetWidth() - 1, straight->GetHeight() - 1}}) {
    EXPECT_GT(straight->GetPixelAsRGB(x, y).r, 128) << x << "," << y;
  }
  EXPECT_LT(straight->GetWidth(), 600 * 8 / 10 + 1);
  EXPECT_GT(straight->GetWidth(), 600 * 8 / 10 - 40);
}

TEST_F(PageCommandsTest, EscDuringABatchKeepsThePagesDoneAndTheirLine) {
  const TTestPage page{TPageKind::Grey, 40, 30};
  const std::string file = Document({page, page, page, page, page});
  auto window = Start({file});
  // ESC goes down while the second page is being resized: the batch stops before the third.
  QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, window.get(), [&](int value) {
    if (value == BatchProgressValue(2, 5)) {
      QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
  });
  TfrmMain::TResizeRequest request;
  request.Width = 20;
  request.Height = 15;
  request.AllPages = true;
  window->Resize(request);
  const std::string line = window->History.Last();
  EXPECT_EQ(line.substr(line.find(',')), ", 0 1 ");
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 20);
  EXPECT_EQ(Page(*window, 2)->GetWidth(), 40);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(2)->Caption, "Page 3");
  // The stop ends with the batch: the next command does not start stopped.
  EXPECT_FALSE(window->Doc.AbortRequested);
  EXPECT_TRUE(window->Doc.PageCommandIdle);
  EXPECT_TRUE(window->VavodIvMView1->isEnabled());
  QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::processEvents();
}

}  // namespace

namespace {

TEST_F(PageCommandsTest, TurningManyPagesShowsProgressAndStopsAtEsc) {
  const TTestPage page{TPageKind::Grey, 40, 30};
  const std::string file = Document({page, page, page, page, page});
  auto window = Start({file});
  window->VavodIvMView1->SelectAll();
  std::vector<int> seen;
  QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, window.get(), [&](int value) {
    if (value > 0) seen.push_back(value);
    if (value == BatchProgressValue(2, 5)) {
      QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
  });
  window->mnuRotateLeftClick(window->mnuRotateLeft);
  // The first two pages are turned and named on the line; the third and later are as they were.
  EXPECT_EQ(seen, (std::vector<int>{BatchProgressValue(1, 5), BatchProgressValue(2, 5)}));
  const std::string line = window->History.Last();
  EXPECT_EQ(line.substr(line.find(',')), ", 0 1 ");
  EXPECT_EQ(Page(*window, 0)->GetWidth(), 30);
  EXPECT_EQ(Page(*window, 1)->GetWidth(), 30);
  EXPECT_EQ(Page(*window, 2)->GetWidth(), 40);
  EXPECT_FALSE(window->ProgressBar1->isVisible());
  EXPECT_TRUE(window->Doc.PageCommandIdle);
  EXPECT_TRUE(window->VavodIvMView1->isEnabled());
  QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::processEvents();
}

}  // namespace
