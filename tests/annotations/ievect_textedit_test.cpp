// Tests of in-place text editing in the annotation view, off-screen: texts and memos opened by
// a double click, F2 or their creation, typed into, ended by Enter, Esc or a click elsewhere,
// sized to their text, and the editor following the object at other zooms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <memory>
#include <string>

#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "tests/annotations/page_view_fixture.h"

namespace {

class TextEdit : public kestrava::test::PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    view->SetObjectMouseMode(vmmSelect);
    text = Add(vokText, {20, 20, 120, 40}, "note");
    memo = Add(vokMemo, {20, 100, 200, 180}, "x");
    box = Add(vokBox, {220, 20, 280, 80}, "");
  }

  int32_t Add(TIEVObjectKind kind, TRect rect, const std::string& content) {
    const int32_t h = view->AddObjectFromTemplate();
    view->SetObjKind(h, kind);
    view->SetObjRect(h, rect);
    view->SetObjBrushStyle(h, bsSolid);
    if (kind != vokBox) view->SetObjText(h, content);
    return h;
  }

  std::string Text(int32_t hobj) const { return view->GetObjRecord(hobj)->Text.value_or(""); }
  // A memo's stored text as plain text.
  std::string MemoPlain(int32_t hobj) const {
    QTextDocument document;
    const std::string stored = Text(hobj);
    if (!IEIsRichText(stored)) return "(plain) " + stored;
    IEReadRtf(stored, document, QFont(), Qt::black);
    return document.toPlainText().toStdString();
  }

  int32_t text = -1, memo = -1, box = -1;
};

TEST_F(TextEdit, KeysEndTheEditingOfTextsAndMemos) {
  struct Case {
    const char* name;
    bool onMemo;
    Qt::Key end;
    std::string stored;
  };
  const Case cases[] = {
      {"text, Enter keeps the typing", false, Qt::Key_Return, "note+ab"},
      {"text, Esc takes back the last change", false, Qt::Key_Escape, "note"},
      {"memo, Esc keeps the typing, as rich text", true, Qt::Key_Escape, "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->SetObjText(text, "note");
    view->SetObjText(memo, "x");
    const int32_t hobj = c.onMemo ? memo : text;
    int32_t activated = 0, deactivated = 0;
    view->OnActivateTextEdit = [&](TVavodIvVect&) { ++activated; };
    view->OnDeactivateTextEdit = [&](TVavodIvVect&) { ++deactivated; };
    const TRect r = view->GetObjRect(hobj);
    DoubleClick(At(r.Left + 10, r.Top + 10));
    ASSERT_TRUE(view->IsTextEditing());
    EXPECT_TRUE(view->IsSelected(hobj));
    EXPECT_EQ(view->SelectedCount(), 1);
    QWidget* editor = c.onMemo ? static_cast<QWidget*>(view->GetMemoEditor()) : view->GetTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    if (c.onMemo) {
      EXPECT_EQ(view->GetMemoEditor()->toPlainText().toStdString(), "x");
      QTest::keyClicks(editor, "yz");
    } else {
      EXPECT_EQ(view->GetTextEditor()->text().toStdString(), "note");
      QTest::keyClicks(editor, "+ab");
    }
    QTest::keyClick(editor, c.end);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(c.onMemo ? MemoPlain(hobj) : Text(hobj), c.stored);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(deactivated, 1);
  }
}

TEST_F(TextEdit, F2AndCreationStartEditingWhereTheyMay) {
  // F2 edits the first selected object when it is a text or a memo.
  view->SelectObject(box);
  view->SelectObject(memo);
  QTest::keyClick(view.get(), Qt::Key_F2);
  EXPECT_FALSE(view->IsTextEditing());
  view->UnselectAllObjects();
  view->SelectObject(memo);
  QTest::keyClick(view.get(), Qt::Key_F2);
  EXPECT_TRUE(view->IsTextEditing());
  // A click elsewhere ends it and stores the memo as rich text, even unchanged.
  const QPoint away(view->XBmp2Scr(250), view->YBmp2Scr(200));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, away);
  EXPECT_FALSE(view->IsTextEditing());
  EXPECT_TRUE(IEIsRichText(Text(memo)));
  EXPECT_EQ(MemoPlain(memo), "x");
  // An object that is not text-editable shows no editor.
  TIEVObjectRecord locked = *view->GetObjRecord(text);
  locked.TextEditable = 0;
  const int32_t fixed = view->AddObjectCopy(locked);
  view->SetObjRect(fixed, {20, 200, 120, 230});
  DoubleClick(At(40, 210));
  EXPECT_FALSE(view->IsTextEditing());
  // A new text object is edited at once.
  view->SetObjectMouseMode(vmmText);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->XBmp2Scr(150), view->YBmp2Scr(200)));
  EXPECT_TRUE(view->IsTextEditing());
  ASSERT_NE(view->GetTextEditor(), nullptr);
  EXPECT_TRUE(view->GetTextEditor()->hasFocus() || !view->isActiveWindow());
}

TEST_F(TextEdit, TabStaysInTheTextAndAutoSizeFollowsTheText) {
  TIEVObjectRecord sized = *view->GetObjRecord(text);
  sized.TextAutoSize = 1;
  view->RemoveObject(text);
  text = view->AddObjectCopy(sized);
  DoubleClick(At(30, 30));
  ASSERT_TRUE(view->IsTextEditing());
  QLineEdit* editor = view->GetTextEditor();
  QTest::keyClick(editor, Qt::Key_Tab);
  EXPECT_TRUE(view->IsTextEditing());
  EXPECT_EQ(editor->text().toStdString(), "note");
  QTest::keyClicks(editor, "s and more");
  const QFontMetrics metrics(editor->font());
  const int32_t typing = metrics.horizontalAdvance("notes and more") + metrics.horizontalAdvance(QChar('M'));
  EXPECT_EQ(view->GetObjRect(text).Right, 20 + typing);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(view->GetObjRect(text).Right, 20 + metrics.horizontalAdvance("notes and more"));
  EXPECT_EQ(Text(text), "notes and more");
}

TEST_F(TextEdit, TheEditorFollowsItsObjectAtEveryZoom) {
  for (const double zoom : {100.0, 200.0, 50.0}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    view->UnselectAllObjects();
    view->SelectObject(memo);
    QTest::keyClick(view.get(), Qt::Key_F2);
    ASSERT_TRUE(view->IsTextEditing());
    view->viewport()->repaint();
    const TRect r = view->GetObjRect(memo);
    const QRect expected(view->XBmp2Scr(r.Left), view->YBmp2Scr(r.Top), view->XBmp2Scr(r.Right) - view->XBmp2Scr(r.Left),
                         view->YBmp2Scr(r.Bottom) - view->YBmp2Scr(r.Top));
    EXPECT_EQ(view->GetMemoEditor()->geometry(), expected);
    QTest::keyClick(view->GetMemoEditor(), Qt::Key_Escape);
  }
}

}  // namespace
