// Send by E-Mail through the window's e-mail dialog, answered as the user answers it, with a
// stand-in for the mail server.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <functional>

#include "app/mail/mail_dialog.h"
#include "app/main_window.h"
#include "platform/iesmtp.h"

namespace kestrava::test {

// The window's e-mail dialog sends from its own settings (a server that is never reached), each
// time it is shown: the whole file or the selected pages chosen, a subject and an address typed,
// Send clicked; every mail that goes reaches sent, while its attachments are there to be read.
inline void AnswerMailDialog(TfrmMain& window, bool wholeFile, std::function<void(const TIEMailMessage&)> sent) {
  window.Settings.SendToExtMail = false;
  window.Settings.MailHost = "127.0.0.1";
  window.Settings.MailFrom = "sender@example.org";
  window.ShowMailDialog = [wholeFile, sent](TfrmMail& d) {
    d.show();
    d.SendMail = [sent](const TIESmtpServer&, const TIEMailMessage& message,
                        const std::function<void(int64_t, int64_t)>&, const std::atomic<bool>*) {
      sent(message);
      return TIESmtpResult{true, false, {}};
    };
    (wholeFile ? d.RB1 : d.RB2)->setChecked(true);
    QTest::keyClicks(d.E_Subject, "Pages");
    QTest::keyClicks(d.E_To, "jane@example.org");
    EXPECT_TRUE(d.btnSend->isEnabled());
    QTest::mouseClick(d.btnSend, Qt::LeftButton);
    d.hide();
  };
}

}  // namespace kestrava::test
