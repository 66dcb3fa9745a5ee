// The mask dialog off-screen: a typed mask redraws the example and colours the mask box, the
// folder chooser moves the folder, ESC cancels.
#include "app/transfer/path_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/model/messages.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

// Widgets need the application first.
struct WithApplication {
  WithApplication() { kestrava::test::EnsureQtApplication<QApplication>(); }
};

// The base class is constructed before the members, so the QApplication exists by the time Dialog,
// a widget, is built.
class PathDialogTest : public ::testing::Test, WithApplication {
 protected:
  // Page indices count from 0, so {0, 2} are the pages shown as 1 and 3. The callback reads
  // Context through this at each call, so a test can change the selection and see it at the next
  // redraw.
  PathDialogTest() {
    Context.DocFileName = "/docs/Letter.tif";
    Context.SelectedPages = {0, 2};
    Context.PageCount = 3;
    Dialog.lExt->setText(".png");
    Dialog.FolderPanel->SetFolder(Dir.path().string());
    Dialog.OnDrawExample = [this] {
      Dialog.ShowExample(DrawFNExample(Dialog.Kind, Dialog.E4->text().toStdString(), Dialog.lExt->text().toStdString(),
                                       Dialog.FolderPanel->Folder(), Context,
                                       [](const std::string& file) { return std::filesystem::exists(file); }));
    };
  }

  QColor MaskColour() const { return Dialog.E4->palette().color(QPalette::Base); }

  kestrava::test::TempDir Dir;
  TNameMaskContext Context;
  // Declared last, the dialog is destroyed first, while the Context and Dir that its callback uses
  // still exist.
  TfrmPath Dialog{nullptr};
};

TEST_F(PathDialogTest, TypingTheMaskRedrawsTheExampleAndItsColour) {
  // The normal colour is taken from the dialog's palette and not written as a number, as it
  // depends on the style in use.
  const QColor normal = Dialog.palette().color(QPalette::Base);
  Dialog.show();
  Dialog.E4->setFocus();
  QTest::keyClicks(Dialog.E4, "$F-p#");
  // $F becomes the document's name without its extension and # the page number. With several pages
  // each name is followed by "; ", while a single page's name stands alone.
  EXPECT_EQ(Dialog.E_Ex->text().toStdString(), "Letter-p1.png; Letter-p3.png; ");
  EXPECT_TRUE(Dialog.btnOK->isEnabled());
  EXPECT_EQ(MaskColour(), normal);
  EXPECT_TRUE(Dialog.L_Help->isHidden());

  // Without "#" the two pages would get one name.
  QTest::keyClick(Dialog.E4, Qt::Key_Backspace);
  EXPECT_EQ(Dialog.E_Ex->text().toStdString(), "Letter-p.png; Letter-p.png; ");
  EXPECT_FALSE(Dialog.btnOK->isEnabled());
  EXPECT_EQ(MaskColour(), QColor(255, 170, 170));
  EXPECT_FALSE(Dialog.L_Help->isHidden());
  EXPECT_EQ(Dialog.L_Help->text().toStdString(), MsgText("Path_msg1"));

  // One page whose file exists: light yellow, OK stays.
  Context.SelectedPages = {1};
  kestrava::test::WriteFileBytes(Dir / "Letter-p2.png", {1});
  QTest::keyClick(Dialog.E4, Qt::Key_NumberSign);
  EXPECT_EQ(Dialog.E_Ex->text().toStdString(), "Letter-p2.png");
  EXPECT_TRUE(Dialog.btnOK->isEnabled());
  EXPECT_EQ(MaskColour(), QColor(255, 255, 170));
  EXPECT_EQ(Dialog.L_Help->text().toStdString(), MsgText("Path_msg2"));

  // An empty mask keeps OK off.
  Dialog.E4->selectAll();
  QTest::keyClick(Dialog.E4, Qt::Key_Delete);
  EXPECT_FALSE(Dialog.btnOK->isEnabled());
}

TEST_F(PathDialogTest, TheFolderButtonMovesTheFolderAndEscCancels) {
  const std::filesystem::path other = Dir / "other";
  std::filesystem::create_directories(other);
  kestrava::test::WriteFileBytes(other / "Letter.png", {1});
  // With one page selected, the mask "$F" needs no number to be unique, so the colour depends just
  // on whether Letter.png exists in the folder.
  Context.SelectedPages = {0};
  std::string chosen;
  Dialog.OnFolderChosen = [&](const std::string& folder) { chosen = folder; };
  Dialog.E4->setText("$F");
  EXPECT_EQ(MaskColour(), Dialog.palette().color(QPalette::Base));
  // The click below opens a modal dialog and doesn't return until it closes. The timer is queued
  // beforehand so that its code runs inside that dialog's event loop.
  QTimer::singleShot(0, &Dialog, [&] {
    QFileDialog* browse = Dialog.FolderPanel->dcBrowseDialog1;
    browse->setDirectory(QString::fromStdString(Dir.path().string()));
    browse->selectFile(QString::fromStdString(other.string()));
    // accept is protected in QFileDialog, so it is called by name through the meta-object system.
    QMetaObject::invokeMethod(browse, "accept");
  });
  Dialog.FolderPanel->SpeedButton1->click();
  EXPECT_EQ(chosen, other.string() + "/");
  EXPECT_EQ(Dialog.FolderPanel->JamPathLabel1->text().toStdString(), other.string() + "/");
  EXPECT_EQ(Dialog.FolderPanel->JamPathLabel1->toolTip().toStdString(), other.string() + "/");
  // The example is drawn again for the new folder, where the file exists.
  EXPECT_EQ(MaskColour(), QColor(255, 255, 170));

  // exec blocks as well, so the key press is queued first and arrives once the dialog's loop runs.
  QTimer::singleShot(0, &Dialog, [&] { QTest::keyClick(&Dialog, Qt::Key_Escape); });
  EXPECT_EQ(Dialog.exec(), QDialog::Rejected);
}

}  // namespace
