// Tests of in-place text editing in the annotation view, off-screen: texts and memos opened by
// a double click, F2 or their creation, typed into, ended by Enter, Esc or a click elsewhere,
// sized to their text, and the editor following the object at other zooms.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <memory>
#include <string>

#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "annotations/ievectunit.h"
#include "core/iebitmap.h"
#include "core/iestartup.h"
#include "tests/annotations/page_view_fixture.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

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

// The point sizes of the characters of a document, in their order.
std::vector<double> PointSizes(const QTextDocument& document) {
  std::vector<double> sizes;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().isValid()) sizes.push_back(it.fragment().charFormat().fontPointSize());
    }
  }
  return sizes;
}

TEST_F(TextEdit, StoredSizesAreShownAtTheZoomAndStoredBackAsTheyWere) {
  // 12 points, then a run of the memo's own font.
  view->SetObjText(memo, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\ql {\\f0\\fs24 big}{\\f0\\b  bold}}");
  const auto stored = [&] {
    QTextDocument document;
    QFont base;
    base.setPixelSize(13);
    IEReadRtf(Text(memo), document, base, Qt::black);
    return PointSizes(document);
  };
  for (const double zoom : {200.0, 50.0}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    view->UnselectAllObjects();
    view->SelectObject(memo);
    QTest::keyClick(view.get(), Qt::Key_F2);
    ASSERT_TRUE(view->IsTextEditing());
    QTextEdit* editor = view->GetMemoEditor();
    EXPECT_EQ(PointSizes(*editor->document()), (std::vector<double>{12 * zoom / 100, 0}));
    // The attributes of the selection are those stored.
    editor->moveCursor(QTextCursor::Start);
    editor->moveCursor(QTextCursor::NextCharacter);
    EXPECT_EQ(view->GetMemoSelectionCharInfo().Size, 12);
    // Nothing to take back after opening.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(stored(), (std::vector<double>{12, 0}));
  }
  // The zoom changes while the memo is edited: the sizes follow; a size set at 200 % is
  // stored as set.
  view->SetZoom(100);
  QTest::keyClick(view.get(), Qt::Key_F2);
  ASSERT_TRUE(view->IsTextEditing());
  view->SetZoom(200);
  view->viewport()->repaint();
  QTextEdit* editor = view->GetMemoEditor();
  EXPECT_EQ(PointSizes(*editor->document()), (std::vector<double>{24, 0}));
  editor->selectAll();
  TIEMemoEditCharInfo info = view->GetMemoSelectionCharInfo();
  info.Size = 20;
  info.Align = 2;
  view->SetMemoSelectionCharInfo(info, maSize);
  view->SetMemoSelectionCharInfo(info, maAlign);
  EXPECT_EQ(PointSizes(*editor->document()), (std::vector<double>{40, 40}));
  EXPECT_EQ(view->GetMemoSelectionCharInfo().Align, 2);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(stored(), (std::vector<double>{20, 20}));
  EXPECT_NE(Text(memo).find("\\qc"), std::string::npos);
  // With nothing edited the attributes are a default set, and setting them does nothing.
  EXPECT_EQ(view->GetMemoSelectionCharInfo().Align, 0);
  EXPECT_GT(view->GetMemoSelectionCharInfo().Size, 0);
  info.Size = 30;
  view->SetMemoSelectionCharInfo(info, maSize);
  EXPECT_EQ(stored(), (std::vector<double>{20, 20}));
}

TEST_F(TextEdit, TheMemoContextMenuEnablesWhatTheEditorAllows) {
  EXPECT_EQ(view->CreateMemoContextMenu(), nullptr);
  view->SelectObject(memo);
  QTest::keyClick(view.get(), Qt::Key_F2);
  ASSERT_TRUE(view->IsTextEditing());
  QTextEdit* editor = view->GetMemoEditor();
  QApplication::clipboard()->setText("pasted");
  // The items in order, without the separators: Undo, Cut, Copy, Paste, Delete, Select All.
  const auto enabled = [&] {
    std::unique_ptr<QMenu> menu(view->CreateMemoContextMenu());
    std::vector<bool> states;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) states.push_back(action->isEnabled());
    }
    return states;
  };
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, true, false, true}));
  QTest::keyClicks(editor, "yz");
  editor->selectAll();
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true, true}));
  QApplication::clipboard()->clear();
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, false, true, true}));
  // A right click shows it; Delete takes the selection away, and then nothing is left to
  // select.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), editor->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(editor->viewport(), &click);
  auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  std::vector<QAction*> items;
  for (QAction* action : shown->actions()) {
    if (!action->isSeparator()) items.push_back(action);
  }
  ASSERT_EQ(items.size(), 6u);
  items[4]->trigger();
  shown->close();
  EXPECT_TRUE(editor->toPlainText().isEmpty());
  EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false, false}));
  QTest::keyClick(editor, Qt::Key_Escape);
}

TEST_F(TextEdit, TheFocusGoesToTheEditorAndAResizeEndsTheEditing) {
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), kestrava::test::kPatienceMs));
  view->SelectObject(memo);
  QTest::keyClick(view.get(), Qt::Key_F2);
  ASSERT_TRUE(view->IsTextEditing());
  QTextEdit* editor = view->GetMemoEditor();
  EXPECT_TRUE(editor->hasFocus());
  // The view handed the focus back to, and asked for it again: it goes on to the editor.
  editor->clearFocus();
  view->setFocus();
  EXPECT_TRUE(editor->hasFocus());
  QTest::keyClicks(editor, "yz");
  // Zooming, with scroll bars coming, keeps the editing; a resize of the view ends it.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->SetZoom(300);
  QApplication::processEvents();
  EXPECT_TRUE(view->IsTextEditing());
  view->resize(400, 300);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsTextEditing(); }, kestrava::test::kPatienceMs));
  EXPECT_EQ(MemoPlain(memo), "xyz");
  EXPECT_TRUE(view->hasFocus());
}

// Types the text character by character as key presses with their text.
void Type(QWidget* editor, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &press);
  }
}

TEST_F(TextEdit, GreekAndCyrillicAreTypedAndKept) {
  const QString typed = QString::fromUtf8("\u03b1\u03b2\u03b3 \u0436\u0437\u0438");
  DoubleClick(At(30, 30));
  ASSERT_TRUE(view->IsTextEditing());
  view->GetTextEditor()->selectAll();
  Type(view->GetTextEditor(), typed);
  QTest::keyClick(view->GetTextEditor(), Qt::Key_Return);
  EXPECT_EQ(Text(text), typed.toStdString());
  DoubleClick(At(30, 110));
  ASSERT_TRUE(view->IsTextEditing());
  view->GetMemoEditor()->selectAll();
  Type(view->GetMemoEditor(), typed);
  QTest::keyClick(view->GetMemoEditor(), Qt::Key_Escape);
  EXPECT_EQ(MemoPlain(memo), typed.toStdString());
}

// What is typed outside Windows-1252, and names and texts of pictures and labels, come back
// as they were from an undo snapshot, the object clipboard and an annotation file.
TEST_F(TextEdit, TextsOutsideTheCodePageSurviveUndoTheClipboardAndAFile) {
  const QString typed = QString::fromUtf8("\u039a\u03b1\u03bb\u03ae \u041f\u0440\u0438\u0432\u0435\u0442 \u20ac");
  DoubleClick(At(30, 30));
  ASSERT_TRUE(view->IsTextEditing());
  view->GetTextEditor()->selectAll();
  Type(view->GetTextEditor(), typed);
  QTest::keyClick(view->GetTextEditor(), Qt::Key_Return);
  ASSERT_EQ(Text(text), typed.toStdString());
  const std::string name = "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0";  // Cyrillic
  view->SetObjName(text, name);
  Add(vokLineLabel, {150, 150, 250, 200}, "\xCE\xA3\xCE\xB7\xCE\xBC");
  TIEBitmap dot(4, 4, ie24RGB);
  dot.Fill(double{clBlack});
  const int32_t picture = Add(vokBitmap, {230, 100, 260, 130}, "");
  view->SetObjBitmap(picture, &dot);
  view->SetObjText(picture, "\xE6\x97\xA5\xE6\x9C\xAC");
  const auto texts = [&] {
    std::vector<std::string> all;
    for (int32_t i = 0; i < view->ObjectCount(); ++i) {
      const int32_t h = view->GetObjectHandle(i);
      if (view->GetObjKind(h) == vokText || view->GetObjKind(h) == vokLineLabel || view->GetObjKind(h) == vokBitmap)
        all.push_back(view->GetObjName(h) + "|" + Text(h));
    }
    return all;
  };
  const std::vector<std::string> expected = {name + "|" + typed.toStdString(), "|\xCE\xA3\xCE\xB7\xCE\xBC",
                                             "|\xE6\x97\xA5\xE6\x9C\xAC"};
  ASSERT_EQ(texts(), expected);

  // A drag takes an undo snapshot of the objects; Undo brings them back from it.
  view->ObjAutoUndo = true;
  view->SetObjectMouseMode(vmmSelect);
  Drag(At(60, 30), At(80, 50));
  ASSERT_GT(view->GetObjUndoCount(), 0);
  view->UndoObjects();
  EXPECT_EQ(texts(), expected) << "undo";
  view->SelectAllObjects();
  view->CopyObjectsToClipboard();
  view->ClearObjects();
  ASSERT_TRUE(view->PasteObjectsFromClipboard(0, 0));
  EXPECT_EQ(texts(), expected) << "clipboard";
  kestrava::test::TempDir dir;
  const std::string file = (dir / "texts.iev").string();
  ASSERT_TRUE(view->SaveObjectsToFile(file));
  view->ClearObjects();
  ASSERT_TRUE(view->LoadObjectsFromFile(file));
  EXPECT_EQ(texts(), expected) << "annotation file";
}

TEST(TextEditUnit, TheStartUpNamesTheMemoClipboardFormat) {
  IERegisterAnnotationUnits();
  IEStaticInit();
  EXPECT_EQ(IETextMemoClipboardFormat(), "VAVODIV TEXTMEMO");
  IEStaticFinalize();
}

}  // namespace
