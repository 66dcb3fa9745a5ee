// The edits a user makes on a page that no Undo line records (an object drawn, a note written,
// a password set, an object moved or deleted), each made after a step on page 1 that is then
// undone from another page with Ctrl+Z: Ctrl+S must write page 1 as the window shows it, the
// later edit with it. The base of the tests that check this for each kind of step, in the window
// and in the bitmap editor.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/sticky_note_dialog.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/saved_as_shown.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

class LaterEditsFixture : public PageViewFixture {
 protected:
  struct TStep {
    const char* Name;
    std::function<void()> Run;
  };

  // Twelve Group 4 pages of words; page 1 turned by 3 degrees (for Deskew) with a box and a line.
  std::unique_ptr<TfrmMain> OpenDocument() {
    std::vector<kestrava::test::TTestPage> pages(12, {kestrava::test::TPageKind::G4, 160, 120});
    pages[0] = {kestrava::test::TPageKind::G4, 600, 400, true, 3};
    auto window = StartWith(pages);
    window->Settings.Backup = false;
    window->activateWindow();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowActive(window.get()), "the window active");
    return window;
  }

  // The first object of the page whose kind is kind, or -1.
  int32_t ObjectOfKind(TIEVObjectKind kind) const {
    for (int32_t k = 0; k < View->ObjectCount(); ++k) {
      if (View->GetObjKind(View->GetObjectHandle(k)) == kind) return View->GetObjectHandle(k);
    }
    return -1;
  }

  // A point of the window on one of an object's edges, away from its grips: where a press takes
  // hold of a box without a filling to drag it. Under a zoom below 100% not every window row or
  // column shows a page row or column, so the edges are tried for one the window shows.
  QPoint OnEdge(int32_t object) const {
    const TRect r = View->GetObjRect(object);
    const int32_t x = r.Left + (r.Right - r.Left) / 4;
    const int32_t y = r.Top + (r.Bottom - r.Top) / 4;
    for (const int32_t row : {r.Top, r.Bottom}) {
      for (const int dy : {0, 1, -1, 2, -2}) {
        if (View->YScr2Bmp(View->YBmp2Scr(row) + dy) == row) return At(x, row) + QPoint(0, dy);
      }
    }
    for (const int32_t column : {r.Left, r.Right}) {
      for (const int dx : {0, 1, -1, 2, -2}) {
        if (View->XScr2Bmp(View->XBmp2Scr(column) + dx) == column) return At(column, y) + QPoint(dx, 0);
      }
    }
    return At(x, r.Top);
  }

  void TakeObject(int32_t object) {
    ClickTool(Window->btnSelectObj);
    Click(OnEdge(object));
    ASSERT_TRUE(View->IsSelected(object));
  }

  // The edits, each made on the page shown.
  std::vector<TStep> LaterEdits() {
    return {
        {"text",
         [this] {
           ClickTool(Window->btnAnnText);
           Drag(At(300, 250), At(500, 300));
           ASSERT_TRUE(View->IsTextEditing());
           QTest::keyClicks(View->GetMemoEditor(), "AfterUndo");
           ClickTool(Window->btnSelectObj);
         }},
        {"box",
         [this] {
           ClickTool(Window->btnAnnBox);
           Drag(At(320, 260), At(420, 330));
         }},
        {"note",
         [this] {
           Window->frmAnnNote->Ask = [](TfrmAnnNote& editor) {
             QTest::keyClicks(editor.Memo1, "Later note");
             return true;
           };
           Window->btnAnnNote->trigger();
           Click(At(450, 300));
         }},
        {"password",
         [this] {
           Window->frmPasswordSet->Ask = [](TfrmPasswordSet& dialog) {
             dialog.Edit1->setText("Later1");
             dialog.Edit2->setText("Later1");
             return dialog.btnOK->isEnabled();
           };
           Window->annSetPasswordClick();
         }},
        {"object moved",
         [this] {
           const int32_t box = ObjectOfKind(vokBox);
           ASSERT_GE(box, 0);
           TakeObject(box);
           const TRect r = View->GetObjRect(box);
           // Taken by its edge and dragged, as a hand moves the mouse.
           Drag(OnEdge(box), OnEdge(box) + QPoint(0, 40));
           ASSERT_NE(View->GetObjRect(box), r);
         }},
        {"object deleted",
         [this] {
           const int32_t box = ObjectOfKind(vokBox);
           ASSERT_GE(box, 0);
           const int32_t before = View->ObjectCount();
           TakeObject(box);
           // The Delete key of the page view, which has the focus: a shortcut of the window.
           View->setFocus(Qt::MouseFocusReason);
           QTest::keyClick(Window->windowHandle(), Qt::Key_Delete);
           ASSERT_LT(View->ObjectCount(), before);
         }},
    };
  }

  // The step on page 1, each later edit on it, page 2 shown, Ctrl+Z (the step undone), Ctrl+S:
  // the file holds what the window holds.
  void ExpectLaterEditsKeptThroughUndo(const TStep& step) {
    for (const TStep& edit : LaterEdits()) {
      SCOPED_TRACE(std::string(step.Name) + ", then " + edit.Name);
      auto window = OpenDocument();
      ClickPage(0);
      step.Run();
      const int32_t lines = window->History.Count();
      ASSERT_GT(lines, 0);
      ClickPage(0);
      edit.Run();
      ClickPage(1);
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
      ASSERT_EQ(window->History.Count(), lines - 1);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      EXPECT_FALSE(window->Doc.Modified);
      EXPECT_TRUE(Shown.empty()) << Shown.front();
      ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, Dir / "pages.tif"));
      Shown.clear();
    }
  }
};
