// The pop-up menus of the page strip and the page view: the items they hold, opening on a right
// click (as the window system delivers it) and on the menu key only while the menu state lets
// them, the singular and plural captions of the strip's menu, items enabled like their
// main-menu twins, and commands through the pop-up items doing what their twins do.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "annotations/ievect.h"
#include "app/model/messages.h"
#include "app/model/undo_log.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/resize_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class PopupMenusTest : public MainWindowFixture {
 protected:
  std::string Document(const std::vector<TTestPage>& pages) {
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    return file;
  }

  static std::vector<std::string> Items(const QMenu* menu) {
    std::vector<std::string> names;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) names.push_back(action->objectName().toStdString());
    }
    return names;
  }

  // A right click in the middle of target, delivered through the window as a mouse would.
  static void RightClick(TfrmMain& window, QWidget* target) {
    const QPoint at = target->mapTo(&window, target->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
  }

  // A right click at point of the strip's viewport, delivered through the window as a mouse
  // would (the press, then the pop-up menu that the window system asks for).
  static void RightClickStrip(TfrmMain& window, const QPoint& point) {
    const QPoint at = window.VavodIvMView1->viewport()->mapTo(&window, point);
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
  }
  // The middle of page's thumbnail in the strip's viewport, the strip scrolled to it first.
  static QPoint ThumbnailCentre(TfrmMain& window, int32_t page) {
    TVavodIvMView& strip = *window.VavodIvMView1;
    if (!strip.IsVisible(page, true)) strip.SetViewXY(strip.GetViewX(), strip.ImageY(page) - strip.GetVerticalBorder());
    return {strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
            strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2};
  }

  // The menu key pressed while target has the focus.
  static void MenuKey(QWidget* target) {
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
  }

  static void Select(TfrmMain& window, const std::vector<int32_t>& pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
    window.ResetMenu();
  }

  // Runs answer on the next modal dialog of type T once it is shown; gives up after a while.
  template <typename T>
  static void AnswerModal(std::function<void(T&)> answer) {
    auto* timer = new QTimer(qApp);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, ticks] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (dialog == nullptr && ++*ticks < 500) return;
      timer->stop();
      timer->deleteLater();
      if (dialog != nullptr) answer(*dialog);
    });
    timer->start(10);
  }
};

TEST_F(PopupMenusTest, EachMenuHoldsTheCommandsOfItsPlace) {
  auto window = Start({});
  EXPECT_EQ(Items(window->TBPopupMenu1),
            (std::vector<std::string>{"popUndo", "popCutPage", "popCopyPage", "popPastePage", "popLoad", "popDelete",
                                      "mnuRotatePLeft", "mnuRotatePRight",
                                      "mnuRotateP180", "mnuResizePage", "popDeskew", "mnuUnbookletV2",
                                      "mnuUnbookletH2", "popExtract", "mnuExtractAll2", "mnuExtractSelected2",
                                      "pop2TIFFProperties", "mnuOCR_pg", "popEdit", "popPrint", "popMail"}));
  EXPECT_EQ(Items(window->TBPopupMenu2), (std::vector<std::string>{"popUndo2", "popCut", "popCopy", "popPaste", "popCrop",
                                                                    "annLoad", "annResizePage",
                                                                    "annExtract", "popTIFFProperties", "mnuOCR_ann", "annEdit",
                                                                    "pop2Print", "annSaveAs", "annShow", "annHide", "annSetPassword",
                                                                    "annRemovePassword", "annCombine", "annCombineAll",
                                                                    "annDelete", "annDeleteAll", "annProperties", "pop2Mail"}));
  // The Undo items show the Edit menu's short cut without taking it from the Edit menu.
  EXPECT_EQ(window->popUndo->shortcut(), window->mnuUndo->shortcut());
  EXPECT_EQ(window->popUndo->shortcutContext(), Qt::WidgetShortcut);
}

TEST_F(PopupMenusTest, RightClickAndTheMenuKeyOpenTheMenusWhileTheStateLetsThem) {
  {
    // No document: neither menu opens.
    auto empty = Start({});
    RightClick(*empty, empty->VavodIvMView1->viewport());
    EXPECT_FALSE(empty->TBPopupMenu1->isVisible());
    RightClick(*empty, empty->VavodIv1->viewport());
    EXPECT_FALSE(empty->TBPopupMenu2->isVisible());
  }
  auto loaded = Start({Document({{TPageKind::Grey, 40, 30}, {TPageKind::Grey, 40, 30}, {TPageKind::Grey, 40, 30}})});
  QWidget* strip = loaded->VavodIvMView1->viewport();
  QWidget* view = loaded->VavodIv1->viewport();
  loaded->RzStatusPane1->setText("hint");
  RightClick(*loaded, strip);
  ASSERT_TRUE(loaded->TBPopupMenu1->isVisible());
  EXPECT_TRUE(loaded->RzStatusPane1->text().isEmpty());
  // One page selected: the page items read in the singular, and a resize is for that page.
  EXPECT_EQ(loaded->mnuRotatePLeft->text().toStdString(), MsgText("mnu_RotatePageLeft"));
  EXPECT_EQ(loaded->mnuRotateP180->text().toStdString(), MsgText("mnu_RotatePage180"));
  EXPECT_EQ(loaded->mnuResizePage->text().toStdString(), MsgText("mnu_ResizePage"));
  EXPECT_EQ(loaded->popDelete->text().toStdString(), MsgText("mnu_RemovePage"));
  EXPECT_EQ(loaded->mnuResizePageTag, 1);
  loaded->TBPopupMenu1->hide();

  // Two pages selected, the menu key: the plural.
  Select(*loaded, {0, 2});
  MenuKey(loaded->VavodIvMView1);
  ASSERT_TRUE(loaded->TBPopupMenu1->isVisible());
  EXPECT_EQ(loaded->mnuRotatePRight->text().toStdString(), MsgText("mnu_RotatePagesRight"));
  EXPECT_EQ(loaded->popDelete->text().toStdString(), MsgText("mnu_RemovePages"));
  EXPECT_EQ(loaded->mnuResizePageTag, 0);
  loaded->TBPopupMenu1->hide();

  RightClick(*loaded, view);
  ASSERT_TRUE(loaded->TBPopupMenu2->isVisible());
  EXPECT_FALSE(loaded->TBPopupMenu1->isVisible());
  loaded->TBPopupMenu2->hide();
  MenuKey(loaded->VavodIv1);
  ASSERT_TRUE(loaded->TBPopupMenu2->isVisible());
  loaded->TBPopupMenu2->hide();

  // View-only mode: no menu anywhere.
  loaded->Doc.DocMode = dmViewOnly;
  RightClick(*loaded, strip);
  RightClick(*loaded, view);
  MenuKey(loaded->VavodIvMView1);
  EXPECT_FALSE(loaded->TBPopupMenu1->isVisible());
  EXPECT_FALSE(loaded->TBPopupMenu2->isVisible());
}

TEST_F(PopupMenusTest, ItemsAreEnabledLikeTheirMainMenuTwins) {
  auto window =
      Start({Document({{TPageKind::Grey, 40, 30}, {TPageKind::G4, 48, 30}, {TPageKind::Palette, 20, 30}})});
  TfrmMain& w = *window;
  const std::pair<const char*, const char*> twins[] = {
      {"popUndo", "mnuUndo"},           {"popUndo2", "mnuUndo"},          {"popLoad", "mnuLoad"},
      {"annLoad", "mnuLoad"},           {"popDelete", "mnuDelete"},       {"mnuRotatePLeft", "mnuRotateLeft"},
      {"mnuRotatePRight", "mnuRotateRight"}, {"mnuRotateP180", "mnuRotate180"}, {"mnuResizePage", "mnuResize"},
      {"annResizePage", "mnuResize"},   {"popDeskew", "mnuDeskew"},       {"mnuUnbookletV2", "mnuUnbookletV"},
      {"mnuUnbookletH2", "mnuUnbookletH"}, {"pop2TIFFProperties", "mnuTIFFProperties"},
      {"popTIFFProperties", "mnuTIFFProperties"}};
  struct Step {
    const char* name;
    std::function<void()> setUp;
    std::map<std::string, bool> enabled;  // items to check; those of them that differ from their twin
    std::map<std::string, bool> unlike;   // pop-up items whose state differs from their twin's, by the rules
  };
  const Step steps[] = {
      {"one page of three selected", [&] { Select(w, {1}); },
       {{"popUndo", false}, {"popDelete", true}, {"mnuRotatePLeft", true}, {"popLoad", true}, {"popDeskew", true}},
       {}},
      {"after a turn: Undo can be given", [&] { w.mnuRotateLeft->trigger(); }, {{"popUndo", true}, {"popUndo2", true}},
       {}},
      {"two pages selected: only the page view's replace stays", [&] { Select(w, {0, 1}); }, {{"popLoad", false}},
       {{"annLoad", true}}},
      {"saving: every change is off, Undo in the menus too",
       [&] {
         w.Doc.Busy = TDocumentBusy::Saving;
         w.ResetMenu();
       },
       {{"mnuRotateP180", false}, {"annResizePage", false}, {"popDelete", false}},
       {{"popUndo", false}, {"popUndo2", false}}},
      {"read-only",
       [&] {
         w.Doc.Busy = TDocumentBusy::Idle;
         w.Doc.DocMode = dmReadOnly;
         w.ResetMenu();
       },
       {{"popDeskew", false}, {"annLoad", false}, {"pop2TIFFProperties", true}},
       {{"popUndo", false}, {"popUndo2", false}}},
      {"one page left: the strip cannot remove it",
       [&] {
         w.Doc.DocMode = dmNormal;
         Select(w, {1, 2});
         w.mnuDelete->trigger();
         w.ResetMenu();
       },
       {{"popUndo", true}, {"mnuRotatePLeft", true}},
       {{"popDelete", false}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.setUp();
    for (const auto& [item, on] : step.enabled) EXPECT_EQ(w.Action(item)->isEnabled(), on) << item;
    for (const auto& [popup, twin] : twins) {
      const auto rule = step.unlike.find(popup);
      if (rule != step.unlike.end()) {
        EXPECT_EQ(w.Action(popup)->isEnabled(), rule->second) << popup;
        EXPECT_NE(w.Action(twin)->isEnabled(), rule->second) << twin;
      } else {
        EXPECT_EQ(w.Action(popup)->isEnabled(), w.Action(twin)->isEnabled()) << popup << " / " << twin;
      }
    }
  }
}

TEST_F(PopupMenusTest, APopupItemDoesWhatItsTwinDoes) {
  const std::string file =
      Document({{TPageKind::G4, 61, 40, true}, {TPageKind::Grey, 50, 33}, {TPageKind::Palette, 31, 20}});
  const auto turnFirst = [](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(0);
    w.mnuRotateLeft->trigger();
  };
  struct Case {
    const char* popup;
    const char* twin;
    std::vector<int32_t> selected;
    std::function<void(TfrmMain&)> before;
  };
  const Case cases[] = {
      {"mnuRotatePLeft", "mnuRotateLeft", {0, 2}, nullptr},
      {"mnuRotatePRight", "btnRotateRight", {1}, nullptr},
      {"mnuRotateP180", "mnuRotate180", {0, 1}, nullptr},
      {"popDelete", "mnuDelete", {0, 2}, nullptr},
      {"mnuUnbookletV2", "mnuUnbookletV", {0, 2}, nullptr},
      {"mnuUnbookletH2", "mnuUnbookletH", {1}, nullptr},
      {"popUndo", "mnuUndo", {2}, turnFirst},
      {"popUndo2", "mnuUndo", {1}, turnFirst},
  };
  // What a window shows after a command: its pages, and the words and pages of its log lines.
  struct Result {
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    std::vector<std::string> lines;
  };
  const auto run = [&](const Case& c, const char* item) {
    auto window = Start({file});
    if (c.before) c.before(*window);
    Select(*window, c.selected);
    window->Action(item)->trigger();
    Result result;
    for (int32_t i = 0; i < window->VavodIvMView1->ImageCount(); ++i) {
      result.pages.push_back(std::make_unique<TIEBitmap>());
      EXPECT_TRUE(window->VavodIvMView1->CopyToIEBitmap(i, *result.pages.back()));
    }
    for (const std::string& text : window->History.GetLines()) {
      const TUndoLine line = SplitUndoLine(text);
      std::string pages;
      for (const TUndoToken& token : UndoTokens(line.Arguments)) pages += std::to_string(token.Page) + " ";
      result.lines.push_back(line.Word + ": " + pages);
    }
    return result;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.popup);
    Result popup = run(c, c.popup);
    Result twin = run(c, c.twin);
    EXPECT_EQ(popup.lines, twin.lines);
    ASSERT_EQ(popup.pages.size(), twin.pages.size());
    for (size_t i = 0; i < popup.pages.size(); ++i)
      EXPECT_TRUE(kestrava::test::SamePixels(*popup.pages[i], *twin.pages[i])) << "page " << i;
  }
}

TEST_F(PopupMenusTest, ResizeFromThePageViewMenuIsForThePageShownAlone) {
  auto window = Start({Document({{TPageKind::Grey, 60, 40}, {TPageKind::Grey, 60, 40}, {TPageKind::Grey, 60, 40}})});
  TfrmMain& w = *window;
  const auto size = [&](int32_t page) {
    return std::pair{w.VavodIvMView1->ImageOriginalWidth(page), w.VavodIvMView1->ImageOriginalHeight(page)};
  };
  struct Case {
    const char* name;
    std::vector<int32_t> selected;  // the last one current
    bool fromStrip;
    bool rangeOffered;
    const char* width;
    std::vector<std::pair<int32_t, int32_t>> sizes;  // of pages 0 to 2 afterwards
  };
  const Case cases[] = {
      {"page view, two pages selected: the page shown", {0, 2}, false, false, "30", {{60, 40}, {60, 40}, {30, 20}}},
      {"strip, two pages selected: the selected pages", {0, 1}, true, true, "12", {{12, 8}, {12, 8}, {30, 20}}},
      {"strip, one page selected: that page", {1}, true, false, "6", {{12, 8}, {6, 4}, {30, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(w, c.selected);
    if (c.fromStrip) w.TBPopupMenu1Popup();
    bool asked = false;
    bool offered = false;
    std::string choices;
    AnswerModal<TfrmResizeMain>([&](TfrmResizeMain& dialog) {
      asked = true;
      offered = dialog.Gr2->isVisibleTo(&dialog);
      choices = (dialog.RB1->text() + " / " + dialog.RB2->text()).toStdString();
      dialog.RB2->setChecked(true);
      dialog.E1->setText(c.width);
      dialog.btnOK->click();
    });
    (c.fromStrip ? w.mnuResizePage : w.annResizePage)->trigger();
    ASSERT_TRUE(asked);
    EXPECT_EQ(offered, c.rangeOffered);
    // The choices say how many pages each would resize.
    if (offered) {
      EXPECT_EQ(choices, "Apply to all pages (3) / Apply to selected pages (" + std::to_string(c.selected.size()) + ")");
    }
    for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(size(page), c.sizes[static_cast<size_t>(page)]) << page;
  }
}

// Width x height of each page of file, as tiffinfo reads them.
std::vector<std::string> TiffinfoSizes(const std::string& file) {
  std::string out;
  kestrava::test::RunTool({"tiffinfo", file}, &out);
  std::vector<std::string> sizes;
  const std::regex size("Image Width: (\\d+) Image Length: (\\d+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), size); it != std::sregex_iterator(); ++it)
    sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
  return sizes;
}

// The strip's pop-up menu acts on the page the user right-clicked: a right click on a page
// outside the selection selects it first, one inside a selection of several keeps them, and one
// between the thumbnails changes nothing. Each case right-clicks, runs a command of the menu that
// opened, saves, and reads the pages with tiffinfo.
TEST_F(PopupMenusTest, TheStripMenuActsOnThePageRightClicked) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  // Five pages told apart by their sizes.
  const std::vector<TTestPage> pages = {{TPageKind::Grey, 40, 30},
                                        {TPageKind::Grey, 50, 31},
                                        {TPageKind::Grey, 60, 32},
                                        {TPageKind::Grey, 70, 33},
                                        {TPageKind::Grey, 80, 34}};
  struct Case {
    const char* name;
    std::vector<int32_t> selected;  // before the click, the last one current
    std::function<QPoint(TfrmMain&)> where;
    const char* item;
    int32_t current;                 // the page current once the menu is open
    const char* caption;             // the message the item reads
    std::vector<std::string> sizes;  // the saved file's pages
  };
  const Case cases[] = {
      {"page 5 right-clicked while page 3 is shown: page 5 goes",
       {2},
       [](TfrmMain& w) { return ThumbnailCentre(w, 4); },
       "popDelete",
       4,
       "mnu_RemovePage",
       {"40x30", "50x31", "60x32", "70x33"}},
      {"page 1 right-clicked while pages 2 and 4 are selected: page 1 turns",
       {1, 3},
       [](TfrmMain& w) { return ThumbnailCentre(w, 0); },
       "mnuRotatePLeft",
       0,
       "mnu_RotatePageLeft",
       {"30x40", "50x31", "60x32", "70x33", "80x34"}},
      {"page 2 right-clicked inside the selection of pages 2 and 4: both turn",
       {1, 3},
       [](TfrmMain& w) { return ThumbnailCentre(w, 1); },
       "mnuRotatePLeft",
       3,
       "mnu_RotatePagesLeft",
       {"40x30", "31x50", "60x32", "33x70", "80x34"}},
      {"the gap between pages 1 and 2 right-clicked while page 3 is shown: page 3 goes",
       {2},
       [](TfrmMain& w) {
         // Beside page 2 when it is in page 1's row, else below page 1's cell (its captions).
         const QPoint centre = ThumbnailCentre(w, 0);
         const TVavodIvMView& strip = *w.VavodIvMView1;
         if (strip.ImageY(1) == strip.ImageY(0))
           return QPoint(strip.ImageX(1) - strip.GetViewX() - strip.GetHorizontalGap() / 2, centre.y());
         return QPoint(centre.x(), strip.GetVerticalBorder() + strip.GetCellHeight() + strip.GetVerticalGap() / 2 -
                                       strip.GetViewY());
       },
       "popDelete",
       2,
       "mnu_RemovePage",
       {"40x30", "50x31", "70x33", "80x34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Document(pages);
    auto window = Start({file});
    window->Settings.Backup = false;
    Select(*window, c.selected);
    const QPoint at = c.where(*window);
    ASSERT_EQ(window->VavodIvMView1->ImageAtPos(at.x(), at.y()) < 0, std::string(c.name).find("gap") != std::string::npos);
    RightClickStrip(*window, at);
    ASSERT_TRUE(window->TBPopupMenu1->isVisible());
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), c.current);
    QAction* item = window->Action(c.item);
    EXPECT_EQ(item->text().toStdString(), MsgText(c.caption));
    window->TBPopupMenu1->hide();
    item->trigger();
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(TiffinfoSizes(file), c.sizes);
  }
}

}  // namespace
