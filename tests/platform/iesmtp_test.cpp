// Mail sent to local aiosmtpd servers run by the test, with certificates made for it: over
// implicit TLS and over STARTTLS the message arrives as Python's mail parser reads it, text and
// attachments byte for byte; a server without TLS, an untrusted certificate and a certificate
// for another name are left before any login or MAIL command; a dead port and a silent server
// fail in time; the abort flag stops a large send; subjects and addresses that would bring
// their own header lines are refused before any connection.
#include "platform/iesmtp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/mail_server.h"

namespace kestrava::test {
namespace {

const std::string kUser = "sender";
const std::string kPassword = "s3cret:pass@word";

class SmtpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new TempDir;
    ok_ = HaveTool("openssl") && MakeCertificate(certificates_->path(), "trusted", "DNS:localhost,IP:127.0.0.1") &&
          MakeCertificate(certificates_->path(), "stranger", "DNS:localhost,IP:127.0.0.1") &&
          MakeCertificate(certificates_->path(), "elsewhere", "DNS:elsewhere.example");
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "openssl could not make the test's certificates";
  }

  static std::filesystem::path Certificates() { return certificates_->path(); }

  static TIESmtpServer Server(int port, const std::string& trusted = "trusted") {
    TIESmtpServer server;
    server.Host = "127.0.0.1";
    server.Port = port;
    server.User = kUser;
    server.Password = kPassword;
    server.CertificateAuthorities = (Certificates() / (trusted + ".pem")).string();
    return server;
  }

  static TIEMailMessage Message() {
    TIEMailMessage message;
    message.From = "Sender <sender@example.org>";
    message.To = "first@example.org, \"Doe, Jane\" <jane@example.org>";
    message.Subject = "Scans";
    message.Text = "Hello";
    return message;
  }

  TempDir dir_;
  static TempDir* certificates_;
  static bool ok_;
};

TempDir* SmtpTest::certificates_ = nullptr;
bool SmtpTest::ok_ = false;

std::vector<unsigned char> AllByteValues(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + i / 256);
  return bytes;
}

TEST_F(SmtpTest, ImplicitTlsAndStartTlsDeliverTextAndAttachmentsWhole) {
  const std::vector<unsigned char> first = AllByteValues(70001), second = AllByteValues(3);
  WriteFileBytes(dir_ / "scan-2.tif", first);
  WriteFileBytes(dir_ / "scan-4.tif", second);
  for (const bool implicitTls : {true, false}) {
    SCOPED_TRACE(implicitTls ? "smtps" : "starttls");
    MailServer server(Certificates(), implicitTls ? "smtps" : "starttls", "trusted", kUser, kPassword);
    ASSERT_GT(server.port(), 0);
    TIESmtpServer settings = Server(server.port());
    settings.ImplicitTls = implicitTls;
    TIEMailMessage message = Message();
    message.Cc = "copy@example.org";
    message.Bcc = "hidden@example.org";
    message.ReplyTo = "answers@example.org";
    message.Subject = "Seiten für Jürgen – a subject long enough to need more than one encoded word, surely";
    message.Text = "Zwei Seiten.\nLine two ü\n.\nA lone dot above.\n";
    message.Attachments = {(dir_ / "scan-2.tif").string(), (dir_ / "scan-4.tif").string()};
    int64_t lastSent = 0, total = 0;
    const TIESmtpResult result =
        IESendMail(settings, message, [&](int64_t sent, int64_t all) { lastSent = sent, total = all; });
    ASSERT_TRUE(result.Ok) << result.Error;
    // The total is the size of the message as sent, within its headers.
    const auto received = static_cast<int64_t>(std::filesystem::file_size(server.Message(1)));
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(received), 1000.0);
    EXPECT_EQ(lastSent, total);

    EXPECT_EQ(server.Commands(),
              "EHLO\n" + std::string(implicitTls ? "" : "EHLO\n") + "AUTH sender tls\nMAIL\nRCPT first@example.org\n"
              "RCPT jane@example.org\nRCPT copy@example.org\nRCPT hidden@example.org\nDATA\n");
    const std::filesystem::path parts = dir_ / (implicitTls ? "smtps" : "starttls");
    ASSERT_TRUE(server.Unpack(1, parts));
    EXPECT_EQ(MailServer::ReadText(parts / "headers.txt"),
              "From: Sender <sender@example.org>\n"
              "To: first@example.org, \"Doe, Jane\" <jane@example.org>\n"
              "Cc: copy@example.org\n"
              "Reply-To: answers@example.org\n"
              "Subject: " + message.Subject + "\n"
              "Content-Type: multipart/mixed\n");
    EXPECT_EQ(MailServer::ReadText(parts / "text.txt"), message.Text);
    EXPECT_EQ(ReadFileBytes(parts / "scan-2.tif"), first);
    EXPECT_EQ(ReadFileBytes(parts / "scan-4.tif"), second);
    EXPECT_EQ(MailServer::ReadText(server.Message(1)).find(kPassword), std::string::npos);
  }
}

TEST_F(SmtpTest, ServersThatCannotBeTrustedAreLeftBeforeLoginAndMail) {
  struct Case {
    const char* name;
    const char* mode;
    const char* certificate;  // the server's
    const char* trusted;      // what the client trusts
    bool implicitTls;
    const char* error;
  };
  const Case cases[] = {
      {"no TLS offered", "plain", "", "trusted", false, "offers no encryption"},
      {"STARTTLS with an unknown certificate", "starttls", "stranger", "trusted", false, "could not be verified"},
      {"implicit TLS with an unknown certificate", "smtps", "stranger", "trusted", true, "could not be verified"},
      {"a trusted certificate for another name", "starttls", "elsewhere", "elsewhere", false, "could not be verified"},
      {"implicit TLS at a server without TLS", "plain", "", "trusted", true, "secure connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailServer server(Certificates(), c.mode, c.certificate, kUser, kPassword);
    ASSERT_GT(server.port(), 0);
    TIESmtpServer settings = Server(server.port(), c.trusted);
    settings.ImplicitTls = c.implicitTls;
    const TIESmtpResult result = IESendMail(settings, Message());
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find(c.error), std::string::npos) << result.Error;
    EXPECT_EQ(result.Error.find(kPassword), std::string::npos);
    const std::string commands = server.Commands();
    EXPECT_EQ(commands.find("AUTH"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("MAIL"), std::string::npos) << commands;
    EXPECT_FALSE(std::filesystem::exists(server.Message(1)));
  }
}

// The silent server is left through the timeouts of the settings: the error is the timeout's.
// Without them the library would wait minutes; the guard only catches a send that hangs, far
// beyond the one second asked for however busy the machine is.
constexpr auto kGiveUpGuard = std::chrono::seconds(60);

TEST_F(SmtpTest, DeadPortAndSilentServerFailInTime) {
  int deadPort = 0;
  {
    // A port that was free a moment ago: the server below is gone when the mail is sent.
    MailServer gone(Certificates(), "silent", "");
    deadPort = gone.port();
  }
  MailServer silent(Certificates(), "silent", "");
  ASSERT_GT(deadPort, 0);
  ASSERT_GT(silent.port(), 0);
  struct Case {
    const char* name;
    int port;
    const char* error;
  };
  for (const Case c : {Case{"dead port", deadPort, "No connection"}, Case{"silent server", silent.port(), "in time"}}) {
    SCOPED_TRACE(c.name);
    for (const bool implicitTls : {true, false}) {
      TIESmtpServer settings = Server(c.port);
      settings.ImplicitTls = implicitTls;
      settings.ResponseTimeoutSeconds = 1;
      settings.ConnectTimeoutSeconds = 1;
      const auto start = std::chrono::steady_clock::now();
      const TIESmtpResult result = IESendMail(settings, Message());
      EXPECT_FALSE(result.Ok);
      EXPECT_NE(result.Error.find(c.error), std::string::npos) << result.Error;
      EXPECT_NE(result.Error.find("127.0.0.1:" + std::to_string(c.port)), std::string::npos) << result.Error;
      EXPECT_LT(std::chrono::steady_clock::now() - start, kGiveUpGuard) << "the send hung";
    }
  }
}

TEST_F(SmtpTest, AbortFlagStopsALargeSend) {
  WriteFileBytes(dir_ / "large.tif", AllByteValues(size_t{16} << 20));
  MailServer server(Certificates(), "starttls", "trusted", kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  TIESmtpServer settings = Server(server.port());
  settings.ImplicitTls = false;
  TIEMailMessage message = Message();
  message.Attachments = {(dir_ / "large.tif").string()};
  std::atomic<bool> abort{false};
  int64_t sentAtAbort = 0, total = 0;
  const TIESmtpResult result = IESendMail(
      settings, message,
      [&](int64_t sent, int64_t all) {
        total = all;
        if (sent > 0 && !abort) {
          sentAtAbort = sent;
          abort = true;
        }
      },
      &abort);
  EXPECT_FALSE(result.Ok);
  EXPECT_TRUE(result.Aborted);
  EXPECT_FALSE(result.Error.empty());
  EXPECT_LT(sentAtAbort, total / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(server.Message(1)));
}

TEST_F(SmtpTest, HeaderInjectionAndBadAddressesAreRefusedBeforeConnecting) {
  // Port 1 on this machine: a send that got as far as connecting would fail with another text.
  struct Case {
    const char* name;
    void (*change)(TIEMailMessage&, TIESmtpServer&);
    const char* error;
  };
  const Case cases[] = {
      {"LF in the subject", [](TIEMailMessage& m, TIESmtpServer&) { m.Subject = "Hi\nBcc: all@example.org"; },
       "control character"},
      {"CR in the subject", [](TIEMailMessage& m, TIESmtpServer&) { m.Subject = "Hi\rX: y"; }, "control character"},
      {"LF in To", [](TIEMailMessage& m, TIESmtpServer&) { m.To = "a@example.org\nBcc: b@example.org"; }, "line break"},
      {"CR in Cc", [](TIEMailMessage& m, TIESmtpServer&) { m.Cc = "a@example.org\r"; }, "line break"},
      {"CR LF in the sender", [](TIEMailMessage& m, TIESmtpServer&) { m.From = "a@example.org\r\nX: y"; }, "line break"},
      {"second address without @", [](TIEMailMessage& m, TIESmtpServer&) { m.To = "a@example.org, bob"; },
       "\"bob\" is not"},
      {"@ last", [](TIEMailMessage& m, TIESmtpServer&) { m.To = "a@"; }, "\"a@\" is not"},
      {"@ first", [](TIEMailMessage& m, TIESmtpServer&) { m.Bcc = "@example.org"; }, "is not an e-mail address"},
      {"blank inside", [](TIEMailMessage& m, TIESmtpServer&) { m.To = "a b@example.org"; }, "is not an e-mail"},
      {"SMTP brackets inside",
       [](TIEMailMessage& m, TIESmtpServer&) { m.To = "a@example.org> NOTIFY=NEVER <b@example.org"; },
       "is not an e-mail"},
      {"two senders", [](TIEMailMessage& m, TIESmtpServer&) { m.From = "a@example.org, b@example.org"; },
       "one e-mail address"},
      {"no sender", [](TIEMailMessage& m, TIESmtpServer&) { m.From = ""; }, "one e-mail address"},
      {"no recipient", [](TIEMailMessage& m, TIESmtpServer&) { m.To = " , "; }, "no recipient"},
      {"host with a path", [](TIEMailMessage&, TIESmtpServer& s) { s.Host = "example.org/x?y"; }, "not the address"},
      {"port out of range", [](TIEMailMessage&, TIESmtpServer& s) { s.Port = 70000; }, "not the address"},
      {"missing attachment",
       [](TIEMailMessage& m, TIESmtpServer&) { m.Attachments = {"/nonexistent/scan-1.tif"}; }, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMailMessage message = Message();
    TIESmtpServer settings = Server(1);
    c.change(message, settings);
    const TIESmtpResult result = IESendMail(settings, message);
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find(c.error), std::string::npos) << result.Error;
  }
}

TEST(SmtpAddresses, ListsSplitIntoMailboxes) {
  std::vector<TIEMailbox> boxes;
  std::string error;
  ASSERT_TRUE(IEParseAddressList(" a@example.org ,, \"Doe, Jane\" <jane@example.org>,Bob <bob@example.org>", boxes, error));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].Name, "");
  EXPECT_EQ(boxes[0].Address, "a@example.org");
  EXPECT_EQ(boxes[1].Name, "Doe, Jane");
  EXPECT_EQ(boxes[1].Address, "jane@example.org");
  EXPECT_EQ(boxes[2].Name, "Bob");
  EXPECT_EQ(boxes[2].Address, "bob@example.org");
}

TEST(SmtpPorts, PortTextAndItsTls) {
  struct Case {
    const char* text;
    int32_t port;
    bool implicitTls;
  };
  const Case cases[] = {{"465", 465, true},  {"587", 587, false}, {" 25 ", 25, false}, {"abc", 465, true},
                        {"", 465, true},     {"0", 465, true},    {"65536", 465, true}, {"58x", 465, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IESmtpPort(c.text), c.port);
    EXPECT_EQ(IESmtpImplicitTls(IESmtpPort(c.text)), c.implicitTls);
  }
}

}  // namespace
}  // namespace kestrava::test
