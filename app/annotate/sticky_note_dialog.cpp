// The note editor (see sticky_note_dialog.h).
#include "app/annotate/sticky_note_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/widgets/asking_window.h"

namespace {

// Builds the note editor and decides when a mouse click counts as opening a link. The constructor
// wires the text edit and the format bar so that either one raises Memo1Tag, and caret or
// selection moves refresh the bar. showEvent then sizes and places the window and clears the flag,
// so only changes made after opening count. Mouse events reach eventFilter first, which compares
// press and release and asks LinkAt for the address to hand to OnLink.
constexpr int32_t kClientWidth = 521;
constexpr int32_t kClientHeight = 335;
constexpr int32_t kMemoFontPoints = 8;
// How far the mouse may move between press and release for a click on a link.
constexpr int32_t kClickSlack = 4;

}  // namespace

TfrmAnnNote::TfrmAnnNote(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("frmAnnNote");
  setModal(true);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  StandardToolBar = new TMemoFormatBar(this);
  layout->addWidget(StandardToolBar);
  Memo1 = new QTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setAcceptRichText(true);
  QFont font("Tahoma");
  font.setPointSize(kMemoFontPoints);
  Memo1->document()->setDefaultFont(font);
  // The viewport, not the QTextEdit itself, receives the mouse events, so the filter has to sit
  // there.
  Memo1->viewport()->installEventFilter(this);
  layout->addWidget(Memo1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(btnOK);
  layout->addLayout(bottom);
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kClientWidth, kClientHeight);

  StandardToolBar->Editor = [this] { return Memo1; };
  StandardToolBar->OnApplied = [this] {
    Memo1Tag = 1;
    Memo1->setFocus();
  };
  connect(Memo1, &QTextEdit::textChanged, this, &TfrmAnnNote::Memo1Change);
  // Both signals are needed: selecting can change without the caret moving, and the caret can move
  // with nothing selected.
  connect(Memo1, &QTextEdit::cursorPositionChanged, this, &TfrmAnnNote::Text2Controls);
  connect(Memo1, &QTextEdit::selectionChanged, this, &TfrmAnnNote::Text2Controls);
  Ask = [](TfrmAnnNote& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
}

void TfrmAnnNote::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Sized before Place runs, so the placement works with the final size; a size dragged earlier is
  // dropped at each opening.
  resize(minimumSize());
  if (Place) Place(*this);
  Text2Controls();
  // Text set before showing has already raised the flag through textChanged, so it is cleared
  // here, after the refresh.
  Memo1Tag = 0;
  // What is typed goes into the note, not into the format bar's first box (a typed letter
  // there picks a font).
  Memo1->setFocus();
}

QString TfrmAnnNote::LinkAt(const QPoint& point) const {
  const QString anchor = Memo1->anchorAt(point);
  if (!anchor.isEmpty()) return anchor;
  const QTextCursor at = Memo1->cursorForPosition(point);
  const QString line = at.block().text();
  const int column = at.positionInBlock();
  static const QRegularExpression written(R"((?:[A-Za-z][A-Za-z0-9+.\-]*:|www\.)[^\s<>"]+)");
  for (QRegularExpressionMatchIterator it = written.globalMatch(line); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (column >= match.capturedStart() && column <= match.capturedEnd()) {
      QString address = match.captured();
      if (address.startsWith("www.", Qt::CaseInsensitive)) address.prepend("http://");
      return address;
    }
  }
  return {};
}

bool TfrmAnnNote::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonPress) {
    pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
  } else if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    // The distance is across plus down: 2 and 2 still make a click, 3 and 2 do not. A selection
    // means the user was marking text.
    if (mouse->button() == Qt::LeftButton && (at - pressedAt_).manhattanLength() <= kClickSlack &&
        !Memo1->textCursor().hasSelection()) {
      const QString link = LinkAt(at);
      if (!link.isEmpty() && OnLink) OnLink(link);
    }
  }
  return QDialog::eventFilter(watched, event);
}
