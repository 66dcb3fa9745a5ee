// Commands whose backup for Undo cannot be written (the temporary folder gone, or a temporary
// disk that takes no more bytes), through the window: each leaves the pages, their annotations
// and properties, the selection, the clipboard, the undo log and the modified mark as they were,
// says which page it left as it was in the one message every page command gives for this, and
// leaves nothing of its backups in the temporary folder. An Undo whose pages find no room in the
// temporary folder leaves the pages and its step in the same way, says so, and puts them back
// once there is room.
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>

#include "annotations/ievect.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "app/pages/properties_dialog.h"
#include "app/stamps/stamp_placement.h"
#include "core/ietempfiles.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

// What a command that changes nothing leaves as it found.
struct TWindowState {
  TPagesLeft Pages;
  int32_t Layers = 0;
  bool AreaSelected = false;
  QRect Area;
  QStringList Clipboard;
  bool Idle = false;
};

class BackupRefusedTest : public PageViewFixture {
 protected:
  TWindowState State() {
    TWindowState s;
    s.Pages = PagesLeft();
    s.Layers = View->LayersCount();
    s.AreaSelected = View->GetSelected();
    if (const TIEMask& mask = *View->GetSelectionMask(); !mask.IsEmpty())
      s.Area = QRect(QPoint(mask.GetX1(), mask.GetY1()), QPoint(mask.GetX2(), mask.GetY2()));
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) s.Clipboard = data->formats();
    s.Idle = Window->Doc.PageCommandIdle;
    return s;
  }

  static void ExpectSame(const TWindowState& before, const TWindowState& after) {
    ExpectPagesAsBefore(before.Pages, after.Pages);
    EXPECT_EQ(after.Layers, before.Layers);
    EXPECT_EQ(after.AreaSelected, before.AreaSelected);
    EXPECT_EQ(after.Area, before.Area);
    EXPECT_EQ(after.Clipboard, before.Clipboard);
    EXPECT_EQ(after.Idle, before.Idle);
  }
};

// Every command on the second page of a document whose pages carry annotations, with the temporary
// folder gone while the command runs (no backup is begun) and with a full disk (the backups are
// begun and cannot be written; a limit on file sizes stands in for it), in English and in German:
// the message says the cause that happened, with the folder.
TEST_F(BackupRefusedTest, ACommandWhoseUndoBackupCannotBeWrittenChangesNothingAndSaysSo) {
  const std::string picture = (Dir / "picture.png").string();
  ASSERT_TRUE(QImage(80, 60, QImage::Format_RGB32).save(QString::fromStdString(picture)));
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> prepare;  // with the temporary folder in place
    std::function<void(TfrmMain&)> command;
    std::string more;  // what the message adds for this command, in English
    std::string mehr;  // and in German
  };
  const Case cases[] = {
      {"burning the annotations in from the page view",
       [](TfrmMain&) {},
       [](TfrmMain& w) {
         w.SetAnnotationMenu();
         ASSERT_TRUE(w.annCombineAll->isEnabled());
         w.annCombineAll->trigger();
       },
       {},
       {}},
      {"pasting a larger picture as the page",
       [](TfrmMain&) { PictureOnClipboard(300, 200); },
       [](TfrmMain& w) { w.mnuPaste->trigger(); },
       {},
       {}},
      {"pasting a smaller picture to float over the page",
       [](TfrmMain&) { PictureOnClipboard(30, 20); },
       [](TfrmMain& w) { w.mnuPaste->trigger(); },
       {},
       {}},
      {"cutting an area",
       [this](TfrmMain&) {
         SelectWithMouse({20, 20}, {119, 89});
       },
       [](TfrmMain& w) {
         w.SetAnnotationMenu();
         w.popCut->trigger();
       },
       {},
       {}},
      {"cropping to an area",
       [this](TfrmMain&) {
         SelectWithMouse({20, 20}, {119, 89});
       },
       [](TfrmMain& w) { w.mnuCrop->trigger(); },
       {},
       {}},
      {"applying an edit of the page editor",
       [](TfrmMain& w) {
         w.EditPageRoutine = [](TEditorHost& host, const TEditorRequest&) {
           TIEBitmap edited(240, 180, ie24RGB);
           edited.Fill(double(clBlack));
           TEditorResult result;
           EXPECT_FALSE(host.PutEditedPage(host.SelectedPage(), edited, TPageGridChange(240, 180)));
           return result;
         };
       },
       [](TfrmMain& w) { w.popEdit->trigger(); }, " The edit stays in the editor.",
       " Die Bearbeitung bleibt im Editor."},
      {"replacing the page by a picture file",
       [](TfrmMain&) {},
       [&](TfrmMain& w) { EXPECT_FALSE(w.ReplacePage(picture, 0)); },
       {},
       {}},
      {"storing a title typed into the metadata dialog",
       [](TfrmMain& w) {
         w.mnuTIFFPropertiesClick();
         QTest::mouseClick(w.frmProperties->btnMetaData, Qt::LeftButton);
         auto* title = w.frmMetaData->findChild<QLineEdit*>("T_Title");
         ASSERT_NE(title, nullptr);
         title->setFocus();
         QTest::keyClicks(title, "Typed");
       },
       [](TfrmMain& w) { QTest::mouseClick(w.frmMetaData->btnOK, Qt::LeftButton); },
       {},
       {}},
      {"deleting the page", [](TfrmMain&) {}, [](TfrmMain& w) { w.mnuDelete->trigger(); }, {}, {}},
  };
  const std::string temporary = fs::path(IETempPath()).parent_path().string();
  const std::string gone = (Dir / "gone").string();
  struct Condition {
    const char* name;
    bool gone, german;
    std::string said;  // %c what the command adds
  };
  const Condition conditions[] = {
      {"the temporary folder gone", true, false,
       "The backup for Undo of page(s) 2 could not be written: The folder \"" + gone +
           "\" does not exist. These pages were left as they were.%c"},
      {"the disk full", false, false,
       "The backup for Undo of page(s) 2 could not be written: The file is larger than a file may "
       "be in the folder "
       "\"" +
           temporary + "\". These pages were left as they were.%c"},
      {"the temporary folder gone, in German", true, true,
       "Die Sicherung für \"Rückgängig\" von Seite(n) 2 konnte nicht geschrieben werden: Der "
       "Ordner \"" +
           gone + "\" existiert nicht. Diese Seiten blieben unverändert.%c"},
      {"the disk full, in German", false, true,
       "Die Sicherung für \"Rückgängig\" von Seite(n) 2 konnte nicht geschrieben werden: Die Datei "
       "ist größer, als "
       "eine Datei im Ordner \"" +
           temporary + "\" sein darf. Diese Seiten blieben unverändert.%c"},
  };
  for (const Condition& condition : conditions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + condition.name);
      QGuiApplication::clipboard()->clear();
      auto window = StartWith({{TPageKind::Grey, 240, 180, true}, {TPageKind::Jpeg, 240, 180, true}});
      if (condition.german) {
        ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
      }
      ClickPage(1);
      c.prepare(*window);
      const TWindowState before = State();
      const std::vector<std::string> files = kestrava::test::FolderContents(IETempPath());
      Shown.clear();
      if (condition.gone) {
        const kestrava::test::TemporaryFolderGone missing(Dir / "gone");
        c.command(*window);
      } else {
        const kestrava::test::FileSizeLimit full(16);
        c.command(*window);
      }
      EXPECT_EQ(Shown, std::vector<std::string>{
                           ReplaceAll(condition.said, "%c", condition.german ? c.mehr : c.more)});
      ExpectSame(before, State());
      EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
      EXPECT_EQ(kestrava::test::FolderContents(IETempPath()), files) << "nothing of the backups stays behind";
    }
  }
}

// A Delete of several pages writes every backup before the first page goes: the second page's
// backup failing deletes no page, names both, and leaves no backup behind.
TEST_F(BackupRefusedTest, ADeleteWhoseSecondBackupCannotBeWrittenDeletesNoPage) {
  auto window = StartWith({{TPageKind::Jpeg, 240, 180}, {TPageKind::Palette, 240, 180}, {TPageKind::Grey, 40, 30}});
  ClickPage(0);
  ClickThumbnail(*window, 2, Qt::ControlModifier);
  ASSERT_TRUE(window->VavodIvMView1->IsSelected(0));
  ASSERT_TRUE(window->VavodIvMView1->IsSelected(2));
  const TWindowState before = State();
  const std::vector<std::string> files = kestrava::test::FolderContents(IETempPath());
  Shown.clear();
  {
    // The backups of the last page (40 x 30 grey) fit, that of the first (its colours without
    // loss) does not.
    const kestrava::test::FileSizeLimit full(4000);
    window->mnuDelete->trigger();
  }
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "The backup for Undo of page(s) 1, 3 could not be written: The file is "
                       "larger than a file may be in the folder \"" +
                       fs::path(IETempPath()).parent_path().string() +
                       "\". These pages were left as they were."});
  ExpectSame(before, State());
  EXPECT_EQ(kestrava::test::FolderContents(IETempPath()), files);
}

// The page commands on every page (Edit > Select all) while the second page of three is shown,
// each page with objects of its own, and no backup written (the disk full): the strip's
// selection and the page shown stay as they were, so an object drawn next goes to the page shown
// and the saved file (our annotation reader, tiffdump) gives every other page the objects it had.
TEST_F(BackupRefusedTest, APageCommandRefusedForEveryPageLeavesTheSelectionAndThePageShown) {
  if (!kestrava::test::HaveTools({"tiffdump"})) GTEST_SKIP() << "needs libtiff's tools";
  const std::string stamp = (Dir / "stamp.png").string();
  QImage red(30, 20, QImage::Format_RGB32);
  red.fill(QColor(220, 20, 20));
  ASSERT_TRUE(red.save(QString::fromStdString(stamp)));
  const std::string temporary = fs::path(IETempPath()).parent_path().string();
  const auto notBackedUp = [&temporary](const char* pages) {
    return std::string("The backup for Undo of page(s) ") + pages +
           " could not be written: The file is larger than a file may be in the folder \"" +
           temporary + "\". These pages were left as they were.";
  };
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
    std::string said;
  };
  const auto item = [](const char* name) {
    return [name](TfrmMain& w) { w.Action(name)->trigger(); };
  };
  const Case cases[] = {
      {"dividing vertically", item("mnuUnbookletV"), notBackedUp("1, 2, 3")},
      {"dividing horizontally", item("mnuUnbookletH"), notBackedUp("1, 2, 3")},
      // A turn keeps no backup: its new pixels find no room.
      {"turning left", item("mnuRotateLeft"),
       "The new picture of page(s) 1, 2, 3 could not be stored in the temporary folder \"" +
           IETempPath() +
           "\". The file is larger than a file may be on its disk. These pages were left as they "
           "were."},
      {"resizing", ResizeSelected(90, 60), notBackedUp("1, 2, 3")},
      // The JPEG page is straight: it needs no backup.
      {"deskewing", [](TfrmMain& w) { w.Deskew(false); }, notBackedUp("1, 3")},
      {"stamping", [&stamp](TfrmMain& w) { w.AddStamp(stamp, false, 1, 10, 10, scStamp); },
       notBackedUp("1, 2, 3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartWith({{TPageKind::Grey, 240, 180, true},
                             {TPageKind::Jpeg, 200, 150, true},
                             {TPageKind::Palette, 220, 160, true}});
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    ClickPage(1);
    window->mnuSelectAll->trigger();
    ASSERT_EQ(window->VavodIvMView1->MultiSelectedImagesCount(), 3);
    const TWindowState before = State();
    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(16);
      c.command(*window);
    }
    EXPECT_EQ(Shown, std::vector<std::string>{c.said});
    ExpectSame(before, State());

    ExpectALineDrawnGoesToThePageShown(original, 1);
  }
}

// The Undo of a step that puts back several pages, or puts back one and takes out another, with
// no room in the temporary folder for their pixels (a limit on the size of the files written):
// not one page changes, the step stays in the log with Undo offered, the modified mark stays as
// the save left it, and the message says which pages (by the numbers the user sees them at:
// after a division, past the halves it inserted) and why (the file size limit, not a full
// disk). With room again, Undo puts every page back, and the saved document's pages are the
// original's (ImageMagick reads them).
TEST_F(BackupRefusedTest, AnUndoWithoutRoomForItsPagesChangesNothingAndSaysSo) {
  if (!kestrava::test::HaveTools({"convert", "tiffdump"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  const std::string stamp = (Dir / "stamp.png").string();
  QImage red(30, 20, QImage::Format_RGB32);
  red.fill(QColor(220, 20, 20));
  ASSERT_TRUE(red.save(QString::fromStdString(stamp)));
  struct Case {
    const char* name;
    std::vector<int32_t> pages;  // selected for the command
    std::function<void(TfrmMain&)> command;
    std::string word;             // the step's line begins so
    std::vector<int32_t> named;   // the pages the message names, as the user sees them then
    bool german = false;
  };
  const auto item = [](const char* name) { return [name](TfrmMain& w) { w.Action(name)->trigger(); }; };
  const Case cases[] = {
      {"dividing two pages", {0, 2}, item("mnuUnbookletV"), "Divide0, ", {0, 3}},
      {"turning two pages left", {0, 2}, item("mnuRotateLeft"), "Rotate90, ", {0, 2}},
      {"stamping two pages",
       {0, 1},
       [&stamp](TfrmMain& w) { w.AddStamp(stamp, false, 1, 10, 10, scStamp); },
       "Stamp, ",
       {0, 1}},
      {"resizing two pages", {1, 2}, ResizeSelected(90, 60), "MultEd-", {1, 2}},
      {"deleting two pages", {0, 2}, item("mnuDelete"), "Delete, ", {0, 2}},
      // The window speaks German from here on.
      {"dividing two pages, in German", {0, 2}, item("mnuUnbookletV"), "Divide0, ", {0, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartWith({{TPageKind::G4, 240, 180, true}, {TPageKind::Grey, 200, 150}, {TPageKind::Palette, 220, 160, true}});
    const fs::path original = Dir / "original.tif";
    fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
    if (c.german) SpeakGerman(*window);
    for (size_t k = 0; k < c.pages.size(); ++k)
      ClickThumbnail(*window, c.pages[k], k == 0 ? Qt::NoModifier : Qt::ControlModifier);
    c.command(*window);
    ASSERT_EQ(window->History.Count(), 1);
    ASSERT_EQ(window->History.Last().rfind(c.word, 0), 0u) << window->History.Last();
    // Saved: the step stays in the log, and the document is not marked changed.
    ASSERT_TRUE(window->SaveAsTo((Dir / "changed.tif").string()));
    ASSERT_FALSE(window->Doc.Modified);
    ASSERT_EQ(window->History.Count(), 1);
    ASSERT_TRUE(window->mnuUndo->isEnabled());

    const TWindowState before = State();
    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(16);
      window->mnuUndo->trigger();
    }
    const std::string folder = IETempPath();
    const std::string pages =
        std::to_string(c.named[0] + 1) + ", " + std::to_string(c.named[1] + 1);
    const std::string first = std::to_string(c.named[0] + 1);
    EXPECT_EQ(
        Shown,
        std::vector<std::string>{
            c.german
                ? "Das Bild von Seite " + first +
                      " (etwa 1 MB) konnte nicht im temporären Ordner \"" + folder +
                      "\" abgelegt werden. Die Datei ist größer, als eine Datei auf ihrem "
                      "Datenträger sein darf. \"Rückgängig\" konnte Seite(n) " +
                      pages +
                      " nicht wiederherstellen. Diese Seiten und der letzte Schritt blieben "
                      "unverändert, und \"Rückgängig\" kann erneut versucht werden."
                : "The picture of page " + first +
                      " (about 1 MB) could not be stored in the "
                      "temporary folder \"" +
                      folder +
                      "\". The file is larger than a file may be "
                      "on its disk. Undo could not put back page(s) " +
                      pages +
                      ". These pages and the last step were left as they were, and Undo can be "
                      "tried again."});
    ExpectSame(before, State());
    EXPECT_TRUE(window->mnuUndo->isEnabled());
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);

    // Room again: the step is undone whole.
    Shown.clear();
    window->mnuUndo->trigger();
    EXPECT_EQ(Shown, std::vector<std::string>{});
    EXPECT_TRUE(window->History.Empty());
    EXPECT_TRUE(window->Doc.Modified);
    const fs::path undone = Dir / "undone.tif";
    fs::remove(undone);
    ASSERT_TRUE(window->SaveAsTo(undone.string()));
    ASSERT_EQ(kestrava::test::TiffDumpDirectories(undone).size(), 3u);
    for (int32_t page = 0; page < 3; ++page) {
      const std::string expected = kestrava::test::MagickPagePixels(original.string(), page);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(kestrava::test::MagickPagePixels(undone.string(), page) == expected) << "page " << page + 1;
    }
  }
}

// An Undo that takes out a page a command added keeps no backup of it (it logs no step to bring
// it back), so the temporary folder gone does not stop it.
TEST_F(BackupRefusedTest, UndoTakesOutAnAddedPageWithoutABackup) {
  auto window = StartWith({{TPageKind::Grey, 240, 180}, {TPageKind::Jpeg, 240, 180}});
  ClickPage(0);
  const TWindowState before = State();
  window->mnuInsertAfter->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  ASSERT_EQ(window->History.Count(), 1);
  Shown.clear();
  {
    const kestrava::test::TemporaryFolderGone missing(Dir / "gone");
    window->mnuUndo->trigger();
  }
  EXPECT_EQ(Shown, std::vector<std::string>{});
  EXPECT_TRUE(window->History.Empty());
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  const TWindowState after = State();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(kestrava::test::SamePixels(*after.Pages.Pixels[i], *before.Pages.Pixels[i])) << "page " << i + 1;
    EXPECT_EQ(after.Pages.Captions[i], before.Pages.Captions[i]);
  }
}

// A title typed into IPTC / DICOM whose backup cannot be written when the user goes on to
// another page: the page it was typed for is left as it was, and the dialog keeps what was typed,
// still pending and still for that page: once the backup can be written, OK stores it there.
TEST_F(BackupRefusedTest, ATitleWhoseBackupIsRefusedAtAPageChangeStaysTypedInTheDialog) {
  struct Way {
    const char* name;
    std::function<void(TfrmMain&)> go;  // from the second page to the third
  };
  std::vector<Way> ways = {{"a click on the next page", [this](TfrmMain&) { ClickPage(2); }}};
  for (const TPageStep& step : WaysToTheNextPage()) ways.push_back({step.Name, step.Go});
  for (const bool gone : {true, false}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (gone ? ", the temporary folder gone" : ", the disk full"));
      auto window = StartWith({{TPageKind::Grey, 240, 180}, {TPageKind::Jpeg, 240, 180}, {TPageKind::Grey, 240, 180}});
      ClickPage(1);
      window->mnuTIFFPropertiesClick();
      QTest::mouseClick(window->frmProperties->btnMetaData, Qt::LeftButton);
      auto* title = window->frmMetaData->findChild<QLineEdit*>("T_Title");
      ASSERT_NE(title, nullptr);
      title->setFocus();
      QTest::keyClicks(title, "Typed");
      const std::vector<std::string> lines = window->History.GetLines();
      Shown.clear();
      std::string why;
      if (gone) {
        const kestrava::test::TemporaryFolderGone missing(Dir / "gone");
        why = "The folder \"" + (Dir / "gone").string() + "\" does not exist.";
        way.go(*window);
      } else {
        why = "The file is larger than a file may be in the folder \"" +
              fs::path(IETempPath()).parent_path().string() + "\".";
        const kestrava::test::FileSizeLimit full(16);
        way.go(*window);
      }
      EXPECT_EQ(Shown,
                std::vector<std::string>{"The backup for Undo of page(s) 2 could not be written: " +
                                         why + " These pages were left as they were."});
      EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
      EXPECT_EQ(window->PageProperties[1].PageIPTCTitle, "");
      EXPECT_EQ(window->History.GetLines(), lines);
      // What was typed is still there, pending.
      EXPECT_TRUE(window->frmMetaData->isVisible());
      EXPECT_EQ(title->text(), "Typed");
      EXPECT_TRUE(window->frmMetaData->Modified);
      EXPECT_TRUE(window->Doc.Modified);
      // With room again, OK stores it into the page it was typed for.
      Shown.clear();
      QTest::mouseClick(window->frmMetaData->btnOK, Qt::LeftButton);
      EXPECT_EQ(Shown, std::vector<std::string>{});
      EXPECT_EQ(window->PageProperties[1].PageIPTCTitle, "Typed");
      EXPECT_EQ(window->PageProperties[2].PageIPTCTitle, "");
      ASSERT_EQ(window->History.Count(), static_cast<int32_t>(lines.size()) + 1);
      EXPECT_EQ(window->History.GetLines().back().rfind("Metadata, 1-", 0), 0u) << window->History.GetLines().back();
    }
  }
}

}  // namespace
