// The main window's menu state through its actions by name, and hints in the status bar.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "app/files/file_dialogs.h"
#include "app/options/options_dialog.h"
#include "core/iebitmap.h"
#include "tests/app/page_view_fixture.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace {

using kestrava::test::TPageKind;

class MainWindowMenuTest : public MainWindowFixture {
 protected:
  // A three-page document written by ImageMagick.
  std::string MakeDocument() {
    const std::string file = (Dir / "three.tif").string();
    if (kestrava::test::RunTool({"convert", "-size", "40x30", "xc:gray20", "xc:gray50", "xc:gray80", "-compress",
                                 "lzw", file}) != 0) {
      return {};
    }
    return file;
  }

  static bool Enabled(TfrmMain& window, const std::string& name) {
    QAction* action = window.Action(name);
    EXPECT_NE(action, nullptr) << name;
    return action != nullptr && action->isEnabled();
  }
};

TEST_F(MainWindowMenuTest, ActionsFollowTheDocumentState) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({});
  for (const char* name : {"mnuOpen", "mnuClose", "mnuSave", "mnuSaveAs", "btnSave", "btnSaveAs", "mnuRecent",
                           "btnPreviousPage", "btnNextPage", "mnuExit"}) {
    EXPECT_NE(window->Action(name), nullptr) << name;
  }
  EXPECT_TRUE(Enabled(*window, "mnuOpen"));
  EXPECT_FALSE(Enabled(*window, "mnuClose"));
  EXPECT_FALSE(Enabled(*window, "mnuSaveAs"));
  EXPECT_FALSE(Enabled(*window, "btnSaveAs"));
  EXPECT_FALSE(window->StripPopupEnabled);

  ASSERT_TRUE(window->OpenFileEx(document));
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_FALSE(Enabled(*window, "mnuOpen"));
  EXPECT_TRUE(Enabled(*window, "mnuClose"));
  EXPECT_TRUE(Enabled(*window, "mnuSaveAs"));
  EXPECT_FALSE(Enabled(*window, "mnuSave"));
  EXPECT_TRUE(window->StripPopupEnabled);
  EXPECT_TRUE(window->ViewPopupEnabled);
  window->SetModifiedMark(true, 1);
  window->ResetMenu();
  EXPECT_TRUE(Enabled(*window, "mnuSave"));
  EXPECT_TRUE(Enabled(*window, "btnSave"));

  window->Doc.DocMode = dmViewOnly;
  window->ResetMenu();
  EXPECT_FALSE(Enabled(*window, "mnuSave"));
  EXPECT_FALSE(Enabled(*window, "mnuSaveAs"));
  EXPECT_FALSE(window->StripPopupEnabled);
  window->Doc.DocMode = dmNormal;

  window->Doc.Busy = TDocumentBusy::Saving;
  window->ResetMenu();
  EXPECT_FALSE(Enabled(*window, "mnuClose"));
  EXPECT_FALSE(Enabled(*window, "mnuSaveAs"));
  window->Doc.Busy = TDocumentBusy::Idle;

  window->SetModifiedMark(false, -2);
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_TRUE(Enabled(*window, "mnuOpen"));
  EXPECT_FALSE(Enabled(*window, "mnuSaveAs"));
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 0);
}

TEST_F(MainWindowMenuTest, ThePageBoxTakesEntriesOnlyForAPageThatIsIn) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({});
  QLineEdit& box = *window->PgEditNr;
  EXPECT_FALSE(box.isEnabled());
  EXPECT_EQ(box.text(), "");
  ASSERT_TRUE(window->OpenFileEx(document));
  // While the pages are read and none is shown yet, the box stays off.
  EXPECT_FALSE(box.isEnabled());
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_TRUE(box.isEnabled());
  EXPECT_EQ(box.text(), "Pg. 1 of 3");
  // Deselect all leaves no page shown, and the box names none.
  window->mnuDeselectAll->trigger();
  EXPECT_FALSE(box.isEnabled());
  EXPECT_EQ(box.text(), "");
  EXPECT_FALSE(window->btnNextPage->isEnabled());
}

TEST_F(MainWindowMenuTest, EachToolBarDocksOnlyAtItsOwnDock) {
  auto window = Start({});
  struct Case {
    const char* bar;
    Qt::ToolBarArea area;
  };
  for (const Case c : {Case{"TBToolbar2", Qt::TopToolBarArea}, Case{"TBToolbar3", Qt::TopToolBarArea}}) {
    SCOPED_TRACE(c.bar);
    const QToolBar* bar = window->findChild<QToolBar*>(c.bar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->allowedAreas(), Qt::ToolBarAreas(c.area));
    EXPECT_EQ(window->toolBarArea(bar), c.area);
  }
}

TEST_F(MainWindowMenuTest, EachMenuTitleAppearsOnce) {
  auto window = Start({});
  std::vector<QString> titles;
  for (QAction* menu : window->menuBar()->actions()) titles.push_back(menu->text());
  EXPECT_EQ(titles, (std::vector<QString>{"&File", "&Edit", "&Page", "&View", "&Tools", "&Annotations", "&Help"}));
  const QMenu* page = window->findChild<QMenu*>("mnuPage");
  ASSERT_NE(page, nullptr);
  std::vector<QString> items;
  for (QAction* item : page->actions()) items.push_back(item->objectName());
  for (const char* name : {"mnuDelete", "mnuMoveLeft", "mnuRotateLeft", "mnuDeskew", "mnuUnbookletH"})
    EXPECT_NE(std::find(items.begin(), items.end(), name), items.end()) << name;
}

TEST_F(MainWindowMenuTest, HintsReachTheStatusBarWhenTheyFit) {
  auto window = Start({});
  window->resize(900, 600);
  const auto tip = [&](const QString& hint) {
    QStatusTipEvent event(hint);
    QCoreApplication::sendEvent(window.get(), &event);
    return window->RzStatusPane1->text().toStdString();
  };
  EXPECT_EQ(tip("Open|Opens a document from a file"), "Opens a document from a file");
  EXPECT_EQ(tip("TIFF|.tif"), "");
  EXPECT_EQ(tip("Plain"), "Plain");
  EXPECT_EQ(tip(QString(400, 'W')), "");
  // The main tool bar's buttons show their menu item's caption as a tool tip.
  EXPECT_EQ(window->Action("btnSave")->toolTip(), QString(window->mnuSave->text()).remove('&'));
}

TEST_F(MainWindowMenuTest, MenusLockWhileThePageEditorIsOpenAndComeBackAsTheyWere) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->SetModifiedMark(true, 0);
  window->ResetMenu();
  ASSERT_TRUE(Enabled(*window, "btnSave"));
  ASSERT_FALSE(Enabled(*window, "btnPreviousPage"));
  window->StoreMMenu();
  EXPECT_FALSE(Enabled(*window, "btnSave"));
  EXPECT_FALSE(Enabled(*window, "btnNextPage"));
  for (QAction* menu : window->menuBar()->actions()) EXPECT_FALSE(menu->isEnabled());
  window->RestoreMMenu();
  EXPECT_TRUE(Enabled(*window, "btnSave"));
  EXPECT_TRUE(Enabled(*window, "btnNextPage"));
  EXPECT_FALSE(Enabled(*window, "btnPreviousPage"));
  for (QAction* menu : window->menuBar()->actions()) EXPECT_TRUE(menu->isEnabled());
  // The settings hide tool buttons.
  window->Settings.TB[2] = false;  // "TB3": Save As
  window->DisplayTB();
  EXPECT_FALSE(window->Action("btnSaveAs")->isVisible());
  EXPECT_TRUE(window->Action("btnSave")->isVisible());
}

// The main tool bar starts with its own Open, Save, Save As and Close buttons, which act as
// their menu items do.
TEST_F(MainWindowMenuTest, TheMainToolBarsOpenAndCloseButtonsOpenAndCloseADocument) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({});
  auto* bar = window->findChild<QToolBar*>("TBToolbar2");
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> first;
  for (QAction* button : bar->actions().mid(0, 4)) first.push_back(button->objectName().toStdString());
  EXPECT_EQ(first, (std::vector<std::string>{"btnOpen", "btnSave", "btnSaveAs", "btnClose"}));
  EXPECT_EQ(window->btnOpen->toolTip().toStdString(), "Open...");
  EXPECT_EQ(window->btnClose->toolTip().toStdString(), "Close");
  EXPECT_TRUE(Enabled(*window, "btnOpen"));
  EXPECT_FALSE(Enabled(*window, "btnClose"));

  QTimer::singleShot(0, window.get(), [&] {
    auto* name = window->OpenVavodIvDialog2->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(document));
    QMetaObject::invokeMethod(window->OpenVavodIvDialog2, "accept");
  });
  QTest::mouseClick(bar->widgetForAction(window->btnOpen), Qt::LeftButton);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  EXPECT_FALSE(Enabled(*window, "btnOpen"));
  ASSERT_TRUE(Enabled(*window, "btnClose"));
  QTest::mouseClick(bar->widgetForAction(window->btnClose), Qt::LeftButton);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_TRUE(window->Doc.DocFileName.empty());
  EXPECT_TRUE(Shown.empty());
}

// A right click on the annotation tool bar opens the options on their Annotations page while
// the tools are on; the next opening from the menu is on the page shown before.
TEST_F(MainWindowMenuTest, ARightClickOnTheAnnotationToolBarOpensTheOptionsOnTheAnnotationsPage) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  std::vector<int32_t> pages;
  const auto open = [&](TfrmMain& window) {
    window.ShowOptionsDialog = [&](TfrmOptions& dialog) {
      dialog.show();
      pages.push_back(dialog.Pages->currentIndex());
      dialog.hide();
      return static_cast<int>(QDialog::Rejected);
    };
  };
  const auto rightClick = [](TfrmMain& window) {
    QWidget* button = window.TBToolbar4->widgetForAction(window.btnAnnBox);
    const QPoint at = button->mapTo(&window, button->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
  };
  {
    // Without a document the tools are off: nothing opens.
    auto empty = Start({});
    open(*empty);
    ASSERT_FALSE(empty->btnAnnFH->isEnabled());
    rightClick(*empty);
    EXPECT_TRUE(pages.empty());
  }
  auto window = Start({document});
  open(*window);
  ASSERT_TRUE(window->btnAnnFH->isEnabled());
  rightClick(*window);
  window->mnuOptions->trigger();
  EXPECT_EQ(pages, (std::vector<int32_t>{TfrmOptions::pgAnnotations, TfrmOptions::pgGeneral}));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no tool bar menu of its own";
}

// With a stamp chosen from its menu and another tool taken since, a press on the stamp button
// checks it again, also a press on its arrow that only shows the menu.
TEST_F(MainWindowMenuTest, APressOnTheStampButtonChecksItWhileAStampIsChosen) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  const std::filesystem::path stamps = Dir / "stamps";
  std::filesystem::create_directories(stamps);
  {
    TIEVectObjects objects;
    const int32_t frame = objects.AddObjectFromTemplate();
    objects.SetObjKind(frame, vokBox);
    objects.SetObjRect(frame, {0, 0, 20, 10});
    ASSERT_TRUE(objects.SaveObjectsToFile((stamps / "approved.iev").string()));
  }
  auto window = Start({document});
  window->Settings.StampFolder = stamps.string();
  window->SetStampMenu();
  ASSERT_EQ(window->btnStampMenu->actions().size(), 1);
  auto* stampButton = window->TBToolbar4->widgetForAction(window->btnStamp);
  const QPoint arrow(stampButton->width() - 3, stampButton->height() / 2);
  // The arrow shows the menu: it is closed without a choice.
  const auto pressArrow = [&] {
    QTimer::singleShot(50, window.get(), [] {
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    QTest::mouseClick(stampButton, Qt::LeftButton, Qt::NoModifier, arrow);
  };
  pressArrow();
  EXPECT_FALSE(window->btnStamp->isChecked()) << "no stamp chosen yet";
  window->btnStampMenu->actions().front()->trigger();
  ASSERT_TRUE(window->btnStamp->isChecked());
  window->btnAnnFH->trigger();
  ASSERT_FALSE(window->btnStamp->isChecked());
  pressArrow();
  EXPECT_TRUE(window->btnStamp->isChecked());
}

// The tool bars' buttons in every state of the document, and the status bar's hints while a
// text is typed into the page or the options are open.
class ToolBarsAndHintsTest : public PageViewFixture {
 protected:
  // The document the cases open: three grey pages large enough to draw a text box on.
  std::string Document() {
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(
        kestrava::test::WriteTestDocument(
            file, {{TPageKind::Grey, 400, 300}, {TPageKind::Grey, 400, 300}, {TPageKind::Grey, 400, 300}}),
        "writing the test document");
    return file;
  }
  // A window started on the arguments, 900 x 700.
  std::unique_ptr<TfrmMain> Open(std::vector<std::string> arguments) {
    auto window = Start(std::move(arguments));
    window->resize(900, 700);
    QApplication::processEvents();
    return window;
  }
  // The grey of disabled text.
  static int GreyedText() { return qGray(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText).rgb()); }
  // The grey of the darkest pixel of the button's icon as the button is drawn.
  static int DarkestOfIcon(QToolButton& button) {
    const QImage drawn = button.grab().toImage();
    QRect icon(QPoint(), button.iconSize());
    icon.moveCenter(QRect(QPoint(), drawn.size()).center());
    int darkest = 255;
    for (int y = std::max(icon.top(), 0); y <= std::min(icon.bottom(), drawn.height() - 1); ++y)
      for (int x = std::max(icon.left(), 0); x <= std::min(icon.right(), drawn.width() - 1); ++x)
        darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
    return darkest;
  }
  // The window the mouse and the keys go to.
  TfrmMain& Use(TfrmMain& window) {
    Window = &window;
    View = window.VavodIv1;
    return window;
  }
};

// Each tool button and the menu item it stands for.
const std::pair<const char*, const char*> kButtonItems[] = {
    {"btnOpen", "mnuOpen"},           {"btnSave", "mnuSave"},
    {"btnSaveAs", "mnuSaveAs"},       {"btnClose", "mnuClose"},
    {"btnCopy", "mnuCopy"},           {"btnPaste", "mnuPaste"},
    {"btnUndo", "mnuUndo"},           {"btnScan", "mnuScan"},
    {"btnPrint", "mnuPrint"},         {"btnRotateLeft", "mnuRotateLeft"},
    {"btnRotate180", "mnuRotate180"}, {"btnRotateRight", "mnuRotateRight"},
    {"btnInsertBefore", "mnuInsertBefore"}, {"btnInsertAfter", "mnuInsertAfter"},
    {"btnMoveLeft", "mnuMoveLeft"},   {"btnMoveRight", "mnuMoveRight"},
    {"btnDelete", "mnuDelete"},       {"btnUnbookletV", "mnuUnbookletV"},
    {"btnUnbookletH", "mnuUnbookletH"}, {"btnZoomOut", "mnuZoomOut"},
    {"btnZoomIn", "mnuZoomIn"},       {"btn100", "mnu100"},
    {"btnAZ", "mnuAZ"},               {"btnEditPage", "mnuEditPage"}};

TEST_F(ToolBarsAndHintsTest, EveryButtonIsAsUsableAsItsMenuItem) {
  const std::string document = Document();
  // The window of each kind of start, made when a case first needs it.
  enum TStart : uint8_t { Empty, Normal, ReadOnly, ViewOnly };
  std::map<TStart, std::unique_ptr<TfrmMain>> windows;
  const std::map<TStart, std::vector<std::string>> arguments = {
      {Empty, {}}, {Normal, {document}}, {ReadOnly, {document, "/r"}}, {ViewOnly, {document, "/l"}}};
  const auto window = [&](TStart start) -> TfrmMain& {
    auto& made = windows[start];
    if (made == nullptr) made = Open(arguments.at(start));
    return Use(*made);
  };
  // What a case leaves in force while the buttons are looked at.
  using TKeep = std::shared_ptr<void>;
  struct Case {
    const char* name;
    TStart start;
    std::function<TKeep(TfrmMain&)> act;
    std::vector<const char*> on, off;  // items whose state the case is about
  };
  const Case cases[] = {
      {"no document", Empty,
       [](TfrmMain& w) {
         // A button that is on keeps its icon as it is.
         auto* open = qobject_cast<QToolButton*>(w.findChild<QToolBar*>("TBToolbar2")->widgetForAction(w.btnOpen));
         EXPECT_LT(DarkestOfIcon(*open), GreyedText());
         return TKeep();
       },
       {"mnuOpen", "mnuScan"},
       {"mnuClose", "mnuSaveAs", "mnuPaste", "mnuMoveLeft", "mnuMoveRight", "mnuPrint", "mnuEditPage", "mnuAZ",
        "mnuZoomIn", "mnuDelete", "mnuUndo"}},
      {"a document open on its first page", Normal, [](TfrmMain&) { return TKeep(); },
       {"mnuClose", "mnuSaveAs", "mnuPrint", "mnuMoveRight", "mnuEditPage", "mnuRotateLeft", "mnuZoomIn", "mnuCopy"},
       {"mnuOpen", "mnuSave", "mnuMoveLeft", "mnuUndo"}},
      {"the last page", Normal,
       [](TfrmMain& w) {
         w.btnNextPage->trigger();
         w.btnNextPage->trigger();
         return TKeep();
       },
       {"mnuMoveLeft"}, {"mnuMoveRight"}},
      {"a page turned: something to save and undo", Normal,
       [](TfrmMain& w) {
         w.mnuRotateLeft->trigger();
         WaitUntilLoaded(w);
         return TKeep();
       },
       {"mnuSave", "mnuUndo"}, {}},
      {"several pages selected", Normal,
       [](TfrmMain& w) {
         w.mnuSelectAll->trigger();
         return TKeep();
       },
       {"mnuInsertBefore", "mnuDelete", "mnuMoveLeft"}, {"mnuEditPage"}},
      {"no page selected", Normal,
       [](TfrmMain& w) {
         w.mnuDeselectAll->trigger();
         return TKeep();
       },
       {"mnuClose", "mnuSave"}, {"mnuEditPage", "mnuDelete", "mnuMoveLeft", "mnuInsertBefore", "mnuAZ", "mnuCopy"}},
      {"pages copied while the page editor had the buttons locked", Normal,
       [](TfrmMain& w) {
         w.VavodIvMView1ImageSelect(0);
         w.StoreMMenu();
         w.mnuCopy->trigger();
         w.RestoreMMenu();
         return TKeep();
       },
       {"mnuPaste", "mnuCopy"}, {}},
      {"saving", Normal,
       [](TfrmMain& w) {
         w.VavodIvMView1ImageSelect(1);
         return TKeep(std::make_shared<TfrmMain::TBusyMark>(w, TDocumentBusy::Saving));
       },
       {"mnuZoomIn"}, {"mnuClose", "mnuSave", "mnuSaveAs", "mnuPrint", "mnuDelete", "mnuMoveLeft", "mnuScan"}},
      {"loading pages", Normal,
       [](TfrmMain& w) { return TKeep(std::make_shared<TfrmMain::TBusyMark>(w, TDocumentBusy::Loading)); },
       {}, {"mnuSave", "mnuSaveAs", "mnuClose", "mnuPrint"}},
      {"a text typed into the page", Normal,
       [this](TfrmMain&) {
         StartTyping("Typed");
         return TKeep();
       },
       {"mnuSave", "mnuClose"}, {}},
      {"read-only", ReadOnly, [](TfrmMain&) { return TKeep(); }, {"mnuClose", "mnuPrint", "mnuCopy", "mnuZoomIn"},
       {"mnuSaveAs", "mnuDelete", "mnuMoveRight", "mnuRotateLeft", "mnuEditPage", "mnuScan", "mnuPaste"}},
      {"view-only", ViewOnly, [](TfrmMain&) { return TKeep(); }, {"mnuClose", "mnuZoomIn"},
       {"mnuPrint", "mnuCopy", "mnuScan", "mnuSaveAs", "mnuMoveRight", "mnuEditPage"}},
  };
  // No button of those tool bars is left out, but the page steps that have no menu item.
  for (const char* bar : {"TBToolbar2", "TBToolbar3"}) {
    for (const QAction* button : window(Empty).findChild<QToolBar*>(bar)->actions()) {
      const std::string name = button->objectName().toStdString();
      if (name.empty() || name == "btnPreviousPage" || name == "btnNextPage") continue;
      EXPECT_TRUE(std::any_of(std::begin(kButtonItems), std::end(kButtonItems),
                              [&](const auto& pair) { return name == pair.first; }))
          << name;
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmMain& w = window(c.start);
    const TKeep keep = c.act(w);
    for (const char* item : c.on) EXPECT_TRUE(w.Action(item)->isEnabled()) << item;
    for (const char* item : c.off) EXPECT_FALSE(w.Action(item)->isEnabled()) << item;
    for (const auto& [button, item] : kButtonItems) {
      ASSERT_NE(w.Action(button), nullptr) << button;
      // A hidden button is not there to use (and reads as disabled).
      if (!w.Action(button)->isVisible()) continue;
      EXPECT_EQ(w.Action(button)->isEnabled(), w.Action(item)->isEnabled()) << button << " / " << item;
    }
    // And a button that is off looks it: its icon no darker than greyed text.
    for (const char* bar : {"TBToolbar2", "TBToolbar3", "TBToolbar4"}) {
      const auto* toolbar = w.findChild<QToolBar*>(bar);
      for (QAction* button : toolbar->actions()) {
        if (button->isEnabled() || !button->isVisible() || button->icon().isNull()) continue;
        EXPECT_GE(DarkestOfIcon(*qobject_cast<QToolButton*>(toolbar->widgetForAction(button))), GreyedText())
            << button->objectName().toStdString();
      }
    }
  }
}

// A hint that comes while a text is typed into the page, or while the options are open, leaves
// the status bar as it was; once the text is ended hints show again.
TEST_F(ToolBarsAndHintsTest, NoHintReachesTheStatusBarWhileATextIsTypedOrTheOptionsAreOpen) {
  auto window = Open({Document()});
  TfrmMain& w = Use(*window);
  const auto tip = [&](const QString& hint) {
    QStatusTipEvent event(hint);
    QCoreApplication::sendEvent(&w, &event);
    return w.RzStatusPane1->text().toStdString();
  };
  ASSERT_EQ(tip("Save|Saves the document"), "Saves the document");
  StartTyping("Typed");
  EXPECT_EQ(tip("Close|Closes the document"), "");
  EXPECT_EQ(tip("Undo|Takes back the last change"), "");
  w.btnSelectObj->trigger();
  ASSERT_FALSE(w.TextEditActive);
  EXPECT_EQ(tip("Close|Closes the document"), "Closes the document");

  std::string whileOpen;
  w.ShowOptionsDialog = [&](TfrmOptions& dialog) {
    dialog.show();
    whileOpen = tip("Print|Prints the pages");
    dialog.hide();
    return static_cast<int>(QDialog::Rejected);
  };
  w.mnuOptions->trigger();
  EXPECT_EQ(whileOpen, "Closes the document");
  EXPECT_EQ(tip("Print|Prints the pages"), "Prints the pages");
}

}  // namespace
