// Opening images from addresses in the window: a JPEG, GIF, PNG and a three-page TIFF over
// https (a certificate of the test's own as the authority) each become a new document named
// after the address's file; a 404 and an unknown certificate are said plainly, without the
// address's password; an address typed into the open dialog is taken as it is; the progress
// bar follows a download and is gone after it; a body that never ends stops at the cap or at ESC
// without being held in memory; one that stalls or trickles stops after the stall time, or at
// ESC; nothing else opens or closes during a download.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "app/acquire/dpi_dialog.h"
#include "app/files/file_dialogs.h"
#include "app/model/messages.h"
#include "core/ietempfiles.h"
#include "io/ioparams.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/download_server.h"
#include "tests/support/heap_peak.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::DownloadServer;
using kestrava::test::HaveTools;
using kestrava::test::HeapPeak;
using kestrava::test::MakeCertificate;
using kestrava::test::RunTool;
using kestrava::test::TempDir;

class AddressWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    if (!HaveTools({"openssl", "convert"})) GTEST_SKIP() << "openssl or ImageMagick missing";
    for (const char* name : {"photo.jpg", "photo.gif", "photo.png"})
      ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:red", (Files / name).string()}), 0);
    ASSERT_EQ(RunTool({"convert", "-size", "24x16", "xc:white", "xc:black", "xc:gray", "-compress", "lzw",
                       (Files / "three.tif").string()}),
              0);
    ASSERT_TRUE(MakeCertificate(Keys.path(), "server", "DNS:localhost,IP:127.0.0.1"));
    Https = std::make_unique<DownloadServer>("https", Files.path(), Keys.path(), "server");
    ASSERT_GT(Https->port(), 0);
  }

  std::string Address(const std::string& path) const {
    return "https://localhost:" + std::to_string(Https->port()) + path;
  }

  std::unique_ptr<TfrmMain> Window() {
    auto window = Start({});
    window->DownloadOptions.CertificateAuthorities = (Keys / "server.pem").string();
    return window;
  }

  TempDir Files, Keys;
  std::unique_ptr<DownloadServer> Https;
};

TEST_F(AddressWindow, EveryFormatTheOpenReadsBecomesANewDocumentNamedAfterTheAddress) {
  struct Case {
    const char* path;
    int32_t pages, width;
    const char* document;
  };
  for (const Case& c : {Case{"/photo.jpg", 1, 40, "photo.tif"}, Case{"/photo.gif", 1, 40, "photo.tif"},
                        Case{"/photo.png", 1, 40, "photo.tif"}, Case{"/three.tif", 3, 24, "three.tif"}}) {
    auto window = Window();
    EXPECT_TRUE(window->OpenAddress(Address(c.path))) << c.path;
    ASSERT_TRUE(WaitUntilLoaded(*window));
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), c.pages) << c.path;
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), c.width) << c.path;
    EXPECT_TRUE(window->Doc.NewDocument) << c.path;
    EXPECT_EQ(std::filesystem::path(window->Doc.DocFileName).filename(), c.document) << c.path;
    EXPECT_TRUE(Shown.empty() || Shown.back().find("Could not") == std::string::npos) << Shown.back();
  }
}

TEST_F(AddressWindow, APdfIsImportedUnderTheAddressesNameAndTheLastFolderStays) {
  if (!HaveTools({"gs", "pdftoppm", "pdfinfo"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  ASSERT_EQ(RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a7", "-o",
                     (Files / "report.pdf").string(), "-c", "0 0 1 setrgbcolor 10 10 50 50 rectfill showpage"}),
            0);
  auto window = Window();
  window->ShowDpiDialog = [](TfrmDPI& dialog) { dialog.CB_DPI->setCurrentIndex(0); };
  window->Doc.LastDir = (Dir / "scans").string();
  ASSERT_TRUE(window->OpenAddress(Address("/report.pdf")));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_FALSE(window->PageCaptions[0].LoadFailed);
  EXPECT_EQ(window->Doc.DocFileName, (Dir / "scans" / "report.tif").string());
  EXPECT_EQ(window->Doc.LastDir, (Dir / "scans").string());
  EXPECT_FALSE(window->Doc.ConvertedSource);
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown.back().find("from \"report.pdf\""), std::string::npos) << Shown.back();
}

TEST_F(AddressWindow, FailedDownloadsAreSaidWithoutThePassword) {
  auto window = Window();
  EXPECT_FALSE(window->OpenAddress("https://reader:pa55word@localhost:" + std::to_string(Https->port()) + "/missing"));
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown.back().find("404"), std::string::npos) << Shown.back();
  EXPECT_EQ(Shown.back().find("pa55word"), std::string::npos) << Shown.back();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);

  window->DownloadOptions.CertificateAuthorities.clear();
  EXPECT_FALSE(window->OpenAddress(Address("/photo.jpg")));
  EXPECT_NE(Shown.back().find("certificate"), std::string::npos) << Shown.back();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
}

// A download that fails is said in the window's language, with its figures: the server's
// answer, a body cut short, one larger than the window takes, and an address without a file.
TEST_F(AddressWindow, AFailedDownloadIsSaidInTheWindowsLanguage) {
  struct Case {
    std::string address;
    int64_t maxBytes;
    std::string english, german;  // what follows the first line
  };
  const Case cases[] = {
      {Address("/missing"), int64_t{1} << 30,
       "The address could not be downloaded: The server answered 404.",
       "Die Adresse konnte nicht heruntergeladen werden: Der Server hat mit 404 geantwortet."},
      {Address("/big"), 1 << 20,
       "The address could not be downloaded: The file at the address is larger than 1048576 bytes.",
       "Die Adresse konnte nicht heruntergeladen werden: Die Datei unter der Adresse ist größer "
       "als 1048576 Bytes."},
      {"https://localhost:" + std::to_string(Https->port()), int64_t{1} << 30,
       "The address could not be downloaded: The address names no file after the server.",
       "Die Adresse konnte nicht heruntergeladen werden: Die Adresse nennt nach dem Server keine "
       "Datei."},
  };
  for (const bool german : {false, true}) {
    auto window = Window();
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.address + (german ? ", German" : ", English"));
      window->DownloadOptions.MaxBytes = c.maxBytes;
      Shown.clear();
      EXPECT_FALSE(window->OpenAddress(c.address));
      const std::string first = ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", c.address);
      EXPECT_EQ(Shown, std::vector<std::string>{first + "\n" + (german ? c.german : c.english)});
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
    }
  }
}

TEST_F(AddressWindow, TheProgressBarFollowsTheDownload) {
  // Bytes of no image format: the download is all the progress there is.
  std::string noise(200000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
  std::ofstream(Files / "noise.bin", std::ios::binary) << noise;
  auto window = Window();
  std::vector<int> shown;
  QTimer watch;
  // The server holds the second half of the file until the bar has shown the first half.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->ProgressBar1->isHidden()) return;
    const int value = window->ProgressBar1->value();
    shown.push_back(value);
    if (value > 0 && value < 100) std::ofstream(Files / "noise.bin.go") << "go";
  });
  watch.start(10);
  EXPECT_FALSE(window->OpenAddress(Address("/hold/noise.bin")));
  watch.stop();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int value) { return value > 0 && value < 100; }))
      << "the bar stayed at " << shown.back();
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_TRUE(window->ProgressBar1->isHidden());
}

// The body of a download that never ends goes to its private file as it comes: the open stops
// at the size cap, or at ESC, holding no more than a few buffers of it in memory, and leaves
// no file behind.
TEST_F(AddressWindow, ADownloadThatNeverEndsStopsAtTheCapOrAtEscWithoutHoldingItsBody) {
  if (!HeapPeak::Available()) GTEST_SKIP() << "no heap meter in this build";
  constexpr int64_t kCap = int64_t{48} << 20;
  const auto downloads = [] {
    int32_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(IETempPath()))
      count += entry.path().filename().string().rfind("download", 0) == 0 ? 1 : 0;
    return count;
  };
  auto window = Window();
  window->DownloadOptions.MaxBytes = kCap;
  const int32_t before = downloads();
  {
    HeapPeak heap;
    EXPECT_FALSE(window->OpenAddress(Address("/forever")));
    EXPECT_LT(heap.Peak(), kCap / 4);
  }
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown.back().find("larger than " + std::to_string(kCap)), std::string::npos) << Shown.back();
  EXPECT_EQ(downloads(), before);

  // ESC once the body is past a few megabytes.
  window->DownloadOptions.MaxBytes = int64_t{1} << 40;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (const auto& entry : std::filesystem::directory_iterator(IETempPath())) {
      std::error_code ec;
      if (entry.path().filename().string().rfind("download", 0) == 0 &&
          std::filesystem::file_size(entry.path(), ec) > (int64_t{4} << 20)) {
        QTest::keyClick(window.get(), Qt::Key_Escape);
        watch.stop();
      }
    }
  });
  watch.start(10);
  EXPECT_FALSE(window->OpenAddress(Address("/forever")));
  watch.stop();
  EXPECT_NE(Shown.back().find(MsgText("MsgAborted")), std::string::npos) << Shown.back();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(downloads(), before);
}

// A download that trickles stops once it has made no progress for the stall time and says so;
// one that gets no answer at all stops at ESC.
TEST_F(AddressWindow, AStalledDownloadEndsWithItsReasonOrAtEsc) {
  auto window = Window();
  window->DownloadOptions.StallSeconds = 2;
  window->DownloadOptions.TimeoutSeconds = 60;
  EXPECT_FALSE(window->OpenAddress(Address("/trickle")));
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown.back().find("no progress for 2 seconds"), std::string::npos) << Shown.back();
  EXPECT_TRUE(window->ProgressBar1->isHidden());

  window->DownloadOptions.StallSeconds = 60;
  QTimer::singleShot(300, window.get(), [&window] { QTest::keyClick(window.get(), Qt::Key_Escape); });
  EXPECT_FALSE(window->OpenAddress(Address("/stall")));
  EXPECT_NE(Shown.back().find(MsgText("MsgAborted")), std::string::npos) << Shown.back();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

// While the download runs the window goes on, but no other file opens into it and the window
// does not close.
TEST_F(AddressWindow, NothingElseOpensOrClosesDuringTheDownload) {
  std::ofstream(Files / "held.bin", std::ios::binary) << std::string(100000, 'x');
  auto window = Window();
  const std::string other = (Files / "three.tif").string();
  bool tried = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->ProgressBar1->isHidden() || window->ProgressBar1->value() == 0 || tried) return;
    tried = true;
    EXPECT_FALSE(window->OpenFileEx(other));
    EXPECT_FALSE(window->close());
    std::ofstream(Files / "held.bin.go") << "go";
  });
  watch.start(10);
  EXPECT_FALSE(window->OpenAddress(Address("/hold/held.bin")));
  watch.stop();
  ASSERT_TRUE(tried);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(AddressWindow, OpenDialogTakesATypedAddress) {
  TOpenVavodIvDialog dialog(nullptr);
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  dialog.show();
  name->setText(QString::fromStdString(Address("/photo.jpg")));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ChosenAddress(), Address("/photo.jpg"));
}

}  // namespace
