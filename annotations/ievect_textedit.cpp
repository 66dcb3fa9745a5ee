// In-place text editing of the annotation view: a line editor over a text object and a rich
// text editor over a memo, following the object at the view's zoom and scroll; the text goes
// back into the object when editing ends. A memo is stored as rich text once it was edited.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "platform/tgraphics.h"
#include "views/viewinput.h"

namespace {

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// The editor's font: the object's logical font at the view's zoom, or as high as the object
// when the font has no height.
QFont EditorFont(const TIEVObjectRecord& r, double zoomY, int32_t boxHeight) {
  TFont font = FontFromLogFont(r.Font.value_or(TLogFontA{}), r.PenColor);
  const int32_t height = r.Font && r.Font->lfHeight != 0 ? static_cast<int32_t>(std::trunc(std::abs(font.Height) * zoomY))
                                                        : boxHeight;
  font.Height = -std::max(height, 1);
  return ToQFont(font);
}

// Multiplies the size of every character that has a size of its own by factor (characters
// without one take the editor's font, which follows the zoom by itself). Not an edit the user
// can take back.
void ScaleCharacterSizes(QTextDocument& document, double factor) {
  std::vector<std::pair<int, int>> runs;
  std::vector<double> sizes;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const double points = fragment.isValid() ? fragment.charFormat().fontPointSize() : 0;
      if (points <= 0) continue;
      runs.emplace_back(fragment.position(), fragment.position() + fragment.length());
      sizes.push_back(points * factor);
    }
  }
  if (runs.empty()) return;
  const bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  QTextCursor cursor(&document);
  for (size_t i = 0; i < runs.size(); ++i) {
    cursor.setPosition(runs[i].first);
    cursor.setPosition(runs[i].second, QTextCursor::KeepAnchor);
    QTextCharFormat size;
    size.setFontPointSize(sizes[i]);
    cursor.mergeCharFormat(size);
  }
  document.setUndoRedoEnabled(undo);
}

// The memo editor: a rich text editor whose context menu is the view's.
class TMemoEditor final : public QTextEdit {
 public:
  TMemoEditor(TVavodIvVect& view, QWidget* parent) : QTextEdit(parent), view_(view) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = view_.CreateMemoContextMenu();
    if (menu == nullptr) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
  }

 private:
  TVavodIvVect& view_;
};

}  // namespace

void TVavodIvVect::EditObjectText(int32_t hobj) {
  EndTextEditing();
  if (GetObjRecord(hobj) == nullptr || hobj < 0) return;
  edited_ = hobj;
  ActivateTextEdit();
}

void TVavodIvVect::ActivateTextEdit() {
  const TIEVObjectRecord* r = GetObjRecord(edited_);
  if (r == nullptr || r->TextEditable == 0 || (r->Kind != vokText && r->Kind != vokMemo)) {
    edited_ = -1;
    return;
  }
  if (r->Kind == vokText) {
    if (textEditor_ == nullptr) {
      textEditor_ = new QLineEdit(viewport());
      textEditor_->setFrame(false);
      textEditor_->installEventFilter(this);
      connect(textEditor_, &QLineEdit::textEdited, this, [this] { AutoSizeWhileTyping(); });
    }
    UpdateTextEditorBounds();
    textEditor_->setText(QString::fromStdString(r->Text.value_or(std::string())));
    textEditor_->show();
    textEditor_->setFocus();
  } else {
    if (memoEditor_ == nullptr) {
      memoEditor_ = new TMemoEditor(*this, viewport());
      memoEditor_->setFrameStyle(QFrame::NoFrame);
      memoEditor_->setAcceptRichText(true);
      memoEditor_->installEventFilter(this);
      connect(memoEditor_, &QTextEdit::cursorPositionChanged, this, [this] {
        if (OnTextEditCursorMoved) OnTextEditCursorMoved(*this);
      });
    }
    memoEditor_->clear();
    UpdateTextEditorBounds();
    const std::string text = r->Text.value_or(std::string());
    if (IEIsRichText(text)) {
      IEReadRtf(text, *memoEditor_->document(), memoEditor_->font(), ToQColor(r->PenColor));
    } else {
      memoEditor_->setPlainText(QString::fromStdString(text));
    }
    // The text came in at its stored sizes; placing the editor shows them at the view's zoom.
    memoZoom_ = 100;
    IESetMemoEditorZoom(*memoEditor_, 1.0);
    // Clearing and loading gave the document its own margins: the object's go back on.
    UpdateTextEditorBounds();
    // Loading is not an edit to take back.
    memoEditor_->document()->clearUndoRedoStacks();
    memoEditor_->moveCursor(QTextCursor::End);
    memoEditor_->show();
    memoEditor_->setFocus();
  }
  if (OnActivateTextEdit) OnActivateTextEdit(*this);
}

TRect TVavodIvVect::EditedScreenRect() const {
  const TIEVObjectRecord& r = *GetObjRecord(edited_);
  return {XBmp2Scr(std::min(r.Left, r.Right)), YBmp2Scr(std::min(r.Top, r.Bottom)), XBmp2Scr(std::max(r.Left, r.Right)),
          YBmp2Scr(std::max(r.Top, r.Bottom))};
}

void TVavodIvVect::UpdateTextEditorBounds() {
  const TIEVObjectRecord* r = GetObjRecord(edited_);
  if (r == nullptr) return;
  const TRect box = EditedScreenRect();
  QWidget* editor = r->Kind == vokText ? static_cast<QWidget*>(textEditor_) : static_cast<QWidget*>(memoEditor_);
  if (editor == nullptr) return;
  const QRect bounds(box.Left, box.Top, std::max(box.Right - box.Left, 1), std::max(box.Bottom - box.Top, 1));
  if (editor->geometry() != bounds) editor->setGeometry(bounds);
  const QFont font = EditorFont(*r, GetZoomY() / 100, box.Bottom - box.Top);
  if (editor->font() != font) editor->setFont(font);
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Text, ToQColor(r->PenColor));
  const bool solid = r->BrushStyle == bsSolid;
  palette.setColor(QPalette::Base, r->Kind == vokText && solid ? ToQColor(r->BrushColor)
                                   : r->Kind == vokText       ? ToQColor(GetBackground())
                                                              : palette.color(QPalette::Window).lighter(110));
  editor->setPalette(palette);
  if (r->Kind == vokMemo) {
    QTextFrame* root = memoEditor_->document()->rootFrame();
    QTextFrameFormat margins = root->frameFormat();
    margins.setLeftMargin(std::lround(r->MemoMarginLeft));
    margins.setRightMargin(std::lround(r->MemoMarginRight));
    root->setFrameFormat(margins);
    ScaleMemoEditor(GetZoomY());
  }
}

void TVavodIvVect::ScaleMemoEditor(double zoom) {
  if (memoEditor_ == nullptr || zoom <= 0 || zoom == memoZoom_) return;
  ScaleCharacterSizes(*memoEditor_->document(), zoom / memoZoom_);
  memoZoom_ = zoom;
  IESetMemoEditorZoom(*memoEditor_, zoom / 100);
}

void TVavodIvVect::AutoSizeWhileTyping() {
  TIEVObjectRecord* r = MutableRecord(edited_);
  if (r == nullptr || r->TextAutoSize == 0 || textEditor_ == nullptr) return;
  const QFontMetrics metrics(textEditor_->font());
  const int32_t width = metrics.horizontalAdvance(textEditor_->text()) + metrics.horizontalAdvance(QChar('M'));
  r->Right = r->Left + static_cast<int32_t>(std::trunc(width * 100.0 / GetZoomX()));
  UpdateTextEditorBounds();
  Update();
}

void TVavodIvVect::DeactivateTextEdit() {
  TIEVObjectRecord* r = MutableRecord(edited_);
  if (r == nullptr) return;
  if (r->Kind == vokText && textEditor_ != nullptr) {
    r->Text = textEditor_->text().toStdString();
    if (r->TextAutoSize != 0) {
      const QFontMetrics metrics(textEditor_->font());
      r->Right = r->Left + static_cast<int32_t>(std::trunc(metrics.horizontalAdvance(textEditor_->text()) * 100.0 / GetZoomX()));
    }
    textEditor_->hide();
  } else if (r->Kind == vokMemo && memoEditor_ != nullptr) {
    if (r->TextAutoSize != 0) {
      r->Bottom = r->Top + static_cast<int32_t>(std::trunc(memoEditor_->document()->size().height() * 100.0 / GetZoomY()));
    }
    // Stored at 100 %.
    const std::unique_ptr<QTextDocument> stored(memoEditor_->document()->clone());
    ScaleCharacterSizes(*stored, 100 / memoZoom_);
    r->Text = IEWriteRtf(*stored);
    // The stored text is rich text now: byte positions of older plain text no longer apply.
    r->MemoCharIndex.reset();
    memoEditor_->clear();
    memoEditor_->hide();
  }
  if (OnDeactivateTextEdit) OnDeactivateTextEdit(*this);
  setFocus();
  DoVectorialChanged();
}

void TVavodIvVect::EndTextEditing() {
  if (edited_ < 0) return;
  DeactivateTextEdit();
  edited_ = -1;
  Update();
}

bool TVavodIvVect::eventFilter(QObject* watched, QEvent* event) {
  // The viewport's resizes (scroll bars coming and going as the view zooms) go on; only a
  // resize of the view itself ends the editing.
  if (watched == this && event->type() == QEvent::Resize) {
    EndEditing();
    return TVavodIvView::eventFilter(watched, event);
  }
  const bool text = watched == textEditor_ && textEditor_ != nullptr;
  const bool memo = watched == memoEditor_ && memoEditor_ != nullptr;
  if ((!text && !memo) || event->type() != QEvent::KeyPress || edited_ < 0) {
    return TVavodIvView::eventFilter(watched, event);
  }
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  int32_t key = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter ? 13
                : keyEvent->key() == Qt::Key_Escape                                  ? 27
                : keyEvent->key() == Qt::Key_Tab                                     ? 9
                                                                                      : keyEvent->key();
  const int32_t pressed = key;
  if (OnTextKeyDown) OnTextKeyDown(*this, key, IEShiftStateOf(keyEvent->modifiers(), Qt::NoButton));
  // A handler that made the key 0 keeps it from the editor; a key event without a key code
  // (a character alone) goes on to it.
  if (key == 0) return pressed != 0;
  if (text && key == 13) {
    EndTextEditing();
    DoVectorialChanged();
    return true;
  }
  if (key == 27) {
    // A text takes back its last change; a memo keeps what was typed.
    if (text) textEditor_->undo();
    EndTextEditing();
    return true;
  }
  // Tab stays in a text instead of moving the focus.
  return text && key == 9;
}

TIEMemoEditCharInfo TVavodIvVect::GetMemoSelectionCharInfo() {
  const TIEVObjectRecord* r = edited_ >= 0 ? GetObjRecord(edited_) : nullptr;
  if (r != nullptr && r->Kind == vokMemo && memoEditor_ != nullptr) {
    if (std::optional<TIEMemoEditCharInfo> info = ::GetMemoSelectionCharInfo(memoEditor_)) return *info;
  }
  // Nothing edited: a default font, left aligned.
  const QFont font;
  TIEMemoEditCharInfo info;
  info.FontName = font.family();
  info.Size = font.pointSize() > 0 ? font.pointSize() : 8;
  info.Color = Qt::black;
  return info;
}

void TVavodIvVect::SetMemoSelectionCharInfo(const TIEMemoEditCharInfo& info, int32_t attribute) {
  const TIEVObjectRecord* r = edited_ >= 0 ? GetObjRecord(edited_) : nullptr;
  if (r == nullptr || r->Kind != vokMemo || memoEditor_ == nullptr) return;
  ::SetMemoSelectionCharInfo(*memoEditor_, info, attribute);
  memoEditor_->viewport()->update();
  memoEditor_->setFocus();
}

QMenu* TVavodIvVect::CreateMemoContextMenu() {
  const TIEVObjectRecord* r = edited_ >= 0 ? GetObjRecord(edited_) : nullptr;
  if (r == nullptr || r->Kind != vokMemo || memoEditor_ == nullptr || !memoEditor_->isVisible()) return nullptr;
  QTextEdit* editor = memoEditor_;
  auto* menu = new QMenu(editor);
  menu->setObjectName("MemoContextMenu");
  const bool selection = editor->textCursor().hasSelection();
  const QMimeData* clip = QGuiApplication::clipboard() != nullptr ? QGuiApplication::clipboard()->mimeData() : nullptr;
  const auto add = [&](const QString& text, bool enabled, auto command) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, editor, command);
  };
  add(tr("&Undo"), editor->document()->isUndoAvailable(), [editor] { editor->undo(); });
  menu->addSeparator();
  add(tr("Cu&t"), selection, [editor] { editor->cut(); });
  add(tr("&Copy"), selection, [editor] { editor->copy(); });
  add(tr("&Paste"), clip != nullptr && clip->hasText(), [editor] { editor->paste(); });
  add(tr("&Delete"), selection, [editor] {
    QTextCursor cursor = editor->textCursor();
    cursor.removeSelectedText();
    editor->setTextCursor(cursor);
  });
  menu->addSeparator();
  add(tr("Select &All"), !editor->document()->isEmpty(), [editor] { editor->selectAll(); });
  return menu;
}

void TVavodIvVect::focusInEvent(QFocusEvent* event) {
  TVavodIvView::focusInEvent(event);
  const TIEVObjectRecord* r = edited_ >= 0 ? GetObjRecord(edited_) : nullptr;
  if (r != nullptr) {
    QWidget* editor = r->Kind == vokMemo ? static_cast<QWidget*>(memoEditor_) : static_cast<QWidget*>(textEditor_);
    if (editor != nullptr && editor->isVisible() && editor->isEnabled()) editor->setFocus();
  }
  viewport()->update();
}

void TVavodIvVect::focusOutEvent(QFocusEvent* event) {
  TVavodIvView::focusOutEvent(event);
  viewport()->update();
}
