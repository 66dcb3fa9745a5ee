// The bitmap editor's window off-screen with a stand-in host: the close query and Apply, the
// page box and page switching (through the host's undoable routine), reload (which takes back a
// turn with the rest of the edit), the menu state on each kind of page, the undo list's length,
// and the entry point with its result and bounds.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "app/model/messages.h"
#include "editor/edit_page.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"

namespace {

class EditorWindowTest : public EditorFixture {
 protected:
  void SetUp() override {
    for (int i = 0; i < 5; ++i) Host.AddPage(40, 30, ie24RGB, i == 1 ? clBlack : clWhite);
  }
  // A visible change: the page's colours inverted.
  void Change() { Action("mnuNegative")->trigger(); }
};

TEST_F(EditorWindowTest, CloseQueryPutsTheEditIntoThePageOnlyOnYes) {
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    bool closed;
    int32_t tag;
  };
  const Case cases[] = {{"yes applies", QMessageBox::Yes, true, 1},
                        {"no leaves the page", QMessageBox::No, true, 0},
                        {"cancel keeps the window", QMessageBox::Cancel, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host = TFakeEditorHost();
    SetUp();
    Questions.clear();
    Open();
    Change();
    EXPECT_TRUE(Editor->windowTitle().endsWith('*'));
    EXPECT_TRUE(Action("mnuApply")->isEnabled());
    EXPECT_EQ(Action("mnuExit")->text().toStdString(), MsgText("EdMsgExitWithout"));
    Answer = c.answer;
    Editor->close();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], MsgText("EdMsgPageEdited"));
    EXPECT_EQ(Editor->isVisible(), !c.closed);
    EXPECT_EQ(Editor->Tag, c.tag);
    EXPECT_EQ(Host.EditSteps, c.tag == 1 ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    EXPECT_EQ(Pixel(3, 3), (TIERGBTriple{0, 0, 0}));  // the edit is still in the editor
  }
}

TEST_F(EditorWindowTest, ApplyAndExitAskNothing) {
  Open();
  Editor->close();
  EXPECT_TRUE(Questions.empty());  // nothing changed
  EXPECT_EQ(Editor->Tag, 0);
  Open();
  Change();
  Action("btnApply")->trigger();
  EXPECT_FALSE(Editor->isVisible());
  EXPECT_EQ(Editor->Tag, 1);
  Open();
  Change();
  Action("mnuExit")->trigger();
  EXPECT_FALSE(Editor->isVisible());
  EXPECT_EQ(Editor->Tag, 0);
  EXPECT_TRUE(Questions.empty());
}

TEST_F(EditorWindowTest, PageBoxSwitchesToTheTypedPageOnly) {
  struct Case {
    const char* entry;
    int32_t page;  // the page shown afterwards (0-based)
  };
  // The editor shows page 2 of 5.
  const Case cases[] = {{"3", 2},        {" 3 ", 2}, {"Pg. 3 of 5", 2}, {"Pg. 3", 2}, {"0", 1},
                        {"6", 1},        {"2", 1},   {"Pg. 2 of 5", 1}, {"abc", 1}, {"Pg. x of 5", 1},
                        {"-3", 1},       {"3.5", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Host.Selected = 1;
    Open();
    Editor->PgEditNrAcceptText(QString::fromUtf8(c.entry));
    EXPECT_EQ(Host.Selected, c.page);
    EXPECT_EQ(Editor->PgEditNr->text().toStdString(), "Pg. " + std::to_string(c.page + 1) + " of 5");
    EXPECT_TRUE(Editor->windowTitle().endsWith(QString("Page %1").arg(c.page + 1)));
  }
}

TEST_F(EditorWindowTest, PageSwitchPutsTheEditThroughTheHostsUndoableStep) {
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    std::vector<int32_t> steps;
    int32_t shown;
  };
  const Case cases[] = {{"yes", QMessageBox::Yes, {0}, 1}, {"no", QMessageBox::No, {}, 1},
                        {"cancel", QMessageBox::Cancel, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host = TFakeEditorHost();
    SetUp();
    Open();
    Change();
    Answer = c.answer;
    Action("btnNextPg")->trigger();
    EXPECT_EQ(Host.EditSteps, c.steps);
    EXPECT_EQ(Host.DocumentModified, !c.steps.empty());
    EXPECT_EQ(Host.Selected, c.shown);
    // The page strip holds the edit only through the host's step.
    EXPECT_EQ(Host.Pages[0].Image->GetPixelAsRGB(3, 3), (c.steps.empty() ? TIERGBTriple{255, 255, 255} : TIERGBTriple{0, 0, 0}));
    if (c.shown == 1) {
      EXPECT_EQ(Host.QuietSelections, std::vector<int32_t>{1});
      EXPECT_EQ(Editor->Tag, 0);
      EXPECT_FALSE(Editor->Modified());
      EXPECT_FALSE(Action("mnuApply")->isEnabled());
      EXPECT_FALSE(Editor->windowTitle().contains('*'));
      EXPECT_EQ(Action("mnuExit")->text().toStdString(), "E&xit");
      EXPECT_EQ(Pixel(3, 3), (TIERGBTriple{0, 0, 0}));  // page 2 is black
      EXPECT_FALSE(Editor->IE1->Proc().CanUndo());
    } else {
      EXPECT_TRUE(Editor->Modified());
    }
  }
  // Unchanged pages switch without a question; the buttons stop at the ends.
  Questions.clear();
  Host.Selected = 3;
  Open();
  Action("btnNextPg")->trigger();
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(Host.Selected, 4);
  EXPECT_FALSE(Action("btnNextPg")->isEnabled());
  EXPECT_TRUE(Action("btnPrevPg")->isEnabled());
}

TEST_F(EditorWindowTest, ReloadTakesThePageAgain) {
  Open();
  Change();
  Action("btn90clock")->trigger();
  Action("mnuReload")->trigger();
  EXPECT_EQ(Pixel(3, 3), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(Editor->Image().GetWidth(), 40);
  EXPECT_FALSE(Editor->Modified());
  EXPECT_FALSE(Action("mnuApply")->isEnabled());
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  EXPECT_FALSE(Editor->windowTitle().contains('*'));
  EXPECT_EQ(Editor->ActiveTool(), "btnRect");
  // The turn went with the reload: the next edit goes into the page as not turned.
  Change();
  Action("mnuApply")->trigger();
  EXPECT_EQ(Host.EditSteps, std::vector<int32_t>{0});
  EXPECT_TRUE(Host.TurnedSteps.empty());
}

// The menu state for each kind of page: what the editor keeps the page in decides.
TEST_F(EditorWindowTest, MenuStateFollowsTheImageAndThePageKind) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t samples, bits;
    bool pageConvert;
    bool convertTo24, removePixels, colourCommands, editing;
  };
  const Case cases[] = {
      {"colour page", ie24RGB, 3, 8, false, false, false, true, true},
      {"grey page", ie8g, 1, 8, false, false, true, false, true},
      {"black-and-white page", ie1g, 1, 1, false, false, true, false, true},
      {"black-and-white page edited as colour", ie1g, 1, 1, true, false, false, true, true},
      {"empty image", ie24RGB, 3, 8, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host = TFakeEditorHost();
    Host.AddPage(std::string(c.name) == "empty image" ? 0 : 40, 30, c.format);
    Host.Pages[0].Samples = c.samples;
    Host.Pages[0].Bits = c.bits;
    Host.PageConvertSetting = c.pageConvert;
    Open();
    EXPECT_EQ(Editor->Image().GetPixelFormat(), std::string(c.name) == "empty image" ? Editor->Image().GetPixelFormat() : ie24RGB);
    EXPECT_EQ(Action("mnuConvertTo24")->isEnabled(), c.convertTo24);
    EXPECT_EQ(Action("mnuRemovePixels")->isEnabled(), c.removePixels);
    EXPECT_EQ(Action("mnuRemoveNoise")->isEnabled(), c.removePixels);
    for (const char* name : {"mnuEdge", "mnuBalance", "mnuConvertToGray", "mnuConvertToBW", "mnuHistogram", "mnuAdjust",
                             "mnuEffects", "mnuReduceColors"})
      EXPECT_EQ(Action(name)->isEnabled(), c.colourCommands) << name;
    for (const char* name : {"mnuFlip", "mnuNegative", "mnuDeskew", "mnuResize", "btn90clock", "mnuSelectAll", "btnRect"})
      EXPECT_EQ(Action(name)->isEnabled(), c.editing) << name;
    for (const char* name : {"btnZoomIn", "btnZoomOut", "btnZoom100", "btnAutoZoom"}) {
      if (!c.editing) {
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
      }
    }
    // Without a selection nothing that needs one.
    for (const char* name : {"mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert", "mnuCut"})
      EXPECT_FALSE(Action(name)->isEnabled()) << name;
    if (c.editing) {
      EXPECT_EQ(Action("mnuRemovePixels")->statusTip().toStdString(), c.removePixels ? "" : MsgText("EdMsgBW"));
    }
  }
}

// Opened on a colour page and switched to a black-and-white page, the image stays 1-bit.
TEST_F(EditorWindowTest, SwitchedToABlackAndWhitePageTheImageStaysOneBit) {
  Host.Pages[1].Image = std::make_unique<TIEBitmap>(40, 30, ie1g);
  Host.Pages[1].Image->Fill(1);
  Open();
  Action("btnNextPg")->trigger();
  EXPECT_EQ(Editor->Image().GetPixelFormat(), ie1g);
  EXPECT_TRUE(Action("mnuConvertTo24")->isEnabled());
  EXPECT_TRUE(Action("mnuRemovePixels")->isEnabled());
  EXPECT_TRUE(Action("mnuRemoveNoise")->isEnabled());
  for (const char* name : {"mnuEdge", "mnuBalance", "mnuConvertToGray", "mnuConvertToBW", "mnuHistogram"})
    EXPECT_FALSE(Action(name)->isEnabled()) << name;
  // A selection turns on what needs one as the menu opens.
  Action("mnuSelectAll")->trigger();
  Editor->mnuMEditClick();
  EXPECT_TRUE(Action("mnuCrop")->isEnabled());
  EXPECT_TRUE(Action("mnuInvert")->isEnabled());
  EXPECT_FALSE(Action("mnuRedEye")->isEnabled());  // 24-bit images only
}

TEST_F(EditorWindowTest, UndoListNeverHoldsMoreThanSixSteps) {
  Open();
  for (int i = 0; i < 9; ++i) Change();
  TVavodIvProc& proc = Editor->IE1->Proc();
  EXPECT_EQ(proc.UndoCount(), 6);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(Action("mnuUndo")->isEnabled());
    Action("mnuUndo")->trigger();
  }
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  EXPECT_FALSE(Action("btnUndo")->isEnabled());
  // Nine inversions, six undone: the page is inverted three times.
  EXPECT_EQ(Pixel(0, 0), (TIERGBTriple{0, 0, 0}));
}

// The entry point: the window shows for the selected page, puts the applied edit into the page
// as turned and hands back its bounds; remembered bounds outside every screen open at +50/+50.
TEST_F(EditorWindowTest, EntryPointShowsTheEditorAndHandsBackTheResult) {
  Host.Selected = 2;
  TEditorRequest request;
  request.Bounds = TScreenRect{-50000, 20, 800, 640};
  bool shown = false;
  QRect geometry;
  std::string hint;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* editor = qobject_cast<TfrmMainEd*>(w);
      if (editor == nullptr || !editor->isVisible()) continue;
      shown = true;
      geometry = editor->geometry();
      EXPECT_TRUE(editor->windowTitle().startsWith("Bitmap Editor [test.tif] Page 3"));
      EXPECT_EQ(editor->Action("mnuResize")->text(), "Resize the page...");
      EXPECT_EQ(editor->IE1->GetBackground(), 0x646464u);
      Host.HintPane("a hint");
      hint = editor->RzStatus3->text().toStdString();
      editor->Action("btn90anticlock")->trigger();
      editor->Action("mnuApply")->trigger();
    }
  });
  const TEditorResult result = EditPage(Host, request);
  ASSERT_TRUE(shown);
  EXPECT_EQ(hint, "a hint");
  EXPECT_FALSE(Host.HintPane);
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(geometry.topLeft(), work.topLeft() + QPoint(50, 50));
  EXPECT_EQ(result.Tag, 1);
  // The editor put the page in, turned, before it closed.
  EXPECT_EQ(Host.EditSteps, std::vector<int32_t>{2});
  EXPECT_EQ(Host.TurnedSteps, std::vector<int32_t>{2});
  EXPECT_EQ(Host.Pages[2].Image->GetWidth(), 30);  // turned
  EXPECT_EQ(Host.Pages[2].Image->GetHeight(), 40);
  EXPECT_EQ(result.Bounds.Left, geometry.left());
  EXPECT_FALSE(result.Maximized);

  // Closed without a change: nothing handed back.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* editor = qobject_cast<TfrmMainEd*>(w); editor != nullptr && editor->isVisible()) editor->close();
  });
  const TEditorResult unchanged = EditPage(Host, {});
  EXPECT_EQ(unchanged.Tag, 0);
  EXPECT_EQ(Host.EditSteps, std::vector<int32_t>{2});
}

}  // namespace
