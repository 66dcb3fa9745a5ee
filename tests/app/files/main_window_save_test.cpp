// The main window's Save and Save as: backups with their names, the document renamed by a
// Save as of its own kind and left alone by a conversion, the messages of a failed write, the
// question before saving pages that could not be read, and the close question's Yes.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <filesystem>
#include <functional>

#include "app/files/document_save.h"
#include "app/files/file_dialogs.h"
#include "app/model/messages.h"
#include "io/iocount.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/folder_contents.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::ReadFileBytes;

class MainWindowSaveTest : public MainWindowFixture {
 protected:
  // A three-page document written by ImageMagick, or empty when it cannot be made.
  std::string MakeDocument(const std::string& name = "report.tif") {
    const std::string file = (Dir / name).string();
    if (kestrava::test::RunTool({"convert", "-size", "40x30", "xc:gray20", "xc:gray50", "xc:gray80", "-compress",
                                 "lzw", file}) != 0) {
      return {};
    }
    return file;
  }

  bool ShownContains(const std::string& text) const {
    for (const std::string& shown : Shown) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(MainWindowSaveTest, SaveKeepsBackupsAndClearsTheMarks) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 1);
  window->ResetMenu();
  ASSERT_TRUE(window->mnuSave->isEnabled());
  const std::vector<unsigned char> original = ReadFileBytes(document);
  window->mnuSave->trigger();
  EXPECT_FALSE(window->SaveFailed);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_FALSE(window->mnuSave->isEnabled());
  EXPECT_EQ(window->windowTitle(), "Kestrava [report.tif]");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  EXPECT_EQ(ReadFileBytes(Dir / "report_BAK.tif"), original);
  EXPECT_EQ(CountTiffPagesInFile(document), 3);
  window->SetModifiedMark(true, 0);
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(fs::exists(Dir / "report_BAK1.tif"));
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, ABackupIsNoMoreReadableThanTheDocument) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  fs::permissions(document, fs::perms(0600));
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 1);
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(fs::status(Dir / "report_BAK.tif").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(document).permissions(), fs::perms(0600));
}

// Another member of a shared folder (mode 2775, not sticky) puts something else under the open
// document's name: the save neither follows a link nor replaces a file it did not open, and no
// backup copies what the name now leads to. A document opened through a link saves as before.
TEST_F(MainWindowSaveTest, ASaveWritesOnlyTheFileThatWasOpened) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  fs::permissions(Dir.path(), fs::perms(02775));
  const fs::path secret = Dir / "secret.tif";
  const std::vector<unsigned char> secretBytes = {'p', 'r', 'i', 'v', 'a', 't', 'e'};
  kestrava::test::WriteFileBytes(secret, secretBytes);
  fs::permissions(secret, fs::perms(0600));
  struct Case {
    const char* name;
    std::function<void()> swap;
  };
  const Case cases[] = {
      {"the name turned into a link to another file",
       [&] {
         fs::remove(document);
         fs::create_symlink(secret, document);
       }},
      {"another file renamed over the name",
       [&] {
         kestrava::test::WriteFileBytes(Dir / "other.tif", secretBytes);
         fs::rename(Dir / "other.tif", document);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDocument();
    auto window = Start({document});
    window->Settings.Backup = true;
    window->SetModifiedMark(true, 1);
    c.swap();
    const auto before = kestrava::test::FolderContents(Dir.path());
    Shown.clear();
    EXPECT_FALSE(window->mnuSaveClick());
    EXPECT_TRUE(window->SaveFailed);
    EXPECT_FALSE(window->SaveAsTo(document));
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_TRUE(ShownContains("is no longer the file that was opened"));
    EXPECT_EQ(ReadFileBytes(secret), secretBytes);
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
    EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), before);
    EXPECT_TRUE(window->Doc.Modified);
    window->SetModifiedMark(false, -2);
    fs::remove(document);
  }

  // Opened through a link: the link stays, the file it leads to gets the pages.
  MakeDocument("real.tif");
  fs::create_symlink(Dir / "real.tif", Dir / "link.tif");
  auto window = Start({(Dir / "link.tif").string()});
  window->Settings.Backup = false;
  window->SetModifiedMark(true, 1);
  Shown.clear();
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(fs::is_symlink(Dir / "link.tif"));
  EXPECT_EQ(CountTiffPagesInFile((Dir / "real.tif").string()), 3);
  // And a second save finds the file just written as the document's.
  window->SetModifiedMark(true, 0);
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, SaveAsOfItsOwnKindRenamesAConversionDoesNot) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = false;
  window->SetModifiedMark(true, 0);
  const std::string pdf = (Dir / "report.pdf").string();
  ASSERT_TRUE(window->SaveAsTo(pdf));
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(window->Settings.LastSaveAsFolder, Dir.path().string());

  const std::string renamed = (Dir / "renamed.tiff").string();
  ASSERT_TRUE(window->SaveAsTo(renamed));
  EXPECT_EQ(window->Doc.DocFileName, renamed);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->windowTitle(), "Kestrava [renamed.tiff]");
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(2)->Caption, "renamed.tiff");
  EXPECT_EQ(window->mrud[0]->data().toString().toStdString(), renamed);
  EXPECT_EQ(CountTiffPagesInFile(renamed), 3);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, SaveAsOntoItsOwnFileNamesTheBackup) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  ASSERT_TRUE(window->SaveAsTo(document));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "File \"report.tif\" has been successfully created! The unmodified copy of the original file has "
                      "been stored as \"report_BAK.tif\".");
}

TEST_F(MainWindowSaveTest, AFileNoWriterTakesIsReportedAndNothingChanges) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->SetModifiedMark(true, -1);
  EXPECT_FALSE(window->SaveAsTo((Dir / "name.jpg").string()));
  EXPECT_TRUE(window->SaveAsFailed);
  EXPECT_TRUE(ShownContains("Error writing the file \"name.jpg\"."));
  EXPECT_FALSE(fs::exists(Dir / "name.jpg"));
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuSaveAs->isEnabled());
}

TEST_F(MainWindowSaveTest, PagesThatCouldNotBeReadAreSavedOnlyWhenTheUserAgrees) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::No ? "no" : "yes");
    Shown.clear();
    auto window = Start({document}, answer);
    window->PageCaptions[2].LoadFailed = true;
    window->SetModifiedMark(true, 0);
    const auto before = fs::last_write_time(document);
    EXPECT_EQ(window->mnuSaveClick(), answer == QMessageBox::Yes);
    ASSERT_FALSE(Shown.empty());
    EXPECT_TRUE(ShownContains("Page(s) 3 could not be read"));
    EXPECT_EQ(window->SaveFailed, answer == QMessageBox::No);
    EXPECT_EQ(window->Doc.Modified, answer == QMessageBox::No);
    if (answer == QMessageBox::No) EXPECT_EQ(fs::last_write_time(document), before);
    window->SetModifiedMark(false, -2);
  }
}

TEST_F(MainWindowSaveTest, YesToTheCloseQuestionSaves) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document}, QMessageBox::Yes);
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 0);
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_TRUE(fs::exists(Dir / "report_BAK.tif"));
  EXPECT_EQ(CountTiffPagesInFile(document), 3);
}

TEST_F(MainWindowSaveTest, TheSaveDialogAddsTheExtensionAndRefusesReadOnlyFilesAndMissingFolders) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  const std::string locked = (Dir / "locked.tif").string();
  fs::copy_file(document, locked);
  ::chmod(locked.c_str(), 0444);
  auto window = Start({document});
  for (TSaveVavodIvDialog* dialog : {window->SaveVavodIvDialog1, window->SDlg1}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    const TSaveAsDialogSetup setup = SaveAsDialogSetup(document, TSaveAsKind::Document, false);
    dialog->SetFilters(setup.Filters);
    dialog->SetFilterIndex(setup.FilterIndex);
    dialog->setDirectory(QString::fromStdString(Dir.path().string()));
    dialog->open();
    struct Case {
      std::string typed;
      std::string refusal;  // what the user is told; empty: the dialog takes the name
    };
    const Case cases[] = {
        // Typed without extension: the TIFF filter's is added, and the file it names is read-only.
        {"locked", "The file \"locked.tif\" is read-only. Choose another name."},
        {(Dir / "no such folder" / "copy.tif").string(), "does not exist."},
        {"copy", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      Shown.clear();
      dialog->selectFile(QString::fromStdString(c.typed));
      dialog->accept();
      if (c.refusal.empty()) {
        EXPECT_TRUE(Shown.empty());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), (Dir / "copy.tif").string());
      } else {
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_NE(Shown[0].find(c.refusal), std::string::npos) << Shown[0];
        EXPECT_TRUE(dialog->isVisible());
      }
    }
  }
}

TEST_F(MainWindowSaveTest, AFolderTheUserMayNotWriteProtectsTheDocument) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->SetModifiedMark(true, 0);
  ::chmod(Dir.path().c_str(), 0555);
  EXPECT_FALSE(window->mnuSaveClick());
  ::chmod(Dir.path().c_str(), 0755);
  EXPECT_TRUE(window->SaveFailed);
  EXPECT_TRUE(window->Doc.WriteProtected);
  EXPECT_TRUE(ShownContains("You have no permission to write files in the folder"));
  window->ResetMenu();
  EXPECT_FALSE(window->mnuSave->isEnabled());
  window->SetModifiedMark(false, -2);
}

}  // namespace
