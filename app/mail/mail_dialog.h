// TfrmMail: the e-mail dialog. The user types the subject, the addresses (To, Cc, Bcc, several
// separated by commas; the book buttons open the address book TfrmHandBook under the fields),
// the text, and chooses the whole file or the selected pages. Send is offered once a subject,
// an address and a mail server are there; it adds the used addresses to the book, has the
// attachments made by the window, and sends through the mail server of the settings on a worker
// thread: the dialog shows the bytes sent, ESC stops the send, and the outcome is shown in a
// message box. The dialog stays open after a send. Settings opens the options on their e-mail
// page.
//
// The password is the one the settings hold (from the Secret Service); it goes to the mail
// server only, over an encrypted connection, and is never shown or logged.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/iesmtp.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class TfrmHandBook;
struct TSettings;

class TfrmMail : public QDialog {
  Q_OBJECT

 public:
  TfrmMail(TSettings& settings, QWidget* parent);
  ~TfrmMail() override;

  QLabel* L_Subject = nullptr;
  QLineEdit* E_Subject = nullptr;
  QLabel* L_To = nullptr;
  QLineEdit* E_To = nullptr;
  QToolButton* SB1 = nullptr;
  QLabel* L_CC = nullptr;
  QLineEdit* E_CC = nullptr;
  QToolButton* SB2 = nullptr;
  QLabel* L_BCC = nullptr;
  QLineEdit* E_BC = nullptr;
  QToolButton* SB3 = nullptr;
  QLabel* L_Message = nullptr;
  QPlainTextEdit* E_Message = nullptr;
  QGroupBox* Gr1 = nullptr;
  QRadioButton* RB1 = nullptr;  // "Whole file"
  QRadioButton* RB2 = nullptr;  // "Selected pages only"
  QPushButton* btnSend = nullptr;
  QPushButton* btnSettings = nullptr;
  QLabel* RzStatus0 = nullptr;  // state
  QLabel* RzStatus1 = nullptr;  // progress text
  QProgressBar* RzProgress1 = nullptr;
  TfrmHandBook* frmHandBook = nullptr;

  // The address book file (set by the command).
  std::string AddressBookFile;
  // The attachment choice preselected when shown: 0 the whole file, 1 the selected pages.
  int32_t AttachmentChoice = 0;
  // Sends the mail on the worker thread (IESendMail); tests replace it to reach their own
  // servers.
  using TSendMail = std::function<TIESmtpResult(const TIESmtpServer&, const TIEMailMessage&,
                                                const std::function<void(int64_t sent, int64_t total)>& progress,
                                                const std::atomic<bool>* aborting)>;
  TSendMail SendMail;

  // Makes the attachment files: the whole file or the selected pages. False (with error set)
  // when one of them could not be made, or with no error when the maker has already said why;
  // then nothing is sent.
  std::function<bool(bool selectedPages, std::vector<std::string>& files, std::string& error)> MakeAttachments;
  // Opens the options dialog on its e-mail page.
  std::function<void()> OpenMailOptions;
  // Shows a message box with the caption "Kestrava"; replaceable (tests answer it).
  std::function<void(QMessageBox::Icon, const QString& text)> ShowMessage;

  // Loads the book file into the address book, and saves the book to it (not a book that
  // exists but could not be read). Errors are ignored.
  void email_read();
  void email_write();
  // The addresses of the To, Cc and Bcc fields join the book.
  void email_add();
  // Captions that carry message texts.
  void SetLanguage();
  // Enables Send after the subject, the To field and the mail server of the settings.
  void E_ToChange();
  // Shows the address book under the address fields.
  void SB1Click();
  void btnSettingsClick();
  // Sends the mail; true when it was sent.
  bool btnSendClick();
  // A send is under way.
  bool Sending() const { return Busy; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void reject() override;

 private:
  // The send itself on a worker thread, the window kept responsive; the error text when it
  // failed (empty when sent).
  std::string Transfer(const std::vector<std::string>& attachments);
  void ShowProgress(int64_t sent, int64_t total);
  void EndSend();

  TSettings& Settings;
  bool Busy = false;
  bool BookWritable = true;
  std::atomic<bool> Aborting{false};
};
