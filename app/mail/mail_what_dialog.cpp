// The hand-over to the desktop's mail program (see mail_what_dialog.h).
#include "app/mail/mail_what_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/mail/mail_attachments.h"
#include "app/model/messages.h"

namespace {

// Lets the user choose what to attach, then has MakeAttachments produce the files and
// StartMailProgram pass them on. Both run inside btnSendClick, and processEvents keeps the window
// painted meanwhile. The dialog is accepted only when both steps succeed; after a failure it goes
// back to the choice.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The bar while the whole file is handed over (there is no page to count).
constexpr int kWholeFilePercent = 50;

}  // namespace

TfrmMailWhat::TfrmMailWhat(QWidget* parent) : QDialog(parent) {
  setObjectName("frmMailWhat");
  setWindowTitle(Q(MsgText("Options_SendToMailProgram")));
  Gr1 = new QGroupBox(this);
  Gr1->setObjectName("Gr1");
  Gr1->setTitle(Q(" " + MsgText("Mail_Attachments") + " "));
  RB1 = new QRadioButton("Whole file", Gr1);
  RB1->setObjectName("RB1");
  RB2 = new QRadioButton("Selected pages only", Gr1);
  RB2->setObjectName("RB2");
  auto* choice = new QVBoxLayout(Gr1);
  choice->addWidget(RB1);
  choice->addWidget(RB2);
  RzPr1 = new QProgressBar(this);
  RzPr1->setObjectName("RzPr1");
  RzPr1->setRange(0, 100);
  // The bar stays hidden until btnSendClick shows it in place of the choice.
  RzPr1->hide();
  btnSend = new QPushButton("OK", this);
  btnSend->setObjectName("btnSend");
  btnSend->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSend);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Gr1);
  layout->addWidget(RzPr1);
  layout->addLayout(buttons);
  connect(btnSend, &QPushButton::clicked, this, &TfrmMailWhat::btnSendClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMailWhat::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event, such as restoring a minimised window, must not undo the user's choice.
  if (!event->spontaneous()) (AttachmentChoice == 1 ? RB2 : RB1)->setChecked(true);
}

void TfrmMailWhat::btnSendClick() {
  const bool pages = RB2->isChecked();
  Gr1->hide();
  RzPr1->setValue(pages ? 0 : kWholeFilePercent);
  RzPr1->show();
  // processEvents below can deliver further clicks; the disabled button keeps this handler from
  // being entered a second time.
  btnSend->setEnabled(false);
  // Kept so that a failure can put the caption back after the waiting text.
  const QString caption = windowTitle();
  setWindowTitle(Q(MsgText("MsgWait")));
  QApplication::processEvents();
  std::vector<std::string> files;
  std::string error;
  const auto step = [this](int32_t n, int32_t count) {
    // Step 3 of 8 gives 37.5, rounded to 38. A count of 0 leaves the bar as it is and avoids the
    // division.
    if (count > 0) RzPr1->setValue(static_cast<int>(std::lround(n * 100.0 / count)));
    QApplication::processEvents();
  };
  // A maker that is not set counts as success with no files.
  bool ok = !MakeAttachments || MakeAttachments(pages, step, files, error);
  // The mail program is started only when the files were made, so error still holds the maker's
  // text after its failure.
  if (ok && StartMailProgram) ok = StartMailProgram(MailProgramArguments(files), error);
  if (!ok) {
    // The choice comes back, so that the user may try again or cancel.
    setWindowTitle(caption);
    RzPr1->hide();
    Gr1->show();
    btnSend->setEnabled(true);
    // An empty error shows no box; the dialog just returns to the choice.
    if (ShowError && !error.empty()) ShowError(Q(error));
    return;
  }
  accept();
}
