// The e-mail dialog and its address book off-screen, driven with QTest: Send offered only for a
// subject, an address and a mail server (the settings page brings the server); the text's
// placeholder cleared on entry; the message and the server put together from the fields and
// the settings, the port deciding the kind of TLS; the bytes sent shown while the send runs
// and the outcome in a box; the book's buttons (add, remove, up, down, into the fields) and
// their states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/application.h"
#include "app/mail/address_book.h"
#include "app/mail/address_book_dialog.h"
#include "app/mail/mail_dialog.h"
#include "app/mail/mail_what_dialog.h"
#include "app/model/settings.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

// Each test starts from settings that already name a complete mail server, so a test changes just
// the field it is about. The dialog must keep reading this same Settings object: the first test
// sets MailHost after the dialog is up and expects Send to follow.
class MailDialogTest : public testing::Test {
 protected:
  MailDialogTest() {
    // Qt needs its application object before the first widget is made, so this comes ahead of
    // anything Shown() builds.
    kestrava::test::EnsureQtApplication<TKestravaApplication>();
    Settings.MailHost = "mail.example.org";
    Settings.MailPort = "465";
    Settings.MailUser = "sender";
    Settings.MailPassword = "s3cret";
    Settings.MailFrom = "Sender <sender@example.org>";
    Settings.MailReplyTo = "answers@example.org";
  }

  // Boxes are recorded in place of opening, since a real message box would wait for a user and
  // hold up the test. The callback keeps the fixture's address, so the dialog has to go before the
  // fixture does; as a local of the test body it does.
  std::unique_ptr<TfrmMail> Shown() {
    auto dialog = std::make_unique<TfrmMail>(Settings, nullptr);
    dialog->ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
      Boxes.push_back({icon, text.toStdString()});
    };
    dialog->show();
    return dialog;
  }

  // Key events run the dialog's checks as typing does. The field is cleared first because
  // keyClicks adds to what is there.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  TSettings Settings;
  std::vector<std::pair<QMessageBox::Icon, std::string>> Boxes;
};

TEST_F(MailDialogTest, SendIsOfferedForASubjectAnAddressAndAServer) {
  // The host is emptied before the dialog is made, so that it comes up without a server.
  Settings.MailHost.clear();
  auto d = Shown();
  EXPECT_FALSE(d->btnSend->isEnabled());
  Type(d->E_Subject, "Scans");
  // An "@" with nothing after it does not count as an address yet.
  Type(d->E_To, "jane@");
  EXPECT_FALSE(d->btnSend->isEnabled());
  QTest::keyClicks(d->E_To, "example.org");
  // No mail server yet: the settings page brings one, and the check is made again.
  EXPECT_FALSE(d->btnSend->isEnabled());
  int opened = 0;
  // Takes the place of the settings page and changes the settings while the dialog is open. Send
  // must be enabled right after the click, without another key in a field.
  d->OpenMailOptions = [&] {
    ++opened;
    Settings.MailHost = "mail.example.org";
  };
  QTest::mouseClick(d->btnSettings, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(d->btnSend->isEnabled());
  // A subject of blanks counts as none, although the address and the server are now both there.
  Type(d->E_Subject, "   ");
  EXPECT_FALSE(d->btnSend->isEnabled());
}

TEST_F(MailDialogTest, ShownWithTheChoiceOfItsMenuAndThePlaceholderText) {
  for (const int32_t choice : {0, 1}) {
    TfrmMail d(Settings, nullptr);
    // The choice is set before show(), and the radio buttons are read after it: 0 has to check RB1
    // and 1 has to check RB2.
    d.AttachmentChoice = choice;
    d.show();
    EXPECT_EQ(d.RB1->isChecked(), choice == 0);
    EXPECT_EQ(d.RB2->isChecked(), choice == 1);
    EXPECT_EQ(d.Gr1->title(), " Send ");
    EXPECT_EQ(d.E_Message->toPlainText(), "Message");
    // The user cannot make the dialog narrower than it opens.
    EXPECT_GE(d.minimumWidth(), d.width());
  }
  auto d = Shown();
  d->activateWindow();
  // Focus events reach a field of the active window, so the test waits for activation; without it
  // the placeholder might never be cleared.
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get(), kestrava::test::kPatienceMs));
  d->E_Message->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(d->E_Message->toPlainText(), "");
  QTest::keyClicks(d->E_Message, "Two pages");
  // Leaving the field and coming back must not clear it again: the text is now the user's and no
  // longer the placeholder.
  d->E_Subject->setFocus();
  d->E_Message->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(d->E_Message->toPlainText(), "Two pages");
}

TEST_F(MailDialogTest, MessageAndServerComeFromTheFieldsAndTheSettings) {
  struct Case {
    const char* port;
    int32_t expectedPort;
    bool implicitTls;
  };
  // Of these ports, 465 means TLS from the first byte, while 587 and 25 do not. "smtp" is not a
  // number and falls back to 465, and so to implicit TLS as well.
  for (const Case c : {Case{"465", 465, true}, Case{"587", 587, false}, Case{"25", 25, false}, Case{"smtp", 465, true}}) {
    SCOPED_TRACE(c.port);
    Settings.MailPort = c.port;
    // Boxes belongs to the fixture and outlives a round; a box left from the port before would
    // break the count of one below.
    Boxes.clear();
    auto d = Shown();
    Type(d->E_Subject, "Scans");
    Type(d->E_To, "jane@example.org");
    Type(d->E_CC, "copy@example.org");
    Type(d->E_BC, "hidden@example.org");
    d->E_Message->setPlainText("Two pages");
    // RB2 stands for the selected pages, so MakeAttachments must be called with pages true.
    d->RB2->setChecked(true);
    std::vector<bool> asked;
    d->MakeAttachments = [&](bool pages, std::vector<std::string>& files, std::string&) {
      asked.push_back(pages);
      files = {"/tmp/scan-2.tif"};
      return true;
    };
    TIESmtpServer server;
    TIEMailMessage message;
    // Atomic because the slot below sets it while the send is polling it, which may be on another
    // thread.
    std::atomic<bool> progressShown{false};
    d->SendMail = [&](const TIESmtpServer& s, const TIEMailMessage& m, const std::function<void(int64_t, int64_t)>& progress,
                      const std::atomic<bool>*) {
      server = s;
      message = m;
      // 250 of 1000 bytes is 25 percent, the value the slot below waits for.
      progress(250, 1000);
      // The send goes on once the dialog has shown the progress, however long that takes.
      const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(kestrava::test::kPatienceMs);
      // The time limit lets a dialog that never shows the progress fail the test instead of
      // hanging it.
      while (!progressShown && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      TIESmtpResult result;
      result.Ok = true;
      return result;
    };
    std::vector<std::string> progressTexts;
    // Value, text and visibility are taken at the moment the bar changes, as all of them are reset
    // once the send is over. The dialog therefore has to show the bar and set the text before it
    // sets the value.
    QObject::connect(d->RzProgress1, &QProgressBar::valueChanged, [&](int value) {
      progressTexts.push_back(std::to_string(value) + " " + d->RzStatus1->text().toStdString() + " " +
                              (d->RzProgress1->isVisible() ? "shown" : "hidden"));
      if (value == 25) progressShown = true;
    });
    ASSERT_TRUE(d->btnSend->isEnabled());
    // The click returns after the send has ended and its box was reported, so the checks below
    // need no wait.
    QTest::mouseClick(d->btnSend, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_EQ(server.Host, "mail.example.org");
    EXPECT_EQ(server.Port, c.expectedPort);
    EXPECT_EQ(server.ImplicitTls, c.implicitTls);
    EXPECT_EQ(server.User, "sender");
    EXPECT_EQ(server.Password, "s3cret");
    EXPECT_EQ(server.ConnectTimeoutSeconds, 10);
    EXPECT_EQ(server.ResponseTimeoutSeconds, 10);
    EXPECT_EQ(message.From, "Sender <sender@example.org>");
    EXPECT_EQ(message.ReplyTo, "answers@example.org");
    EXPECT_EQ(message.To, "jane@example.org");
    EXPECT_EQ(message.Cc, "copy@example.org");
    EXPECT_EQ(message.Bcc, "hidden@example.org");
    EXPECT_EQ(message.Subject, "Scans");
    EXPECT_EQ(message.Text, "Two pages");
    EXPECT_EQ(message.Attachments, std::vector<std::string>{"/tmp/scan-2.tif"});
    // One entry is searched for, not the whole list compared, because the bar may pass through
    // other values, such as its reset.
    EXPECT_NE(std::find(progressTexts.begin(), progressTexts.end(), "25 250 of 1000 bytes sent shown"), progressTexts.end());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].first, QMessageBox::Information);
    EXPECT_EQ(Boxes[0].second, "E-mail has been sent.");
    EXPECT_FALSE(d->RzProgress1->isVisible());
    EXPECT_EQ(d->RzStatus0->text(), "Ready");
    EXPECT_EQ(d->RzStatus1->text(), "");
    // The dialog stays open, and the used addresses are in the book.
    EXPECT_TRUE(d->isVisible());
    // The addresses enter the book in the order To, Cc, Bcc.
    EXPECT_EQ(d->frmHandBook->Entries(),
              (std::vector<std::string>{"jane@example.org", "copy@example.org", "hidden@example.org"}));
  }
}

TEST_F(MailDialogTest, AFailedAttachmentOrSendShowsItsErrorAndNothingElse) {
  auto d = Shown();
  Type(d->E_Subject, "Scans");
  Type(d->E_To, "jane@example.org");
  int sends = 0;
  d->SendMail = [&](const TIESmtpServer&, const TIEMailMessage&, const std::function<void(int64_t, int64_t)>&,
                    const std::atomic<bool>*) {
    ++sends;
    TIESmtpResult result;
    result.Error = "No connection to the mail server.";
    return result;
  };
  // Returning false with a text must end the attempt before SendMail, so the count of sends stays
  // at 0.
  d->MakeAttachments = [](bool, std::vector<std::string>&, std::string& error) {
    error = "The attachment could not be written.";
    return false;
  };
  QTest::mouseClick(d->btnSend, Qt::LeftButton);
  EXPECT_EQ(sends, 0);
  // With no callback set, the dialog goes on to send without making attachments, which brings the
  // second error box, this time from the send.
  d->MakeAttachments = nullptr;
  QTest::mouseClick(d->btnSend, Qt::LeftButton);
  EXPECT_EQ(sends, 1);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0], std::pair(QMessageBox::Critical, std::string("The attachment could not be written.")));
  EXPECT_EQ(Boxes[1], std::pair(QMessageBox::Critical, std::string("No connection to the mail server.")));
  // A failure leaves the fields filled and Send enabled, so the user can try again.
  EXPECT_TRUE(d->btnSend->isEnabled());
}

class AddressBookTest : public MailDialogTest {
 protected:
  static void Select(TfrmHandBook& book, int row) {
    QListWidgetItem* item = book.LB1->item(row);
    // A list takes its mouse events on the viewport, and visualItemRect gives the row in the
    // viewport's coordinates. The book has to be shown first, so that its rows are laid out.
    QTest::mouseClick(book.LB1->viewport(), Qt::LeftButton, Qt::NoModifier, book.LB1->visualItemRect(item).center());
  }
  // Which buttons are enabled: up, down, remove, the three into the fields, add.
  static std::string States(TfrmHandBook& book) {
    // One digit for each button in the order above: "1111110" is a middle row chosen with nothing
    // to add.
    std::string states;
    for (QWidget* button : std::initializer_list<QWidget*>{book.btnPgUp, book.btnPgDown, book.btnDelete, book.btnAdd1,
                                                           book.btnAdd2, book.btnAdd3, book.btnAdd})
      states += button->isEnabled() ? '1' : '0';
    return states;
  }
  // Pointers to const char* cannot turn into strings, so the braces pick the vector's constructor
  // from a range, not one from a list of two entries.
  static std::vector<std::string> Book(std::initializer_list<const char*> entries) { return {entries.begin(), entries.end()}; }
};

// A book of more lines than a book may have is not shown, the dialog says so, and the file is
// left as it is; a book of the bound's length is shown whole.
TEST_F(AddressBookTest, ABookBeyondTheBoundIsRefusedAndLeftAsItIs) {
  kestrava::test::TempDir dir;
  const std::string file = (dir / "my_emails.txt").string();
  // One round sits exactly on the bound and one is a single line past it.
  for (const int32_t lines : {kMaxAddressBookLines, kMaxAddressBookLines + 1}) {
    SCOPED_TRACE(lines);
    std::string text;
    // The longest line has about 14 bytes, so the file stays near 1.4 MB: the count of lines
    // decides here, not the limit of 4 MB.
    for (int32_t i = 0; i < lines; ++i) text += "p" + std::to_string(i) + "@x.org\r\n";
    // Binary mode keeps each "\r\n" as written for the comparison at the end. The temporary stream
    // closes with this statement, so email_read() finds the whole file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    Boxes.clear();
    auto d = Shown();
    d->AddressBookFile = file;
    d->email_read();
    TfrmHandBook& book = *d->frmHandBook;
    if (lines > kMaxAddressBookLines) {
      EXPECT_EQ(book.LB1->count(), 0);
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].second, "The address book \"" + file +
                                     "\" has more than 100000 lines or 4 MB: it is not shown, and it is left as it is.");
    } else {
      EXPECT_EQ(book.LB1->count(), lines);
      EXPECT_TRUE(Boxes.empty());
      // Typing and choosing in a long book answer at once: nothing copies the whole book.
      QTest::keyClicks(book.E_Add, "p5@x.org");
      EXPECT_FALSE(book.btnAdd->isEnabled());
      QTest::keyClicks(book.E_Add, "x");
      EXPECT_TRUE(book.btnAdd->isEnabled());
    }
    // Adding and writing must not touch the file of a refused book, or its lines would be replaced
    // by the single new one. The book that was read gets the address at its end.
    Type(d->E_To, "new@x.org");
    d->email_add();
    d->email_write();
    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, lines > kMaxAddressBookLines ? text : text + "new@x.org\r\n");
  }
}

TEST_F(AddressBookTest, AddRemoveUpAndDownWithTheirButtonStates) {
  auto d = Shown();
  TfrmHandBook& book = *d->frmHandBook;
  book.SetEntries(Book({"a@x.org", "b@x.org", "c@x.org"}));
  book.show();
  EXPECT_EQ(book.btnAdd1->text(), "\"To:\" << ");
  EXPECT_EQ(book.btnAdd3->text(), "\"Bcc:\" << ");
  // No row is chosen and the field for a new address is empty, so nothing is offered.
  EXPECT_EQ(States(book), "0000000");

  Select(book, 1);
  EXPECT_EQ(States(book), "1111110");
  QTest::mouseClick(book.btnPgUp, Qt::LeftButton);
  EXPECT_EQ(book.Entries(), Book({"b@x.org", "a@x.org", "c@x.org"}));
  // The selection moves with its entry. In the first row "up" goes off and the others stay as they
  // were.
  EXPECT_EQ(book.LB1->currentRow(), 0);
  EXPECT_EQ(States(book), "0111110");
  QTest::mouseClick(book.btnPgDown, Qt::LeftButton);
  // The second click works on the same entry because the selection followed it: b goes from row 0
  // to 1 and then to 2, where "down" goes off.
  QTest::mouseClick(book.btnPgDown, Qt::LeftButton);
  EXPECT_EQ(book.Entries(), Book({"a@x.org", "c@x.org", "b@x.org"}));
  EXPECT_EQ(book.LB1->currentRow(), 2);
  EXPECT_EQ(States(book), "1011110");

  QTest::mouseClick(book.btnDelete, Qt::LeftButton);
  EXPECT_EQ(book.Entries(), Book({"a@x.org", "c@x.org"}));

  // "Add" only for an address with text before its first "@" that is not in the book yet.
  for (const char* text : {"@x.org", "c@x.org", "no-at"}) {
    Type(book.E_Add, text);
    EXPECT_FALSE(book.btnAdd->isEnabled()) << text;
  }
  // The blanks around the address are dropped before it is stored.
  Type(book.E_Add, " new@x.org ");
  ASSERT_TRUE(book.btnAdd->isEnabled());
  QTest::mouseClick(book.btnAdd, Qt::LeftButton);
  EXPECT_EQ(book.Entries(), Book({"a@x.org", "c@x.org", "new@x.org"}));
  // The new entry becomes the chosen row, and the emptied field turns Add off again; being last,
  // the entry can go up but not down.
  EXPECT_EQ(book.LB1->currentRow(), 2);
  EXPECT_EQ(book.E_Add->text(), "");
  EXPECT_EQ(States(book), "1011110");
}

TEST_F(AddressBookTest, EntriesGoIntoTheAddressFields) {
  auto d = Shown();
  TfrmHandBook& book = *d->frmHandBook;
  book.SetEntries(Book({"a@x.org", "b@x.org"}));
  book.show();
  // Cc starts with an address to show that an entry is appended after ", " and replaces nothing.
  // Bcc starts empty and must get no leading comma.
  Type(d->E_CC, "first@x.org");
  Select(book, 0);
  QTest::mouseClick(book.btnAdd1, Qt::LeftButton);
  QTest::mouseClick(book.btnAdd2, Qt::LeftButton);
  Select(book, 1);
  QTest::mouseClick(book.btnAdd1, Qt::LeftButton);
  QTest::mouseClick(book.btnAdd3, Qt::LeftButton);
  EXPECT_EQ(d->E_To->text(), "a@x.org, b@x.org");
  EXPECT_EQ(d->E_CC->text(), "first@x.org, a@x.org");
  EXPECT_EQ(d->E_BC->text(), "b@x.org");
}

TEST_F(AddressBookTest, EachBookButtonOpensTheBookUnderTheAddressFields) {
  auto d = Shown();
  for (QToolButton* button : {d->SB1, d->SB2, d->SB3}) {
    bool shown = false;
    QPoint at;
    // Set before the click, because the click does not return while the modal book is open. The
    // timer fires inside the book's own event loop, notes what it sees and closes the book.
    QTimer::singleShot(0, [&] {
      shown = d->frmHandBook->isVisible() && d->frmHandBook->isModal();
      at = d->frmHandBook->pos();
      d->frmHandBook->btnClose->click();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(shown);
    // The book lines up with SB1 whichever button opened it. With a subject field at y 40 and 24
    // high, its top would be 40 + 48 - 7 = 81 in the dialog's coordinates.
    EXPECT_EQ(at, d->mapToGlobal(QPoint(d->SB1->x(), d->E_Subject->y() + 2 * d->E_Subject->height() - 7)));
    EXPECT_FALSE(d->frmHandBook->isVisible());
  }
}

TEST(MailWhatDialog, MakesTheAttachmentsAndStartsTheMailProgramWithThem) {
  kestrava::test::EnsureQtApplication<TKestravaApplication>();
  for (const int32_t choice : {0, 1}) {
    TfrmMailWhat d(nullptr);
    d.AttachmentChoice = choice;
    std::vector<int> percents;
    d.MakeAttachments = [&](bool pages, const std::function<void(int32_t, int32_t)>& step, std::vector<std::string>& files,
                            std::string&) {
      // Read on entry, this shows where the bar stands before any step: 0 for pages, which then
      // count up, and 50 for the whole file, which reports no steps.
      percents.push_back(d.RzPr1->value());
      if (pages) {
        for (int32_t n = 1; n <= 2; ++n) {
          // step() must move the bar before it returns, since the value is read straight after it:
          // 1 of 2 gives 50 and 2 of 2 gives 100.
          step(n, 2);
          percents.push_back(d.RzPr1->value());
        }
        files = {"/tmp/scan-2.tif", "/tmp/scan-4.tif"};
      } else {
        files = {"/docs/scan.tif"};
      }
      return true;
    };
    std::vector<std::string> started;
    d.StartMailProgram = [&](const std::vector<std::string>& arguments, std::string&) {
      started = arguments;
      return true;
    };
    d.show();
    EXPECT_EQ(d.RB2->isChecked(), choice == 1);
    EXPECT_FALSE(d.RzPr1->isVisible());
    QTest::mouseClick(d.btnSend, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    if (choice == 1) {
      EXPECT_EQ(percents, (std::vector<int>{0, 50, 100}));
      // Each file gets an "--attach" of its own in front of it, in the order MakeAttachments
      // listed them.
      EXPECT_EQ(started, (std::vector<std::string>{"--attach", "/tmp/scan-2.tif", "--attach", "/tmp/scan-4.tif"}));
    } else {
      EXPECT_EQ(percents, std::vector<int>{50});
      EXPECT_EQ(started, (std::vector<std::string>{"--attach", "/docs/scan.tif"}));
    }
  }
  // A mail program that does not start: the error is shown and the choice comes back.
  TfrmMailWhat d(nullptr);
  std::vector<std::string> errors;
  // MakeAttachments is left unset here; the dialog still goes on to start the mail program, so
  // this error is the one that must appear.
  d.StartMailProgram = [](const std::vector<std::string>&, std::string& error) {
    error = "The mail program could not be started.";
    return false;
  };
  d.ShowError = [&](const QString& text) { errors.push_back(text.toStdString()); };
  d.show();
  QTest::mouseClick(d.btnSend, Qt::LeftButton);
  EXPECT_EQ(errors, std::vector<std::string>{"The mail program could not be started."});
  // Unlike after a successful start, the dialog stays open, with the choice and Send ready for
  // another try.
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.Gr1->isVisible());
  EXPECT_TRUE(d.btnSend->isEnabled());
}

}  // namespace
