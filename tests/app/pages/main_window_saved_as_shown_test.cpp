// The file gets what the window holds. When an Undo gives a page back after later edits that no
// Undo line records: a step on page 1 (a turn, a resolution, a page name, an IPTC title, a stamp
// as objects or into the picture, a deskew, a resize, the paint program's result, an area
// cropped or cut, a picture pasted as the page or into it, the page replaced), then an object
// drawn, a note written, a password set, an object moved or deleted on that page, another page
// shown, Ctrl+Z, Ctrl+S: page 1, in the window and in the file opened again and read by
// tiffdump and Pillow, is the page as it was opened with the later edit on it, objects and all.
// And a page whose pixels nobody changed keeps its stored image data (JPEG data, 4-bit
// palettes, predictors) through annotations, names and IPTC titles, save after save, under a
// directory that holds them; an Undo of a stored IPTC title takes the IPTC block away again.
#include <QBuffer>
#include <QComboBox>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "annotations/ievect.h"
#include "app/edit/paint_watch.h"
#include "app/files/file_dialogs.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/user_folders.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/later_edits.h"
#include "tests/app/save_as_dialog.h"
#include "tests/app/saved_as_shown.h"
#include "tests/app/shown_texts.h"
#include "tests/support/image_oracles.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::ChangeInFileInfo;
using kestrava::test::SetResolution;
using kestrava::test::TPageKind;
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
    const int32_t half = Window->VavodIvMView1->ImageOriginalWidth(Window->VavodIvMView1->SelectedImage()) / 2;
    kestrava::test::TWindowWatch resize(kestrava::test::Named("frmResizeMain"), [=](QWidget& shown) {
      auto& dialog = static_cast<TfrmResizeMain&>(shown);
      dialog.E1->selectAll();
      QTest::keyClicks(dialog.E1, QString::number(half));
      if (filter >= 0) dialog.ComboBox1->setCurrentIndex(filter);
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

  // A picture of another program on the clipboard, as PNG.
  static void PictureOnClipboard(int32_t width, int32_t height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    ASSERT_TRUE(IESetClipboardItems({{IEPngClipboardFormat, std::vector<uint8_t>(png.begin(), png.end())}}));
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
    const std::string file = GetDir("mydocuments") + "TIFF_temp/" + std::to_string(Window->Handle()) + "/pages-Page1.bmp";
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

// The steps that change no picture, and those that take objects (a turn, a stamp as objects).
TEST_F(SavedAsShownTest, AnUndoOfAPropertyOrObjectStepKeepsTheLaterEditsAndTakesTheStepBack) {
  const TStep steps[] = {
      {"turn", [this] { Window->Action("mnuRotateRight")->trigger(); }, 3},
      {"resolution", [this] { ChangeInFileInfo(*Window, [](TfrmProperties& d) { SetResolution(d, "200"); }); }},
      {"page name", [this] { ChangeInFileInfo(*Window, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); }); }},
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
      {"resize to half the width", [this] { ResizeToHalfWidth(); }},
      {"the paint program's result", [this] { PaintInOutsideProgram(); }},
  };
  for (const TStep& step : steps) ExpectLaterEditsKeptThroughUndo(step);
}

// The area commands and a replaced page: the page's pixels (and for a replaced page its record
// and the objects the replacement brought) come back, the later edits stay.
TEST_F(SavedAsShownTest, AnUndoOfAnAreaStepOrAReplacedPageKeepsTheLaterEdits) {
  ASSERT_TRUE(kestrava::test::WriteTestDocument((Dir / "other.tif").string(), {{TPageKind::G4, 500, 300, true}}));
  const TStep steps[] = {
      {"area cropped", [this] { CropArea(); }},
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
    std::vector<std::string> shown;
    for (int32_t page = 0; page < 10; ++page) {
      TIEBitmap pixels;
      ASSERT_TRUE(strip.CopyToIEBitmap(page, pixels));
      shown.push_back(kestrava::test::RgbPixelsWithSize(pixels));
    }
    ASSERT_NE(shown[9], kestrava::test::PillowPagePixels(original.string(), 9)) << "the step changed the pages";

    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(strip.Images().GetPlannedSize());
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    }
    ASSERT_EQ(Shown.size(), 1u);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(Shown[0], found, std::regex("is full: page (\\d+) needs"))) << Shown[0];
    EXPECT_GT(std::stoi(found[1]), 1) << "pages before it found room";
    EXPECT_NE(Shown[0].find("Undo could not put back page(s) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10."), std::string::npos)
        << Shown[0];
    EXPECT_EQ(window->History.Count(), 1);
    const auto expectPages = [](const fs::path& file, const std::function<std::string(int32_t)>& page) {
      const std::vector<std::string> directories = kestrava::test::TiffInfoDirectories(file);
      ASSERT_EQ(directories.size(), 10u);
      for (int32_t k = 0; k < 10; ++k) {
        const std::string expected = page(k);
        const std::string size = "Image Width: " + expected.substr(0, expected.find(' ')) + " Image Length: " +
                                 expected.substr(expected.find(' ') + 1, expected.find('\n') - expected.find(' ') - 1);
        EXPECT_NE(directories[static_cast<size_t>(k)].find(size), std::string::npos) << "page " << k + 1;
        EXPECT_TRUE(kestrava::test::PillowPagePixels(file.string(), k) == expected) << "page " << k + 1;
      }
    };
    for (int32_t page = 0; page < 10; ++page) {
      TIEBitmap pixels;
      ASSERT_TRUE(strip.CopyToIEBitmap(page, pixels));
      EXPECT_TRUE(kestrava::test::RgbPixelsWithSize(pixels) == shown[static_cast<size_t>(page)]) << "page " << page + 1;
    }
    const fs::path refused = Dir / (std::string(c.name) + ", refused.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, refused.string());
    expectPages(refused, [&](int32_t k) { return shown[static_cast<size_t>(k)]; });

    // With room the step is taken back whole.
    Shown.clear();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Shown.empty());
    EXPECT_TRUE(window->History.Empty());
    const fs::path undone = Dir / (std::string(c.name) + ", undone.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, undone.string());
    expectPages(undone, [&](int32_t k) { return kestrava::test::PillowPagePixels(original.string(), k); });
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
    ClickTool(window->btnAnnText);
    Drag(At(10, 10), At(120, 40));
    ASSERT_TRUE(View->IsTextEditing());
    QTest::keyClicks(View->GetMemoEditor(), "Seen");
    ClickTool(window->btnSelectObj);
  }
  ClickPage(5);
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(window->Doc.Modified);
  ExpectStoredImageData(saved);
  ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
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

}  // namespace
