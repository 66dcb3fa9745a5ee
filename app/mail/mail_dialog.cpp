// The e-mail dialog (see mail_dialog.h).
#include "app/mail/mail_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <thread>
#include <tuple>

#include "app/mail/address_book.h"
#include "app/mail/address_book_dialog.h"
#include "app/model/messages.h"
#include "app/model/settings.h"
#include "app/widgets/asking_window.h"
#include "platform/iesmtp.h"

namespace {

// Builds a mail from the fields and the settings and takes it through sending. btnSendClick leads:
// it notes the addresses, has MakeAttachments make the files and calls Transfer, which runs
// SendMail on a worker thread while a nested event loop polls atomic counters; EndSend then resets
// the status line. Busy is true while Transfer waits for the worker; it keeps the window open and
// Send disabled. E_ToChange derives the state of Send from the fields, the settings and Busy, so
// it must run after a change to one of them. email_write relies on what email_read found out about
// the file.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// How often the dialog shows the progress of a send under way.
constexpr int kProgressPollMs = 50;
// The address book's position below the subject field: twice the field's height, less this.
constexpr int kHandBookRise = 7;
// Seconds before a mail server that does not connect or answer is given up.
constexpr int32_t kTimeoutSeconds = 10;

}  // namespace

TfrmMail::TfrmMail(TSettings& settings, QWidget* parent) : QDialog(parent), Settings(settings) {
  setObjectName("frmMail");
  setWindowTitle("Send by E-Mail");
  setProperty("HelpContext", 4);
  const auto named = [](auto* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
  };
  auto* fields = new QGridLayout;
  L_Subject = named(new QLabel("Subject:", this), "L_Subject");
  E_Subject = named(new QLineEdit(this), "E_Subject");
  L_To = named(new QLabel("To:", this), "L_To");
  E_To = named(new QLineEdit(this), "E_To");
  L_CC = named(new QLabel("Cc:", this), "L_CC");
  E_CC = named(new QLineEdit(this), "E_CC");
  L_BCC = named(new QLabel("Bcc:", this), "L_BCC");
  E_BC = named(new QLineEdit(this), "E_BC");
  SB1 = named(new QToolButton(this), "SB1");
  SB2 = named(new QToolButton(this), "SB2");
  SB3 = named(new QToolButton(this), "SB3");
  SB1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  for (QToolButton* book : {SB1, SB2, SB3}) book->setToolTip("Address book");
  fields->addWidget(L_Subject, 0, 0);
  fields->addWidget(E_Subject, 0, 1, 1, 2);
  int row = 1;
  for (auto [label, edit, book] : {std::tuple{L_To, E_To, SB1}, std::tuple{L_CC, E_CC, SB2}, std::tuple{L_BCC, E_BC, SB3}}) {
    label->setBuddy(edit);
    fields->addWidget(label, row, 0);
    fields->addWidget(edit, row, 1);
    fields->addWidget(book, row, 2);
    ++row;
  }
  L_Subject->setBuddy(E_Subject);
  L_Message = named(new QLabel("Message:", this), "L_Message");
  E_Message = named(new QPlainTextEdit(this), "E_Message");
  L_Message->setBuddy(E_Message);

  Gr1 = named(new QGroupBox(this), "Gr1");
  // Both radio buttons have Gr1 as parent, which makes them exclude each other without a button
  // group.
  RB1 = named(new QRadioButton("Whole file", Gr1), "RB1");
  RB2 = named(new QRadioButton("Selected pages only", Gr1), "RB2");
  auto* choice = new QVBoxLayout(Gr1);
  choice->addWidget(RB1);
  choice->addWidget(RB2);
  btnSend = named(new QPushButton("Send", this), "btnSend");
  btnSend->setEnabled(false);
  btnSettings = named(new QPushButton("Settings...", this), "btnSettings");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnSend);
  buttons->addWidget(btnSettings);
  buttons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Gr1, 1);
  bottom->addLayout(buttons);

  RzStatus0 = named(new QLabel(Q(MsgText("MsgReady")), this), "RzStatus0");
  RzStatus1 = named(new QLabel(this), "RzStatus1");
  RzProgress1 = named(new QProgressBar(this), "RzProgress1");
  RzProgress1->setRange(0, 100);
  RzProgress1->hide();
  auto* status = new QHBoxLayout;
  status->addWidget(RzStatus0);
  status->addWidget(RzStatus1, 1);
  status->addWidget(RzProgress1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(L_Message);
  layout->addWidget(E_Message, 1);
  layout->addLayout(bottom);
  layout->addLayout(status);
  resize(480, 420);
  // The dialog is never made smaller than it is made.
  setMinimumSize(size().expandedTo(minimumSizeHint()));

  frmHandBook = new TfrmHandBook(*this);
  // Transfer calls this on the worker thread, so a replacement must not touch widgets.
  SendMail = [](const TIESmtpServer& server, const TIEMailMessage& message,
                const std::function<void(int64_t, int64_t)>& progress, const std::atomic<bool>* aborting) {
    return IESendMail(server, message, progress, aborting);
  };
  ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, "Kestrava", text, QMessageBox::Ok, this);
    ExecAsked(box);
  };
  // Only the subject and the To field are watched, since Cc and Bcc play no part in enabling Send.
  connect(E_Subject, &QLineEdit::textChanged, this, &TfrmMail::E_ToChange);
  connect(E_To, &QLineEdit::textChanged, this, &TfrmMail::E_ToChange);
  for (QToolButton* book : {SB1, SB2, SB3}) connect(book, &QToolButton::clicked, this, &TfrmMail::SB1Click);
  connect(btnSettings, &QPushButton::clicked, this, &TfrmMail::btnSettingsClick);
  connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
  // The focus event goes to E_Message, not to the dialog, so a filter is needed to see it.
  E_Message->installEventFilter(this);
  // Comes after the widgets are made, because it copies the icon of SB1 and sets the title of Gr1.
  SetLanguage();
}

TfrmMail::~TfrmMail() = default;

void TfrmMail::SetLanguage() {
  Gr1->setTitle(Q(" " + MsgText("Mail_Attachments") + " "));
  // The book buttons of Cc and Bcc show the picture of the To field's.
  SB2->setIcon(SB1->icon());
  SB3->setIcon(SB1->icon());
}

void TfrmMail::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Without this return they would reset the choice and replace the text already typed.
  if (event->spontaneous()) return;
  (AttachmentChoice == 1 ? RB2 : RB1)->setChecked(true);
  E_Message->setPlainText(Q(MsgText("Mail_Message")));
  SetLanguage();
  // The settings may have changed while the dialog was hidden, and no text signal tells of that.
  E_ToChange();
}

bool TfrmMail::eventFilter(QObject* watched, QEvent* event) {
  // Entering the text clears it while it still holds the placeholder text.
  if (watched == E_Message && event->type() == QEvent::FocusIn &&
      TrimAddressText(S(E_Message->toPlainText())) == TrimAddressText(MsgText("Mail_Message")))
    E_Message->clear();
  // The event is passed on after the clearing, so the editor still takes the focus.
  return QDialog::eventFilter(watched, event);
}

void TfrmMail::E_ToChange() {
  // Busy is part of the test so that typing during a send cannot enable the button again.
  btnSend->setEnabled(!Busy && MailSendAllowed(S(E_Subject->text()), S(E_To->text()), Settings.MailHost,
                                               Settings.MailPort));
}

void TfrmMail::SB1Click() {
  // The same place serves all three book buttons. With the subject field at y 10 and 24 high, the
  // window goes to 10 + 48 - 7 = 51 in the dialog, turned into screen coordinates because it is a
  // window of its own.
  const QPoint at = mapToGlobal(QPoint(SB1->x(), E_Subject->y() + 2 * E_Subject->height() - kHandBookRise));
  frmHandBook->move(at);
  ExecAsked(*frmHandBook);
}

void TfrmMail::btnSettingsClick() {
  // The options may change the mail server, so Send is judged again afterwards; without a handler
  // only the refresh happens.
  if (OpenMailOptions) OpenMailOptions();
  SetLanguage();
  E_ToChange();
}

void TfrmMail::email_read() {
  if (AddressBookFile.empty()) return;
  const TAddressBookFile book = ReadAddressBook(AddressBookFile);
  BookWritable = book.Writable;
  frmHandBook->SetEntries(book.Entries);
  // The entries are already in the list when the warning appears. The byte limit is shown in units
  // of 1048576 bytes.
  if (book.TooLong) {
    ShowMessage(QMessageBox::Warning,
                Q(FillPlaceholders(MsgText("MsgAddressBookTooLong"),
                                   {{"%f", AddressBookFile},
                                    {"%n1", std::to_string(kMaxAddressBookBytes >> 20)},
                                    {"%n", std::to_string(kMaxAddressBookLines)}})));
  }
}

void TfrmMail::email_write() {
  if (AddressBookFile.empty() || !BookWritable) return;
  WriteAddressBook(AddressBookFile, frmHandBook->Entries());
}

void TfrmMail::email_add() {
  std::vector<std::string> book = frmHandBook->Entries();
  const size_t before = book.size();
  AddUsedAddresses(book, {S(E_To->text()), S(E_CC->text()), S(E_BC->text())});
  // Only the new tail is added to the widget, which keeps the selection that SetEntries would
  // clear. A book grown from 5 to 7 entries adds indexes 5 and 6; this relies on AddUsedAddresses
  // appending at the end.
  for (size_t i = before; i < book.size(); ++i) frmHandBook->LB1->addItem(Q(book[i]));
}

bool TfrmMail::btnSendClick() {
  if (Busy) return false;
  // Done before the send, so the addresses join the book even when the send fails.
  email_add();
  RzStatus0->setText(Q(MsgText("MsgWait")));
  // Lets the waiting text be painted before the making of attachments holds up this thread.
  QApplication::processEvents();
  std::vector<std::string> attachments;
  std::string error;
  // Without a maker the mail goes out with no attachments.
  const bool made = !MakeAttachments || MakeAttachments(RB2->isChecked(), attachments, error);
  if (made) error = Transfer(attachments);
  // Runs after success and failure alike, and before the message box, so the box stands over a
  // window already reset.
  EndSend();
  if (!made || !error.empty()) {
    if (!error.empty()) ShowMessage(QMessageBox::Critical, Q(error));
    return false;
  }
  ShowMessage(QMessageBox::Information, Q(MsgText("Mail_Sent")));
  return true;
}

std::string TfrmMail::Transfer(const std::vector<std::string>& attachments) {
  // The fields and settings are read here, on the window's thread; the worker gets finished copies
  // and touches no widget.
  TIEMailMessage message;
  message.From = TrimAddressText(Settings.MailFrom);
  message.ReplyTo = TrimAddressText(Settings.MailReplyTo);
  message.To = S(E_To->text());
  message.Cc = S(E_CC->text());
  message.Bcc = S(E_BC->text());
  message.Subject = S(E_Subject->text());
  message.Text = S(E_Message->toPlainText());
  message.Attachments = attachments;
  TIESmtpServer server;
  server.Host = TrimAddressText(Settings.MailHost);
  server.Port = IESmtpPort(Settings.MailPort);
  server.ImplicitTls = IESmtpImplicitTls(server.Port);
  server.User = TrimAddressText(Settings.MailUser);
  server.Password = Settings.MailPassword;
  server.ConnectTimeoutSeconds = kTimeoutSeconds;
  server.ResponseTimeoutSeconds = kTimeoutSeconds;

  Busy = true;
  // Clears the flag an earlier ESC left behind, which would otherwise stop this send at once.
  Aborting = false;
  btnSend->setEnabled(false);
  btnSettings->setEnabled(false);
  RzProgress1->setValue(0);
  RzProgress1->show();
  std::atomic<int64_t> sent{0}, total{0};
  std::atomic<bool> done{false};
  TIESmtpResult result;
  // The lambda refers to local variables, so the function must not return before the join.
  std::thread worker([&] {
    result = SendMail(
        server, message,
        [&](int64_t bytes, int64_t all) {
          total = all;
          sent = bytes;
        },
        &Aborting);
    // Set last, when result is complete.
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    // Until the first report total is 0, and ShowProgress divides by it.
    if (total > 0) ShowProgress(sent, total);
    if (done) loop.quit();
  });
  poll.start(kProgressPollMs);
  // A send that is already over skips the loop. One that ends just after this test is caught by
  // the next tick, within about 50 ms.
  if (!done) loop.exec();
  // After the join result may be read without a lock; a thread must also be joined before its
  // object is destroyed.
  worker.join();
  // Must come before EndSend, whose E_ToChange would otherwise leave Send disabled.
  Busy = false;
  btnSettings->setEnabled(true);
  if (result.Ok) return {};
  // A failure without a text is reported as a stopped send.
  return result.Error.empty() ? MsgText("MsgAborted") : result.Error;
}

void TfrmMail::ShowProgress(int64_t sent, int64_t total) {
  std::string text = ReplaceAll(MsgText("Mail_SentOf"), "%n1", std::to_string(sent));
  RzStatus1->setText(Q(ReplaceAll(text, "%n2", std::to_string(total))));
  // 341 of 1000 bytes gives 34.1, shown as 34. The total must be above 0, which the caller checks.
  RzProgress1->setValue(static_cast<int>(std::lround(static_cast<double>(sent) / static_cast<double>(total) * 100.0)));
}

void TfrmMail::EndSend() {
  RzProgress1->hide();
  RzStatus0->setText(Q(MsgText("MsgReady")));
  RzStatus1->clear();
  E_ToChange();
}

void TfrmMail::keyPressEvent(QKeyEvent* event) {
  // ESC stops a send under way (which then fails with its error box); the dialog stays.
  if (Busy && event->key() == Qt::Key_Escape) {
    // Only a request: Transfer goes on waiting until SendMail returns and the poll sees it. The
    // base class would have called reject for this key.
    Aborting = true;
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmMail::closeEvent(QCloseEvent* event) {
  // Transfer is still waiting in its nested loop and uses this window's widgets when it goes on,
  // so closing is refused.
  if (Busy) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmMail::reject() {
  // Reject can be called without a close event, so it needs the same test.
  if (!Busy) QDialog::reject();
}
