// The file gets what the window holds. When an Undo gives a page back after later edits that no
// Undo line records: a step on page 1 (a turn, a resolution, a page name, an IPTC title, a stamp
// as objects or into the picture, a deskew, a resize, the paint program's result, an area
// cropped or cut, a picture pasted as the page or into it, the page replaced), then an object
// drawn, a note written, a password set, an object moved or deleted on that page, another page
// shown, Ctrl+Z, Ctrl+S: page 1, in the window and in the file opened again and read by
// tiffdump and Pillow, is the page as it was opened with the later edit on it, objects and all.
// And a page whose pixels nobody changed keeps its stored image data (JPEG data, 4-bit
// palettes, predictors) through annotations, names, resolutions and IPTC titles, save after
// save, under a directory that holds them and the tags other programs stored; an Undo of a
// stored IPTC title takes the IPTC block away again. A fax page whose pixels the window made
// square is saved as the window holds it once changed: the same sheet, its objects on it, and
// the objects its file stored go with its pixels into the square grid. A page the load turned
// upright is saved upright once changed.
#include <sys/stat.h>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "annotations/ievect.h"
#include "app/edit/paint_watch.h"
#include "app/files/file_dialogs.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/settings_file.h"
#include "app/model/user_folders.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/fax_pages.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/later_edits.h"
#include "tests/app/open_dialog.h"
#include "tests/app/save_as_dialog.h"
#include "tests/app/saved_as_shown.h"
#include "tests/app/shown_texts.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/image_oracles.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/pnm_image.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::ChangeInFileInfo;
using kestrava::test::kFaxKinds;
using kestrava::test::MakeFax;
using kestrava::test::SetAutoAdjustDpi;
using kestrava::test::SetResolution;
using kestrava::test::SheetOf;
using kestrava::test::TFaxKind;
using kestrava::test::TPageKind;
using kestrava::test::TSheet;
using kestrava::test::TypeInto;
using kestrava::test::TypeIptcTitle;

class SavedAsShownTest : public LaterEditsFixture {
 protected:
  // Tools > Batch Stamp with a picture on the selected page or on all, as objects or into the
  // picture.
  void Stamp(bool asAnnotation, bool allPages = false) {
    TIEBitmap picture(40, 24, ie24RGB);
    picture.Fill(0x0000FF);
    const std::string file = (Dir / "stamp.png").string();
    TVavodIvIO io(picture);
    io.SaveToFile(file);
    Window->ShowStampDialog = [&](TStampDialog& dialog) {
      auto& batch = static_cast<TfrmStamp&>(dialog);
      batch.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return file; };
      QTest::mouseClick(batch.btnSelect, Qt::LeftButton);
      (allPages ? dialog.RB_All : dialog.RB_Selected)->setChecked(true);
      (asAnnotation ? dialog.RB_AsAnnotation : dialog.RB_AsImage)->setChecked(true);
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      dialog.btnClose->click();
    };
    Window->mnuStampClick();
  }

  // Page > Resize of the page shown (or all pages) to half its width, the height following,
  // with the filter of that index in the dialog's list (-1: the one the dialog offers).
  void ResizeToHalfWidth(bool allPages = false, int32_t filter = -1) {
    const int32_t half =
        Window->VavodIvMView1->ImageOriginalWidth(Window->VavodIvMView1->SelectedImage()) / 2;
    kestrava::test::TWindowWatch resize(kestrava::test::Named("frmResizeMain"),
                                        [=](QWidget& shown) {
                                          auto& dialog = static_cast<TfrmResizeMain&>(shown);
                                          dialog.E1->selectAll();
                                          QTest::keyClicks(dialog.E1, QString::number(half));
                                          if (filter >= 0)
                                            dialog.ComboBox1->setCurrentIndex(filter);
                                          (allPages ? dialog.RB1 : dialog.RB2)->setChecked(true);
                                          QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
                                        });
    Window->mnuResize->trigger();
    ASSERT_TRUE(resize.Saw());
    BackToTheWindow();
  }

  // Page > Deskew of the selected page, or of all pages.
  void DeskewSelected(bool allPages = false) {
    Window->frmApplyTo->Ask = [allPages](TfrmApplyTo& dialog) {
      (allPages ? dialog.RB1 : dialog.RB2)->setChecked(true);
      return true;
    };
    Window->mnuDeskew->trigger();
  }

  // Page > Edit with an outside paint program that saves the page with a red block painted on
  // it (Pillow paints it); the window looks at the file twice, as its timer does.
  void PaintInOutsideProgram() {
    const fs::path program = Dir / "paint";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    ::chmod(program.c_str(), 0755);
    Window->Settings.ExtBMP = true;
    Window->Settings.BMPPath = program.string();
    Window->PaintWatch->Timer.setInterval(3600 * 1000);
    Window->mnuEditPage->trigger();
    const std::string file = GetDir("mydocuments") + "TIFF_temp/" +
                             std::to_string(Window->Handle()) + "/pages-Page1.bmp";
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string paint =
        "import os, sys\nfrom PIL import Image\nimage = Image.open(sys.argv[1]).convert('RGB')\n"
        "image.paste((255, 0, 0), (10, 10, 90, 50))\nimage.save(sys.argv[1], 'BMP')\n"
        "st = os.stat(sys.argv[1])\nos.utime(sys.argv[1], (st.st_atime, st.st_mtime + 5))\n";
    ASSERT_EQ(kestrava::test::RunTool({kestrava::test::kDebianPython, "-c", paint, file}), 0);
    Window->Timer1Timer();
    Window->Timer1Timer();
    Window->Settings.ExtBMP = false;
  }

  // An area of the page shown selected with the mouse, then Page > Crop or the view's Cut.
  void CropArea() {
    SelectWithMouse({20, 20}, {419, 339});
    CropCorner = {View->GetSelectionMask()->GetX1(), View->GetSelectionMask()->GetY1()};
    Window->mnuCrop->trigger();
  }
  void CutArea() {
    SelectWithMouse({20, 20}, {419, 339});
    Window->SetAnnotationMenu();
    Window->popCut->trigger();
  }

  // Page > Replace Page with the first page of file, chosen in the open dialog.
  static void AnswerTheReplaceDialog(TfrmMain& window, const std::string& file) {
    QTimer::singleShot(0, &window, [&window, file] {
      if (!window.OpenVavodIvDialog1->isVisible()) return AnswerTheReplaceDialog(window, file);
      auto* name = window.OpenVavodIvDialog1->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(file));
      QMetaObject::invokeMethod(window.OpenVavodIvDialog1, "accept");
    });
  }
  void ReplaceWith(const fs::path& file) {
    AnswerTheReplaceDialog(*Window, file.string());
    Window->mnuLoad->trigger();
    BackToTheWindow();
  }
};

// A step that builds page 1 anew starts from its description as File Info and IPTC / DICOM
// show it: a resolution of 96 dpi, a page name and an IPTC title typed in before the step are
// what the saved page holds (tiffdump, exiftool), after the step and after its Undo.
TEST_F(SavedAsShownTest, AStepKeepsTheDescriptionTypedBeforeIt) {
  ASSERT_TRUE(kestrava::test::HaveTools({"tiffdump", "exiftool"}));
  const TStep steps[] = {
      {"a larger picture pasted as the page",
       [this] {
         PictureOnClipboard(1800, 1000);
         QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
         ASSERT_EQ(Window->VavodIvMView1->ImageOriginalWidth(0), 1800);
       }},
      {"a picture pasted into the page",
       [this] {
         PictureOnClipboard(60, 40);
         QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
         QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
       }},
      {"the paint program's result", [this] { PaintInOutsideProgram(); }},
      {"stamp into the picture", [this] { Stamp(false); }},
      {"Divide", [this] { Window->mnuUnbookletV->trigger(); }},
  };
  const std::vector<double> kDpi{96};
  const fs::path saved = Dir / "pages.tif";
  const auto expectDescription = [&](const char* when) {
    SCOPED_TRACE(when);
    QTest::keyClick(Window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(Window->Doc.Modified);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, 0, 282), kDpi);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, 0, 283), kDpi);
    EXPECT_STREQ(kestrava::test::TiffDumpTagText(saved, 0, 285).value_or("").c_str(), "PNAME7");
    EXPECT_EQ(kestrava::test::JsonText(
                  kestrava::test::ExifToolJson({"-IPTC:ObjectName"}, saved.string()), "ObjectName"),
              "Title7");
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    auto window = OpenDocument();
    ClickPage(0);
    ChangeInFileInfo(*window, [](TfrmProperties& d) { SetResolution(d, "96"); });
    ChangeInFileInfo(*window, [](TfrmProperties& d) { TypeInto(d.E6, "PNAME7"); });
    TypeIptcTitle(*window, "Title7");
    ASSERT_NO_FATAL_FAILURE(BackToTheWindow());
    const int32_t lines = window->History.Count();
    step.Run();
    ASSERT_NO_FATAL_FAILURE(BackToTheWindow());
    expectDescription("after the step");
    ASSERT_EQ(window->History.Count(), lines + 1);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(window->History.Count(), lines);
    expectDescription("after its Undo");
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    Shown.clear();
  }
}

// The steps that change no picture, and those that take objects (a turn, a stamp as objects).
TEST_F(SavedAsShownTest, AnUndoOfAPropertyOrObjectStepKeepsTheLaterEditsAndTakesTheStepBack) {
  const TStep steps[] = {
      {"turn", [this] { Window->Action("mnuRotateRight")->trigger(); }, 3},
      {"turn left", [this] { Window->Action("mnuRotateLeft")->trigger(); }, 1},
      {"resolution",
       [this] { ChangeInFileInfo(*Window, [](TfrmProperties& d) { SetResolution(d, "200"); }); }},
      {"page name",
       [this] { ChangeInFileInfo(*Window, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); }); }},
      {"IPTC title", [this] { TypeIptcTitle(*Window, "Title"); }},
      {"stamp as objects", [this] { Stamp(true); }},
  };
  for (const TStep& step : steps) ExpectLaterEditsKeptThroughUndo(step);
}

// The steps that change the picture: its pixels come back, the later edits stay.
TEST_F(SavedAsShownTest, AnUndoOfAPictureStepKeepsTheLaterEdits) {
  const TStep steps[] = {
      {"stamp into the picture", [this] { Stamp(false); }},
      {"deskew", [this] { DeskewSelected(); }},
      {"resize to half the width", [this] { ResizeToHalfWidth(); }, 0, true},
      {"the paint program's result", [this] { PaintInOutsideProgram(); }},
  };
  for (const TStep& step : steps) ExpectLaterEditsKeptThroughUndo(step);
}

// The area commands and a replaced page: the page's pixels (and for a replaced page its record
// and the objects the replacement brought) come back, the later edits stay.
TEST_F(SavedAsShownTest, AnUndoOfAnAreaStepOrAReplacedPageKeepsTheLaterEdits) {
  ASSERT_TRUE(kestrava::test::WriteTestDocument((Dir / "other.tif").string(),
                                                {{TPageKind::G4, 500, 300, true}}));
  const TStep steps[] = {
      {"area cropped", [this] { CropArea(); }, 0, false, true},
      {"area cut", [this] { CutArea(); }},
      {"a picture pasted as the page",
       [this] {
         PictureOnClipboard(640, 480);
         Window->mnuPaste->trigger();
       }},
      {"a picture pasted into the page",
       [this] {
         PictureOnClipboard(60, 40);
         Window->mnuPaste->trigger();
         Window->mnuPaste->trigger();
       }},
      {"the page replaced", [this] { ReplaceWith(Dir / "other.tif"); }},
  };
  for (const TStep& step : steps) ExpectLaterEditsKeptThroughUndo(step);
}

// Pages 1 and 2, each with objects (page 2 with a note written on it too), selected and divided
// with Page > Divide; a box drawn on page 2's first half; another page shown, Ctrl+Z, Save as:
// the document has its four pages again and each holds its own objects once, page 2 with the
// box drawn since, in the window and in the file (our annotation reader; tiffdump for the pages
// and their sizes). Every divided page but the first stands further on when the step's line is
// written than its token says, by the halves inserted before it.
TEST_F(SavedAsShownTest, AnUndoOfADivideOfSeveralPagesGivesEachPageItsOwnObjectsOnce) {
  ASSERT_TRUE(kestrava::test::HaveTools({"tiffdump"}));
  const auto edit = [this](const char* name) {
    for (const TStep& each : LaterEdits()) {
      if (std::string(each.Name) == name) return each.Run;
    }
    return std::function<void()>();
  };
  for (const char* item : {"mnuUnbookletV", "mnuUnbookletH"}) {
    SCOPED_TRACE(item);
    auto window = StartWith({{TPageKind::G4, kWidth, kHeight, true},
                             {TPageKind::G4, kWidth, kHeight, true},
                             {TPageKind::G4, 160, 120},
                             {TPageKind::G4, 160, 120}});
    window->Settings.Backup = false;
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    ClickPage(1);
    edit("note")();
    ClickPage(0);
    const TObjects first = PageObjects(0), second = PageObjects(1);
    ASSERT_EQ(first, FileObjects(original, 0)) << "a box and a line";
    ASSERT_EQ(second.size(), first.size() + 1) << "a box, a line and the note";

    ClickThumbnail(*window, 1, Qt::ControlModifier);
    window->Action(item)->trigger();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 6);
    ASSERT_EQ(window->History.Count(), 1);
    // Page 2's first half is the third page now.
    ClickPage(2);
    const TObjects divided = PageObjects(2);
    edit("box")();
    ClickPage(5);
    const TObjects drawn = Less(PageObjects(2), divided);
    ASSERT_EQ(drawn.size(), 1u) << "the box drawn after the divide";

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(window->History.Empty());
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 4);
    const TObjects expected[] = {first, With(second, drawn), {}, {}};
    for (int32_t k = 0; k < 4; ++k)
      EXPECT_EQ(PageObjects(k), expected[k]) << "window page " << k + 1;

    const fs::path saved = Dir / (std::string(item) + ", undone.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, saved.string());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    for (int32_t k = 0; k < 4; ++k)
      EXPECT_EQ(FileObjects(saved, k), expected[k]) << "file page " << k + 1;
    const std::vector<std::string> was = kestrava::test::TiffDumpDirectories(original);
    const std::vector<std::string> is = kestrava::test::TiffDumpDirectories(saved);
    ASSERT_EQ(is.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      for (const int32_t tag : {256, 257})
        EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[k], tag),
                  kestrava::test::TiffDumpTagIn(was[k], tag))
            << "page " << k + 1 << ", tag " << tag;
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[k], 32932).has_value(), !expected[k].empty())
          << "page " << k + 1 << "'s annotation tag";
    }
    ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
    Shown.clear();
  }
}

// Ten pages changed by one step (resized, stamped into, straightened, all pages at once), then
// Ctrl+Z with a temporary folder whose page store can take no more bytes than it holds: the
// pixels of the first pages find room among the blocks the step freed, those of a later page do
// not. The Undo says which page found no room and that every page was left as it was, and it
// was: the window, and a Save as once there is room, hold every page as the step left it
// (tiffinfo's sizes, Pillow's pixels). Ctrl+Z with room then takes the step back whole: saved
// again, every page is the original's.
TEST_F(SavedAsShownTest, AnUndoRefusedPartWayChangesNoPageInTheWindowOrTheFile) {
  if (!kestrava::test::HaveTool("tiffinfo") || !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs libtiff's tools and Pillow";
  struct Case {
    const char* name;
    kestrava::test::TTestPage page;
    std::function<void()> step;
  };
  const Case cases[] = {
      // The filter "None" keeps the pages black and white, as their record says.
      {"resize", {TPageKind::G4, 2000, 1200}, [this] { ResizeToHalfWidth(true, 0); }},
      {"stamp into the picture", {TPageKind::Framed, 600, 450}, [this] { Stamp(false, true); }},
      {"deskew", {TPageKind::Framed, 600, 450, false, 3}, [this] { DeskewSelected(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartWith(std::vector<kestrava::test::TTestPage>(10, c.page));
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    ClickPage(0);
    c.step();
    ASSERT_EQ(window->History.Count(), 1);
    TVavodIvMView& strip = *window->VavodIvMView1;
    const std::vector<std::string> shown = kestrava::test::ShownPagePixels(*window);
    ASSERT_NE(shown[9], kestrava::test::PillowPagePixels(original.string(), 9))
        << "the step changed the pages";

    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(strip.Images().GetPlannedSize());
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    }
    ASSERT_EQ(Shown.size(), 1u);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(Shown[0], found,
                                  std::regex("The picture of page (\\d+) \\(about \\d+ MB\\) could "
                                             "not be stored in the temporary folder")))
        << Shown[0];
    EXPECT_GT(std::stoi(found[1]), 1) << "pages before it found room";
    EXPECT_NE(Shown[0].find("Undo could not put back page(s) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10."),
              std::string::npos)
        << Shown[0];
    EXPECT_EQ(window->History.Count(), 1);
    EXPECT_TRUE(kestrava::test::ShownPagePixels(*window) == shown)
        << "the window shows every page as the step left it";
    const fs::path refused = Dir / (std::string(c.name) + ", refused.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, refused.string());
    kestrava::test::ExpectPagesAsTiffinfoAndPillowRead(refused, shown);

    // With room the step is taken back whole.
    Shown.clear();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Shown.empty());
    EXPECT_TRUE(window->History.Empty());
    const fs::path undone = Dir / (std::string(c.name) + ", undone.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, undone.string());
    std::vector<std::string> originals;
    for (int32_t k = 0; k < 10; ++k)
      originals.push_back(kestrava::test::PillowPagePixels(original.string(), k));
    kestrava::test::ExpectPagesAsTiffinfoAndPillowRead(undone, originals);
  }
}

// A fax page with unequal resolutions, saved as it is (Save as): its stored coding as it was,
// whether the window made its pixels square at the open or not. Then a text object typed in
// the lower half of the page the window shows, Ctrl+S: the file is the sheet it was (its width
// and height in inches), the object lies within the page's rows, and the page opened again
// shows it where it was drawn.
TEST_F(SavedAsShownTest, AnAnnotatedFaxPageStaysTheSheetItWas) {
  if (!kestrava::test::HaveTools({"convert", "tiffcp", "tiffset", "tiffinfo"}))
    GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  for (const TFaxKind& fax : kFaxKinds) {
    for (const bool adjust : {true, false}) {
      SCOPED_TRACE(std::string(fax.Name) +
                   (adjust ? ", pixels made square" : ", pixels as stored"));
      const fs::path received = MakeFax(Dir.path(), fax);
      const fs::path file =
          Dir / (std::string(fax.Name) + (adjust ? "-square" : "-stored") + ".tif");
      const TSheet original = SheetOf(received);
      ASSERT_EQ(original.Height, fax.Height);
      SetAutoAdjustDpi(Dir.path(), adjust);
      TRect drawn;
      {
        auto window = StartOn(received.string());
        window->Settings.Backup = false;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const int32_t width = window->VavodIvMView1->ImageOriginalWidth(0);
        const int32_t height = window->VavodIvMView1->ImageOriginalHeight(0);
        ASSERT_EQ(width != fax.Width || height != fax.Height, adjust);
        kestrava::test::SaveAsThroughTheDialog(*window, file.string());
        EXPECT_EQ(kestrava::test::TiffStripBytes(file, 0),
                  kestrava::test::TiffStripBytes(received, 0));
        EXPECT_EQ(kestrava::test::DirectoriesWithoutOffsets(file),
                  kestrava::test::DirectoriesWithoutOffsets(received));
        ASSERT_NO_FATAL_FAILURE(
            TypeText(At(width / 4, height * 9 / 16), At(width / 2, height * 10 / 16), "Lower"));
        ClickTool(window->btnSelectObj);
        ASSERT_EQ(View->ObjectCount(), 1);
        drawn = View->GetObjRect(View->GetObjectHandle(0));
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_FALSE(window->Doc.Modified);
      }
      const TSheet saved = SheetOf(file);
      EXPECT_NEAR(saved.WidthInches(), original.WidthInches(), 1.0 / fax.DpiX);
      EXPECT_NEAR(saved.HeightInches(), original.HeightInches(), 1.0 / fax.DpiY);
      // The object as the file holds it, in the rows and columns tiffinfo counts.
      TVavodIvIO reader;
      reader.ReadParamsFromFile(file.string());
      ASSERT_FALSE(reader.Aborting);
      ASSERT_EQ(reader.Params().GetImagingAnnot().CountMarks(), 1);
      const TRect stored = reader.Params().GetImagingAnnot().GetMark(0).GetBounds();
      EXPECT_GE(stored.Left, 0);
      EXPECT_LE(stored.Right, saved.Width);
      EXPECT_GT(stored.Top, saved.Height / 2) << "in the lower half";
      EXPECT_LE(stored.Bottom, saved.Height);

      auto again = StartOn(file.string());
      ASSERT_EQ(View->ObjectCount(), 1);
      EXPECT_EQ(View->GetObjRect(View->GetObjectHandle(0)), drawn);
    }
  }
}

// The pixels of a page as Pillow decodes them (RGB); nothing when Pillow cannot read them.
std::optional<kestrava::test::PnmImage> PillowPage(const fs::path& file, int32_t page,
                                                   const fs::path& scratch) {
  const fs::path out = scratch / "pillow-page.ppm";
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "image = Image.open(sys.argv[1])\nimage.seek(int(sys.argv[2]))\n"
      "image.convert('RGB').save(sys.argv[3], 'PPM')\n";
  if (kestrava::test::RunTool({kestrava::test::kDebianPython, "-c", script, file.string(),
                               std::to_string(page), out.string()}) != 0)
    return std::nullopt;
  return kestrava::test::ReadPnmFile(out);
}

// The largest difference of a colour channel between a picture and Pillow's pixels; -1 when
// their sizes differ.
int32_t LargestDifferenceFrom(TIEBitmap& image, const kestrava::test::PnmImage& pillow) {
  if (image.GetWidth() != pillow.width || image.GetHeight() != pillow.height ||
      pillow.channels != 3)
    return -1;
  int32_t largest = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple p = image.GetPixelAsRGB(x, y);
      const uint8_t* q = pillow.At(x, y);
      largest =
          std::max({largest, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
    }
  }
  return largest;
}

// A page that the load turned upright is the window's picture, not its file's: a photo stored
// turned (by 180 degrees, or a square one by 90) with the EXIF orientation that says so,
// merged into a document with another file, shows as the picture was before it was turned.
// Given a text and saved with Ctrl+S, the file holds that picture, as Pillow reads it, and no
// longer the stored strips. Untouched (the text on another page), the page is saved as its
// file stores it: its strips and its orientation.
TEST_F(SavedAsShownTest, APageTurnedUprightAtTheLoadIsSavedAsTheWindowShowsIt) {
  if (!kestrava::test::HaveTools({"convert", "exiftool", "tiffdump"}) ||
      !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs ImageMagick, exiftool, libtiff's tools and Pillow";
  struct TCase {
    const char* Name;
    const char* Size;
    const char* StoredTurn;  // ImageMagick's turn of the picture as the file stores it
    int32_t Orientation;     // the EXIF orientation that turns it back
  };
  const TCase cases[] = {{"turned by 180 degrees", "160x120", "180", 3},
                         {"a square page turned by 90 degrees", "128x128", "-90", 6}};
  for (const TCase& c : cases) {
    for (const bool annotated : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (annotated ? ", annotated" : ", untouched"));
      const fs::path picture = Dir / "picture.tif", photo = Dir / "photo.tif",
                     other = Dir / "other.tif";
      kestrava::test::RequireSetUp(
          kestrava::test::RunTool({"convert", "-size", c.Size, "gradient:navy-gold", "-fill", "red",
                                   "-draw", "rectangle 10,10 60,40", "-alpha", "off", "-type",
                                   "TrueColor", "-depth", "8", "-compress", "lzw",
                                   picture.string()}) == 0 &&
              kestrava::test::RunTool({"convert", picture.string(), "-rotate", c.StoredTurn,
                                       "-compress", "lzw", photo.string()}) == 0 &&
              kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original",
                                       "-IFD0:Orientation#=" + std::to_string(c.Orientation),
                                       "-ExifIFD:DateTimeOriginal=2020:01:02 03:04:05",
                                       photo.string()}) == 0 &&
              kestrava::test::RunTool({"convert", "-size", "90x60", "xc:white", "-monochrome",
                                       "-units", "PixelsPerInch", "-density", "200", "-compress",
                                       "Group4", other.string()}) == 0,
          "making the photo with ImageMagick and exiftool");
      const std::optional<kestrava::test::PnmImage> upright = PillowPage(picture, 0, Dir.path());
      ASSERT_TRUE(upright);
      auto window = StartWith({{kestrava::test::TPageKind::G4, 90, 70}});
      window->Settings.Backup = false;
      window->Doc.LastDir = Dir.path().string();
      kestrava::test::ChooseInOpenDialog(*window, *window->Action("mnuMerge"),
                                         QString::fromStdString("\"photo.tif\" \"other.tif\""));
      ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
      TIEBitmap shown;
      ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(1, shown));
      ASSERT_EQ(LargestDifferenceFrom(shown, *upright), 0) << "the merge shows the picture upright";

      ClickPage(annotated ? 1 : 0);
      ASSERT_NO_FATAL_FAILURE(TypeText(At(20, 20), At(80, 50), "Up"));
      ClickTool(window->btnSelectObj);
      ClickPage(2);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
      const fs::path saved = Dir / "pages.tif";
      const std::vector<unsigned char> strips = kestrava::test::TiffStripBytes(saved, 1);
      ASSERT_FALSE(strips.empty()) << "tiffdump finds the page's strips";
      if (annotated) {
        const std::optional<kestrava::test::PnmImage> pixels = PillowPage(saved, 1, Dir.path());
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->pixels, upright->pixels)
            << "Pillow reads the saved page as the window shows it";
        EXPECT_NE(strips, kestrava::test::TiffStripBytes(photo, 0));
        EXPECT_NE(kestrava::test::TiffDumpTagNumbers(saved, 1, 274),
                  std::vector<double>{double(c.Orientation)});
        ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
      } else {
        EXPECT_EQ(strips, kestrava::test::TiffStripBytes(photo, 0));
        EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, 1, 274),
                  std::vector<double>{double(c.Orientation)});
      }
    }
  }
}

// What the page view holds of an object: its rectangle, font height and polyline points.
struct TShownObject {
  TIEVObjectKind Kind = vokNone;
  TRect Rect{};
  int32_t FontHeight = 0;
  std::vector<TPoint> Points;
};

std::vector<TShownObject> ShownObjects(TVavodIvVect& view) {
  std::vector<TShownObject> objects;
  for (int32_t k = 0; k < view.ObjectCount(); ++k) {
    const int32_t h = view.GetObjectHandle(k);
    TShownObject& o = objects.emplace_back();
    o.Kind = view.GetObjKind(h);
    o.Rect = view.GetObjRect(h);
    o.FontHeight = view.GetObjFontHeight(h);
    for (int32_t i = 0; i < view.GetObjPolylinePointCount(h); ++i) {
      TPoint p;
      view.GetObjPolylinePoint(h, i, p);
      o.Points.push_back(p);
    }
  }
  return objects;
}

// The objects of a fax page follow its pixels into the square grid the window gives them. A
// page of each fax kind annotated with "Auto adjust DPI" off (a text in its lower half, a
// straight line, a freehand line) is saved with the objects' marks in the stored grid. Opened
// with the setting on, every object lies on the sheet where it was drawn: its corners, points
// and font height scaled as the rows and columns are (within the pixel a scale rounds to). The
// page untouched, Save as keeps its stored marks byte for byte; a box drawn and Ctrl+S write
// the page as the window holds it: tiffinfo's inches are the sheet's, the marks our reader
// finds lie where they were drawn on the sheet and within the page's rows and columns, Pillow
// reads the window's pixels, and the page opened again shows every object where it was.
TEST_F(SavedAsShownTest, AFaxPagesStoredObjectsFollowItsPixelsIntoTheSquareGrid) {
  if (!kestrava::test::HaveTools({"convert", "tiffcp", "tiffset", "tiffinfo", "tiffdump"}) ||
      !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs ImageMagick, libtiff's tools and Pillow";
  // A first start writes the settings the option is one of.
  Start({});
  for (const TFaxKind& fax : kFaxKinds) {
    SCOPED_TRACE(fax.Name);
    const fs::path received = MakeFax(Dir.path(), fax);
    const fs::path annotated = Dir / (std::string(fax.Name) + "-annotated.tif");
    const fs::path file = Dir / (std::string(fax.Name) + "-square.tif");
    // Drawn on the page as stored.
    SetAutoAdjustDpi(Dir.path(), false);
    std::vector<TShownObject> drawn;
    {
      auto window = StartOn(received.string());
      window->Settings.Backup = false;
      ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), fax.Height);
      const int32_t w = fax.Width, h = fax.Height;
      ASSERT_NO_FATAL_FAILURE(TypeText(At(w / 4, h * 9 / 16), At(w / 2, h * 10 / 16), "Lower"));
      ClickTool(window->btnAnnLine);
      Drag(At(w / 8, h * 3 / 4), At(w * 3 / 4, h * 7 / 8));
      ClickTool(window->btnAnnFH);
      Drag(At(w / 3, h / 5), At(w * 2 / 3, h / 3));
      ClickTool(window->btnSelectObj);
      ASSERT_EQ(View->ObjectCount(), 3);
      kestrava::test::SaveAsThroughTheDialog(*window, annotated.string());
      ASSERT_FALSE(window->Doc.Modified);
    }
    {
      // The objects as the file gives them back (a text becomes a text box).
      auto window = StartOn(annotated.string());
      drawn = ShownObjects(*View);
    }
    ASSERT_EQ(drawn.size(), 3u);
    ASSERT_NE(drawn[0].FontHeight, 0);
    ASSERT_GT(drawn[2].Points.size(), 1u);

    SetAutoAdjustDpi(Dir.path(), true);
    std::vector<TShownObject> square;
    int32_t width = 0, height = 0;
    {
      auto window = StartOn(annotated.string());
      window->Settings.Backup = false;
      width = window->VavodIvMView1->ImageOriginalWidth(0);
      height = window->VavodIvMView1->ImageOriginalHeight(0);
      ASSERT_TRUE(width != fax.Width || height != fax.Height)
          << "the window made the pixels square";
      const double fx = double(width) / fax.Width, fy = double(height) / fax.Height;
      square = ShownObjects(*View);
      ASSERT_EQ(square.size(), drawn.size());
      for (size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE("object " + std::to_string(k + 1));
        const TRect& was = drawn[k].Rect;
        const TRect& is = square[k].Rect;
        EXPECT_EQ(square[k].Kind, drawn[k].Kind);
        // A pixel of the stored grid covers fx columns and fy rows of the square one.
        EXPECT_NEAR(is.Left, was.Left * fx, fx + 0.5);
        EXPECT_NEAR(is.Right, was.Right * fx, fx + 0.5);
        EXPECT_NEAR(is.Top, was.Top * fy, fy + 0.5);
        EXPECT_NEAR(is.Bottom, was.Bottom * fy, fy + 0.5);
        // A text keeps its height on the sheet (its font goes through whole points).
        EXPECT_NEAR(square[k].FontHeight, drawn[k].FontHeight * fy, 2 * fy);
        ASSERT_EQ(square[k].Points.size(), drawn[k].Points.size());
        for (size_t i = 0; i < drawn[k].Points.size(); ++i) {
          EXPECT_NEAR(square[k].Points[i].X, drawn[k].Points[i].X * fx, fx + 0.5);
          EXPECT_NEAR(square[k].Points[i].Y, drawn[k].Points[i].Y * fy, fy + 0.5);
        }
      }
      // Untouched, the page goes as it is stored, its marks too.
      kestrava::test::SaveAsThroughTheDialog(*window, file.string());
      EXPECT_EQ(kestrava::test::TiffDumpTagBytes(file, 0, 32932),
                kestrava::test::TiffDumpTagBytes(annotated, 0, 32932));
      EXPECT_EQ(kestrava::test::TiffStripBytes(file, 0),
                kestrava::test::TiffStripBytes(annotated, 0));

      ClickTool(window->btnAnnBox);
      Drag(At(width / 8, height / 16), At(width / 4, height / 8));
      ClickTool(window->btnSelectObj);
      ASSERT_EQ(View->ObjectCount(), 4);
      square = ShownObjects(*View);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
      TIEBitmap shown;
      ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, shown));
      const std::optional<kestrava::test::PnmImage> pillow = PillowPage(file, 0, Dir.path());
      ASSERT_TRUE(pillow);
      EXPECT_EQ(LargestDifferenceFrom(shown, *pillow), 0)
          << "Pillow reads the page the window shows";
      ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, file));
    }
    const TSheet original = SheetOf(received), saved = SheetOf(file);
    EXPECT_EQ(saved.Width, width);
    EXPECT_EQ(saved.Height, height);
    EXPECT_NEAR(saved.WidthInches(), original.WidthInches(), 1.0 / fax.DpiX);
    EXPECT_NEAR(saved.HeightInches(), original.HeightInches(), 1.0 / fax.DpiY);
    // The marks as our reader finds them, on the sheet tiffinfo measures.
    TVavodIvIO reader;
    reader.ReadParamsFromFile(file.string());
    ASSERT_FALSE(reader.Aborting);
    const TIEImagingAnnot& marks = reader.Params().GetImagingAnnot();
    ASSERT_EQ(marks.CountMarks(), 4);
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("mark " + std::to_string(k + 1));
      const TRect was = drawn[static_cast<size_t>(k)].Rect;
      const TRect is = marks.GetMark(k).GetBounds();
      // Each edge where it was drawn on the sheet, in inches, within a pixel of either grid.
      const double inchX = 1.0 / fax.DpiX + 1.0 / saved.DpiX,
                   inchY = 1.0 / fax.DpiY + 1.0 / saved.DpiY;
      EXPECT_NEAR(is.Left / saved.DpiX, std::min(was.Left, was.Right) / double(fax.DpiX), inchX);
      EXPECT_NEAR(is.Right / saved.DpiX, std::max(was.Left, was.Right) / double(fax.DpiX), inchX);
      EXPECT_NEAR(is.Top / saved.DpiY, std::min(was.Top, was.Bottom) / double(fax.DpiY), inchY);
      EXPECT_NEAR(is.Bottom / saved.DpiY, std::max(was.Top, was.Bottom) / double(fax.DpiY), inchY);
      EXPECT_GE(is.Left, 0);
      EXPECT_GE(is.Top, 0);
      EXPECT_LT(is.Right, saved.Width);
      EXPECT_LT(is.Bottom, saved.Height);
    }
    EXPECT_GT(marks.GetMark(0).GetBounds().Top, saved.Height / 2) << "the text in the lower half";

    auto again = StartOn(file.string());
    const std::vector<TShownObject> reopened = ShownObjects(*View);
    ASSERT_EQ(reopened.size(), square.size());
    for (size_t k = 0; k < square.size(); ++k) {
      SCOPED_TRACE("object " + std::to_string(k + 1) + " opened again");
      EXPECT_EQ(reopened[k].Rect, square[k].Rect);
      EXPECT_EQ(reopened[k].Points.size(), square[k].Points.size());
    }
  }
}

// A digest of each page's pixels as Pillow decodes them (RGB), one line per page.
std::vector<std::string> PillowPageDigests(const fs::path& file) {
  std::string out;
  const std::string script =
      "import hashlib, sys\nfrom PIL import Image, ImageSequence\n"
      "for page in ImageSequence.Iterator(Image.open(sys.argv[1])):\n"
      "    print(hashlib.sha256(page.convert('RGB').tobytes()).hexdigest())\n";
  if (kestrava::test::RunTool({kestrava::test::kDebianPython, "-c", script, file.string()}, &out) != 0) return {};
  std::vector<std::string> digests;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) digests.push_back(line);
  return digests;
}

// The tags of a directory that describe its stored samples, as tiffdump prints them.
std::vector<std::optional<std::string>> ImageDataTags(const std::string& directory) {
  std::vector<std::optional<std::string>> values;
  for (const int32_t tag : {256, 257, 258, 259, 262, 277, 278, 279, 284, 317, 320, 347, 530})
    values.push_back(kestrava::test::TiffDumpTagIn(directory, tag));
  return values;
}

class StoredImageDataTest : public SavedAsShownTest {
 protected:
  static constexpr int32_t kPages = kestrava::test::kMixedPages;

  void SetUp() override {
    SavedAsShownTest::SetUp();
    if (!kestrava::test::HaveTools({"tiffcp", "tiffdump", "convert"}) || !kestrava::test::HavePythonModules("PIL"))
      GTEST_SKIP() << "needs libtiff's tools, ImageMagick and Pillow";
    Original = kestrava::test::MakeMixedTiff(Dir.path());
  }

  std::unique_ptr<TfrmMain> OpenCopy() {
    const fs::path copy = Dir / "doc.tif";
    fs::copy_file(Original, copy, fs::copy_options::overwrite_existing);
    auto window = StartOn(copy.string());
    window->Settings.Backup = false;
    window->activateWindow();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowActive(window.get()), "the window active");
    return window;
  }

  // Every page of saved holds the original's strips and image tags, and Pillow decodes the same
  // pixels from both.
  void ExpectStoredImageData(const fs::path& saved) {
    using kestrava::test::TiffDumpDirectories;
    const std::vector<std::string> was = TiffDumpDirectories(Original), is = TiffDumpDirectories(saved);
    ASSERT_EQ(was.size(), static_cast<size_t>(kPages));
    ASSERT_EQ(is.size(), was.size());
    const std::vector<unsigned char> wasBytes = kestrava::test::ReadFileBytes(Original);
    const std::vector<unsigned char> isBytes = kestrava::test::ReadFileBytes(saved);
    const std::vector<std::string> wasPixels = PillowPageDigests(Original), isPixels = PillowPageDigests(saved);
    ASSERT_EQ(wasPixels.size(), was.size());
    EXPECT_EQ(isPixels, wasPixels);
    for (size_t page = 0; page < was.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      EXPECT_EQ(kestrava::test::TiffStripBytesIn(is[page], isBytes),
                kestrava::test::TiffStripBytesIn(was[page], wasBytes));
      EXPECT_EQ(ImageDataTags(is[page]), ImageDataTags(was[page]));
    }
  }

  fs::path Original;
};

TEST_F(StoredImageDataTest, AStampAsObjectsOnEveryPageLeavesEveryPagesImageDataAsStored) {
  auto window = OpenCopy();
  Stamp(true, true);
  const fs::path saved = Dir / "stamped.tif";
  kestrava::test::SaveAsThroughTheDialog(*window, saved.string());
  ASSERT_TRUE(fs::exists(saved));
  ExpectStoredImageData(saved);
  for (int32_t page = 0; page < kPages; ++page)
    EXPECT_GT(window->VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot().CountMarks(), 0) << page + 1;
  ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));

  // A text object on each kind of page, saved again into the same file: still no generation.
  for (int32_t page = 0; page < 4; ++page) {
    SCOPED_TRACE("text on page " + std::to_string(page + 1));
    ClickPage(page);
    ASSERT_NO_FATAL_FAILURE(TypeText(At(10, 10), At(120, 40), "Seen"));
    ClickTool(window->btnSelectObj);
  }
  ClickPage(5);
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(window->Doc.Modified);
  ExpectStoredImageData(saved);
  ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
}

// A resolution set for one page in File Info changes its tags only: the JPEG, grey LZW and
// palette pages each given a resolution of their own, Ctrl+S, and once more for the JPEG page:
// every page's strips and image tags as they were, and each page the resolution it was given.
TEST_F(StoredImageDataTest, AResolutionSetInFileInfoKeepsThePagesImageData) {
  auto window = OpenCopy();
  const fs::path saved = Dir / "doc.tif";
  struct TChange {
    int32_t Page;
    const char* Dpi;
  };
  for (const std::vector<TChange>& round : {std::vector<TChange>{{2, "200"}, {1, "300"}, {3, "96"}},
                                            std::vector<TChange>{{2, "240"}}}) {
    for (const TChange& change : round) {
      ClickPage(change.Page);
      ChangeInFileInfo(*window, [&change](TfrmProperties& d) { SetResolution(d, change.Dpi); });
    }
    ClickPage(0);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(window->Doc.Modified);
    ExpectStoredImageData(saved);
    for (const TChange& change : round) {
      SCOPED_TRACE("page " + std::to_string(change.Page + 1) + " at " + change.Dpi + " dpi");
      const std::vector<double> dpi{std::stod(change.Dpi)};
      EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, change.Page, 282), dpi);
      EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, change.Page, 283), dpi);
    }
    ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
  }
}

// Tags other programs put on a page that the window does not hold stay as they are when only
// the page's tags change: page 1 with an EXIF directory, a page name, the scanner's software,
// date, author, host and copyright, map coordinates and a GeoTIFF key directory, a Photoshop
// resource block; page 2 without EXIF data, with the scanner's tags. Given an annotation, its
// page name cleared, or a page name, Ctrl+S: tiffdump shows those tags as they were and
// exiftool reads them so, and the page name is the one the window shows.
class StoredTagsTest : public StoredImageDataTest {
 protected:
  void SetUp() override {
    StoredImageDataTest::SetUp();
    if (!kestrava::test::HaveTools({"tiffset", "exiftool"}))
      GTEST_SKIP() << "needs tiffset and exiftool";
    const fs::path keys = Dir / "geokeys.bin", doubles = Dir / "geodoubles.bin";
    // A key directory of version 1.1.0 with one key, GTModelType (1024) = geographic (2); one
    // double, the semi-major axis.
    const std::vector<unsigned char> directory = {1, 0, 1, 0, 0, 0, 1, 0, 0, 4, 0, 0, 1, 0, 2, 0};
    kestrava::test::WriteFileBytes(keys, directory);
    const double axis = 6378137.0;
    std::vector<unsigned char> axisBytes(sizeof axis);
    std::memcpy(axisBytes.data(), &axis, sizeof axis);
    kestrava::test::WriteFileBytes(doubles, axisBytes);
    for (const auto& [tag, text] :
         std::vector<std::pair<std::string, std::string>>{{"305", "ScanSoft 1"},
                                                          {"306", "2024:01:02 03:04:05"},
                                                          {"315", "Ann Author"},
                                                          {"316", "scanner7"},
                                                          {"33432", "(c) Someone"},
                                                          {"285", "Scan 1"}})
      kestrava::test::RequireSetUp(
          kestrava::test::RunTool({"tiffset", "-s", tag, text, Original}) == 0,
          "tagging page 1 with tiffset");
    kestrava::test::RequireSetUp(
        kestrava::test::RunTool(
            {"exiftool", "-q", "-overwrite_original", "-PixelScale=0.5 0.5 0",
             "-ModelTiePoint=0 0 0 100 200 0", "-GeoTiffDirectory<=" + keys.string(),
             "-GeoTiffDoubleParams<=" + doubles.string(), "-GeoTiffAsciiParams=WGS 84|",
             "-Photoshop:URL=http://example.org/scan",
             "-ExifIFD:DateTimeOriginal=2022:02:02 02:02:02", "-IFD1:Software=ScanSoft 2",
             "-IFD1:ModifyDate=2023:03:03 01:02:03", "-IFD1:Artist=Second Author",
             "-IFD1:HostComputer=scanner8", "-IFD1:Copyright=(c) Someone Else", Original}) == 0,
        "tagging pages 1 and 2 with exiftool");
  }

  // The tags of a page that the window does not hold, as tiffdump and exiftool see them.
  struct TForeignTags {
    std::vector<int32_t> Numbers;
    std::vector<const char*> ExifTool;
  };
  static TForeignTags ForeignTags(int32_t page) {
    if (page == 0)
      return {{305, 306, 315, 316, 33432, 33550, 33922, 34377, 34735, 34736, 34737},
              {"IFD0:Software", "IFD0:ModifyDate", "IFD0:Artist", "IFD0:HostComputer",
               "IFD0:Copyright", "IFD0:PixelScale", "IFD0:ModelTiePoint", "GeoTiff:GeoTiffVersion",
               "GeoTiff:GTModelType", "Photoshop:URL", "ExifIFD:DateTimeOriginal"}};
    return {
        {305, 306, 315, 316, 33432},
        {"IFD1:Software", "IFD1:ModifyDate", "IFD1:Artist", "IFD1:HostComputer", "IFD1:Copyright"}};
  }
};

TEST_F(StoredTagsTest, TagsTheWindowDoesNotHoldStayWhenOnlyThePagesTagsChange) {
  struct TCase {
    const char* Name;
    int32_t Page;
    std::function<void(TfrmMain&)> Change;
    std::optional<std::string> PageName;  // as the file must hold it
  };
  const TCase cases[] = {
      {"an annotation", 0,
       [this](TfrmMain& w) {
         ASSERT_NO_FATAL_FAILURE(TypeText(At(20, 20), At(200, 60), "Seen"));
         ClickTool(w.btnSelectObj);
       },
       std::string("Scan 1") + '\0'},
      {"its page name cleared", 0,
       [](TfrmMain& w) {
         ChangeInFileInfo(w, [](TfrmProperties& d) {
           d.E6->setFocus(Qt::TabFocusReason);
           d.E6->selectAll();
           QTest::keyClick(d.E6, Qt::Key_Backspace);
         });
       },
       std::nullopt},
      {"a page name", 1,
       [](TfrmMain& w) {
         ChangeInFileInfo(w, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); });
       },
       std::string("renamed") + '\0'},
  };
  const std::vector<std::string> original = kestrava::test::TiffDumpDirectories(Original);
  const QJsonObject originalJson = kestrava::test::ExifToolJson({"-G1", "-a"}, Original);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " on page " + std::to_string(c.Page + 1));
    auto window = OpenCopy();
    ClickPage(c.Page);
    c.Change(*window);
    ClickPage(5);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(window->Doc.Modified);
    const fs::path saved = Dir / "doc.tif";
    ExpectStoredImageData(saved);
    const std::vector<std::string> directories = kestrava::test::TiffDumpDirectories(saved);
    ASSERT_EQ(directories.size(), original.size());
    const std::string& was = original[static_cast<size_t>(c.Page)];
    const std::string& is = directories[static_cast<size_t>(c.Page)];
    const TForeignTags foreign = ForeignTags(c.Page);
    for (const int32_t tag : foreign.Numbers) {
      ASSERT_TRUE(kestrava::test::TiffDumpTagIn(was, tag)) << "the original has tag " << tag;
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(is, tag), kestrava::test::TiffDumpTagIn(was, tag))
          << "tag " << tag;
    }
    const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a"}, saved.string());
    for (const char* key : foreign.ExifTool) {
      ASSERT_FALSE(kestrava::test::JsonText(originalJson, key).empty()) << key;
      EXPECT_EQ(kestrava::test::JsonText(json, key), kestrava::test::JsonText(originalJson, key))
          << key;
    }
    // The tags the window holds are what it shows.
    const std::optional<std::string> name = kestrava::test::TiffDumpTagIn(is, 285);
    EXPECT_EQ(name ? std::optional(kestrava::test::TiffDumpText(*name)) : std::nullopt, c.PageName);
    ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
  }
}

TEST_F(StoredImageDataTest, ANameAndATitleOnThePalettePageKeepItsFourBitsAndAddNoXmp) {
  auto window = OpenCopy();
  ClickPage(3);
  ChangeInFileInfo(*window, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); });
  TypeIptcTitle(*window, "Title");
  const fs::path saved = Dir / "renamed.tif";
  kestrava::test::SaveAsThroughTheDialog(*window, saved.string());
  ASSERT_TRUE(fs::exists(saved));
  ExpectStoredImageData(saved);
  EXPECT_EQ(kestrava::test::TiffDumpTagText(saved, 3, 285), std::string("renamed") + '\0');
  EXPECT_FALSE(kestrava::test::TiffDumpTagValues(saved, 3, 700)) << "no XMP packet nobody asked for";
  EXPECT_TRUE(kestrava::test::TiffDumpTagValues(saved, 3, 33723));
  ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));

  // Both undone, saved again: the page as its file had it, without an IPTC block.
  while (!window->History.Empty()) QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(kestrava::test::TiffDumpTagValues(saved, 3, 33723)) << "no IPTC block the page did not have";
  EXPECT_FALSE(kestrava::test::TiffDumpTagValues(saved, 3, 285));
  const std::vector<std::string> original = kestrava::test::DirectoriesWithoutOffsets(Original);
  const std::vector<std::string> undone = kestrava::test::DirectoriesWithoutOffsets(saved);
  ASSERT_EQ(undone.size(), original.size());
  EXPECT_EQ(undone[3], original[3]);
  ExpectStoredImageData(saved);
}

// The palette page given colour pixels becomes a colour page, so that the file gets the colours
// the window shows: a picture of thousands of colours (more than a palette holds; ImageMagick)
// burnt in by Batch Stamp, or pasted over the page. The file's page is RGB (tiffdump), and
// Pillow decodes the window's pixels from it (colour pages coded with LZW, which keeps every
// colour). The window holds its palette pages in 24-bit colour: what a page is written as, not
// that format, tells whether it keeps the colours.
TEST_F(StoredImageDataTest, APalettePageGivenColoursKeepsThem) {
  constexpr int32_t kPalettePage = 3;
  const fs::path picture = Dir / "colours.png";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "200x130", "xc:", "-sparse-color",
                                     "bilinear", "0,0 red 199,0 blue 0,129 lime 199,129 yellow",
                                     picture.string()}),
            0);
  struct TCase {
    const char* Name;
    std::function<void()> Give;
  };
  const TCase cases[] = {
      {"stamped into the picture",
       [&] {
         Window->ShowStampDialog = [&](TStampDialog& dialog) {
           auto& batch = static_cast<TfrmStamp&>(dialog);
           batch.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) {
             return picture.string();
           };
           QTest::mouseClick(batch.btnSelect, Qt::LeftButton);
           dialog.RB_Selected->setChecked(true);
           dialog.RB_AsImage->setChecked(true);
           QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
           dialog.btnClose->click();
         };
         Window->mnuStampClick();
       }},
      {"a larger picture pasted over it",
       [&] {
         const std::vector<unsigned char> png = kestrava::test::ReadFileBytes(picture);
         ASSERT_TRUE(IESetClipboardItems(
             {{IEPngClipboardFormat, std::vector<uint8_t>(png.begin(), png.end())}}));
         QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = OpenCopy();
    window->Settings.DefColorCompression = 1;  // LZW
    ClickPage(kPalettePage);
    ASSERT_NO_FATAL_FAILURE(c.Give());
    ASSERT_EQ(window->History.Count(), 1);
    const fs::path saved = Dir / "given colours.tif";
    fs::remove(saved);
    ASSERT_TRUE(window->SaveAsTo(saved.string()));
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, kPalettePage, 262), std::vector<double>{2})
        << "the page written in RGB";
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, kPalettePage, 277), std::vector<double>{3});
    TIEBitmap shown;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(kPalettePage, shown));
    EXPECT_TRUE(kestrava::test::PillowPagePixels(saved.string(), kPalettePage) ==
                kestrava::test::RgbPixelsWithSize(shown))
        << "Pillow's pixels are not the window's";
  }
}

}  // namespace

namespace {

// A grey JPEG page (ImageMagick's grey picture coded by tiffcp) whose page name alone changes in
// File Info keeps its stored JPEG data at Ctrl+S: the compression the window names for new grey
// pages is not asked of its pixels, which did not change (tiffdump: its strips and compression).
TEST_F(SavedAsShownTest, AGreyJpegPageWhoseNameChangesKeepsItsStoredData) {
  if (!kestrava::test::HaveTools({"convert", "tiffcp", "tiffdump"}))
    GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  const fs::path grey = Dir / "grey.tif", original = Dir / "jpeg.tif", file = Dir / "doc.tif";
  ASSERT_EQ(
      kestrava::test::RunTool({"convert", "-size", "300x200", "gradient:black-white", "-depth", "8",
                               "-colorspace", "Gray", "-compress", "None", grey.string()}),
      0);
  ASSERT_EQ(kestrava::test::RunTool(
                {"tiffcp", "-c", "jpeg", "-r", "16", grey.string(), original.string()}),
            0);
  fs::copy_file(original, file);
  auto window = StartOn(file.string());
  window->Settings.Backup = false;
  ChangeInFileInfo(*window, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); });
  ASSERT_TRUE(window->Doc.Modified);
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(window->Doc.Modified);
  const std::vector<std::string> was = kestrava::test::TiffDumpDirectories(original);
  const std::vector<std::string> is = kestrava::test::TiffDumpDirectories(file);
  ASSERT_EQ(is.size(), 1u);
  EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[0], 259), kestrava::test::TiffDumpTagIn(was[0], 259));
  EXPECT_EQ(kestrava::test::TiffStripBytes(file, 0), kestrava::test::TiffStripBytes(original, 0));
}

}  // namespace
