// Commands whose new pixels the page store cannot take, through the window: the temporary
// folder has room for the page's small backup for Undo but not for its new pixels (a limit on
// the size of the files written, at the end of what the store uses). Each command leaves the
// page as it was (its pixels, record, objects and thumbnail, the page view), writes no undo line
// and no modified mark, leaves nothing of its backup in the temporary folder, and says in one
// message which page it left, in which folder and why. Saved, the page is what the file held
// (tiffdump and ImageMagick read both files).
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "annotations/ievect.h"
#include "app/edit/paint_watch.h"
#include "app/model/editor_host.h"
#include "app/model/reason_text.h"
#include "app/stamps/stamp_dialog.h"
#include "core/ietempfiles.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

// What a refused command leaves as it found.
struct TPagesState {
  TPagesLeft Pages;
  QImage Strip;                      // the thumbnails as the strip draws them
  std::unique_ptr<TIEBitmap> Shown;  // the page view's picture
  std::vector<std::string> TempFiles;
};

class PixelsRefusedTest : public PageViewFixture {
 protected:
  TPagesState State() {
    TPagesState s;
    s.Pages = PagesLeft();
    s.Strip = Window->VavodIvMView1->Render();
    s.Shown = std::make_unique<TIEBitmap>();
    s.Shown->Assign(View->GetLayer(0)->GetBitmap());
    s.TempFiles = kestrava::test::FolderContents(IETempPath());
    return s;
  }

  static void ExpectSame(const TPagesState& before, const TPagesState& after) {
    ExpectPagesAsBefore(before.Pages, after.Pages);
    EXPECT_TRUE(after.Strip == before.Strip) << "the thumbnails";
    EXPECT_TRUE(kestrava::test::SamePixels(*after.Shown, *before.Shown)) << "the page view";
    EXPECT_EQ(after.TempFiles, before.TempFiles) << "nothing of the backup stays behind";
  }

  // Tools > Batch Stamp with a picture file on the selected page, into the picture.
  static void BatchStamp(TfrmMain& window, const std::string& file) {
    window.ShowStampDialog = [&](TStampDialog& dialog) {
      auto& batch = static_cast<TfrmStamp&>(dialog);
      batch.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return file; };
      QTest::mouseClick(batch.btnSelect, Qt::LeftButton);
      dialog.RB_Selected->setChecked(true);
      dialog.RB_AsImage->setChecked(true);
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      dialog.btnClose->click();
    };
    window.mnuStampClick();
  }

  // The tags of a page that tell its picture and its objects, as tiffdump prints them.
  static std::vector<std::optional<std::string>> PageTags(const fs::path& file, int32_t page) {
    std::vector<std::optional<std::string>> tags;
    const std::vector<std::string> directories = kestrava::test::TiffDumpDirectories(file);
    if (page >= static_cast<int32_t>(directories.size())) return tags;
    // Width, height, bits, compression, photometric, samples and the annotation block.
    for (const int32_t tag : {256, 257, 258, 259, 262, 277, 32932})
      tags.push_back(kestrava::test::TiffDumpTagIn(directories[static_cast<size_t>(page)], tag));
    return tags;
  }
};

// The second page of three (Group 4, 800 x 600, skewed by 2.5 degrees, with two objects) is the
// one every command works on.
TEST_F(PixelsRefusedTest, ACommandWhosePixelsCannotBeStoredChangesNothingAndSaysSo) {
  if (!kestrava::test::HaveTools({"convert", "tiffdump"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  const std::string stamp = (Dir / "stamp.png").string();
  QImage blue(40, 24, QImage::Format_RGB32);
  blue.fill(QColor(20, 40, 220));
  ASSERT_TRUE(blue.save(QString::fromStdString(stamp)));
  const std::string picture = (Dir / "picture.png").string();
  ASSERT_TRUE(QImage(900, 700, QImage::Format_RGB32).save(QString::fromStdString(picture)));
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> prepare;  // with room
    std::function<void(TfrmMain&)> command;  // with room for the backup only
    std::string more;                        // what the message adds for this command
  };
  const auto none = [](TfrmMain&) {};
  // A picture floating over the page that the page cannot take is not lost: it floats on where
  // it was, and the paste's own Undo takes it away.
  const std::string kStillFloats = " The pasted picture still floats over the page.";
  const Case cases[] = {
      {"Batch Stamp of a colour picture into the page",
       none,
       [&](TfrmMain& w) { BatchStamp(w, stamp); },
       {}},
      {"a turn from the Page menu", none, [](TfrmMain& w) { w.mnuRotateLeft->trigger(); }, {}},
      {"a turn from the tool bar",
       none,
       [](TfrmMain& w) { ClickToolBar(w, w.btnRotateRight); },
       {}},
      {"resizing", none, ResizeSelected(1000, 750), {}},
      {"deskewing", none, [](TfrmMain& w) { w.Deskew(false); }, {}},
      {"dividing the page", none, [](TfrmMain& w) { w.mnuUnbookletV->trigger(); }, {}},
      {"applying an edit of the page editor",
       [](TfrmMain& w) {
         w.EditPageRoutine = [](TEditorHost& host, const TEditorRequest&) {
           TIEBitmap edited;
           EXPECT_TRUE(host.CopyPageImage(host.SelectedPage(), edited));
           edited.Fill(double(clBlack));
           EXPECT_FALSE(host.PutEditedPage(host.SelectedPage(), edited,
                                           TPageGridChange(edited.GetWidth(), edited.GetHeight())));
           return TEditorResult();
         };
       },
       [](TfrmMain& w) { w.popEdit->trigger(); }, " The edit stays in the editor."},
      {"a save of the outside paint program",
       none,
       [](TfrmMain& w) {
         TIEBitmap painted(800, 600, ie24RGB);
         painted.Fill(double(clRed));
         w.PaintWatch->Take(w.PageId(1), painted);
       },
       {}},
      {"cropping to an area",
       [this](TfrmMain&) {
         SelectWithMouse({20, 20}, {419, 289});
       },
       [](TfrmMain& w) { w.mnuCrop->trigger(); },
       {}},
      {"cutting an area",
       [this](TfrmMain&) {
         SelectWithMouse({20, 20}, {419, 289});
       },
       [](TfrmMain& w) {
         w.SetAnnotationMenu();
         w.popCut->trigger();
       },
       {}},
      {"pasting a larger picture as the page",
       [](TfrmMain&) { PictureOnClipboard(900, 700); },
       [](TfrmMain& w) { w.mnuPaste->trigger(); },
       {}},
      {"putting a picture floating over the page into it",
       [](TfrmMain& w) {
         PictureOnClipboard(30, 20);
         w.mnuPaste->trigger();
         ASSERT_EQ(w.VavodIv1->LayersCount(), 2);
       },
       [](TfrmMain& w) { w.mnuPaste->trigger(); },
       kStillFloats},
      {"saving while a picture floats over the page: the save does not run",
       [](TfrmMain& w) {
         PictureOnClipboard(30, 20);
         w.mnuPaste->trigger();
         ASSERT_EQ(w.VavodIv1->LayersCount(), 2);
       },
       [](TfrmMain& w) { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); },
       kStillFloats},
      {"burning the annotations in",
       none,
       [](TfrmMain& w) {
         w.SetAnnotationMenu();
         ASSERT_TRUE(w.annCombineAll->isEnabled());
         w.annCombineAll->trigger();
       },
       {}},
      {"replacing the page by a picture file",
       none,
       [&](TfrmMain& w) { EXPECT_FALSE(w.ReplacePage(picture, 0)); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QGuiApplication::clipboard()->clear();
    auto window = StartWith({{TPageKind::G4, 800, 600, true}, {TPageKind::G4, 800, 600, true, 2.5},
                             {TPageKind::Grey, 200, 150}});
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    ClickPage(1);
    const TPagesState before = State();
    c.prepare(*window);
    // Every page lies below the end of what the store uses, and no free room is left among
    // them: new pixels go beyond it, where nothing can be written. The backup of the page (its
    // Group 4 code) is far smaller.
    const TIEVirtualImageList& store = window->VavodIvMView1->Images();
    ASSERT_TRUE(store.GetFreeBlocks().empty());
    Shown.clear();
    const std::string folder = IETempPath();
    {
      const kestrava::test::FileSizeLimit full(store.GetEndPosition());
      c.command(*window);
    }
    EXPECT_EQ(Shown, std::vector<std::string>{"The new picture of page(s) 2 could not be stored in the temporary "
                                              "folder \"" + folder +
                                              "\". The file is larger than a file may be on its disk."
                                              " These pages were left as they were." + c.more});
    if (c.more == kStillFloats) {
      ASSERT_EQ(View->LayersCount(), 2);
      const TIELayer& floating = *View->GetLayer(1);
      EXPECT_EQ(QSize(floating.GetWidth(), floating.GetHeight()), QSize(30, 20));
      EXPECT_TRUE(window->windowTitle().endsWith("*]"));
      QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(View->LayersCount(), 1);
    }
    ExpectSame(before, State());
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
    EXPECT_EQ(kestrava::test::ReadFileBytes(Dir / "pages.tif"),
              kestrava::test::ReadFileBytes(original))
        << "the document's file is as it was";

    // Saved, the page is the one the file held.
    const fs::path saved = Dir / "saved.tif";
    fs::remove(saved);
    ASSERT_TRUE(window->SaveAsTo(saved.string()));
    EXPECT_EQ(PageTags(saved, 1), PageTags(original, 1));
    const std::string pixels = kestrava::test::MagickPagePixels(original.string(), 1);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(kestrava::test::MagickPagePixels(saved.string(), 1) == pixels);
  }
}

// A Divide of every page (Edit > Select all) while the second of three is shown, whose backups
// are written and whose halves find no room: the strip's selection and the page shown stay as
// they were besides the pages, so an object drawn next goes to the page shown and the saved file
// gives every other page the objects it had.
TEST_F(PixelsRefusedTest, ADivideOfEveryPageWithoutRoomLeavesTheSelectionAndThePageShown) {
  if (!kestrava::test::HaveTools({"tiffdump"})) GTEST_SKIP() << "needs libtiff's tools";
  for (QAction* TfrmMain::*divide : {&TfrmMain::mnuUnbookletV, &TfrmMain::mnuUnbookletH}) {
    auto window = StartWith({{TPageKind::G4, 800, 600, true},
                             {TPageKind::G4, 800, 600, true, 2.5},
                             {TPageKind::Grey, 200, 150, true}});
    SCOPED_TRACE((window.get()->*divide)->objectName().toStdString());
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    ClickPage(1);
    window->mnuSelectAll->trigger();
    ASSERT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 3);
    const TPagesState before = State();
    const TIEVirtualImageList& store = window->VavodIvMView1->Images();
    ASSERT_TRUE(store.GetFreeBlocks().empty());
    Shown.clear();
    const std::string folder = IETempPath();
    {
      const kestrava::test::FileSizeLimit full(store.GetEndPosition());
      (window.get()->*divide)->trigger();
    }
    EXPECT_EQ(Shown, std::vector<std::string>{
                         "The new picture of page(s) 1, 2, 3 could not be stored in the "
                         "temporary folder \"" +
                         folder +
                         "\". The file is larger than a file may be on its disk."
                         " These pages were left as they were."});
    ExpectSame(before, State());
    ExpectALineDrawnGoesToThePageShown(original, 1);
  }
}

}  // namespace
