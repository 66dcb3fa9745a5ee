// The main window's e-mail command end to end, off-screen, with local aiosmtpd servers and
// certificates made by the test: the selected pages reach a server over implicit TLS and over
// STARTTLS as attachments byte for byte as written (each a TIFF file tiffinfo reads), with the
// text and the login whose password came from the secret store; the whole file goes from the
// File menu; servers that cannot be trusted, and a dead port, end in an error box before any
// MAIL command; ESC during a large send ends in the error box; the used address is in the book
// file afterwards. The desktop's mail program (a stand-in that records its arguments) gets one
// "--attach" and the file for each attachment; the pages handed to it are kept in a folder of
// each hand-over in the cache folder after the window has closed, until a start a day later.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/mail/address_book_dialog.h"
#include "app/mail/mail_dialog.h"
#include "app/mail/mail_what_dialog.h"
#include "app/model/secret_store.h"
#include "app/model/user_folders.h"
#include "app/options/options_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/mail_server.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::MailServer;
using kestrava::test::ReadFileBytes;
using kestrava::test::TPageKind;

const std::string kUser = "sender";
const std::string kPassword = "s3cret:pass@word";

// The Secret Service as the window sees it: holds the mail password.
class TTestSecrets : public TSecretStore {
 public:
  bool Available() override { return true; }
  bool Store(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> Lookup(const std::string& name) override {
    return name == "MailPassword" ? std::optional<std::string>(kPassword) : std::nullopt;
  }
};

class MainWindowMailTest : public MainWindowFixture {
 protected:
  static void SetUpTestSuite() {
    MainWindowFixture::SetUpTestSuite();
    certificates_ = new kestrava::test::TempDir;
    ok_ = kestrava::test::HaveTools({"openssl", "tiffinfo"}) && fs::exists(kestrava::test::kMailPython) &&
          kestrava::test::MakeCertificate(certificates_->path(), "trusted", "DNS:localhost,IP:127.0.0.1") &&
          kestrava::test::MakeCertificate(certificates_->path(), "stranger", "DNS:localhost,IP:127.0.0.1");
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
    MainWindowFixture::TearDownTestSuite();
  }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "openssl, tiffinfo or Debian's python3 with aiosmtpd missing";
    Secrets = &Store;
  }

  std::unique_ptr<TfrmMain> StartWith(const std::vector<kestrava::test::TTestPage>& pages) {
    Doc = (Dir / "my letter.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(Doc, pages), "writing the test document");
    auto window = Start({Doc});
    window->Settings.MailHost = "127.0.0.1";
    window->Settings.MailUser = kUser;
    window->Settings.MailFrom = "Sender <sender@example.org>";
    return window;
  }

  static void Select(TfrmMain& window, std::initializer_list<int32_t> pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
  }

  // Sends from the e-mail dialog as the user would: the fields typed, Send clicked (once for
  // each send; the dialog stays open between them). port: the mail server's real port, reached
  // in place of the port of the settings (465 cannot be a test's own).
  struct TSend {
    bool WholeFileChosen = false;  // how the dialog came up
    std::vector<TIESmtpServer> Servers;
  };
  TSend Send(TfrmMain& window, QAction* item, int port, const std::string& trusted = "trusted", int sends = 1,
             const std::function<void(TfrmMail&)>& during = {}) {
    TSend sent;
    window.ShowMailDialog = [&](TfrmMail& d) {
      d.show();
      sent.WholeFileChosen = d.RB1->isChecked();
      d.SendMail = [&, port, trusted](TIESmtpServer server, const TIEMailMessage& message,
                                      const std::function<void(int64_t, int64_t)>& progress,
                                      const std::atomic<bool>* aborting) {
        sent.Servers.push_back(server);
        server.Port = port;
        server.CertificateAuthorities = (certificates_->path() / (trusted + ".pem")).string();
        return IESendMail(server, message, progress, aborting);
      };
      QTest::keyClicks(d.E_Subject, "Two pages");
      QTest::keyClicks(d.E_To, "jane@example.org");
      d.E_Message->setPlainText("Here they are.\nJ\xC3\xBCrgen");
      if (during) during(d);
      for (int n = 0; n < sends; ++n) {
        if (n > 0) d.RB1->setChecked(true);
        EXPECT_TRUE(d.btnSend->isEnabled());
        QTest::mouseClick(d.btnSend, Qt::LeftButton);
      }
      d.hide();
    };
    item->trigger();
    return sent;
  }

  std::string AttachmentFolder() { return GetDir("temp"); }

  static kestrava::test::TempDir* certificates_;
  static bool ok_;
  TTestSecrets Store;
  std::string Doc;
};

kestrava::test::TempDir* MainWindowMailTest::certificates_ = nullptr;
bool MainWindowMailTest::ok_ = false;

TEST_F(MainWindowMailTest, SelectedPagesArriveOverImplicitTlsAndStartTlsAsWritten) {
  auto window = StartWith({{TPageKind::G4}, {TPageKind::Grey}, {TPageKind::Palette}, {TPageKind::Jpeg}});
  for (const bool implicitTls : {true, false}) {
    SCOPED_TRACE(implicitTls ? "implicit TLS" : "STARTTLS");
    Shown.clear();
    MailServer server(certificates_->path(), implicitTls ? "smtps" : "starttls", "trusted", kUser, kPassword);
    ASSERT_GT(server.port(), 0);
    window->Settings.MailPort = implicitTls ? "465" : std::to_string(server.port());
    Select(*window, {1, 3});
    const TSend sent = Send(*window, window->popMail, server.port());
    EXPECT_FALSE(sent.WholeFileChosen);
    ASSERT_EQ(sent.Servers.size(), 1u);
    EXPECT_EQ(sent.Servers[0].ImplicitTls, implicitTls);
    EXPECT_EQ(Shown, std::vector<std::string>{"E-mail has been sent."});
    EXPECT_EQ(server.Commands(), "EHLO\n" + std::string(implicitTls ? "" : "EHLO\n") +
                                     "AUTH sender tls\nMAIL\nRCPT jane@example.org\nDATA\n");

    const fs::path parts = Dir / (implicitTls ? "smtps" : "starttls");
    ASSERT_TRUE(server.Unpack(1, parts));
    EXPECT_EQ(MailServer::ReadText(parts / "text.txt"), "Here they are.\nJ\xC3\xBCrgen");
    EXPECT_NE(MailServer::ReadText(parts / "headers.txt").find("Subject: Two pages\n"), std::string::npos);
    struct Page {
      const char* name;
      const char* form;  // in tiffinfo's report
    };
    for (const Page page : {Page{"my letter-2.tif", "Photometric Interpretation: min-is-black"},
                            Page{"my letter-4.tif", "Samples/Pixel: 3"}}) {
      SCOPED_TRACE(page.name);
      const fs::path written = AttachmentFolder() + page.name;
      EXPECT_NE(std::find(window->Temp.begin(), window->Temp.end(), written.string()), window->Temp.end());
      EXPECT_EQ(ReadFileBytes(parts / page.name), ReadFileBytes(written));
      const std::vector<std::string> directories = kestrava::test::TiffInfoDirectories(parts / page.name);
      ASSERT_EQ(directories.size(), 1u);
      EXPECT_NE(directories[0].find("Image Width: 120 Image Length: 90"), std::string::npos) << directories[0];
      EXPECT_NE(directories[0].find(page.form), std::string::npos) << directories[0];
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(parts), fs::directory_iterator()), 4);
    EXPECT_EQ(MailServer::ReadText(server.Message(1)).find(kPassword), std::string::npos);
  }
  // The address used is in the book file, once.
  EXPECT_EQ(MailServer::ReadText(Dir / "Documents" / "my_emails.txt"), "jane@example.org\r\n");
}

TEST_F(MainWindowMailTest, TheWholeFileGoesFromTheFileMenuAndTheDialogStaysForAnotherSend) {
  auto window = StartWith({{TPageKind::G4}, {TPageKind::Grey}});
  MailServer server(certificates_->path(), "starttls", "trusted", kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  window->Settings.MailPort = std::to_string(server.port());
  Select(*window, {1});
  const TSend sent = Send(*window, window->mnuMail, server.port(), "trusted", 2,
                          [](TfrmMail& d) { d.RB2->setChecked(true); });
  EXPECT_TRUE(sent.WholeFileChosen);
  EXPECT_EQ(Shown, (std::vector<std::string>{"E-mail has been sent.", "E-mail has been sent."}));
  const fs::path pages = Dir / "pages", whole = Dir / "whole";
  ASSERT_TRUE(server.Unpack(1, pages));
  ASSERT_TRUE(server.Unpack(2, whole));
  EXPECT_EQ(ReadFileBytes(pages / "my letter-2.tif"), ReadFileBytes(AttachmentFolder() + "my letter-2.tif"));
  EXPECT_EQ(ReadFileBytes(whole / "my letter.tif"), ReadFileBytes(Doc));
  EXPECT_EQ(kestrava::test::TiffInfoDirectories(whole / "my letter.tif").size(), 2u);
}

TEST_F(MainWindowMailTest, ServersThatCannotBeTrustedAndADeadPortEndInAnErrorBoxBeforeMail) {
  auto window = StartWith({{TPageKind::G4}});
  int deadPort = 0;
  {
    MailServer gone(certificates_->path(), "silent", "");
    deadPort = gone.port();
  }
  struct Case {
    const char* name;
    const char* mode;
    const char* certificate;
    bool implicitTls;
    const char* error;
  };
  const Case cases[] = {
      {"no TLS offered", "plain", "", false, "offers no encryption"},
      {"an unknown certificate with STARTTLS", "starttls", "stranger", false, "could not be verified"},
      {"an unknown certificate with implicit TLS", "smtps", "stranger", true, "could not be verified"},
      {"a dead port", nullptr, "", false, "No connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    std::unique_ptr<MailServer> server;
    int port = deadPort;
    if (c.mode != nullptr) {
      server = std::make_unique<MailServer>(certificates_->path(), c.mode, c.certificate, kUser, kPassword);
      port = server->port();
      ASSERT_GT(port, 0);
    }
    window->Settings.MailPort = c.implicitTls ? "465" : std::to_string(port);
    // The connection's own time limits (10 s each, checked with the dialog's settings) end a
    // send that gets no answer.
    Send(*window, window->mnuMail, port);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find(c.error), std::string::npos) << Shown[0];
    EXPECT_EQ(Shown[0].find(kPassword), std::string::npos);
    if (server) {
      const std::string commands = server->Commands();
      EXPECT_EQ(commands.find("AUTH"), std::string::npos) << commands;
      EXPECT_EQ(commands.find("MAIL"), std::string::npos) << commands;
    }
  }
}

TEST_F(MainWindowMailTest, EscDuringALargeSendShowsTheErrorBox) {
  // One page of noise, stored without compression: a file of 18 MB.
  Doc = (Dir / "large.tif").string();
  {
    TIEMViewStore strip(false);
    TIEBitmap page;
    page.Allocate(4096, 4608, ie8g);
    uint32_t state = 2463534242u;
    for (int32_t y = 0; y < page.GetHeight(); ++y) {
      uint8_t* row = page.GetScanline(y);
      for (int32_t x = 0; x < page.GetWidth(); ++x) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        row[x] = static_cast<uint8_t>(state);
      }
    }
    strip.InsertImage(0);
    strip.SetImage(0, page);
    TIOParamsVals& p = *strip.GetMIO().GetParams(0);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    p.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    strip.GetMIO().SaveToFileTIFF(Doc);
    ASSERT_FALSE(strip.GetMIO().Aborting);
  }
  ASSERT_GT(fs::file_size(Doc), 18u << 20);
  auto window = Start({Doc});
  window->Settings.MailHost = "127.0.0.1";
  window->Settings.MailUser = kUser;
  window->Settings.MailFrom = "sender@example.org";
  MailServer server(certificates_->path(), "starttls", "trusted", kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  window->Settings.MailPort = std::to_string(server.port());
  bool pressed = false, stillOpen = false;
  Send(*window, window->mnuMail, server.port(), "trusted", 1, [&](TfrmMail& d) {
    // Once some of the message is out.
    QObject::connect(d.RzProgress1, &QProgressBar::valueChanged, &d, [&pressed, &stillOpen, &d](int percent) {
      if (pressed || percent < 1) return;
      pressed = true;
      QTest::keyClick(&d, Qt::Key_Escape);
      stillOpen = d.isVisible();
    });
  });
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("stopped"), std::string::npos) << Shown[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(server.Message(1)));
}

TEST_F(MainWindowMailTest, TheMailProgramGetsEachAttachmentAsAnArgument) {
  const fs::path bin = Dir / "bin", arguments = Dir / "arguments.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                   << arguments.string() << ".part'\nmv '" << arguments.string() << ".part' '"
                                   << arguments.string() << "'\n";
  fs::permissions(bin / "xdg-email", fs::perms::owner_all);
  fs::create_directories(Dir / "config");
  std::ofstream(Dir / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n";
  kestrava::test::ScopedEnv path("PATH", bin.string() + ":" + GetEnvVar("PATH"));
  auto window = StartWith({{TPageKind::G4}, {TPageKind::Grey}, {TPageKind::Jpeg}});
  window->Settings.SendToExtMail = true;

  const auto handOver = [&](QAction* item, bool wholeFile) {
    fs::remove(arguments);
    bool shownWholeFile = !wholeFile;
    window->ShowMailWhatDialog = [&](TfrmMailWhat& d) {
      d.show();
      shownWholeFile = d.RB1->isChecked();
      QTest::mouseClick(d.btnSend, Qt::LeftButton);
    };
    item->trigger();
    EXPECT_EQ(shownWholeFile, wholeFile);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(arguments); }, kestrava::test::kPatienceMs));
    std::vector<std::string> lines;
    std::ifstream in(arguments);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // Two hand-overs of pages, each in a folder of its own in the cache folder.
  Select(*window, {0, 2});
  std::vector<fs::path> handOvers;
  for (int n = 0; n < 2; ++n) {
    const std::vector<std::string> given = handOver(window->pop2Mail, false);
    ASSERT_EQ(given.size(), 4u);
    const fs::path folder = fs::path(given[1]).parent_path();
    EXPECT_EQ(folder.parent_path(), Dir / "cache" / "Kestrava" / "mail");
    EXPECT_EQ(given, (std::vector<std::string>{"--attach", (folder / "my letter-1.tif").string(), "--attach",
                                               (folder / "my letter-3.tif").string()}));
    for (const int page : {1, 3}) {
      const fs::path file = folder / ("my letter-" + std::to_string(page) + ".tif");
      EXPECT_EQ(kestrava::test::TiffInfoDirectories(file).size(), 1u) << file;
    }
    handOvers.push_back(folder);
  }
  EXPECT_NE(handOvers[0], handOvers[1]);
  // The whole file as a copy of its own, which the document's later saves do not change.
  const std::vector<std::string> whole = handOver(window->mnuMail, true);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0], "--attach");
  EXPECT_EQ(fs::path(whole[1]).parent_path().parent_path(), Dir / "cache" / "Kestrava" / "mail");
  EXPECT_EQ(fs::path(whole[1]).filename(), "my letter.tif");
  EXPECT_EQ(ReadFileBytes(whole[1]), ReadFileBytes(Doc));
  EXPECT_TRUE(Shown.empty());
  // Once another program has rewritten the file, the mail program is not started, and the user
  // hears why.
  fs::remove(arguments);
  kestrava::test::WriteFileBytes(Doc, {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
  window->ShowMailWhatDialog = [](TfrmMailWhat& d) {
    d.show();
    QTest::mouseClick(d.btnSend, Qt::LeftButton);
  };
  window->mnuMail->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{"Another program changed the file \"my letter.tif\" after it was opened "
                                            "here. Nothing has been sent."});
  QTest::qWait(300);
  EXPECT_FALSE(fs::exists(arguments));
  Shown.clear();

  // The mail program may read them after the window has gone.
  window.reset();
  for (const fs::path& folder : handOvers) {
    EXPECT_TRUE(fs::exists(folder / "my letter-1.tif")) << folder;
    EXPECT_TRUE(fs::exists(folder / "my letter-3.tif")) << folder;
  }
  // A start removes the hand-over of more than a day ago and keeps the one of less.
  const auto age = [](const fs::path& folder, std::chrono::hours hours) {
    const fs::file_time_type then = fs::file_time_type::clock::now() - hours;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) fs::last_write_time(file.path(), then);
    fs::last_write_time(folder, then);
  };
  age(handOvers[0], std::chrono::hours(25));
  age(handOvers[1], std::chrono::hours(23));
  window = StartWith({{TPageKind::G4}});
  EXPECT_FALSE(fs::exists(handOvers[0]));
  EXPECT_TRUE(fs::exists(handOvers[1] / "my letter-1.tif"));
  EXPECT_TRUE(fs::exists(handOvers[1] / "my letter-3.tif"));
}

TEST_F(MainWindowMailTest, SettingsOpenTheOptionsOnTheirMailPage) {
  auto window = StartWith({{TPageKind::G4}});
  window->Settings.MailHost.clear();
  int32_t page = -1;
  window->ShowOptionsDialog = [&](TfrmOptions& d) {
    d.show();
    page = d.Pages->currentIndex();
    d.E_host->setText("mail.example.org");
    d.hide();
    return static_cast<int>(QDialog::Accepted);
  };
  bool offered = true;
  window->ShowMailDialog = [&](TfrmMail& d) {
    d.show();
    QTest::keyClicks(d.E_Subject, "Scans");
    QTest::keyClicks(d.E_To, "jane@example.org");
    offered = d.btnSend->isEnabled();
    QTest::mouseClick(d.btnSettings, Qt::LeftButton);
    EXPECT_TRUE(d.btnSend->isEnabled());
    d.hide();
  };
  window->mnuMail->trigger();
  EXPECT_FALSE(offered);
  EXPECT_EQ(page, TfrmOptions::pgEMail);
  EXPECT_EQ(window->Settings.MailHost, "mail.example.org");
}

}  // namespace
