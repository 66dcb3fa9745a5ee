// The file panel, the zoom commands, the status texts and the window's keys in the main window,
// driven off-screen with QTest.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "annotations/ievect.h"
#include "app/model/messages.h"
#include "app/panel/file_panel.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/panel/panel_files.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own Scans folder of small files with known sizes and page counts, on which
// the tests' numbers rest. The static helpers find files in the panel's list by name and act on
// them through the current index or real mouse and key events, so that the panel's own handlers do
// the work.
class MainWindowPanelTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test's body from running, so no test sees a
    // folder without its files.
    if (!panel_files::HaveTools()) GTEST_SKIP() << "ImageMagick, exiftool or libtiff's tools missing";
    Folder = Dir / "Scans";
    fs::create_directories(Folder / "sub");
    // Page counts differ on purpose between this file and two.tif: after a load or a merge the
    // count alone tells which file came in.
    panel_files::Page(Folder / "three.tif", 60, 40, 3);
    panel_files::Page(Folder / "two.tif", 50, 30, 2);
    const fs::path author = panel_files::Page(Folder / "author.tif");
    // The author is written partly in capitals while the tests search for "smith", so a hit also
    // proves that the search ignores case.
    panel_files::ExifTool(author, {"-IPTC:By-line=John SMITH"});
    std::ofstream(Folder / "notes.txt") << "the user's notes";
  }

  // A window whose panel lists folder, once the list has read it.
  std::unique_ptr<TfrmMain> StartIn(const fs::path& folder) {
    // The folder must hold a three.tif, since that row is what the wait below looks for. A test of
    // another folder starts here first, then calls SetFolder itself and waits for a row of its
    // own.
    auto window = Start({});
    TFilePanel& panel = *window->FilePanel;
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.SetFolder(folder.string()));
    // QFileSystemModel reads a folder in the background and adds the rows as events are handled,
    // so a row looked up straight after SetFolder may not be there yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(*window, "three.tif").isValid(); }, kestrava::test::kPatienceMs));
    return window;
  }

  // Walks the rows under the list's root and compares file names. An invalid index means that the
  // file is not listed, be it not read yet, filtered out or gone, which lets the tests poll this
  // until a row turns up.
  static QModelIndex Row(TfrmMain& window, const std::string& name) {
    QTreeView* list = window.FilePanel->LV1;
    const auto* model = static_cast<QFileSystemModel*>(list->model());
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
      const QModelIndex at = model->index(row, 0, list->rootIndex());
      if (model->fileName(at).toStdString() == name) return at;
    }
    return {};
  }

  // Makes the row current without a click, so nothing is opened. A failed ASSERT leaves only this
  // helper, not the test that called it.
  static void Select(TfrmMain& window, const std::string& name) {
    const QModelIndex at = Row(window, name);
    ASSERT_TRUE(at.isValid()) << name;
    window.FilePanel->LV1->setCurrentIndex(at);
  }

  static void DoubleClick(TfrmMain& window, const std::string& name) {
    QTreeView* list = window.FilePanel->LV1;
    const QModelIndex at = Row(window, name);
    ASSERT_TRUE(at.isValid()) << name;
    // The row is scrolled into view first, because the events go to a point of the viewport and a
    // row outside it could not be hit.
    list->scrollTo(at);
    const QPoint point = list->visualRect(at).center();
    // A real double click reaches a widget as a press and release followed by the double click, so
    // both are sent, and to the viewport, where an item view takes its mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
  }

  static void Enter(TfrmMain& window, const std::string& name) {
    Select(window, name);
    window.FilePanel->LV1->setFocus();
    QTest::keyClick(window.FilePanel->LV1, Qt::Key_Return);
  }

  // Handles events until the search has ended; false means that it was still running when the
  // patience ran out. Results are to be read only after a true.
  static bool SearchDone(TfrmMain& window) {
    return QTest::qWaitFor([&] { return !window.FilePanel->Searching(); }, kestrava::test::kPatienceMs);
  }

  fs::path Folder;
};

TEST_F(MainWindowPanelTest, DoubleClickAndEnterOpenMergeOrEnterAFolder) {
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  // Open mode: the document goes (with its question) and the file comes in.
  DoubleClick(*window, "three.tif");
  WaitUntilLoaded(*window);
  EXPECT_EQ(window->Doc.DocFileName, (Folder / "three.tif").string());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  // Marked as changed, the document makes the next open ask its save question; Answer is what the
  // message box gets in reply.
  window->SetModifiedMark(true, 0);
  Answer = QMessageBox::Cancel;
  Enter(*window, "two.tif");
  EXPECT_EQ(Shown.size(), 1u);  // the save question, cancelled: nothing opened
  EXPECT_EQ(window->Doc.DocFileName, (Folder / "three.tif").string());
  Answer = QMessageBox::No;
  Enter(*window, "two.tif");
  WaitUntilLoaded(*window);
  EXPECT_EQ(window->Doc.DocFileName, (Folder / "two.tif").string());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);

  // Merge mode: the pages are appended and the last one is current.
  panel.CHB_Add->setChecked(true);
  // The box writes through to the settings at once, with no need to close the window.
  EXPECT_TRUE(window->Settings.FPanel_Merge);
  DoubleClick(*window, "three.tif");
  WaitUntilLoaded(*window);
  // The two pages of two.tif and the three appended make 5. The selected page counts from 0, so
  // the last one is 4; the second merge below gives 8 and 7 in the same way.
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 4);
  // A merge keeps the document's own file name: the appended file does not take its place.
  EXPECT_EQ(window->Doc.DocFileName, (Folder / "two.tif").string());
  Enter(*window, "three.tif");
  WaitUntilLoaded(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 8);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 7);

  // A folder is entered, by double click and by Enter.
  DoubleClick(*window, "sub");
  EXPECT_EQ(panel.Folder(), (Folder / "sub").string());
  EXPECT_EQ(window->Doc.LastDir, (Folder / "sub").string());
  panel.GoUpClick();
  // Going up has the parent folder listed anew, and Enter needs the row of "sub", so the test
  // waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row(*window, "sub").isValid(); }, kestrava::test::kPatienceMs));
  Enter(*window, "sub");
  EXPECT_EQ(panel.Folder(), (Folder / "sub").string());
}

TEST_F(MainWindowPanelTest, BackReturnsOnceAndUpFocusesTheFolderLeft) {
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  // The way taken is Scans, sub, then the folder above Scans. Back leads to sub and is then used
  // up: it does not go on to Scans, and a second trigger leaves the folder as it is.
  ASSERT_TRUE(panel.SetFolder((Folder / "sub").string()));
  ASSERT_TRUE(panel.SetFolder(Dir.path().string()));
  EXPECT_TRUE(panel.TBItem3->isEnabled());
  panel.TBItem3->trigger();
  EXPECT_EQ(panel.Folder(), (Folder / "sub").string());
  EXPECT_FALSE(panel.TBItem3->isEnabled());
  panel.TBItem3->trigger();
  EXPECT_EQ(panel.Folder(), (Folder / "sub").string());

  panel.TBItem1->trigger();
  EXPECT_EQ(panel.Folder(), Folder.string());
  // Folder() changes at once, but the folder just left can become the current row only when the
  // parent's list holds it, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return panel.PathOf(panel.LV1->currentIndex()) == (Folder / "sub").string(); }, kestrava::test::kPatienceMs));
  // An unreadable folder is not taken.
  EXPECT_FALSE(panel.SetFolder((Dir / "missing").string()));
  EXPECT_EQ(panel.Folder(), Folder.string());
}

TEST_F(MainWindowPanelTest, SearchMarksHitsAndColoursTheBox) {
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  panel.E_FindText->setText("smi");
  panel.btnStart->trigger();
  // A text of three letters starts no search at all, so there is nothing to wait for, and the
  // result stays at 0, the same value as after the marks are cleared.
  EXPECT_FALSE(panel.Searching());
  EXPECT_EQ(panel.SearchResult(), 0);
  // The blanks around the word must be dropped, or the author "John SMITH", which ends with the
  // word, would not match.
  panel.E_FindText->setText(" smith ");
  panel.btnStart->trigger();
  ASSERT_TRUE(SearchDone(*window));
  EXPECT_EQ(panel.Hits(), std::vector<std::string>{(Folder / "author.tif").string()});
  EXPECT_EQ(panel.SearchResult(), 1);
  // Light green stands for a search with hits; the end of this test expects light red for one
  // without.
  EXPECT_EQ(panel.E_FindText->palette().color(QPalette::Base), QColor(170, 255, 170));

  // The screenshot of the window with the panel and a hit, when one is asked for.
  if (const char* shot = std::getenv("KESTRAVA_PANEL_SHOT")) {
    window->resize(1200, 700);
    panel.RzGroup1->setChecked(true);
    panel.RzGroup2->setChecked(true);
    Select(*window, "two.tif");
    QTest::qWait(300);
    window->grab().save(shot);
  }

  // Entering the box clears the marks.
  QTest::mouseClick(panel.E_FindText, Qt::LeftButton);
  EXPECT_TRUE(panel.Hits().empty());
  EXPECT_EQ(panel.SearchResult(), 0);

  panel.CH_IPTC->setChecked(false);
  panel.CH_DICOM->setChecked(false);
  // With both sources off the button is disabled, yet Return in the box still runs a search, which
  // finds nothing and colours the box red.
  EXPECT_FALSE(panel.btnStart->isEnabled());
  panel.E_FindText->setText("smith");
  QTest::keyClick(panel.E_FindText, Qt::Key_Return);
  ASSERT_TRUE(SearchDone(*window));
  EXPECT_TRUE(panel.Hits().empty());
  EXPECT_EQ(panel.E_FindText->palette().color(QPalette::Base), QColor(255, 170, 170));
}

TEST_F(MainWindowPanelTest, HostileFilesNeitherCrashNorStallTheSearch) {
  const fs::path hostile = Dir / "hostile";
  fs::create_directories(hostile);
  int n = 0;
  for (const char* corpus : {"tiffread", "tiffchain", "multipage"}) {
    // With an error code, a corpus folder that is missing gives an empty loop instead of an
    // exception; the check of n below keeps the test from passing with no files at all.
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(kestrava::test::SourceDir() / "fuzz" / "corpus" / corpus, ec))
      fs::copy_file(entry.path(), hostile / ("f" + std::to_string(n++) + ".tif"));
  }
  ASSERT_GT(n, 0);
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  ASSERT_TRUE(panel.SetFolder(hostile.string()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Row(*window, "f0.tif").isValid(); }, kestrava::test::kPatienceMs));
  // The window keeps handling events while the files are read.
  int ticks = 0;
  QTimer timer;
  // The timer fires only while events are handled. A search done wholly inside trigger() would be
  // over before SearchDone handled any, and ticks would stay 0.
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  panel.E_FindText->setText("smith");
  panel.btnStart->trigger();
  ASSERT_TRUE(SearchDone(*window));
  EXPECT_GT(ticks, 0);
  // Every tip too.
  for (int i = 0; i < n; ++i) window->LV1InfoTip((hostile / ("f" + std::to_string(i) + ".tif")).string());
}

TEST_F(MainWindowPanelTest, RenameAndDeleteWorkOnTheSelectedFileInNormalModeOnly) {
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  // Stands in for the dialog that asks for the new name, which would otherwise wait for a user.
  panel.AskNewName = [](const std::string&) { return std::string("two.tif"); };
  Select(*window, "author.tif");
  panel.LV1->setFocus();
  QTest::keyClick(panel.LV1, Qt::Key_F2);
  ASSERT_EQ(Shown.size(), 1u);  // the name is taken
  EXPECT_NE(Shown[0].find("author.tif"), std::string::npos);
  EXPECT_TRUE(fs::exists(Folder / "author.tif"));
  // The refused rename must not have emptied the file whose name was asked for.
  EXPECT_EQ(fs::file_size(Folder / "two.tif") > 0, true);
  panel.AskNewName = [](const std::string&) { return std::string("kept.tif"); };
  QTest::keyClick(panel.LV1, Qt::Key_F2);
  EXPECT_TRUE(fs::exists(Folder / "kept.tif"));
  EXPECT_FALSE(fs::exists(Folder / "author.tif"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return Row(*window, "kept.tif").isValid(); }, kestrava::test::kPatienceMs));
  Select(*window, "kept.tif");
  // In this mode the same key on the same selected file must leave it alone; only the mode is
  // changed before the key is sent again.
  window->Doc.DocMode = dmReadOnly;
  QTest::keyClick(panel.LV1, Qt::Key_Delete);
  EXPECT_TRUE(fs::exists(Folder / "kept.tif"));
  window->Doc.DocMode = dmNormal;
  QTest::keyClick(panel.LV1, Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(Folder / "kept.tif"));
  // The file is moved, not erased: as in the freedesktop.org trash, it lies under files, with a
  // record of the same name plus .trashinfo under info.
  EXPECT_TRUE(fs::exists(Dir / "data" / "Trash" / "files" / "kept.tif"));
  EXPECT_TRUE(fs::exists(Dir / "data" / "Trash" / "info" / "kept.tif.trashinfo"));
}

// After F2 the filter stays as it was, no other file is selected meanwhile, and the renamed
// file becomes the selected one: F2 again offers its new name, Delete moves it to the trash.
TEST_F(MainWindowPanelTest, ARenamedFileStaysSelectedUnderTheSameFilter) {
  auto window = StartIn(Folder);
  TFilePanel& panel = *window->FilePanel;
  const int filter = panel.Filter1->currentIndex();
  ASSERT_NE(filter, 0);
  std::vector<std::string> offered;
  // Records each name offered and gives a new one only for three.tif. The empty answer to the
  // second F2 renames nothing, so four.tif is still there for Delete.
  panel.AskNewName = [&](const std::string& name) {
    offered.push_back(name);
    return name == "three.tif" ? std::string("four.tif") : std::string();
  };
  Select(*window, "three.tif");
  panel.LV1->setFocus();
  QTest::keyClick(panel.LV1, Qt::Key_F2);
  ASSERT_TRUE(fs::exists(Folder / "four.tif"));
  EXPECT_EQ(panel.Filter1->currentIndex(), filter);
  // Checked before any events are handled: the list does not show the new name yet, and in that
  // gap a key such as Delete must not find a neighbouring file selected.
  EXPECT_EQ(panel.PanelSelectedFile(), "") << "no other file in its place";
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.PanelSelectedFile() == (Folder / "four.tif").string(); },
                              kestrava::test::kPatienceMs));
  EXPECT_EQ(panel.Filter1->currentIndex(), filter);
  QTest::keyClick(panel.LV1, Qt::Key_F2);
  EXPECT_EQ(offered, (std::vector<std::string>{"three.tif", "four.tif"}));
  QTest::keyClick(panel.LV1, Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(Folder / "four.tif"));
  for (const char* kept : {"two.tif", "author.tif"}) EXPECT_TRUE(fs::exists(Folder / kept)) << kept;
}

TEST_F(MainWindowPanelTest, OpenedFilesAreShownInThePanelAndTipsAreCachedPerEntry) {
  auto window = Start({(Folder / "two.tif").string()});
  TFilePanel& panel = *window->FilePanel;
  EXPECT_EQ(panel.Folder(), Folder.string());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return panel.PathOf(panel.LV1->currentIndex()) == (Folder / "two.tif").string(); }, kestrava::test::kPatienceMs));
  const std::string tip = window->LV1InfoTip((Folder / "three.tif").string());
  EXPECT_EQ(tip.substr(0, tip.find('\n')), "60 x 40 pixels, 3 pages");
  EXPECT_EQ(window->TipFileName, (Folder / "three.tif").string());
  // A file that is no TIFF has no tip, and asking for it does not displace the one kept for
  // three.tif, as the check after the file's change shows.
  EXPECT_EQ(window->LV1InfoTip((Folder / "notes.txt").string()), "");
  // The tip is read once per entry of the mouse: a changed file shows the old tip until then.
  panel_files::Page(Folder / "three.tif", 70, 40, 1);
  EXPECT_EQ(window->LV1InfoTip((Folder / "three.tif").string()), tip);
  QEvent enter(QEvent::Enter);
  // The event is sent by hand, as no real mouse moves over the off-screen list; it makes the
  // window drop the kept tip and read the file again.
  QCoreApplication::sendEvent(panel.LV1->viewport(), &enter);
  EXPECT_EQ(window->LV1InfoTip((Folder / "three.tif").string()).substr(0, 14), "70 x 40 pixels");

  window->mnuShowFP->trigger();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(window->Settings.ShowFP);
  window->mnuShowFP->trigger();
  EXPECT_TRUE(panel.isVisible());
}

TEST_F(MainWindowPanelTest, ZoomBoxTakesWholePercentagesUpToAThousand) {
  auto window = Start({(Folder / "three.tif").string()});
  QComboBox* box = window->CB_Zoom;
  ASSERT_TRUE(box->isEnabled());
  QLineEdit* edit = box->lineEdit();
  // setText puts in the whole text past the filter on typed keys, so that unfit texts too reach
  // the code that handles Return.
  const auto type = [&](const QString& text) {
    edit->setFocus();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  type("150");
  EXPECT_EQ(window->VavodIv1->GetZoom(), 150);
  EXPECT_FALSE(window->VavodIv1->GetAutoFit());
  EXPECT_EQ(box->itemText(5), "100%");
  // A zoom that is not in the list gets an entry of its own in order of size: 150% lands between
  // 100% and 200%.
  EXPECT_EQ(box->itemText(6), "150%");
  EXPECT_EQ(box->itemText(7), "200%");
  EXPECT_EQ(window->RzStatusPane3->text().toStdString(), MsgText("MsgZoom") + " 150%");
  type("200%");
  EXPECT_EQ(window->VavodIv1->GetZoom(), 200);
  // In turn: below the range, above it, no digits, a sign that is not last, and nothing. Each
  // leaves the zoom alone and puts the box's text back to 200%.
  for (const char* rejected : {"0", "1001", "%", "15%0", ""}) {
    SCOPED_TRACE(rejected);
    type(rejected);
    EXPECT_EQ(window->VavodIv1->GetZoom(), 200);
    EXPECT_EQ(box->currentText(), "200%");
  }
  edit->setText("");
  // Typed key by key, the letter, the minus and the point are refused, which leaves 15%.
  QTest::keyClicks(edit, "1a-.5%");
  EXPECT_EQ(edit->text(), "15%");

  // From 37.6 % (the entry 38 %), zoom in goes to 50 % and zoom out to 25 %.
  for (const auto& [button, expected] : {std::pair{window->btnZoomIn, 50.0}, std::pair{window->mnuZoomOut, 25.0}}) {
    // SetZoom is called past the window's commands, so ResetMenu has to bring the box up to date.
    // The steps go from the true 37.6 to the neighbouring entries.
    window->VavodIv1->SetZoom(37.6);
    window->ResetMenu();
    EXPECT_EQ(box->currentText(), "38%");
    button->trigger();
    EXPECT_EQ(window->VavodIv1->GetZoom(), expected);
  }
  window->btnAZ->trigger();
  EXPECT_TRUE(window->VavodIv1->GetAutoFit());
  EXPECT_FALSE(window->btnAZ->isEnabled());
  EXPECT_FALSE(window->mnuAZ->isEnabled());
  // A typed percentage ends the automatic fit, which makes its button available again.
  type("75");
  EXPECT_TRUE(window->btnAZ->isEnabled());
  window->mnu100->trigger();
  EXPECT_EQ(window->VavodIv1->GetZoom(), 100);
  EXPECT_FALSE(window->VavodIv1->GetAutoFit());
  EXPECT_TRUE(window->btnAZ->isEnabled());
  EXPECT_FALSE(window->btn100->isEnabled());

  // Without a page the page box and the zoom pane are empty.
  window->mnuClose->trigger();
  EXPECT_TRUE(window->PgEditNr->text().isEmpty());
  EXPECT_FALSE(window->PgEditNr->isEnabled());
  EXPECT_TRUE(window->RzStatusPane3->text().isEmpty());
}

TEST_F(MainWindowPanelTest, EachKeyOfTheWindowsTableRunsItsCommandOnce) {
  auto window = Start({(Folder / "three.tif").string()});
  int help = 0;
  // Help is counted here instead of opening a viewer.
  window->OpenDocumentViewer = [&](const std::string&) { ++help; };
  window->VavodIvMView1->setFocus();
  QTest::keyClick(window->VavodIvMView1, Qt::Key_F1);
  EXPECT_EQ(help, 1);
  // ESC stops a command under way (a busy document), and not the next one at rest.
  QTest::keyClick(window->VavodIvMView1, Qt::Key_Escape);
  EXPECT_FALSE(window->Doc.AbortRequested);
  // No save is running; the state alone decides whether ESC asks for a stop. The request reaches
  // both the document and the page view's input and output, and the test takes both back by hand
  // afterwards.
  window->Doc.Busy = TDocumentBusy::Saving;
  QTest::keyClick(window->VavodIvMView1, Qt::Key_Escape);
  EXPECT_TRUE(window->Doc.AbortRequested);
  EXPECT_TRUE(window->VavodIvMView1->GetMIO().Aborting);
  window->Doc.Busy = TDocumentBusy::Idle;
  window->Doc.AbortRequested = false;
  window->VavodIvMView1->GetMIO().Aborting = false;

  // Delete takes the selected page only with the strip focused.
  window->FilePanel->LV1->clearSelection();
  window->FilePanel->LV1->setFocus();
  QTest::keyClick(window->FilePanel->LV1, Qt::Key_Delete);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  window->VavodIvMView1->setFocus();
  QTest::keyClick(window->VavodIvMView1, Qt::Key_Delete);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);

  // Each Ctrl key clicks its item once, whichever way it comes in, and only while the item is
  // enabled. The items' own commands are replaced by counters here.
  struct Case {
    Qt::Key key;
    const char* item;
  };
  const Case cases[] = {{Qt::Key_P, "mnuPrint"}, {Qt::Key_M, "mnuMail"}, {Qt::Key_N, "mnuTIFF"},
                        {Qt::Key_O, "mnuOpen"},  {Qt::Key_S, "mnuSave"}, {Qt::Key_Z, "mnuUndo"},
                        {Qt::Key_C, "mnuCopy"},  {Qt::Key_V, "mnuPaste"}, {Qt::Key_X, "mnuCut"},
                        {Qt::Key_I, "annCombineAllM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QAction* item = window->Action(c.item);
    ASSERT_NE(item, nullptr);
    // Cuts off the item's own command, so that Ctrl+P or Ctrl+O opens no dialog and only the
    // counter below hears the click.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    int clicks = 0;
    QObject::connect(item, &QAction::triggered, [&] { ++clicks; });
    // Whether an item is shown and enabled depends on the document's state, so both are forced
    // here to test the key alone.
    item->setVisible(true);
    item->setEnabled(true);
    QTest::keyClick(window->VavodIvMView1, c.key, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    item->setEnabled(false);
    QTest::keyClick(window->VavodIvMView1, c.key, Qt::ControlModifier);
    // Still 1, as the counter was not reset: the key pressed on the disabled item added nothing.
    EXPECT_EQ(clicks, 1);
  }
}

}  // namespace
