// The "Any Angle" dialog (see rotate_dialog.h).
#include "editor/rotate_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "processing/vavodivproc.h"
#include "views/vavodivview.h"

namespace {

constexpr QSize kClientSize(351, 230);
constexpr int kPreviewSize = 153;
// The limit counts the sign too: "-360" just fits.
constexpr int kAngleDigits = 4;

// TColor holds red in its lowest byte, so 0x336699 becomes red 0x99, green 0x66, blue 0x33.
// ChooseColour packs the chosen colour back in the same order.
QColor QColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TfrmRotate::TfrmRotate(QWidget* parent) : QDialog(parent) {
  setObjectName("frmRotate");
  setWindowTitle("Rotate preview");
  setFixedSize(kClientSize);
  Gr1 = new QGroupBox(this);
  Gr1->setObjectName("Gr1");
  Gr1->setGeometry(8, 4, 335, 180);
  IE = new TVavodIvView(Gr1);
  IE->setObjectName("IE");
  IE->setGeometry(10, 16, kPreviewSize, kPreviewSize);
  IE->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE->viewport()->setCursor(Qt::ArrowCursor);
  IE->SetBackground(0xF0F0F0);
  // The preview's one undo entry is the unturned picture; the turns make none.
  IE->Proc().AutoUndo = false;
  L1 = new QLabel("Angle (-360 +360):", Gr1);
  L1->setObjectName("L1");
  L1->setGeometry(175, 20, 150, 18);
  E1 = new QLineEdit("0", Gr1);
  E1->setObjectName("E1");
  E1->setMaxLength(kAngleDigits);
  E1->setGeometry(175, 40, 60, 22);
  E1->installEventFilter(this);
  UpDownUp = new QToolButton(Gr1);
  UpDownUp->setObjectName("UpDown1Up");
  UpDownUp->setArrowType(Qt::UpArrow);
  UpDownUp->setGeometry(236, 40, 16, 11);
  UpDownDown = new QToolButton(Gr1);
  UpDownDown->setObjectName("UpDown1Down");
  UpDownDown->setArrowType(Qt::DownArrow);
  UpDownDown->setGeometry(236, 51, 16, 11);
  L3 = new QLabel("Background Color:", Gr1);
  L3->setObjectName("L3");
  L3->setGeometry(175, 76, 150, 18);
  btnColor = new QFrame(Gr1);
  btnColor->setObjectName("btnColor");
  btnColor->setFrameShape(QFrame::Panel);
  btnColor->setFrameShadow(QFrame::Raised);
  // Needed for the Window colour that ShowColour puts in the palette to be painted.
  btnColor->setAutoFillBackground(true);
  btnColor->setGeometry(175, 96, 48, 21);
  // A QFrame has no clicked signal, so eventFilter gives it its button behaviour.
  btnColor->installEventFilter(this);
  CB1 = new QCheckBox("Antialiasing", Gr1);
  CB1->setObjectName("CB1");
  CB1->setGeometry(175, 130, 150, 20);
  auto* buttons = new QDialogButtonBox(this);
  buttons->setGeometry(8, 192, 335, 30);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The page turns with the dialog gone.
    hide();
    // Lets pending repaints run before accept ends the dialog, while clicks and keys wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // textChanged also fires for setText, so SettingText keeps SetUpDown1Position from turning the
  // preview twice.
  connect(E1, &QLineEdit::textChanged, this, [this] {
    if (!SettingText) E1Change();
  });
  // clicked is not emitted by setChecked, so the reset in showEvent starts no turn.
  connect(CB1, &QCheckBox::clicked, this, [this] { E1Change(); });
  connect(UpDownUp, &QToolButton::clicked, this, [this] { SetUpDown1Position(UpDown1Position + 1); });
  connect(UpDownDown, &QToolButton::clicked, this, [this] { SetUpDown1Position(UpDown1Position - 1); });
  ChooseColour = [this](TColor initial) -> std::optional<TColor> {
    const std::optional<QColor> chosen = AskColor(QColourOf(initial), this);
    if (!chosen) return std::nullopt;
    return TColor(chosen->red()) | TColor(chosen->green()) << 8 | TColor(chosen->blue()) << 16;
  };
  ShowColour();
}

// The picture must be in place before showEvent saves the undo entry: either before showing or
// from OnShown.
void TfrmRotate::SetPreview(TIEBitmap& picture) {
  IE->AssignImage(picture);
  IE->Fit();
}

bool TfrmRotate::Antialias() const { return CB1->isChecked(); }

void TfrmRotate::ShowColour() {
  QPalette palette = btnColor->palette();
  palette.setColor(QPalette::Window, QColourOf(Background));
  btnColor->setPalette(palette);
}

void TfrmRotate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs before the undo entry is saved, so a picture set here becomes the one that gets turned.
  if (OnShown) OnShown();
  TVavodIvProc& proc = IE->Proc();
  // Clearing comes before the position is reset: E1Change then finds no entry and stops after
  // storing the angle. An entry left from an earlier showing would be put back over the new
  // picture.
  proc.ClearAllUndo();
  ShowColour();
  CB1->setChecked(false);
  SetUpDown1Position(0);
  // Every preview starts from this entry: the unturned picture.
  proc.SaveUndo(TIEUndoSource::ieuImage);
}

// Out-of-range positions are held at the limit, so a further step at kMaxAngle stays there.
// E1Change is called directly because setText with unchanged text emits no signal.
void TfrmRotate::SetUpDown1Position(int32_t position) {
  UpDown1Position = std::clamp(position, -kMaxAngle, kMaxAngle);
  SettingText = true;
  E1->setText(QString::number(UpDown1Position));
  SettingText = false;
  E1Change();
}

void TfrmRotate::E1Change() {
  bool number = false;
  const int32_t typed = E1->text().toInt(&number);
  // Empty or unreadable text counts as 0. A typed 999 is held at kMaxAngle, but the edit still
  // shows 999 until the position is next set.
  UpDown1Position = std::clamp(number ? typed : 0, -kMaxAngle, kMaxAngle);
  TVavodIvProc& proc = IE->Proc();
  if (proc.UndoCount() == 0) return;
  // Going back to the unturned picture keeps turns from adding up: 30 and then 45 shows 45
  // degrees, not 75.
  proc.UndoAt(0, false);
  proc.Rotate(UpDown1Position, Antialias(), 2, Background);
  // A turn can change the picture's size, so it is fitted again.
  IE->Fit();
}

void TfrmRotate::btnColorClick() {
  const std::optional<TColor> chosen = ChooseColour(Background);
  // Cancelling leaves both the colour and the preview as they were.
  if (!chosen) return;
  Background = *chosen;
  ShowColour();
  // The background is part of the turned picture, so a new colour needs a new turn.
  E1Change();
}

bool TfrmRotate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == E1 && event->type() == QEvent::KeyPress) {
    // Digits, Backspace and Tab; no minus sign from the keyboard.
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Returning true swallows the key before the edit sees it. Keys with no text, such as the
    // arrows, and control characters pass. Negative angles are reached with the down button.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit()) return true;
  }
  // These events are only watched, not swallowed, so the frame still gets them through the base
  // call.
  if (watched == btnColor) {
    if (event->type() == QEvent::Enter) btnColor->setFrameShadow(QFrame::Sunken);
    if (event->type() == QEvent::Leave) btnColor->setFrameShadow(QFrame::Raised);
    if (event->type() == QEvent::MouseButtonRelease) btnColorClick();
  }
  return QDialog::eventFilter(watched, event);
}
