// Annotation passwords in the main window off-screen: a password set on a page hides nothing
// in the saved file but its annotations' tag (tiffdump) and leaves no password in it (the bytes,
// exiftool); the saved document asks for it again, a wrong entry leaves the page locked, one
// entry opens every page of that password, and removing it brings the standard tag back. Pages
// of the older markers open with their passwords and are stored hashed after an edit. The
// dialogs' entries take only password characters.
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <algorithm>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/shown_page.h"
#include "io/ioparams.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/set_up.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::HaveTool;
using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;

class MainWindowPasswordsTest : public MainWindowFixture {
 protected:
  MainWindowPasswordsTest() { Answer = QMessageBox::No; }

  // A document of white pages with a box each, and a password marker on the pages that have one.
  std::string MakeDocument(const std::vector<kestrava::test::TAnnotatedPage>& pages) {
    const fs::path file = Dir / "doc.tif";
    kestrava::test::RequireSetUp(kestrava::test::WriteAnnotatedDocument(file, pages), "writing the test document");
    return file.string();
  }

  std::unique_ptr<TfrmMain> OpenWindow(const std::string& file) {
    auto window = Start({file}, QMessageBox::No);
    AnswerPasswords(*window);
    return window;
  }

  // The password request answers with the entries queued in Entries (Cancel when none is left).
  void AnswerPasswords(TfrmMain& window) {
    window.frmPasswordGet->Ask = [this](TfrmPasswordGet& dialog) {
      ++Asked;
      AskedText = dialog.Label2->text().toStdString();
      if (Entries.empty()) return false;
      dialog.Edit1->setText(QString::fromStdString(Entries.front()));
      Entries.erase(Entries.begin());
      return true;
    };
  }

  // The annotation tag of each page of a file, as tiffdump reads it: 32932, 32933 or 0.
  static std::vector<int32_t> AnnotationTags(const std::string& file) {
    std::string out;
    EXPECT_EQ(RunTool({"tiffdump", file}, &out), 0);
    std::vector<int32_t> tags;
    size_t at = 0;
    while ((at = out.find("Directory ", at)) != std::string::npos) {
      const size_t next = out.find("Directory ", at + 1);
      const std::string directory = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
      tags.push_back(directory.find("32933 (") != std::string::npos   ? 32933
                     : directory.find("32932 (") != std::string::npos ? 32932
                                                                      : 0);
      at += 1;
    }
    return tags;
  }

  static bool FileHolds(const std::string& file, const std::string& text) {
    const std::vector<unsigned char> bytes = ReadFileBytes(file);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }

  // The texts of a page's marks, read back from its file with the program's reader.
  static std::vector<std::string> StoredTexts(TfrmMain& window, int32_t page) {
    TIEVectObjects layer;
    CreateVectObjects(window.VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot(), &layer);
    std::vector<std::string> texts;
    for (int32_t k = 0; k < layer.ObjectCount(); ++k) texts.push_back(layer.GetObjText(layer.GetObjectHandle(k)));
    return texts;
  }

  std::vector<std::string> Entries;
  int32_t Asked = 0;
  std::string AskedText;
};

TEST_F(MainWindowPasswordsTest, APasswordHidesTheAnnotationsUnderTheirOwnTagAndStaysOutOfTheFile) {
  if (!HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  const std::string file = MakeDocument({{}, {}});
  const std::string password = "Se]cret1";
  {
    auto window = OpenWindow(file);
    window->VavodIvMView1ImageSelect(0);
    ASSERT_EQ(window->AnnPasswordState, apsNone);
    window->frmPasswordSet->Ask = [&](TfrmPasswordSet& dialog) {
      // The window is wide enough for its title in the bold face title bars use, beside the
      // window's icon and its close button.
      dialog.show();
      QFont bold = dialog.font();
      bold.setBold(true);
      EXPECT_EQ(dialog.windowTitle().trimmed(), "Set password to annotations");
      const int32_t button = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
      EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 2 * button);
      dialog.hide();
      EXPECT_FALSE(dialog.btnOK->isEnabled());
      dialog.Edit1->setText(QString::fromStdString(password));
      dialog.Edit2->setText(QString::fromStdString(password));
      return dialog.btnOK->isEnabled();
    };
    window->annSetPasswordClick();
    EXPECT_EQ(window->AnnPasswordState, apsUnlocked) << "the page stays open after setting its password";
    EXPECT_FALSE(window->VavodIv1->GetObjectsHidden());
    EXPECT_EQ(window->VavodIv1->ObjectCount(), 2);
    EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->ImagingAnnotTag, kAnnotTagProtected);
    EXPECT_EQ(Asked, 0);
    ASSERT_TRUE(window->mnuSaveClick());
  }
  EXPECT_EQ(AnnotationTags(file), (std::vector<int32_t>{32933, 32932}));
  EXPECT_FALSE(FileHolds(file, password));
  EXPECT_FALSE(FileHolds(file, Crypt(password, true)));
  EXPECT_TRUE(FileHolds(file, "$pwh1$"));
  if (HaveTool("exiftool")) {
    std::string dump;
    RunTool({"exiftool", "-a", "-u", "-U", "-b", "-G1", file}, &dump);
    EXPECT_EQ(dump.find(password), std::string::npos);
  }

  // Opened again: a wrong entry (one holding the password) leaves the page locked; the right
  // one opens it and every other page of the same password without asking again.
  auto window = OpenWindow(file);
  Entries = {"x" + password + "y", password};
  window->VavodIvMView1ImageSelect(1);
  window->VavodIvMView1ImageSelect(0);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(AskedText, "This page contains password-protected annotation(s).");
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  EXPECT_TRUE(window->VavodIv1->GetObjectsHidden());
  EXPECT_EQ(window->VavodIv1->GetObjectMouseMode(), 0);
  EXPECT_EQ(Shown, std::vector<std::string>{"Invalid password."});
  // "Password..." on the locked page asks again.
  window->annSetPasswordClick();
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);
  EXPECT_FALSE(window->VavodIv1->GetObjectsHidden());
  window->VavodIvMView1ImageSelect(1);
  window->VavodIvMView1ImageSelect(0);
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);

  // Removed: the marker goes, the box stays, and the page is saved under the standard tag.
  window->annRemovePasswordClick();
  EXPECT_EQ(window->AnnPasswordState, apsNone);
  EXPECT_EQ(window->VavodIv1->ObjectCount(), 1);
  EXPECT_EQ(window->VavodIv1->GetObjUndoCount(), 0) << "the removal cannot be undone";
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(AnnotationTags(file), (std::vector<int32_t>{32932, 32932}));
  EXPECT_FALSE(FileHolds(file, "$pw"));
}

TEST_F(MainWindowPasswordsTest, OlderMarkersOpenWithTheirPasswordsAndAreStoredHashedAfterAnEdit) {
  const std::string file =
      MakeDocument({{"$pw$abcd"}, {"$pw%" + Crypt("wxyz", true)}, {"$pw$abcd"}});
  auto window = OpenWindow(file);
  // "xabcdy" holds "abcd" but is not it.
  Entries = {"xabcdy", "abcd", "wxyz"};
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  window->VavodIvMView1ImageSelect(0);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);
  window->VavodIvMView1ImageSelect(2);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked) << "the same password is asked once";
  EXPECT_EQ(Asked, 3);

  // An edit of page 0 (its box's colour) stores its annotations: the marker is hashed now.
  window->VavodIvMView1ImageSelect(0);
  const int32_t box = window->VavodIv1->GetObjectHandle(0);
  window->VavodIv1->SetObjPenColor(box, clRed);
  StorePageAnnotations(*window);
  window->SetModifiedMark(true, 0);
  const std::vector<std::string> stored = StoredTexts(*window, 0);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].rfind("$pwh1$", 0), 0u) << stored[1];
  ASSERT_TRUE(window->mnuSaveClick());

  // Opened again, the edited page keeps the hashed marker and opens with its password.
  window.reset();
  Asked = 0;
  auto again = OpenWindow(file);
  const std::vector<std::string> read = StoredTexts(*again, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].rfind("$pwh1$", 0), 0u) << read[1];
  Entries = {"abcd"};
  again->VavodIvMView1ImageSelect(0);
  EXPECT_EQ(again->AnnPasswordState, apsUnlocked);
  EXPECT_EQ(again->VavodIv1->GetObjPenColor(again->VavodIv1->GetObjectHandle(0)), clRed);
}

TEST_F(MainWindowPasswordsTest, HiddenAnnotationsAndPageCommandsAskForNoPassword) {
  const std::string file = MakeDocument({{}, {"$pw$abcd"}});
  auto window = OpenWindow(file);
  window->annShowMTag = 1;
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(Asked, 0);
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  window->annShowMTag = 0;
  window->Doc.PageCommandIdle = false;
  window->VavodIvMView1ImageSelect(0);
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(Asked, 0);
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  window->Doc.PageCommandIdle = true;
  Entries = {"abcd"};
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);
  // Close forgets it.
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_TRUE(window->Doc.DocumentPasswords.empty());
}

TEST_F(MainWindowPasswordsTest, EntriesTakeOnlyPasswordCharactersAndOkNeedsTwoEqualOfFour) {
  TfrmPasswordSet dialog;
  dialog.show();
  QTest::keyClicks(dialog.Edit1, "a b^c_d`~");
  EXPECT_EQ(dialog.Edit1->text(), "abcd");
  QTest::keyClicks(dialog.Edit2, "abc");
  EXPECT_FALSE(dialog.btnOK->isEnabled()) << "three characters";
  QTest::keyClicks(dialog.Edit2, "d");
  EXPECT_TRUE(dialog.btnOK->isEnabled());
  QTest::keyClicks(dialog.Edit2, "!");
  EXPECT_FALSE(dialog.btnOK->isEnabled()) << "the entries differ";
  QTest::keyClick(dialog.Edit1, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible()) << "ESC is kept by the entry";
  // Pasted text is held to the same characters.
  dialog.Edit1->clear();
  dialog.Edit1->insert(QString::fromUtf8("caf\xc3\xa9 x"));
  EXPECT_FALSE(dialog.Edit1->text().contains(QChar(0xE9)));
  EXPECT_FALSE(dialog.Edit1->text().contains(' '));
  EXPECT_EQ(dialog.Edit1->echoMode(), QLineEdit::Password);
}

}  // namespace
