// In-place text editing of the annotation view: a line editor over a text object and a rich
// text editor over a memo, following the object at the view's zoom and scroll; the text goes
// back into the object when editing ends. A memo is stored as rich text once it was edited.
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <cmath>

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
      memoEditor_ = new QTextEdit(viewport());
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
    // Clearing and loading gave the document its own margins: the object's go back on.
    UpdateTextEditorBounds();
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
  }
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
    r->Text = IEWriteRtf(*memoEditor_->document());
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
  if (OnTextKeyDown) OnTextKeyDown(*this, key, IEShiftStateOf(keyEvent->modifiers(), Qt::NoButton));
  if (key == 0) return true;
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
