// Loading from addresses with every format's codec: one image through the single-image
// component (a JPEG and a page of a TIFF over https), whole documents through the multi-page
// component (every page of a TIFF over FTP, a JPEG over https through a private temporary file
// that is gone afterwards), and failed downloads setting Aborting and saying why. Files are
// made by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/io_test_support.h"
#include "tests/support/download_server.h"

namespace kestrava::test {
namespace {

class URLLoadTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
    if (!HaveTools({"openssl", "convert"})) GTEST_SKIP() << "openssl or ImageMagick missing";
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:red", (Files / "photo.jpg").string()}), 0);
    ASSERT_EQ(RunTool({"convert", "-size", "24x16", "xc:white", "xc:black", "xc:gray", "-compress", "lzw",
                       (Files / "three.tif").string()}),
              0);
    ASSERT_TRUE(MakeCertificate(Keys.path(), "server", "DNS:localhost,IP:127.0.0.1"));
    Https = std::make_unique<DownloadServer>("https", Files.path(), Keys.path(), "server");
    ASSERT_GT(Https->port(), 0);
    Authority = (Keys / "server.pem").string();
  }

  std::string Address(const std::string& path) const {
    return "https://localhost:" + std::to_string(Https->port()) + path;
  }

  TempDir Files, Keys;
  std::unique_ptr<DownloadServer> Https;
  std::string Authority;
};

TEST_F(URLLoadTest, OneImageLoadsByContentWhateverItsFormat) {
  struct Case {
    const char* path;
    int32_t width, height;
    TIOFileType type;
  };
  for (const Case& c : {Case{"/photo.jpg", 40, 30, ioJPEG}, Case{"/three.tif", 24, 16, ioTIFF}}) {
    TVavodIvIO io;
    io.DownloadCertificateAuthorities = Authority;
    int finished = 0;
    io.OnFinishWork = [&](TVavodIvIO&) { ++finished; };
    io.LoadFromURL(Address(c.path));
    EXPECT_FALSE(io.Aborting) << c.path << ": " << io.DownloadError;
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), c.width) << c.path;
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), c.height) << c.path;
    EXPECT_EQ(io.Params().FileType, c.type) << c.path;
    EXPECT_EQ(finished, 1) << c.path;
  }
}

TEST_F(URLLoadTest, FailedDownloadSetsAbortingAndSaysWhy) {
  TVavodIvIO io;
  io.DownloadCertificateAuthorities = Authority;
  int finished = 0;
  io.OnFinishWork = [&](TVavodIvIO&) { ++finished; };
  io.LoadFromURL(Address("/missing"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(io.DownloadError.find("404"), std::string::npos) << io.DownloadError;
  EXPECT_EQ(finished, 1);

  // Without the test's authority the server's certificate is unknown.
  TVavodIvIO untrusting;
  untrusting.LoadFromURL(Address("/photo.jpg"));
  EXPECT_TRUE(untrusting.Aborting);
  EXPECT_NE(untrusting.DownloadError.find("certificate"), std::string::npos) << untrusting.DownloadError;
}

TEST_F(URLLoadTest, EveryPageOfADocumentOverFtp) {
  if (!HaveFtpServer()) GTEST_SKIP() << "python3-pyftpdlib missing";
  DownloadServer ftp("ftp", Files.path(), {}, {}, {"--user", "scan", "--password", "pw1234"});
  ASSERT_GT(ftp.port(), 0);
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.LoadFromFile("FTP://scan:pw1234@127.0.0.1:" + std::to_string(ftp.port()) + "/three.tif");
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  ASSERT_EQ(strip.ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(strip.ImageOriginalWidth(i), 24);
    EXPECT_EQ(mio.GetParams(i)->FileType, ioTIFF);
  }
  EXPECT_TRUE(mio.LastFileName.empty());
}

TEST_F(URLLoadTest, OtherImagesGoThroughAPrivateTemporaryFileThatIsRemoved) {
  TempDir temp;
  const std::string saved = IETempFolder();
  IESetTempFolder(temp.path().string() + "/");
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.DownloadCertificateAuthorities = Authority;
  mio.LoadFromURL(Address("/photo.jpg"));
  IESetTempFolder(saved);
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  ASSERT_EQ(strip.ImageCount(), 1);
  EXPECT_EQ(strip.ImageOriginalWidth(0), 40);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the download's file is deleted";

  mio.LoadFromURL(Address("/cut/three.tif"));
  EXPECT_TRUE(mio.Aborting);
  EXPECT_FALSE(mio.ErrorText.empty());
  EXPECT_EQ(strip.ImageCount(), 1) << "a cut download loads nothing";
}

}  // namespace
}  // namespace kestrava::test
