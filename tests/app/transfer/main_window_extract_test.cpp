// The main window's extraction commands off-screen: the 44 items, all or the selected pages by
// mask with the final count and the mask stored, the document's own name refused and the
// dialog shown again, and the current page through the save dialog with the annotation objects
// as the page view shows them.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <filesystem>

#include "annotations/ievect.h"
#include "app/files/file_dialogs.h"
#include "app/model/messages.h"
#include "app/transfer/path_dialog.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class MainWindowExtractTest : public MainWindowFixture {
 protected:
  std::unique_ptr<TfrmMain> StartWith(const std::vector<TTestPage>& pages) {
    Doc = (Dir / "letter.tif").string();
    EXPECT_TRUE(kestrava::test::WriteTestDocument(Doc, pages));
    fs::create_directories(Out);
    return Start({Doc});
  }

  // The mask dialog, each time it is shown, gets the folder and the next mask and is accepted;
  // an empty mask cancels it.
  void AnswerMaskDialog(TfrmMain& window, std::vector<std::string> masks) {
    QTimer::singleShot(0, &window, [this, &window, masks] {
      if (!window.frmPath->isVisible()) return AnswerMaskDialog(window, masks);
      if (masks.front().empty()) return window.frmPath->reject();
      window.frmPath->FolderPanel->SetFolder(Out.string() + "/");
      window.frmPath->E4->setText(QString::fromStdString(masks.front()));
      const std::vector<std::string> rest(masks.begin() + 1, masks.end());
      window.frmPath->accept();
      if (!rest.empty()) AnswerMaskDialog(window, rest);
    });
  }

  static QAction* Item(TfrmMain& window, const char* name) { return window.findChild<QAction*>(name); }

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
  AnswerMaskDialog(*window, {"$F-Page-##"});
  Item(*window, "ss_PNG_1sel")->trigger();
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
  // Neither changed the document.
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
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

}  // namespace
