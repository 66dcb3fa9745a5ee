// Annotations burnt into the pages or removed by a save, as the Options dialog's "File Saving
// Options" ask, driven through the window's menus and dialogs: the file as libtiff's tools read
// it (tiffdump's annotation tags, tiff2rgba's pixels), notes never burnt in, a locked page left
// as it is, the whole pass one Undo step that is kept, like the steps before it, across saves.
#include <QAction>
#include <QCheckBox>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <optional>
#include <regex>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/options/options_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::HaveTools;
using kestrava::test::Tiff2RgbaPixels;
using kestrava::test::TiffDumpTagBytes;

constexpr int32_t kWidth = 120, kHeight = 90;
constexpr int32_t kTagAnnotations = 32932, kTagLockedAnnotations = 32933;
const std::vector<unsigned char> kWhite = {255, 255, 255}, kBlack = {0, 0, 0};

// What a page of the test document carries.
enum class TPageMarks { RedBox, Note, LockedBlueBox, DotOnly };

class SaveAnnotationsTest : public MainWindowFixture {
 protected:
  // White pages, LZW, each with a black dot near its top left corner: a solid red box; a
  // sticky note's body as a file holds it (a solid yellow memo with the note marker, not
  // named yet); a solid blue box on a page locked by a password; nothing more.
  std::string MakeDocument(const std::vector<TPageMarks>& pages) {
    const std::string file = (Dir / "marked.tif").string();
    TIEMViewStore strip;
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto page = static_cast<int32_t>(i);
      strip.InsertImage(page);
      TIEBitmap image(kWidth, kHeight, ie24RGB);
      image.Fill(clWhite);
      image.FillRect(2, 2, 4, 4, clBlack);
      strip.SetImage(page, image);
      TIOParamsVals& params = *strip.GetMIO().GetParams(page);
      params.TIFF_Compression = ioTIFF_LZW;
      TIEVectObjects layer;
      const auto add = [&](TIEVObjectKind kind, TRect rect, TColor colour, const std::string& text) {
        const int32_t h = layer.AddObjectFromTemplate();
        layer.SetObjKind(h, kind);
        layer.SetObjRect(h, rect);
        layer.SetObjBrushStyle(h, bsSolid);
        layer.SetObjBrushColor(h, colour);
        layer.SetObjPenColor(h, colour);
        if (!text.empty()) layer.SetObjText(h, text);
      };
      switch (pages[i]) {
        case TPageMarks::RedBox:
          add(vokBox, {10, 10, 50, 40}, clRed, "");
          break;
        case TPageMarks::Note:
          add(vokMemo, {40, 30, 79, 59}, 0x00FFFF, "=$Note-1$=hello");
          break;
        case TPageMarks::LockedBlueBox:
          add(vokBox, {10, 10, 50, 40}, clBlue, "");
          add(vokText, {-1000, -1000, -991, -991}, clBlack, "$pw$secret");
          params.ImagingAnnotTag = kAnnotTagProtected;
          break;
        case TPageMarks::DotOnly:
          break;
      }
      if (layer.ObjectCount() > 0) BuildFromVectObjects(params.GetImagingAnnot(), &layer);
    }
    strip.GetMIO().SaveToFileTIFF(file);
    EXPECT_FALSE(strip.GetMIO().Aborting);
    return file;
  }

  // The two boxes of the File Saving Options page set as given, by clicks, and OK.
  static void SetSaveOptions(TfrmMain& window, bool copy, bool remove) {
    window.ShowOptionsDialog = [&](TfrmOptions& dialog) {
      dialog.show();
      dialog.TreeView1Change(TfrmOptions::pgSaving);
      EXPECT_TRUE(dialog.CHB_RemoveAnn->isVisible());
      for (const auto& [box, wanted] : {std::pair{dialog.CHB_CopyAnnToImg, copy}, std::pair{dialog.CHB_RemoveAnn, remove}}) {
        if (box->isChecked() != wanted) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(box->isChecked(), wanted);
      }
      dialog.hide();
      return static_cast<int>(QDialog::Accepted);
    };
    window.mnuOptions->trigger();
    EXPECT_EQ(window.Settings.CopyAnnotations, copy);
    EXPECT_EQ(window.Settings.RemoveAnnotations, remove);
  }

  // The page box of the preview tool bar takes a page number.
  static void GoToPage(TfrmMain& window, int32_t number) {
    window.PgEditNr->setText(QString::number(number));
    QTest::keyClick(window.PgEditNr, Qt::Key_Return);
    ASSERT_EQ(window.VavodIvMView1->SelectedImage(), number - 1);
  }

  static int32_t Marks(TfrmMain& window, int32_t page) {
    return window.VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot().CountMarks();
  }

  // The pixels of a page as tiff2rgba decodes them that are not white.
  int32_t NotWhite(const std::string& file, int32_t page) {
    const std::vector<unsigned char> pixels = Tiff2RgbaPixels(file, page, Dir.path());
    EXPECT_EQ(pixels.size(), size_t{kWidth} * kHeight * 3);
    int32_t count = 0;
    for (size_t at = 0; at + 2 < pixels.size(); at += 3) count += pixels[at] + pixels[at + 1] + pixels[at + 2] < 3 * 255;
    return count;
  }

  // The pixel at x, y of a page as tiff2rgba decodes it (blue, green, red).
  std::vector<unsigned char> Pixel(const std::string& file, int32_t page, int32_t x, int32_t y) {
    const std::vector<unsigned char> pixels = Tiff2RgbaPixels(file, page, Dir.path());
    const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
    if (pixels.size() < at + 3) return {};
    return {pixels.begin() + static_cast<std::ptrdiff_t>(at), pixels.begin() + static_cast<std::ptrdiff_t>(at) + 3};
  }
};

TEST_F(SaveAnnotationsTest, RemovedBeforeASaveTheyLeaveTheFileAndOneUndoBringsThemBack) {
  if (!HaveTools({"tiffdump", "tiff2rgba", "convert"})) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string file =
      MakeDocument({TPageMarks::RedBox, TPageMarks::Note, TPageMarks::LockedBlueBox, TPageMarks::DotOnly});
  auto window = Start({file});
  window->Settings.Backup = false;
  SetSaveOptions(*window, false, true);
  // A step before the save: the fourth page turned over.
  GoToPage(*window, 4);
  window->mnuRotate180->trigger();
  GoToPage(*window, 1);
  ASSERT_TRUE(window->mnuSave->isEnabled());
  window->mnuSave->trigger();
  EXPECT_FALSE(window->SaveFailed);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_TRUE(Shown.empty()) << Shown.front();

  // No page keeps the annotation tag; the locked page keeps its protected annotations.
  for (const int32_t page : {0, 1, 2, 3}) EXPECT_TRUE(TiffDumpTagBytes(file, page, kTagAnnotations).empty()) << page;
  EXPECT_FALSE(TiffDumpTagBytes(file, 2, kTagLockedAnnotations).empty());
  EXPECT_EQ(Pixel(file, 0, 30, 25), kWhite) << "removed, not burnt in";
  EXPECT_EQ(Marks(*window, 0), 0);
  EXPECT_EQ(Marks(*window, 1), 0);
  EXPECT_EQ(window->VavodIv1->ObjectCount(), 0);

  // The turn is still in the log, the pass after it as one step for the two pages it changed.
  ASSERT_EQ(window->History.Count(), 2);
  EXPECT_EQ(window->History.GetLines()[0].rfind("Rotate180, 3", 0), 0u) << window->History.GetLines()[0];
  EXPECT_TRUE(std::regex_match(window->History.Last(), std::regex("Edit, 0-[0-9]+ 1-[0-9]+ "))) << window->History.Last();
  ASSERT_TRUE(window->mnuUndo->isEnabled());
  window->mnuUndo->trigger();
  EXPECT_EQ(Marks(*window, 0), 1);
  EXPECT_EQ(Marks(*window, 1), 1);
  EXPECT_EQ(window->VavodIv1->ObjectCount(), 1);
  EXPECT_TRUE(window->Doc.Modified);

  // Saved again without the option, the pages undone are written as they now are.
  SetSaveOptions(*window, false, false);
  window->mnuSave->trigger();
  EXPECT_FALSE(TiffDumpTagBytes(file, 0, kTagAnnotations).empty());
  EXPECT_FALSE(TiffDumpTagBytes(file, 1, kTagAnnotations).empty());
  // So is the turn, undone after two saves.
  EXPECT_EQ(Pixel(file, 3, kWidth - 4, kHeight - 4), kBlack);
  window->mnuUndo->trigger();
  EXPECT_TRUE(window->History.Empty());
  window->mnuSave->trigger();
  EXPECT_EQ(Pixel(file, 3, 3, 3), kBlack);
  EXPECT_EQ(Pixel(file, 3, kWidth - 4, kHeight - 4), kWhite);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(SaveAnnotationsTest, CopiedBeforeASaveAsTheyAreInThePixelsExceptNotesAndLockedPages) {
  if (!HaveTools({"tiffdump", "tiffinfo", "tiff2rgba", "convert"})) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string file = MakeDocument({TPageMarks::RedBox, TPageMarks::Note, TPageMarks::LockedBlueBox});
  auto window = Start({file});
  SetSaveOptions(*window, true, false);
  const std::string target = (Dir / "burnt").string();
  kestrava::test::SaveAsThroughTheDialog(*window, target);
  const std::string burnt = target + ".tif";
  ASSERT_TRUE(fs::exists(burnt));
  EXPECT_EQ(window->Doc.DocFileName, burnt);

  // The page takes the colour compression of new colour pages (JPEG): red within its loss.
  const std::vector<unsigned char> red = Pixel(burnt, 0, 30, 25);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_TRUE(red[0] < 16 && red[1] < 16 && red[2] > 239) << int(red[0]) << " " << int(red[1]) << " " << int(red[2]);
  EXPECT_EQ(Pixel(burnt, 0, 70, 60), kWhite);
  EXPECT_EQ(NotWhite(burnt, 1), 9) << "only the dot: the note's body is never burnt in";
  EXPECT_EQ(Pixel(burnt, 2, 30, 25), kWhite) << "the locked page keeps its pixels";
  // libtiff reads every page; the burnt page is a colour page of its kind (JPEG, stored as YCbCr).
  const std::vector<std::string> directories = kestrava::test::TiffInfoDirectories(burnt);
  ASSERT_EQ(directories.size(), 3u);
  EXPECT_NE(directories[0].find("Samples/Pixel: 3"), std::string::npos) << directories[0];
  for (const std::string& directory : directories) EXPECT_EQ(directory.find("rror"), std::string::npos) << directory;
  // The annotations stay annotations.
  EXPECT_FALSE(TiffDumpTagBytes(burnt, 0, kTagAnnotations).empty());
  EXPECT_FALSE(TiffDumpTagBytes(burnt, 1, kTagAnnotations).empty());
  EXPECT_FALSE(TiffDumpTagBytes(burnt, 2, kTagLockedAnnotations).empty());
  // Only the first page changed: one backup, one line.
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_TRUE(std::regex_match(window->History.Last(), std::regex("Edit, 0-[0-9]+ "))) << window->History.Last();
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->SamplesPerPixel, 3);
  TIEBitmap page;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, page));
  TIERGBTriple inBox, outside;
  page.GetPixelRGB(30, 25, inBox);
  page.GetPixelRGB(70, 60, outside);
  EXPECT_EQ(inBox, outside) << "the red box is out of the pixels again";
}

// A save that does not write changes nothing of the document first: answered No after another
// program rewrote the file, or stopped because the pages' backups for Undo cannot be written,
// every page keeps its annotations, the selection stays, and the steps before can be undone.
TEST_F(SaveAnnotationsTest, ASaveThatDoesNotWriteLeavesThePagesAsTheyWere) {
  if (!HaveTools({"convert"})) GTEST_SKIP() << "needs ImageMagick";
  const std::string other = (Dir / "other.tif").string();
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "50x40", "xc:gray", other}), 0);
  struct Case {
    const char* name;
    bool copy, remove;
    bool rewritten;  // else the temporary folder is gone
    std::string said;
  };
  const std::string asked =
      "Another program changed the file \"marked.tif\" after it was opened here. Page(s) 1, 3 can no longer be "
      "taken from it; they are written from the pages held here instead. Do you want to save the document over the "
      "other program's file?";
  const std::string noBackup =
      "The backup for Undo of page(s) 1, 3 could not be written: The folder \"" +
      (Dir / "gone").string() +
      "\" does not exist. These pages were left as they were. Nothing has been saved.";
  const Case cases[] = {
      {"burnt in, the rewritten file not written over", true, false, true, asked},
      {"removed, the rewritten file not written over", false, true, true, asked},
      {"burnt in without backups", true, false, false, noBackup},
      {"removed without backups", false, true, false, noBackup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Dir / "marked.tif");
    const std::string file = MakeDocument({TPageMarks::RedBox, TPageMarks::DotOnly, TPageMarks::RedBox});
    const std::vector<unsigned char> before = kestrava::test::ReadFileBytes(file);
    auto window = Start({file});
    window->Settings.Backup = false;
    SetSaveOptions(*window, c.copy, c.remove);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A step before the save, and two pages selected.
    GoToPage(*window, 2);
    window->mnuRotate180->trigger();
    ClickThumbnail(*window, 0);
    ClickThumbnail(*window, 2, Qt::ControlModifier);
    ASSERT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 2);
    std::vector<unsigned char> expected = before;
    if (c.rewritten) {
      expected = kestrava::test::ReadFileBytes(other);
      kestrava::test::WriteFileBytes(file, expected);
    }
    Shown.clear();
    Answer = QMessageBox::No;
    {
      std::optional<kestrava::test::TemporaryFolderGone> gone;
      if (!c.rewritten) gone.emplace(Dir / "gone");
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_EQ(Shown, std::vector<std::string>{c.said});
    EXPECT_TRUE(window->SaveFailed);
    EXPECT_EQ(kestrava::test::ReadFileBytes(file), expected);
    EXPECT_EQ(Marks(*window, 0), 1);
    EXPECT_EQ(Marks(*window, 2), 1);
    TIEBitmap page;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, page));
    TIERGBTriple inBox;
    page.GetPixelRGB(30, 25, inBox);
    EXPECT_EQ(inBox, (TIERGBTriple{255, 255, 255})) << "the red box is not in the pixels";
    EXPECT_TRUE(window->VavodIvMView1->IsSelected(0));
    EXPECT_TRUE(window->VavodIvMView1->IsSelected(2));
    EXPECT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 2);
    ASSERT_EQ(window->History.Count(), 1);
    EXPECT_EQ(window->History.Last().rfind("Rotate180, 1", 0), 0u) << window->History.Last();
  }
}

TEST_F(SaveAnnotationsTest, APassThatChangesNothingWritesNoUndoLine) {
  const std::string file = MakeDocument({TPageMarks::DotOnly, TPageMarks::LockedBlueBox});
  auto window = Start({file});
  SetSaveOptions(*window, true, true);
  window->SetModifiedMark(true, 0);
  window->mnuSave->trigger();
  EXPECT_FALSE(window->SaveFailed);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->mnuUndo->isEnabled());
  EXPECT_EQ(Marks(*window, 1), 2) << "the locked page's box and password marker";
}

}  // namespace
