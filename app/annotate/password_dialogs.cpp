// The annotation password dialogs (see password_dialogs.h).
#include "app/annotate/password_dialogs.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/annotate/annotation_password.h"
#include "app/widgets/asking_window.h"

namespace {

// Keeps ESC and keys that make no password character from the entry (the validator also
// refuses them when pasted).
class TPasswordKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Left to itself ESC would travel on to the dialog, and QDialog closes on it.
    if (key->key() == Qt::Key_Escape) return true;
    const QString text = key->text();
    // Tells printable characters from the rest: Backspace (8), Delete (127) and arrow keys, which
    // have no text, go on to the line edit. A printable key is swallowed when FilterPasswordKey
    // returns something other than the character itself.
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() != 127) {
      // A character key: only those a password may hold get through.
      return FilterPasswordKey(text[0].unicode()) != text[0].unicode();
    }
    return QObject::eventFilter(watched, event);
  }
};

// The button box owns both buttons and the dialog owns the box, so the pointers handed out live as
// long as the dialog. OK is returned, Cancel comes back through the reference.
QPushButton* AddButtons(QDialog& dialog, QVBoxLayout& layout, QPushButton*& cancel) {
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  return ok;
}

}  // namespace

void FitWidthToTitle(QDialog& dialog) {
  // Title bars show the title in bold, beside the window's icon and buttons.
  QFont bold = dialog.font();
  bold.setBold(true);
  // Three title bar heights are allowed for the icon and buttons: with a bar of 30 pixels and a
  // title of 200 the minimum becomes 290.
  const int32_t buttons = 3 * dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  dialog.setMinimumWidth(QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + buttons);
}

void MakePasswordEntry(QLineEdit& edit) {
  edit.setEchoMode(QLineEdit::Password);
  // One class with two ranges, so space, ^, _, the backquote, ~ and letters outside ASCII are
  // refused. The star makes the empty entry valid too.
  edit.setValidator(new QRegularExpressionValidator(QRegularExpression(R"([!-\]a-}]*)"), &edit));
  // The line edit is the parent of validator and filter and deletes both with itself.
  edit.installEventFilter(new TPasswordKeyFilter(&edit));
}

TfrmPasswordSet::TfrmPasswordSet(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("frmPasswordSet");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Label2 = new QLabel("Retype password:", this);
  Label2->setObjectName("Label2");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  for (QLineEdit* edit : {Edit1, Edit2}) {
    MakePasswordEntry(*edit);
    // Both entries report here, since editing either can make or break the match.
    connect(edit, &QLineEdit::textChanged, this, &TfrmPasswordSet::Edit1Change);
  }
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  layout->addWidget(Label2);
  layout->addWidget(Edit2);
  btnOK = AddButtons(*this, *layout, btnCancel);
  btnOK->setEnabled(false);
  Ask = [](TfrmPasswordSet& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
}

void TfrmPasswordSet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Setting the window title sends this event, so a caller that sets the title before Ask gets a
  // dialog already wide enough.
  if (event->type() == QEvent::WindowTitleChange) FitWidthToTitle(*this);
}

void TfrmPasswordGet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowTitleChange) FitWidthToTitle(*this);
}

void TfrmPasswordSet::Edit1Change() {
  // With "abcd" and "abc" OK stays disabled; "abcd" in both enables it.
  btnOK->setEnabled(PasswordEntriesAcceptable(Edit1->text().toStdString(), Edit2->text().toStdString()));
}

TfrmPasswordGet::TfrmPasswordGet(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("frmPasswordGet");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  Label1 = new QLabel("Password to access annotations:", this);
  Label1->setObjectName("Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  MakePasswordEntry(*Edit1);
  layout->addWidget(Label2);
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  // Unlike in TfrmPasswordSet, OK is enabled from the start, even with an empty entry: the caller
  // compares the entry after Ask returns.
  btnOK = AddButtons(*this, *layout, btnCancel);
  Ask = [](TfrmPasswordGet& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
}
