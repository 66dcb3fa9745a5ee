// The main window off-screen: start-up on a document, captions and marks, the page box and the
// page buttons, the open dialogs' filters and page chooser, the close with its question and
// clean-up, hand-overs (good and hostile), recent files and a hostile settings file.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <stdexcept>

#include "annotations/ievect.h"
#include "app/application.h"
#include "app/files/file_dialogs.h"
#include "app/panel/file_panel.h"
#include "app/model/messages.h"
#include "app/model/settings_file.h"
#include "core/iebitmap.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;
using kestrava::test::EnsureQtApplication;

constexpr int kPages = 9;

class MainWindowTest : public MainWindowFixture {
 protected:
  MainWindowTest() { Document = (Dir / "nine pages.tif").string(); }

  // A nine-page document written by ImageMagick, page i filled with a grey level of its own.
  bool MakeDocument() {
    if (!HaveTool("convert")) return false;
    std::vector<std::string> command = {"convert"};
    for (int i = 0; i < kPages; ++i) {
      command.push_back("-size");
      command.push_back(std::to_string(60 + i) + "x80");
      command.push_back("xc:gray" + std::to_string(10 * i));
    }
    command.insert(command.end(), {"-compress", "lzw", Document});
    return RunTool(command) == 0;
  }

  std::string Document;
};

TEST_F(MainWindowTest, StartsOnTheDocumentWithCaptionsThumbnailsAndTheFirstPage) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({Document});
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), kPages);
  EXPECT_EQ(window->windowTitle(), "Kestrava [nine pages.tif]");
  for (int i = 0; i < kPages; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(strip.ImageTopText(i)->Caption, "Page " + std::to_string(i + 1));
    EXPECT_EQ(strip.ImageBottomText(i)->Caption, "nine pages.tif");
    EXPECT_EQ(strip.ImageInfoText(i)->Caption, std::to_string(60 + i) + " x 80");
  }
  EXPECT_EQ(strip.SelectedImage(), 0);
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 60);
  EXPECT_EQ(window->PgEditNr->text(), "Pg. 1 of 9");
  EXPECT_FALSE(window->btnPreviousPage->isEnabled());
  EXPECT_TRUE(window->btnNextPage->isEnabled());
  EXPECT_EQ(window->PageProperties.Count(), kPages);
  EXPECT_EQ(window->PageProperties[0].PageCompression, ioTIFF_LZW);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->FirstPagePainted(); }, kestrava::test::kPatienceMs));
  // The document went to the recent-file list.
  EXPECT_TRUE(window->mrud[0]->isVisible());
  EXPECT_EQ(window->mrud[0]->data().toString().toStdString(), Document);
  EXPECT_EQ(window->mrud[0]->text().toStdString(), "&1 " + Document);
  // Settings were written at the first show, with this window's id.
  EXPECT_EQ(SettingValue("WH"), window->Handle());
  EXPECT_EQ(SettingValue("ThSize"), 120);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowTest, MarksShowInTheCaptionTheThumbnailsAndSave) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({Document});
  TVavodIvMView& strip = *window->VavodIvMView1;
  EXPECT_FALSE(window->mnuSave->isEnabled());
  EXPECT_TRUE(window->mnuSaveAs->isEnabled());
  window->SetModifiedMark(true, 3);
  window->SetModifiedMark(true, 3);
  EXPECT_EQ(window->windowTitle(), "Kestrava [nine pages.tif*]");
  EXPECT_EQ(strip.ImageTopText(3)->Caption, "Page 4*");
  EXPECT_EQ(strip.ImageTopText(2)->Caption, "Page 3");
  EXPECT_TRUE(window->mnuSave->isEnabled());
  EXPECT_TRUE(window->btnSave->isEnabled());
  window->SetModifiedMark(false, -1);
  EXPECT_EQ(window->windowTitle(), "Kestrava [nine pages.tif]");
  EXPECT_EQ(strip.ImageTopText(3)->Caption, "Page 4*");
  EXPECT_FALSE(window->btnSave->isEnabled());
  window->SetModifiedMark(true, -2);
  for (int i = 0; i < kPages; ++i) EXPECT_TRUE(strip.ImageTopText(i)->Caption.ends_with("*"));
  window->SetModifiedMark(false, -2);
  for (int i = 0; i < kPages; ++i) EXPECT_FALSE(strip.ImageTopText(i)->Caption.ends_with("*"));
  // A new document never offers Save.
  window->Doc.NewDocument = true;
  window->SetModifiedMark(true, -1);
  EXPECT_FALSE(window->mnuSave->isEnabled());
  EXPECT_TRUE(window->mnuSaveAs->isEnabled());
}

TEST_F(MainWindowTest, PageBoxAndPageButtons) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({Document});
  TVavodIvMView& strip = *window->VavodIvMView1;
  QLineEdit& box = *window->PgEditNr;
  const auto type = [&](const char* text) {
    box.clear();
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
  };
  type("5");
  EXPECT_EQ(strip.SelectedImage(), 4);
  EXPECT_EQ(box.text(), "Pg. 5 of 9");
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 64);
  // The page view shows the page: its middle has the page's grey (40 per cent, 102).
  QWidget& view = *window->VavodIv1->viewport();
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.grab().toImage().pixel(view.rect().center()) == qRgb(102, 102, 102); }, kestrava::test::kPatienceMs))
      << std::hex << view.grab().toImage().pixel(view.rect().center());
  type("Pg. 7 of 9");
  EXPECT_EQ(strip.SelectedImage(), 6);
  for (const char* ignored : {"0", "10", "7", "seven", "-2", ""}) {
    SCOPED_TRACE(ignored);
    type(ignored);
    EXPECT_EQ(strip.SelectedImage(), 6);
    EXPECT_EQ(box.text(), "Pg. 7 of 9");
  }
  window->btnNextPage->trigger();
  window->btnNextPage->trigger();
  EXPECT_EQ(strip.SelectedImage(), 8);
  EXPECT_FALSE(window->btnNextPage->isEnabled());
  window->btnNextPage->trigger();
  EXPECT_EQ(strip.SelectedImage(), 8);
  window->btnPreviousPage->trigger();
  EXPECT_EQ(strip.SelectedImage(), 7);
  EXPECT_EQ(box.text(), "Pg. 8 of 9");
  EXPECT_TRUE(window->btnPreviousPage->isEnabled());
  // Deselect all leaves no page in the view: the box names none.
  window->mnuDeselectAllClick();
  EXPECT_EQ(box.text(), "");
  EXPECT_FALSE(window->btnNextPage->isEnabled());

  // A count of three digits fits the box whole.
  const std::string many = (Dir / "many.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "4x4", "xc:white", "-duplicate", "199", many}), 0);
  auto longer = Start({many});
  longer->VavodIvMView1ImageSelect(199);
  QLineEdit& wide = *longer->PgEditNr;
  EXPECT_EQ(wide.text(), "Pg. 200 of 200");
  EXPECT_GE(wide.width(), wide.fontMetrics().horizontalAdvance(wide.text()) + 10);
}

TEST_F(MainWindowTest, PlacementIsStoredOnlyInNormalStateAndTheSplitterKeepsItsMargins) {
  auto window = Start({});
  // The window is never made lower than it is made.
  window->resize(650, 200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 650; }, kestrava::test::kPatienceMs));
  EXPECT_EQ(window->height(), 555);
  window->move(123, 45);
  window->resize(700, 600);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SettingValue("L") == 123 && SettingValue("W") == 700; }, kestrava::test::kPatienceMs));
  EXPECT_EQ(SettingValue("T"), 45);
  EXPECT_EQ(SettingValue("H"), 600);
  // The splitter keeps 200 pixels for the strip (beside the file panel while it is shown) and
  // for the page view.
  window->RzSplitter1->setSizes({20, 680});
  EXPECT_EQ(window->VavodIvMView1->width(), 200);
  if (window->FilePanel->isVisible()) {
    EXPECT_EQ(window->FilePanel->width(), window->FilePanel->minimumWidth());
  } else {
    EXPECT_EQ(window->RzSplitter1->sizes().value(0), 200);
  }
  window->RzSplitter1->setSizes({680, 20});
  EXPECT_EQ(window->RzSplitter1->sizes().value(1), 200);
  window->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized() && window->width() != 700; }, kestrava::test::kPatienceMs));
  EXPECT_EQ(SettingValue("W"), 700);
  EXPECT_EQ(SettingValue("H"), 600);
}

TEST_F(MainWindowTest, OpenDialogsCarryTheFiltersAndThePageChooser) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({});
  TOpenVavodIvDialog& open = *window->OpenVavodIvDialog2;
  ASSERT_EQ(open.nameFilters().size(), 16);
  EXPECT_EQ(open.FilterIndex(), 11);
  EXPECT_EQ(open.selectedNameFilter(), "TIFF, PDF, MDI, FAX, G3N, G3F (*.tif *.tiff *.fax *.g3n *.g3f *.pdf *.mdi)");
  EXPECT_EQ(open.nameFilters().back(), "All files (*)");
  EXPECT_EQ(open.testOption(QFileDialog::DontUseNativeDialog), true);

  // The TIFF entry lists TIFF files whatever the letter case of their extension, and no others.
  const std::filesystem::path folder = Dir / "listing";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.tif", "B.TIF", "c.pdf", "d.txt", "e.jpg"}) std::ofstream(folder / name) << "x";
  open.setDirectory(QString::fromStdString(folder.string()));
  auto* list = open.findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  const auto listed = [&] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r) {
      const QModelIndex index = list->model()->index(r, 0, root);
      if (!list->isRowHidden(r)) names << index.data().toString();
    }
    names.sort();
    return names;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList({"B.TIF", "a.tif", "c.pdf"}); }, kestrava::test::kPatienceMs))
      << listed().join(",").toStdString();
  open.SetFilterIndex(4);
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList({"e.jpg"}); }, kestrava::test::kPatienceMs)) << listed().join(",").toStdString();

  // The replace dialog has no PDF or MDI; a multi-page file offers the page chooser and hint.
  window->SetODlgFilters(*window->OpenVavodIvDialog1, false);
  EXPECT_EQ(window->OpenVavodIvDialog1->nameFilters()[0].contains("*.pdf"), false);
  window->OpenVavodIvDialog1->Preview(Document);
  EXPECT_EQ(window->OpenVavodIvDialog1->FrameCount(), kPages);
  EXPECT_EQ(window->RzStatusPane1->text().toStdString(), MsgText("MsgPageSelect"));
  window->OpenVavodIvDialog1->SetSelectedFrame(4);
  EXPECT_EQ(window->OpenVavodIvDialog1->SelectedFrame(), 4);
  const std::string single = (Dir / "single.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "10x10", "xc:white", single}), 0);
  window->OpenVavodIvDialog1->Preview(single);
  EXPECT_EQ(window->OpenVavodIvDialog1->FrameCount(), 1);
  EXPECT_EQ(window->RzStatusPane1->text(), "");
  window->OpenVavodIvDialog1->Preview((Dir / "listing" / "d.txt").string());
  EXPECT_EQ(window->OpenVavodIvDialog1->FrameCount(), 0);
}

// A name typed into the merge dialog opens its completion list; Enter takes the file. The list
// goes with the dialog: nothing is left on screen to swallow the next click (on the File menu,
// on the page).
TEST_F(MainWindowTest, TheFileNameCompletionGoesWithTheDialog) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  const std::filesystem::path folder = Dir / "merge";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(Document, folder / "merged.tif");
  std::filesystem::copy_file(Document, folder / "more.tif");
  auto window = Start({Document});
  window->Doc.LastDir = folder.string();
  bool listed = false;
  QTimer::singleShot(0, window.get(), [&] {
    TOpenVavodIvDialog& dialog = *window->OpenVavodIvDialog2;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QCompleter* completer = name->completer();
    ASSERT_NE(completer, nullptr);
    // The completion shows once the dialog's list has read the folder.
    listed = QTest::qWaitFor(
        [&] {
          name->clear();
          QTest::keyClicks(name, "mer");
          return completer->popup()->isVisible();
        },
        kestrava::test::kPatienceMs);
    QTest::keyClicks(name, "ged.tif");
    QTest::keyClick(name, Qt::Key_Return);
    if (dialog.isVisible()) dialog.reject();
  });
  window->Action("mnuMerge")->trigger();
  ASSERT_TRUE(listed);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2 * kPages);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->isVisible() && top->windowType() == Qt::Popup) << top->metaObject()->className();
}

// The open dialog's preview draws a page of every kind: a black square in the middle of a white
// page shows as dark pixels in the middle of the picture and light ones at its edge.
TEST_F(MainWindowTest, OpenDialogPreviewDrawsPagesOfEveryKind) {
  if (!kestrava::test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  struct Case {
    const char* name;
    std::vector<std::string> form;  // ImageMagick's arguments for the page's kind
  };
  const Case cases[] = {
      {"g4.tif", {"-monochrome", "-compress", "Group4"}},
      {"fax.tif", {"-monochrome", "-compress", "Fax"}},
      {"grey.tif", {"-colorspace", "Gray", "-depth", "8", "-compress", "LZW"}},
      {"palette.tif", {"-type", "Palette"}},
      {"colour.tif", {"-type", "TrueColor"}},
  };
  auto window = Start({});
  TOpenVavodIvDialog& dialog = *window->OpenVavodIvDialog1;
  auto* picture = dialog.findChild<QLabel*>("Preview");
  ASSERT_NE(picture, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (Dir / c.name).string();
    std::vector<std::string> command = {"convert", "-size", "400x300", "xc:white", "-fill", "black", "-draw",
                                        "rectangle 150,100 250,200"};
    command.insert(command.end(), c.form.begin(), c.form.end());
    command.push_back(file);
    ASSERT_EQ(RunTool(command), 0);
    dialog.Preview(file);
    const QImage shown = picture->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LT(qGray(shown.pixel(shown.width() / 2, shown.height() / 2)), 64);
    EXPECT_GT(qGray(shown.pixel(2, 2)), 192);
  }
}

TEST_F(MainWindowTest, CloseAsksForUnsavedChangesAndCleansUp) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({Document}, QMessageBox::Cancel);
  window->SetModifiedMark(true, 0);
  EXPECT_FALSE(window->close());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "The document \"nine pages.tif\" has been changed. Do you want to save the changes?");
  EXPECT_TRUE(window->isVisible());

  // Read-only mode never asks.
  window->Doc.DocMode = dmReadOnly;
  // Temporary files go, except those a page clipboard names; TIFF_temp goes.
  const std::string kept = (Dir / "7-1-Kestrava-1.tif").string(), gone = (Dir / "7-1-Kestrava-2.tif").string();
  std::ofstream(kept) << "x";
  std::ofstream(gone) << "x";
  window->Temp = {kept, gone};
  std::filesystem::create_directories(Dir / "Documents" / "TIFF_temp" / "sub");
  QGuiApplication::clipboard()->setText(QString::fromStdString("Kestrava-Clipboard\r\n" + kept + "\r\n"));
  EXPECT_TRUE(window->close());
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(std::filesystem::exists(Dir / "Documents" / "TIFF_temp"));
  EXPECT_EQ(SettingValue("WH"), 0);
  QGuiApplication::clipboard()->clear();
}

// A box drawn on the page and the document closed without saving: nothing of it is left to
// undo.
TEST_F(MainWindowTest, CloseLeavesNothingToUndo) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({Document}, QMessageBox::No);
  window->resize(900, 700);
  QApplication::processEvents();
  TVavodIvVect& view = *window->VavodIv1;
  window->Action("btnAnnBox")->trigger();
  const QPoint from(view.XBmp2Scr(5), view.YBmp2Scr(5)), to(view.XBmp2Scr(40), view.YBmp2Scr(50));
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(view.viewport(), to);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_EQ(view.ObjectCount(), 1);
  ASSERT_TRUE(window->mnuUndo->isEnabled());
  window->Action("mnuClose")->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 0);
  for (const char* item : {"mnuUndo", "btnUndo", "popUndo", "popUndo2"})
    EXPECT_FALSE(window->Action(item)->isEnabled()) << item;
}

TEST_F(MainWindowTest, AnExceptionEscapingACommandLeavesTheWindowWorking) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_NE(TKestravaApplication::Instance(), nullptr);
  const std::string locked = (Dir / "locked.tif").string();
  std::filesystem::copy_file(Document, locked);
  ::chmod(locked.c_str(), 0444);
  auto window = Start({});
  // The read-only notice of an open throws, as a failing command would: the open stops half
  // way, with the document marked busy and its per-page arrays not yet sized for the pages.
  bool thrown = false;
  window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    thrown = true;
    throw std::runtime_error(text.toStdString());
    return QMessageBox::Ok;
  };
  QTimer::singleShot(0, window.get(), [&] { window->OpenFileEx(locked); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return thrown; }, kestrava::test::kPatienceMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_EQ(window->PageProperties.Count(), window->VavodIvMView1->ImageCount());
  EXPECT_EQ(window->RzStatusPane2->text(), "Ready");

  // The window goes on: the next open loads every page.
  window->ShowMessage = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    Shown.push_back(text.toStdString());
    return QMessageBox::No;
  };
  ASSERT_TRUE(window->Clear1Click());
  ASSERT_TRUE(window->OpenFileEx(Document));
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), kPages);
  EXPECT_EQ(window->PageProperties.Count(), kPages);
  EXPECT_EQ(window->windowTitle(), "Kestrava [nine pages.tif]");
}

TEST_F(MainWindowTest, HandOverOpensOnlyExistingRegularFiles) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  const std::string other = (Dir / "other.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "33x44", "xc:white", other}), 0);
  auto window = Start({Document}, QMessageBox::No);
  std::filesystem::create_directories(Dir / "folder.tif");
  ::mkfifo((Dir / "fifo.tif").c_str(), 0600);
  // A file that is missing or no file is refused with the reason any open gives; a path that is
  // not one another start sends (relative, with control characters) without one.
  const std::string noFile = "\nIt is not a file (a folder, a link or a device).";
  const std::pair<std::string, std::string> hostile[] = {
      {(Dir / "folder.tif").string(), noFile},
      {"/dev/zero", noFile},
      {(Dir / "missing.tif").string(), "\nThere is no such file."},
      {(Dir / "missing.pdf").string(), "\nThere is no such file."},
      {(Dir / "fifo.tif").string(), noFile},
      {other + "\n/etc/passwd", ""},
      {"relative.tif", ""},
      {"", ""},
  };
  for (const auto& [path, reason] : hostile) {
    SCOPED_TRACE(path);
    Shown.clear();
    window->WMMypost(QString::fromStdString(path));
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), kPages);
    EXPECT_EQ(window->Doc.DocFileName, Document);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(Shown[0].starts_with("Could not open file")) << Shown[0];
    EXPECT_TRUE(Shown[0].ends_with("\"." + reason)) << Shown[0];
  }
  // While a command runs, one waits, and is taken once the command has ended.
  Shown.clear();
  window->SetModifiedMark(true, 2);
  {
    const TfrmMain::TBusyMark busy(*window);
    window->WMMypost(QString::fromStdString(other));
    window->TakePendingHandOver();
    EXPECT_EQ(window->Doc.DocFileName, Document);
    EXPECT_TRUE(Shown.empty());
  }
  // A changed document: the question comes first; No closes it and the file opens.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Doc.DocFileName == other; }, kestrava::test::kPatienceMs));
  WaitUntilLoaded(*window);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(window->Doc.DocFileName, other);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_EQ(window->windowTitle(), "Kestrava [other.tif]");
}

// A file named on the command line (a file association, a shortcut) that cannot be opened is
// said as the open says it wherever the name comes from; a mode switch in its place names no
// file.
TEST_F(MainWindowTest, AFileOnTheCommandLineThatCannotBeOpenedIsSaidWhy) {
  std::filesystem::create_directories(Dir / "folder.tif");
  const std::string noSuchFile = "There is no such file.";
  struct Case {
    std::string argument;
    std::string named;  // the file the message names; empty: no message
    std::string reason;
  };
  const Case cases[] = {
      {"missing.tif", (Dir / "missing.tif").string(), noSuchFile},
      {(Dir / "gone" / "missing.tif").string(), (Dir / "gone" / "missing.tif").string(), noSuchFile},
      {"missing.pdf", (Dir / "missing.pdf").string(), noSuchFile},
      {"folder.tif", (Dir / "folder.tif").string(), "It is not a file (a folder, a link or a device)."},
      {"/r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Shown.clear();
    auto window = Start({c.argument});
    if (c.named.empty()) {
      EXPECT_TRUE(Shown.empty());
    } else {
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], "Could not open file \"" + c.named + "\".\n" + c.reason);
    }
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
    EXPECT_TRUE(window->Doc.DocFileName.empty());
    EXPECT_EQ(window->RzStatusPane2->text().toStdString(), "Ready");
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  }
}

// Cancel ends that one hand-over: the document stays as it is, and the next file handed over
// asks again.
TEST_F(MainWindowTest, CancellingTheQuestionKeepsTheDocumentAndTheNextHandOverAsksAgain) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  const std::string other = (Dir / "other.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "33x44", "xc:white", other}), 0);
  auto window = Start({Document}, QMessageBox::Cancel);
  window->SetModifiedMark(true, 2);
  window->WMMypost(QString::fromStdString(other));
  EXPECT_EQ(window->Doc.DocFileName, Document);
  EXPECT_TRUE(window->Doc.Modified);
  window->WMMypost(QString::fromStdString(other));
  EXPECT_EQ(Shown.size(), 2u);
  EXPECT_EQ(window->Doc.DocFileName, Document);
}

TEST_F(MainWindowTest, RecentFilesMenu) {
  if (!MakeDocument()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({});
  EXPECT_FALSE(window->mnuRecent->isEnabled());
  window->mrud_write("/docs/first.tif");
  window->mrud_write("/docs/a&b.tif");
  EXPECT_TRUE(window->mnuRecent->isEnabled());
  EXPECT_EQ(window->mrud[0]->text(), "&1 /docs/a&&b.tif");
  EXPECT_EQ(window->mrud[1]->data().toString(), "/docs/first.tif");
  EXPECT_FALSE(window->mrud[2]->isVisible());
  // Choosing an entry opens its file.
  window->mrud_write(Document);
  window->mrud[0]->trigger();
  WaitUntilLoaded(*window);
  EXPECT_EQ(window->Doc.DocFileName, Document);
  window->ClearRecentFiles();
  EXPECT_FALSE(window->mnuRecent->isEnabled());
  EXPECT_FALSE(window->mnuClearRecent->isVisible());
}

TEST_F(MainWindowTest, HostileSettingsFileGivesAWorkingWindow) {
  const std::filesystem::path ini = Dir / "config" / "Orlenby" / "Kestrava.ini";
  std::filesystem::create_directories(ini.parent_path());
  struct Case {
    const char* name;
    std::string contents;
  };
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 37) & 0xFF);
  const Case cases[] = {
      {"garbage", garbage},
      {"huge values",
       "[Software/Orlenby/Kestrava/2.9]\nW=int:2147483647\nH=int:2147483647\nL=int:-2147483648\nT=int:2147483647\n"
       "ThSize=int:2147483647\nSplitter=int:-5\nZoomFilter=int:99999\nZoom=int:-100\nMaximized=int:1\n"},
      {"missing section", "[Software/Orlenby]\nThSize=int:50\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(ini, std::ios::binary) << c.contents;
    auto window = Start({});
    EXPECT_GT(window->width(), 0);
    EXPECT_GE(window->VavodIvMView1->GetThumbWidth(), 16);
    EXPECT_LE(window->VavodIvMView1->GetThumbWidth(), 1024);
    EXPECT_TRUE(window->close());
    // The file is readable again afterwards.
    EXPECT_GT(SettingValue("W"), 0);
  }
}

// A settings file that cannot be read whole is kept beside, said once, and the window goes on
// with the first-start settings, which it writes into a new file; one that cannot be read at
// all stays as it is, also through the writes of a whole run.
TEST_F(MainWindowTest, ADamagedSettingsFileIsKeptAndSaidOnce) {
  const std::filesystem::path ini = Dir / "config" / "Orlenby" / "Kestrava.ini";
  std::filesystem::create_directories(ini.parent_path());
  const std::string damaged =
      "[Software/Orlenby/Kestrava/2.9\nMailHost=\"smtp.example.org\"\nFNMask=\"$F-Seite-##\"\n"
      "MRUD1=\"/docs/a.tif\"\nThSize=int:50\n";
  std::ofstream(ini, std::ios::binary) << damaged;
  {
    auto window = Start({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown.empty(); }, kestrava::test::kPatienceMs));
    EXPECT_EQ(Shown[0], "The settings file \"" + ini.string() + "\" could not be read whole. It has been kept as \"" +
                            ini.string() + ".bad\", and the program goes on with its default settings.");
    EXPECT_EQ(window->Settings.FNMask, "$F-Page-##");
    EXPECT_EQ(window->VavodIvMView1->GetThumbWidth(), 120);
    window->resize(window->width() + 10, window->height());
    EXPECT_TRUE(window->close());
  }
  QTest::qWait(50);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(kestrava::test::ReadFileBytes(ini.string() + ".bad"),
            std::vector<unsigned char>(damaged.begin(), damaged.end()));
  // The new file reads whole, with the first-start values.
  TSettingsFile file(ini);
  ASSERT_EQ(file.Load(), TSettingsFileState::Read);
  EXPECT_EQ(SettingValue("ThSize"), 120);

  // A FIFO or a folder in the file's place: read by nothing, written by nothing, said once with
  // why.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a FIFO");
    Shown.clear();
    std::filesystem::remove(ini);
    if (folder) {
      std::filesystem::create_directory(ini);
    } else {
      ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    }
    {
      auto window = Start({});
      ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown.empty(); }, kestrava::test::kPatienceMs));
      EXPECT_EQ(Shown[0], "The settings file \"" + ini.string() +
                              "\" could not be read. It is not a file (a folder, a link or a device). The program goes "
                              "on with its default settings and does not write them into that file.");
      window->resize(window->width() + 10, window->height());
      window->mrud_write("/docs/b.tif");
      EXPECT_TRUE(window->close());
    }
    QTest::qWait(50);
    EXPECT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(folder ? std::filesystem::is_directory(ini) : std::filesystem::is_fifo(ini));
  }
}

}  // namespace
