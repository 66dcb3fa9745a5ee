// The main window's extraction commands off-screen: the 44 items, all or the selected pages by
// mask with the final count and the mask stored, the document's own name refused and the
// dialog shown again, the current page through the save dialog with the annotation objects as
// the page view shows them and the resolution its options set, the options dialogs in their
// components' language, unit and font (the work image's handed to its owner first, Save As
// showing every option), the file panel showing the new files; split, append and merge (one
// progress over several files).
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "annotations/ievect.h"
#include "app/files/document_open.h"
#include "app/files/file_dialogs.h"
#include "app/files/format_options_dialog.h"
#include "app/model/messages.h"
#include "app/options/languages.h"
#include "app/panel/file_panel.h"
#include "app/transfer/path_dialog.h"
#include "app/transfer/split_dialog.h"
#include "app/widgets/up_down.h"
#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/ioregistry.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/mask_dialog.h"
#include "tests/app/page_documents.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class MainWindowExtractTest : public MainWindowFixture {
 protected:
  // A window on a document of the pages, a TIFF or a file of the kind its name says.
  std::unique_ptr<TfrmMain> StartWith(const std::vector<TTestPage>& pages, const std::string& name = "letter.tif") {
    Doc = (Dir / name).string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(Doc, pages), "writing the test document");
    fs::create_directories(Out);
    return Start({Doc});
  }

  // The mask dialog, each time it is shown, gets the folder and the next mask and is accepted;
  // an empty mask cancels it.
  void AnswerMaskDialog(TfrmMain& window, std::vector<std::string> masks) {
    kestrava::test::AnswerMaskDialog(window, Out.string() + "/", std::move(masks));
  }

  // The open dialog, when shown, is given the file and accepted.
  static void AnswerOpenDialog(TfrmMain& window, const std::string& file) {
    QTimer::singleShot(0, &window, [&window, file] {
      auto* name = window.OpenVavodIvDialog2->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(file));
      QMetaObject::invokeMethod(window.OpenVavodIvDialog2, "accept");
    });
  }

  static QAction* Item(TfrmMain& window, const char* name) { return window.findChild<QAction*>(name); }

  // The current page extracted to target through the save dialog, its options asked on the
  // way (Advanced...); tiffinfo's directories of the file written.
  static std::vector<std::string> ExtractWithOptions(TfrmMain& window, const fs::path& target) {
    QTimer::singleShot(0, &window, [&window, target] {
      TSaveVavodIvDialog& dialog = *window.SDlg1;
      dialog.btnAdvanced->click();
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(target.string()));
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    window.popExtract->trigger();
    return kestrava::test::TiffInfoDirectories(target);
  }

  // A font the options dialogs are given, and what they show in it and in English.
  static TFont TestFont() {
    TFont font;
    font.Name = "DejaVu Serif";
    font.Height = -15;
    return font;
  }
  static void ExpectLook(const TfrmIOPreviews& dialog) {
    EXPECT_EQ(dialog.font().family(), "DejaVu Serif");
    EXPECT_EQ(dialog.font().pixelSize(), 15);
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(), "Cancel");
  }
  struct TTranslationsReset {
    ~TTranslationsReset() { Messages().SetTranslations({}); }
  };

  std::string Doc;
  fs::path Out = Dir / "out";
};

TEST_F(MainWindowExtractTest, FortyFourItemsInTheFileMenuAndThePageStripsMenu) {
  auto window = StartWith({{TPageKind::G4, 80, 60}});
  int32_t found = 0;
  for (const char* kind : {"ss_BMP", "ss_GIF", "ss_JPEG", "ss_PCX", "ss_PNG", "ss_PXM", "ss_TGA", "sp_PDF", "sp_TIFF",
                           "mp_PDF", "mp_TIFF"})
    for (const char* suffix : {"_1all", "_1sel", "_2all", "_2sel"}) found += Item(*window, (std::string(kind) + suffix).c_str()) != nullptr;
  EXPECT_EQ(found, 44);
  EXPECT_EQ(Item(*window, "ss_JPEG_2sel")->statusTip(), ".jpg");
  // In the File menu after Convert to, before the recent files.
  QMenu* file = window->mnuSaveAs->associatedObjects().isEmpty() ? nullptr : qobject_cast<QMenu*>(window->mnuSaveAs->associatedObjects().front());
  ASSERT_NE(file, nullptr);
  std::vector<std::string> names;
  for (QAction* item : file->actions())
    if (!item->objectName().isEmpty()) names.push_back(item->objectName().toStdString());
  const auto at = std::find(names.begin(), names.end(), "mnuConvert");
  ASSERT_NE(at, names.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 6),
            (std::vector<std::string>{"mnuExtractAll", "mnuExtractSelected", "mnuSplit", "mnuMerge", "mnuAppend"}));
  EXPECT_TRUE(window->TBPopupMenu1->actions().contains(window->popExtract));
  EXPECT_TRUE(window->TBPopupMenu2->actions().contains(window->annExtract));
}

TEST_F(MainWindowExtractTest, SelectedPagesByMaskAreWrittenCountedAndTheMaskKept) {
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}, {TPageKind::G4, 60, 40},
                           {TPageKind::Grey, 50, 40}, {TPageKind::G4, 90, 30}});
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->MultiSelecting = true;
  window->VavodIvMView1->SetSelectedImage(1);
  window->VavodIvMView1->SetSelectedImage(4);
  window->VavodIvMView1->MultiSelecting = false;
  // The PNG options are asked once, over the current page; a cancel there writes nothing.
  std::vector<uint16_t> asked;
  bool confirm = false;
  IESetParamsDialog([&](TIEParamsDialogRequest& request) {
    asked.push_back(request.Pages);
    return confirm;
  });
  AnswerMaskDialog(*window, {"$F-Page-##"});
  Item(*window, "ss_PNG_1sel")->trigger();
  EXPECT_EQ(asked, std::vector<uint16_t>{iedpPNG});
  EXPECT_TRUE(fs::is_empty(Out));
  confirm = true;
  AnswerMaskDialog(*window, {"$F-Page-##"});
  Item(*window, "ss_PNG_1sel")->trigger();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(fs::exists(Out / "letter-Page-02.png"));
  EXPECT_TRUE(fs::exists(Out / "letter-Page-05.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 2);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(), MsgText("MsgExtr1") + " " + ReplaceAll(MsgText("MsgExtr3"), "%n", "2"));
  EXPECT_EQ(window->Settings.FNMask, "$F-Page-##");
  EXPECT_EQ(window->Settings.OutputFolder, Out.string() + "/");
  // All pages into one TIFF file; a mask without "#" is stored as it is for one-file items.
  AnswerMaskDialog(*window, {"$F-all"});
  Item(*window, "mp_TIFF_2all")->trigger();
  EXPECT_EQ(kestrava::test::TiffInfoDirectories(Out / "letter-all.tif").size(), 5u);
  EXPECT_EQ(Shown.back(), MsgText("MsgExtr1") + " " + ReplaceAll(MsgText("MsgExtr2"), "%n", "5"));
  EXPECT_EQ(window->Settings.FNMask2, "$F-all");
  // TIFF pages of a TIFF document keep their own encoding: no options asked.
  EXPECT_EQ(asked.size(), 2u);
  // Neither changed the document.
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
}

// The pages an open named after the document's file (their IPTC source) name it as it is named
// now: extracted after a Save as that renamed the document, they carry the new name (they
// carried the old one); a page merged from another file keeps that file's name (exiftool).
TEST_F(MainWindowExtractTest, ExtractedPagesNameTheDocumentsFileAsItIsNamedNow) {
  if (!kestrava::test::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  const std::string other = (Dir / "other.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(other, {{TPageKind::G4, 50, 40}}));
  ASSERT_TRUE(window->OpenFileEx(other));
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  ASSERT_TRUE(window->SaveAsTo((Dir / "base.tif").string()));
  AnswerMaskDialog(*window, {"$F-##"});
  Item(*window, "sp_TIFF_1all")->trigger();
  const char* sources[] = {"base.tif", "base.tif", "other.tif"};
  for (int32_t page = 0; page < 3; ++page) {
    const fs::path file = Out / ("base-0" + std::to_string(page + 1) + ".tif");
    EXPECT_EQ(kestrava::test::JsonText(kestrava::test::ExifToolJson({"-IPTC:Source"}, file.string()), "Source"),
              sources[page])
        << file;
  }
}

// A disk that fills up (a limit on file sizes stands in for it): an extraction that wrote nothing
// says which files it could not write and why, not that it finished, in the program's language.
TEST_F(MainWindowExtractTest, OnAFullDiskTheExtractionSaysWhatItCouldNotWriteAndWhy) {
  auto window = StartWith({{TPageKind::Grey, 300, 300}, {TPageKind::Grey, 300, 300}});
  const std::string noRoom =
      "The file is larger than a file may be in the folder \"" + Out.string() + "\".";
  struct Case {
    const char* item;
    std::string said;
  };
  const Case cases[] = {
      {"mp_TIFF_1all", "Error writing the file \"letter-all.tif\".\n" + noRoom},
      {"sp_TIFF_1all",
       "Error writing the file \"letter-Page-01.tif\".\nError writing the file \"letter-Page-02.tif\".\n" + noRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Shown.clear();
    AnswerMaskDialog(*window, {std::string(c.item).starts_with("mp") ? "$F-all" : "$F-Page-##"});
    {
      const kestrava::test::FileSizeLimit full(16 * 1024);
      Item(*window, c.item)->trigger();
    }
    EXPECT_EQ(Shown, std::vector<std::string>{c.said});
    EXPECT_TRUE(fs::is_empty(Out));
  }
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  Shown.clear();
  AnswerMaskDialog(*window, {"$F-all"});
  {
    const kestrava::test::FileSizeLimit full(16 * 1024);
    Item(*window, "mp_TIFF_1all")->trigger();
  }
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "Fehler beim Schreiben der Datei \"letter-all.tif\".\nDie Datei ist "
                       "größer, als eine Datei im Ordner \"" +
                       Out.string() + "\" sein darf."});
}

TEST_F(MainWindowExtractTest, TheDocumentsOwnNameIsRefusedAndTheDialogComesBack) {
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  const auto before = fs::file_size(Doc);
  const auto time = fs::last_write_time(Doc);
  Out = Dir.path();
  // First the document's own name, then cancel.
  AnswerMaskDialog(*window, {"$F", ""});
  Item(*window, "mp_TIFF_1all")->trigger();
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), MsgText("MsgSameName")), Shown.end());
  EXPECT_FALSE(window->frmPath->isVisible());
  EXPECT_EQ(fs::file_size(Doc), before);
  EXPECT_EQ(fs::last_write_time(Doc), time);
}

// A folder that does not exist, or one this user may not write to: OK says so before the
// dialog comes back, and nothing is written.
TEST_F(MainWindowExtractTest, AFolderThatCannotBeWrittenIsSaidBeforeTheDialogComesBack) {
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  const fs::path locked = Dir / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    fs::path folder;
    std::string said;
  };
  std::vector<Case> cases = {
      {Dir / "no such folder", "The folder \"" + (Dir / "no such folder").string() + "\" does not exist."}};
  // (A user who may write anywhere, as root may, has no such folder.)
  if (::access(locked.c_str(), W_OK) != 0)
    cases.push_back({locked, "You have no permission to write files in the folder \"" + locked.string() + "\"."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    Shown.clear();
    Out = c.folder;
    AnswerMaskDialog(*window, {"$F-Page-##", ""});
    Item(*window, "ss_PNG_1all")->trigger();
    EXPECT_EQ(Shown, std::vector<std::string>{c.said});
    EXPECT_FALSE(window->frmPath->isVisible());
  }
  EXPECT_TRUE(fs::is_empty(locked));
  fs::permissions(locked, fs::perms::owner_all);
}

// A file that another window holds open for editing is no target of an extraction by mask or
// of a split: the mask's dialog says so and comes back, the split says so for its part and
// writes the other, and the held file stays as it is.
TEST_F(MainWindowExtractTest, AFileHeldByAnotherWindowIsNoTargetOfAMaskOrASplit) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  fs::create_directories(Out);
  const fs::path held = Out / "letter-all.tif";
  ASSERT_EQ(kestrava::test::RunTool({"tiffcp", Doc, held.string()}), 0);
  const std::vector<unsigned char> heldBytes = kestrava::test::ReadFileBytes(held);
  TDocumentLock otherWindow;
  ASSERT_TRUE(otherWindow.Acquire(held.string()));
  const std::string refusal = ReplaceAll(MsgText("MsgFileHeld"), "%f", "letter-all.tif");

  // The mask that names the held file, then cancel.
  AnswerMaskDialog(*window, {"$F-all", ""});
  Item(*window, "mp_TIFF_2all")->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{refusal});
  EXPECT_FALSE(window->frmPath->isVisible());
  EXPECT_EQ(kestrava::test::ReadFileBytes(held), heldBytes);

  // A split whose first part is the held file: the second is written.
  Shown.clear();
  QTimer::singleShot(0, window.get(), [&] {
    TfrmSplit& dialog = *window->frmSplit;
    dialog.E_FN1->setText("letter-all");
    dialog.E_FN2->setText("letter-rest");
    dialog.FolderPanel->SetFolder(Out.string());
    dialog.accept();
  });
  window->mnuSplit->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{refusal});
  EXPECT_EQ(kestrava::test::ReadFileBytes(held), heldBytes);
  EXPECT_EQ(kestrava::test::TiffInfoDirectories(Out / "letter-rest.tif").size(), 1u);
  otherWindow.Release();
}

TEST_F(MainWindowExtractTest, TheCurrentPageGoesOutWithTheObjectsAsShown) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60, true}, {TPageKind::Grey, 70, 50, true}});
  window->VavodIvMView1ImageSelect(1);
  // One more object on the page view, not yet stored with the page.
  const int32_t box = window->VavodIv1->AddObjectFromTemplate();
  window->VavodIv1->SetObjKind(box, vokBox);
  window->VavodIv1->SetObjRect(box, TRect{1, 1, 20, 20});
  TIEImagingAnnot shown;
  BuildFromVectObjects(shown, window->VavodIv1);
  const fs::path target = Out / "page.tif";
  QTimer::singleShot(0, window.get(), [&] {
    auto* name = window->SDlg1->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(target.string()));
    QMetaObject::invokeMethod(window->SDlg1, "accept");
  });
  window->popExtract->trigger();
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(Shown.back(), ReplaceAll(MsgText("MsgPageExtracted"), "%f1", target.string()));
  EXPECT_EQ(kestrava::test::TiffDumpTagBytes(target, 0, 32932), shown.BuildTagData());
  const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(target);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(dirs[0].find("Compression Scheme: LZW"), std::string::npos) << dirs[0];
  EXPECT_NE(dirs[0].find("Resolution: 150, 150 pixels/inch"), std::string::npos) << dirs[0];
}

TEST_F(MainWindowExtractTest, TheResolutionSetInTheOptionsWhileTheSaveDialogIsOpenIsWritten) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  window->VavodIvMView1ImageSelect(1);
  bool allowed = false;
  IESetParamsDialog([&](TIEParamsDialogRequest& request) {
    allowed = request.Params->DialogDpi;
    request.Params->SetDpiX(200);
    request.Params->SetDpiY(100);
    return true;
  });
  const std::vector<std::string> dirs = ExtractWithOptions(*window, Out / "page.tif");
  EXPECT_TRUE(allowed);
  // Only while the save dialog is open.
  EXPECT_FALSE(window->IE1->Params().DialogDpi);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(dirs[0].find("Resolution: 200, 100 pixels/inch"), std::string::npos) << dirs[0];
}

TEST_F(MainWindowExtractTest, TheFilePanelShowingTheOutputFolderListsTheNewFiles) {
  auto window = StartWith({{TPageKind::G4, 50, 40}, {TPageKind::Grey, 40, 30}});
  window->ShowFP(true);
  TFilePanel& panel = *window->FilePanel;
  const auto listed = [&](const std::string& name) {
    const auto* model = static_cast<const QFileSystemModel*>(panel.LV1->model());
    for (int row = 0; row < model->rowCount(panel.LV1->rootIndex()); ++row)
      if (model->fileName(model->index(row, 0, panel.LV1->rootIndex())).toStdString() == name) return true;
    return false;
  };
  // The list is read again (its model made anew) only when it shows the folder written to.
  struct Case {
    fs::path Shown;
    const char* Mask;
    const char* LastFile;
    bool ReadAgain;
  };
  for (const Case& c :
       {Case{Out, "$F-Page-##", "letter-Page-02.tif", true}, Case{Dir.path(), "$F-Other-##", "letter-Other-02.tif", false}}) {
    ASSERT_TRUE(panel.SetFolder(c.Shown.string()));
    const QPointer<QAbstractItemModel> before = panel.LV1->model();
    AnswerMaskDialog(*window, {c.Mask});
    Item(*window, "sp_TIFF_1all")->trigger();
    ASSERT_TRUE(fs::exists(Out / c.LastFile));
    EXPECT_EQ(before.isNull(), c.ReadAgain) << c.Mask;
    if (c.ReadAgain) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return listed("letter-Page-01.tif") && listed("letter-Page-02.tif"); }, kestrava::test::kPatienceMs));
    }
  }
  // The split's parts as well.
  ASSERT_TRUE(panel.SetFolder(Out.string()));
  const QPointer<QAbstractItemModel> before = panel.LV1->model();
  QTimer::singleShot(0, window.get(), [&] {
    window->frmSplit->FolderPanel->SetFolder(Out.string());
    window->frmSplit->accept();
  });
  window->mnuSplit->trigger();
  ASSERT_TRUE(fs::exists(Out / "letter-2.tif"));
  EXPECT_TRUE(before.isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed("letter-1.tif") && listed("letter-2.tif"); }, kestrava::test::kPatienceMs));
}

TEST_F(MainWindowExtractTest, SplitWritesTwoPartsOfTheStoredFile) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  std::vector<TTestPage> pages;
  for (int32_t i = 0; i < 10; ++i) pages.push_back({i % 3 == 0 ? TPageKind::Grey : TPageKind::G4, 50 + i, 40, i == 2});
  auto window = StartWith(pages);
  // An unsaved change is not in the parts.
  window->VavodIvMView1ImageSelect(0);
  window->mnuRotateLeft->trigger();
  ASSERT_TRUE(window->Doc.Modified);
  window->VavodIvMView1ImageSelect(3);
  QTimer::singleShot(0, window.get(), [&] {
    TfrmSplit& dialog = *window->frmSplit;
    // The defaults: 1 to the current page, the next page to the last.
    EXPECT_EQ(dialog.E11->text(), "1");
    EXPECT_EQ(dialog.E12->text(), "4");
    EXPECT_EQ(dialog.E21->text(), "5");
    EXPECT_EQ(dialog.E22->text(), "10");
    EXPECT_EQ(dialog.E_FN1->text(), "letter-1");
    EXPECT_EQ(dialog.windowTitle(), "Split file [letter.tif]");
    dialog.FolderPanel->SetFolder(Out.string());
    dialog.accept();
  });
  window->mnuSplit->trigger();
  EXPECT_EQ(Shown.back(), ReplaceAll(MsgText("MsgSplitOK"), "%f", "letter.tif"));
  for (const auto& [part, list] : {std::pair{"letter-1.tif", ",0,1,2,3"}, std::pair{"letter-2.tif", ",4,5,6,7,8,9"}}) {
    const fs::path expected = Dir / "expected.tif";
    ASSERT_EQ(kestrava::test::RunTool({"tiffcp", Doc + list, expected.string()}), 0);
    std::string out;
    EXPECT_EQ(kestrava::test::RunTool({"tiffcmp", expected.string(), (Out / part).string()}, &out), 0) << part << out;
    fs::remove(expected);
  }
  EXPECT_TRUE(window->Doc.Modified);
}

TEST_F(MainWindowExtractTest, SplitDialogTakesDigitsRepairsRangesAndNeedsTwoNames) {
  auto window = StartWith({{TPageKind::G4, 50, 40}, {TPageKind::G4, 50, 40}, {TPageKind::G4, 50, 40}});
  TfrmSplit& dialog = *window->frmSplit;
  dialog.SetPages(3, 1);
  dialog.show();
  dialog.E12->clear();
  dialog.E12->setFocus();
  QTest::keyClicks(dialog.E12, "a2x");
  EXPECT_EQ(dialog.E12->text(), "2");
  // 0, a number past the last page and an empty edit put the ranges back.
  for (const char* typed : {"0", "7", ""}) {
    dialog.E21->setText("3");
    dialog.E22->setText(typed);
    dialog.E11Exit(dialog.E22);
    EXPECT_EQ(dialog.E11->text() + dialog.E12->text() + dialog.E21->text() + dialog.E22->text(), "1233") << typed;
  }
  dialog.UD22->SetPosition(9);
  EXPECT_EQ(dialog.E22->text(), "3");
  // The arrows step from the number typed, within the pages.
  dialog.E12->setText("2");
  dialog.UD12->UpButton->click();
  EXPECT_EQ(dialog.E12->text(), "3");
  dialog.UD12->UpButton->click();
  EXPECT_EQ(dialog.E12->text(), "3");
  dialog.E21->setText("2");
  EXPECT_EQ(dialog.UD21->EditPosition(), 2);
  dialog.E_FN1->setText("same");
  dialog.E_FN2->setText(" same ");
  EXPECT_FALSE(dialog.btnOK->isEnabled());
  dialog.E_FN2->setText("other");
  EXPECT_TRUE(dialog.btnOK->isEnabled());
  dialog.reject();
}

TEST_F(MainWindowExtractTest, AppendAddsTheSelectedPagesAfterTheTargetsOwn) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert")) GTEST_SKIP() << "tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60, true}, {TPageKind::Grey, 70, 50}, {TPageKind::G4, 60, 40}});
  const fs::path made = Out / "made.tif", target = Out / "target.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "64x48", "xc:red", "xc:green", "xc:blue", "xc:white", "xc:black",
                                     made.string()}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"tiffcp", "-c", "lzw", made.string(), target.string()}), 0);
  const std::vector<unsigned char> before = kestrava::test::ReadFileBytes(target);
  window->Settings.Backup = true;
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->MultiSelecting = true;
  window->VavodIvMView1->SetSelectedImage(0);
  window->VavodIvMView1->SetSelectedImage(2);
  window->VavodIvMView1->MultiSelecting = false;
  AnswerOpenDialog(*window, target.string());
  window->mnuAppend->trigger();
  EXPECT_EQ(Shown.back(), ReplaceAll(ReplaceAll(MsgText("MsgAdded2"), "%n", "2"), "%f1", "target.tif") + " " +
                              ReplaceAll(MsgText("MsgCreated3"), "%f2", "target_BAK.tif"));
  EXPECT_EQ(kestrava::test::ReadFileBytes(Out / "target_BAK.tif"), before);
  const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(target);
  ASSERT_EQ(dirs.size(), 7u);
  EXPECT_NE(dirs[5].find("Compression Scheme: CCITT Group 4"), std::string::npos) << dirs[5];
  EXPECT_NE(dirs[6].find("Resolution: 150, 150 pixels/inch"), std::string::npos) << dirs[6];
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(target, 5, 32932).empty());
  // The document is not changed.
  EXPECT_FALSE(window->Doc.Modified);

  // A file another window holds open for editing is refused and asked for again (Cancel): it
  // is left as it is.
  TDocumentLock otherWindow;
  ASSERT_TRUE(otherWindow.Acquire(target.string()));
  const std::vector<unsigned char> held = kestrava::test::ReadFileBytes(target);
  const std::string refusal = ReplaceAll(MsgText("MsgFileHeld"), "%f", "target.tif");
  std::function<void()> cancelWhenAskedAgain = [&] {
    if (!window->OpenVavodIvDialog2->isVisible() || Shown.empty() || Shown.back() != refusal)
      return QTimer::singleShot(0, window.get(), cancelWhenAskedAgain);
    window->OpenVavodIvDialog2->reject();
  };
  AnswerOpenDialog(*window, target.string());
  QTimer::singleShot(0, window.get(), cancelWhenAskedAgain);
  window->mnuAppend->trigger();
  EXPECT_EQ(Shown.back(), refusal);
  EXPECT_EQ(kestrava::test::ReadFileBytes(target), held);
  otherWindow.Release();

  // A JPEG file named .tif is reported and left as it is.
  const fs::path photo = Out / "photo.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "20x20", "xc:green", "jpeg:" + photo.string()}), 0);
  const std::vector<unsigned char> jpeg = kestrava::test::ReadFileBytes(photo);
  AnswerOpenDialog(*window, photo.string());
  window->mnuAppend->trigger();
  EXPECT_EQ(Shown.back(), ReplaceAll(MsgText("MsgNotTIFF"), "%f1", "photo.tif"));
  EXPECT_EQ(kestrava::test::ReadFileBytes(photo), jpeg);
  EXPECT_FALSE(fs::exists(Out / "photo_BAK.tif"));
}

// Appending to a TIFF file and extracting into an existing one on a full disk (a limit on file
// sizes stands in for it), with backups on, in English and in German: a backup copy that does not
// fit, and an append whose file does not fit after its copy did, say the file, the folder and the
// cause; the target stays as it was (tiffinfo reads its five pages) and no copy of it is left.
TEST_F(MainWindowExtractTest, AppendAndExtractOnAFullDiskNameTheFolderAndTheCauseAndLeaveNoCopy) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "tools missing";
  struct Case {
    const char* name;
    const char* item;    // the command
    bool backupFits;     // the limit lets the backup copy through, not the file written after it
    const char* target;  // in Out
  };
  const Case cases[] = {
      {"append, the backup copy too large", "mnuAppend", false, "target.tif"},
      {"append, the file too large", "mnuAppend", true, "target.tif"},
      {"extract into one file, the backup copy too large", "mp_TIFF_1all", false, "letter-all.tif"},
  };
  struct Language {
    bool german;
    std::string backupFailed;  // %b the backup's whole name, %d the folder
    std::string notWritten;    // %f the target's name, %d the folder
  };
  const Language languages[] = {
      {false,
       "The backup \"%b\" could not be written; the command stopped there. The file is larger than "
       "a file may be in "
       "the folder \"%d\".",
       "Error writing the file \"%f\".\nThe file is larger than a file may be in the folder "
       "\"%d\"."},
      {true,
       "Die Sicherung \"%b\" konnte nicht geschrieben werden; der Befehl wurde dort beendet. Die "
       "Datei ist größer, "
       "als eine Datei im Ordner \"%d\" sein darf.",
       "Fehler beim Schreiben der Datei \"%f\".\nDie Datei ist größer, als eine Datei im Ordner "
       "\"%d\" sein darf."},
  };
  for (const Language& l : languages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (l.german ? ", German" : ", English"));
      auto window = StartWith({{TPageKind::Grey, 400, 300}, {TPageKind::G4, 60, 40}});
      if (l.german) {
        ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
      }
      window->Settings.Backup = true;
      const fs::path target = Out / c.target;
      fs::remove_all(Out);
      fs::create_directories(Out);
      ASSERT_EQ(
          kestrava::test::RunTool({"convert", "-size", "100x100", "plasma:", "plasma:", "plasma:",
                                   "plasma:", "plasma:", "-compress", "lzw", target.string()}),
          0);
      const std::vector<unsigned char> before = kestrava::test::ReadFileBytes(target);
      const auto size = static_cast<int64_t>(before.size());
      Shown.clear();
      {
        const kestrava::test::FileSizeLimit full(c.backupFits ? size + 1000 : size / 2);
        if (std::string(c.item) == "mnuAppend") {
          AnswerOpenDialog(*window, target.string());
          window->mnuAppend->trigger();
        } else {
          AnswerMaskDialog(*window, {"$F-all"});
          Item(*window, c.item)->trigger();
        }
      }
      const std::string said =
          c.backupFits
              ? ReplaceAll(ReplaceAll(l.notWritten, "%f", c.target), "%d", Out.string())
              : ReplaceAll(
                    ReplaceAll(l.backupFailed, "%b",
                               (Out / (fs::path(c.target).stem().string() + "_BAK.tif")).string()),
                    "%d", Out.string());
      ASSERT_FALSE(Shown.empty());
      EXPECT_EQ(Shown.back(), said);
      EXPECT_EQ(kestrava::test::ReadFileBytes(target), before);
      EXPECT_EQ(kestrava::test::TiffInfoDirectories(target).size(), 5u);
      EXPECT_EQ(kestrava::test::FolderContents(Out), std::vector<std::string>{c.target});
    }
  }
}

// While the pages are extracted or appended (the command shows its progress and lets events
// through between the pages) the user presses Delete in the page strip and clicks a thumbnail:
// the document stays as it was, and the file written holds the pages asked for.
TEST_F(MainWindowExtractTest, WhatTheUserTriesWhilePagesAreWrittenWaitsForTheCommand) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert")) GTEST_SKIP() << "tools missing";
  // Pages told apart by their widths.
  const std::vector<int32_t> widths = {80, 70, 60, 50, 90, 100};
  std::vector<TTestPage> pages;
  for (const int32_t width : widths) pages.push_back({TPageKind::G4, width, 40});
  auto window = StartWith(pages);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  TVavodIvMView& strip = *window->VavodIvMView1;
  // Once the command's dialogs are answered and its progress shows: Delete, and a click on the
  // second thumbnail.
  const auto meddle = [&] {
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, window.get(), [&, poll] {
      if (!window->ProgressBar1->isVisible() || QApplication::activeModalWidget() != nullptr) return;
      poll->stop();
      poll->deleteLater();
      QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
      const QPoint second(strip.ImageX(1) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                          strip.ImageY(1) - strip.GetViewY() + strip.GetThumbHeight() / 2);
      QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, second);
    });
    poll->start(0);
  };
  const auto writtenWidths = [](const fs::path& file) {
    std::vector<int32_t> found;
    for (const std::string& dir : kestrava::test::TiffInfoDirectories(file)) {
      const size_t at = dir.find("Image Width: ");
      found.push_back(at == std::string::npos ? -1 : std::atoi(dir.c_str() + at + 13));
    }
    return found;
  };
  const auto expectUnchanged = [&] {
    EXPECT_EQ(strip.ImageCount(), 6);
    EXPECT_TRUE(window->History.Empty());
    EXPECT_FALSE(window->Doc.Modified);
  };

  // All pages into one TIFF file.
  window->VavodIvMView1ImageSelect(0);
  strip.setFocus();
  AnswerMaskDialog(*window, {"$F-all"});
  meddle();
  Item(*window, "mp_TIFF_2all")->trigger();
  expectUnchanged();
  EXPECT_EQ(writtenWidths(Out / "letter-all.tif"), widths);

  // The third and fifth pages appended to a file of two.
  const fs::path target = Out / "target.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "30x20", "xc:red", "xc:blue", "-compress", "lzw", target.string()}), 0);
  strip.DeselectNone();
  strip.MultiSelecting = true;
  strip.SetSelectedImage(2);
  strip.SetSelectedImage(4);
  strip.MultiSelecting = false;
  strip.setFocus();
  AnswerOpenDialog(*window, target.string());
  meddle();
  window->mnuAppend->trigger();
  expectUnchanged();
  EXPECT_EQ(writtenWidths(target), (std::vector<int32_t>{30, 30, 60, 90}));
}

TEST_F(MainWindowExtractTest, MergingThreeFilesIsOneUndoOneRisingProgressAndPhotosComeUpright) {
  if (!kestrava::test::HaveTools({"convert", "exiftool"})) GTEST_SKIP() << "ImageMagick or exiftool missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}});
  const fs::path photo = Out / "photo.jpg", upright = Out / "upright.png";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x20", "gradient:red-blue", "-quality", "95", photo.string()}), 0);
  ASSERT_EQ(kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", photo.string()}), 0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", photo.string(), "-auto-orient", upright.string()}), 0);
  const std::string a = (Out / "a.tif").string(), b = (Out / "b.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(a, {{TPageKind::Grey, 30, 30}, {TPageKind::G4, 30, 30}}));
  ASSERT_TRUE(kestrava::test::WriteTestDocument(b, {{TPageKind::G4, 20, 20}}));
  const size_t lines = window->History.GetLines().size();
  std::vector<int> progress;
  QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  AnswerOpenDialog(*window, "\"" + a + "\" \"" + photo.string() + "\" \"" + b + "\"");
  window->mnuMerge->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 5);
  // One bar over the three files, each a third of it: the two pages of the first, then the
  // photo and the last file as they end; it never starts again.
  EXPECT_EQ(progress, (std::vector<int>{0, 17, 33, 67, 100}));
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 4);
  // Three lines under one tag.
  const std::vector<std::string>& history = window->History.GetLines();
  ASSERT_EQ(history.size(), lines + 3);
  const std::string tag = history[lines].substr(0, history[lines].find(", Start"));
  for (size_t k = lines; k < history.size(); ++k) EXPECT_EQ(history[k].rfind(tag + ", Start=", 0), 0u) << history[k];
  // The photo as ImageMagick turns it upright, with no orientation left.
  TIEBitmap merged, reference;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(3, merged));
  TVavodIvIO io(reference);
  io.LoadFromFile(upright.string());
  ASSERT_EQ(merged.GetWidth(), 20);
  ASSERT_EQ(merged.GetHeight(), 40);
  merged.SetPixelFormat(ie24RGB);
  reference.SetPixelFormat(ie24RGB);
  EXPECT_LE(kestrava::test::LargestDifference(merged, reference), 2);
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(3)->EXIF_Orientation, 0);
  // One Undo takes all three files out.
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
}

// Files merged several at once come in through the page workers: while a long file is read
// (many pages, or one large page) the window answers its events, the document counts as busy
// (Close is refused), and ESC stops the merge there. The long file's pages go out again, the
// file after it is not read, the file before it stays and one Undo takes it out; no temporary
// file is left.
TEST_F(MainWindowExtractTest, EscapeStopsAMergeOfSeveralFilesWhileItsLongFileIsRead) {
  struct Case {
    const char* Name;
    const char* File;
    std::function<bool(const fs::path&)> WriteLong;
  };
  const Case cases[] = {
      {"many pages", "long.tif",
       [](const fs::path& file) {
         return kestrava::test::WriteTestDocument(file.string(), std::vector<TTestPage>(400, {TPageKind::G4, 64, 48}));
       }},
      {"one large page", "long.png",
       [](const fs::path& file) {
         return kestrava::test::RunTool({"/usr/bin/python3", "-c",
                                         "import sys\nfrom PIL import Image\n"
                                         "Image.new('RGB', (8000, 8000), (200, 120, 40)).save(sys.argv[1])",
                                         file.string()}) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    auto window = StartWith({{TPageKind::G4, 80, 60}});
    const fs::path before = Out / "before.tif", after = Out / "after.tif";
    const fs::path long_ = Out / c.File;
    ASSERT_TRUE(kestrava::test::WriteTestDocument(before.string(), {{TPageKind::Grey, 30, 30}, {TPageKind::G4, 30, 30}}));
    ASSERT_TRUE(kestrava::test::WriteTestDocument(after.string(), {{TPageKind::G4, 20, 20}}));
    ASSERT_TRUE(c.WriteLong(long_)) << "needs Pillow";
    const std::vector<std::string> temporary = kestrava::test::FolderContents(IETempPath());
    const size_t lines = window->History.GetLines().size();
    // A timer of the window's own: it runs while the long file is being read only when the
    // window answers then. It then tries to close the document and presses ESC.
    bool answered = false, closed = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const auto reading = [&](const TPageCaption& caption) {
        return caption.Loading && caption.SourceName == long_.filename().string();
      };
      if (answered || std::none_of(window->PageCaptions.begin(), window->PageCaptions.end(), reading)) return;
      answered = true;
      closed = window->Clear1Click();
      QTest::keyPress(window.get(), Qt::Key_Escape);
      QTest::keyRelease(window.get(), Qt::Key_Escape);
    });
    poll.start(1);
    AnswerOpenDialog(*window, "\"" + before.string() + "\" \"" + long_.string() + "\" \"" + after.string() + "\"");
    window->mnuMerge->trigger();
    poll.stop();
    ASSERT_TRUE(answered) << "the window did not answer while the long file was read";
    EXPECT_FALSE(closed) << "the document was closed during the merge";
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    // The document and the file before the long one.
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
    EXPECT_EQ(window->PageCaptions.size(), 3u);
    EXPECT_EQ(window->PageProperties.Count(), 3);
    EXPECT_EQ(window->VavodIvMView1->ImageBottomText(2)->Caption, "before.tif");
    EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
    EXPECT_TRUE(window->RzGlyph1->text().startsWith("Pg. 3 of 3")) << window->RzGlyph1->text().toStdString();
    EXPECT_FALSE(window->ProgressBar1->isVisible());
    ASSERT_EQ(window->History.GetLines().size(), lines + 1);
    window->mnuUndo->trigger();
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
    EXPECT_EQ(kestrava::test::FolderContents(IETempPath()), temporary);
  }
}

// Several files merged at once give the pages of each file in their order, every pixel as
// libtiff decodes it; the pages come in through the page workers as the pages of an open do.
TEST_F(MainWindowExtractTest, MergingSeveralFilesGivesTheirPagesAsLibtiffReadsThem) {
  if (!kestrava::test::HaveTools({"convert", "tiff2rgba"})) GTEST_SKIP() << "ImageMagick or libtiff's tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}});
  const fs::path one = Out / "one.tif", two = Out / "two.tif", three = Out / "three.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "48x32", "gradient:red-blue", "xc:lime", "-depth", "8", "-compress", "lzw",
                                     one.string()}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x40", "plasma:fractal", "-seed", "7", "-colorspace", "Gray",
                                     "-depth", "8", "-compress", "zip", two.string()}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "64x20", "xc:white", "-fill", "black", "-draw",
                                     "rectangle 5,5 30,12", "-monochrome", "(", "-size", "30x50", "gradient:yellow-navy",
                                     "-colors", "16", ")", "(", "-size", "20x30", "xc:orange", ")", "-depth", "8", "-compress", "none",
                                     three.string()}),
            0);
  AnswerOpenDialog(*window, "\"" + one.string() + "\" \"" + two.string() + "\" \"" + three.string() + "\"");
  window->mnuMerge->trigger();
  const std::pair<fs::path, int32_t> pages[] = {{one, 0}, {one, 1}, {two, 0}, {three, 0}, {three, 1}, {three, 2}};
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 7);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 6);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  for (int32_t k = 0; k < 6; ++k) {
    const auto& [file, page] = pages[k];
    SCOPED_TRACE(file.filename().string() + " page " + std::to_string(page + 1));
    TIEBitmap merged;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(k + 1, merged));
    merged.SetPixelFormat(ie24RGB);
    std::vector<unsigned char> shown;
    for (int32_t y = 0; y < merged.GetHeight(); ++y) {
      const auto* row = static_cast<const unsigned char*>(merged.GetScanline(y));
      shown.insert(shown.end(), row, row + merged.GetWidth() * 3);
    }
    EXPECT_TRUE(shown == kestrava::test::Tiff2RgbaPixels(file, page, Out));
    EXPECT_EQ(window->VavodIvMView1->ImageBottomText(k + 1)->Caption, file.filename().string());
  }
}

// One file merged: its page comes in through the page workers (0, then 100 per cent), and the
// strip drawing its thumbnails shows on the bar as well; the drawing moves no bar otherwise.
TEST_F(MainWindowExtractTest, MergingOneFileShowsTheStripDrawingItsThumbnailsOnTheBar) {
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 80, 60}});
  const std::string single = (Out / "single.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(single, {{TPageKind::G4, 20, 20}}));
  std::vector<int> progress;
  QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  AnswerOpenDialog(*window, single);
  window->mnuMerge->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  const auto drawn = [&] { return std::any_of(progress.begin(), progress.end(), [](int v) { return v > 0 && v < 100; }); };
  EXPECT_TRUE(drawn()) << "no share of the thumbnails drawn reached the bar";
  EXPECT_FALSE(window->ProgressBar1->isVisible());
  progress.clear();
  window->VavodIvMView1->viewport()->repaint();
  EXPECT_TRUE(progress.empty());
}

TEST_F(MainWindowExtractTest, AdvancedInTheSaveAsDialogEditsTheChosenFormatForAllPages) {
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}}, "letter.dcx");
  std::vector<uint16_t> asked;
  IESetParamsDialog([&](TIEParamsDialogRequest& request) {
    asked.push_back(request.Pages);
    request.Params->PCX_Compression = 0;
    return true;
  });
  QTimer::singleShot(0, window.get(), [&] {
    TSaveVavodIvDialog& dialog = *window->SaveVavodIvDialog1;
    EXPECT_TRUE(dialog.btnAdvanced->isVisible());
    // DCX (the first entry) is a PCX page; TIFF, the last, takes no options from it.
    dialog.SetFilterIndex(1);
    dialog.btnAdvanced->click();
    dialog.SetFilterIndex(4);
    dialog.btnAdvanced->click();
    dialog.reject();
  });
  window->mnuSaveAs->trigger();
  EXPECT_EQ(asked, (std::vector<uint16_t>{iedpPCX}));
  // Confirmed for all pages: every page took page 0's encoding, and a save encodes it with that.
  TVavodIvMIO& mio = window->VavodIvMView1->GetMIO();
  EXPECT_EQ(mio.GetParams(1)->PCX_Compression, 0);
  EXPECT_FALSE(mio.WritesStoredDcxPage(0));
  EXPECT_FALSE(mio.WritesStoredDcxPage(1));
}

// The current page's options, asked through the save dialog, come in the program's dialog in
// the work image component's language, unit and font, and the dialog is handed to the
// component's owner before it shows: the resolution set there per centimetre is written per
// inch.
TEST_F(MainWindowExtractTest, TheWorkImagesOptionsDialogTakesItsLookAndGoesToItsOwnerFirst) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  auto window = StartWith({{TPageKind::G4, 80, 60}, {TPageKind::Grey, 70, 50}});
  window->VavodIvMView1ImageSelect(1);
  Messages().SetTranslations({{"IE_Cancel", "Abbrechen"}});
  const TTranslationsReset reset;
  TVavodIvIO& io = *window->IE1;
  io.MsgLanguage = msEnglish;
  io.DialogsMeasureUnit = ieduCm;
  io.SetPreviewFont(TestFont());
  int handed = 0;
  io.OnIOPreview = [&](TVavodIvIO& sender, TIEParamsDialogForm& form) {
    ++handed;
    EXPECT_EQ(&sender, window->IE1.get());
    auto* dialog = dynamic_cast<TfrmIOPreviews*>(&form);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    ExpectLook(*dialog);
    ASSERT_NE(dialog->DpiX, nullptr);
    EXPECT_EQ(dialog->DpiUnit->text(), "Dots per cm:");
    QTimer::singleShot(0, dialog, [dialog] {
      dialog->DpiX->setValue(40);
      dialog->DpiY->setValue(20);
      dialog->accept();
    });
  };
  const std::vector<std::string> dirs = ExtractWithOptions(*window, Out / "page.tif");
  EXPECT_EQ(handed, 1);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(dirs[0].find("Resolution: 102, 51 pixels/inch"), std::string::npos) << dirs[0];
}

// Advanced in the Save As dialog shows every option, not the strip's small form, in the strip
// component's language and font.
TEST_F(MainWindowExtractTest, AdvancedInTheSaveAsDialogShowsTheFullFormInTheStripsLook) {
  auto window = StartWith({{TPageKind::G4, 80, 60}}, "letter.dcx");
  TVavodIvMIO& mio = window->VavodIvMView1->GetMIO();
  EXPECT_TRUE(mio.SimplifiedParamsDialogs);
  Messages().SetTranslations({{"IE_Cancel", "Abbrechen"}});
  const TTranslationsReset reset;
  mio.MsgLanguage = msEnglish;
  mio.PreviewFont = TestFont();
  bool shown = false;
  QTimer::singleShot(0, window.get(), [&] {
    TSaveVavodIvDialog& dialog = *window->SaveVavodIvDialog1;
    dialog.SetFilterIndex(1);
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* options = qobject_cast<TfrmIOPreviews*>(modal)) {
        shown = true;
        ExpectLook(*options);
        EXPECT_GT(options->Preview->height(), options->logicalDpiY() * 122 / 96);
      }
      if (modal != nullptr && modal != &dialog) modal->close();
    });
    dialog.btnAdvanced->click();
    dialog.reject();
  });
  window->mnuSaveAs->trigger();
  EXPECT_TRUE(shown);
}

// With German chosen, the options dialog shows the German texts the message table has for it:
// its title ("IE_Preview"), the label of the TIFF compression ("IE_Compression"), OK and
// Cancel.
TEST_F(MainWindowExtractTest, TheOptionsDialogSpeaksTheProgramsLanguage) {
  fs::create_directories(Dir / "program");
  fs::copy_file(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng",
                Dir / "program" / "deutsch.lng");
  auto window = StartWith({{TPageKind::G4, 80, 60}});
  const struct TEnglishAgain {
    ~TEnglishAgain() { Languages().SetCurrent(kEnglishLanguage); }
  } english;
  window->SetSysLanguageFromLCID(1031);
  std::string title, compression, cancel;
  QTimer::singleShot(0, window.get(), [&] {
    // The TIFF options of the page extracted.
    TSaveVavodIvDialog& dialog = *window->SDlg1;
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* options = qobject_cast<TfrmIOPreviews*>(modal);
      if (options != nullptr && options->TiffCompression != nullptr) {
        title = options->windowTitle().toStdString();
        QWidget* field = options->TiffCompression;
        if (auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()))
          if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
            compression = label->text().toStdString();
        const auto* buttons = options->findChild<QDialogButtonBox*>();
        cancel = buttons->button(QDialogButtonBox::Cancel)->text().toStdString();
      }
      if (modal != nullptr && modal != &dialog) modal->close();
    });
    dialog.btnAdvanced->click();
    dialog.reject();
  });
  window->popExtract->trigger();
  EXPECT_EQ(title, "Vorschau");
  EXPECT_EQ(compression, "Komprimierung:");
  EXPECT_EQ(cancel, "Abbrechen");
}

}  // namespace
