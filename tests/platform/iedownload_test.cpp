// Downloads through libcurl: addresses taken apart (credentials up to the last "@", ports that
// are no numbers), extensions made safe, and downloads from local HTTPS (a certificate of the
// test's own given as the authority), HTTP and FTP servers: whole files arrive byte for byte,
// and a 404, a cut body, a redirect from https to http, an unknown certificate, a body over the
// size cap, a stall past the time cap and the abort flag all fail, without the password in
// any message.
#include "platform/iedownload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/tstream.h"
#include "tests/support/download_server.h"

namespace kestrava::test {
namespace {

struct SplitCase {
  const char* name;
  const char* address;
  bool ok;
  int32_t kind;
  const char* user;
  const char* password;
  const char* host;
  int32_t port;
  const char* path;
};

const SplitCase kSplits[] = {
    {"CapitalSchemeIsAnAddress", "HTTPS://Example.org/a.tif", true, 2, "", "", "Example.org", 443, "/a.tif"},
    {"SingleSlashIsNoAddress", "http:/example.org/a.tif", false, 0, "", "", "", 0, ""},
    {"HostWithoutPathFails", "http://example.org", false, 0, "", "", "", 0, ""},
    {"HostAndSlashAsksForTheRoot", "http://example.org/", true, 1, "", "", "example.org", 80, "/"},
    {"FtpWithLoginAndPort", "ftp://scan:secret@files.example.org:2121/in/page.TIF", true, 3, "scan", "secret",
     "files.example.org", 2121, "/in/page.TIF"},
    {"UserWithoutPasswordFails", "ftp://scan@files.example.org/page.tif", false, 0, "", "", "", 0, ""},
    {"PasswordMayHoldAnAtSign", "ftp://scan:p@ss@host/x.tif", true, 3, "scan", "p@ss", "host", 21, "/x.tif"},
    {"AtSignInThePathIsNoLogin", "http://host/a@b.tif", true, 1, "", "", "host", 80, "/a@b.tif"},
    {"PortThatIsNoNumberTakesTheSchemes", "https://host:abc/x.png", true, 2, "", "", "host", 443, "/x.png"},
    {"PortOutOfRangeTakesTheSchemes", "ftp://host:70000/x.png", true, 3, "", "", "host", 21, "/x.png"},
    {"BracketedIPv6WithPort", "http://[::1]:8080/x.gif", true, 1, "", "", "::1", 8080, "/x.gif"},
    {"EmptyHostFails", "http:///x.gif", false, 0, "", "", "", 0, ""},
    {"OtherSchemeFails", "file:///etc/passwd", false, 0, "", "", "", 0, ""},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, AddressParts) {
  const SplitCase& c = GetParam();
  TIEURLParts parts;
  std::string why;
  ASSERT_EQ(IESplitURL(c.address, parts, why), c.ok) << why;
  if (!c.ok) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(parts.Kind, c.kind);
  EXPECT_EQ(parts.User, c.user);
  EXPECT_EQ(parts.Password, c.password);
  EXPECT_EQ(parts.Host, c.host);
  EXPECT_EQ(parts.Port, c.port);
  EXPECT_EQ(parts.Path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SplitTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(URLTypeTest, KindsByScheme) {
  EXPECT_EQ(IEGetURLType("http://x/"), 1);
  EXPECT_EQ(IEGetURLType("HtTpS://x/"), 2);
  EXPECT_EQ(IEGetURLType("FTP://x/"), 3);
  EXPECT_EQ(IEGetURLType("/home/user/http://x"), 0);
  EXPECT_EQ(IEGetURLType("ftp:/x"), 0);
  EXPECT_EQ(IEGetURLType(""), 0);
}

TEST(SafeExtensionTest, OnlyLettersAndDigitsInLowerCaseAtMostEight) {
  EXPECT_EQ(IESafeExtension("JPEG"), "jpeg");
  EXPECT_EQ(IESafeExtension("../../etc/x"), "etcx");
  EXPECT_EQ(IESafeExtension("svg+xml"), "svgxml");
  EXPECT_EQ(IESafeExtension("vnd.ms-photo-and-more"), "vndmspho");
  EXPECT_EQ(IESafeExtension("t\xc3\xa4st"), "tst");
  EXPECT_EQ(IESafeExtension("/;*"), "");
}

// Servers over a folder with a file of known bytes; the https server's certificate is the
// authority the downloads are given.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
    for (int i = 0; i < 300000; ++i) Bytes.push_back(static_cast<char>((i * 7) ^ (i >> 9)));
    WriteFileBytes(Files / "page.tif", std::vector<unsigned char>(Bytes.begin(), Bytes.end()));
    ASSERT_TRUE(MakeCertificate(Keys.path(), "server", "DNS:localhost,IP:127.0.0.1"));
    Http = std::make_unique<DownloadServer>("http", Files.path());
    ASSERT_GT(Http->port(), 0);
    Https = std::make_unique<DownloadServer>(
        "https", Files.path(), Keys.path(), "server",
        std::vector<std::string>{"--redirect", "http://127.0.0.1:" + std::to_string(Http->port()) + "/page.tif"});
    ASSERT_GT(Https->port(), 0);
    Options.CertificateAuthorities = (Keys / "server.pem").string();
  }

  std::string HttpsAddress(const std::string& path) const {
    return "https://localhost:" + std::to_string(Https->port()) + path;
  }

  TempDir Files, Keys;
  std::string Bytes;
  std::unique_ptr<DownloadServer> Http, Https;
  TIEDownloadOptions Options;
};

std::string Contents(TMemoryStream& stream) {
  return {static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

TEST_F(DownloadTest, HttpsFileArrivesWholeWithProgressAndItsContentType) {
  TMemoryStream stream;
  std::vector<int32_t> percents;
  const TIEDownloadResult result =
      IEDownloadURL(HttpsAddress("/page.tif"), stream, Options, [&](int32_t p) { percents.push_back(p); });
  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(Contents(stream), Bytes);
  EXPECT_EQ(result.ContentText, "tiff");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(DownloadTest, PlainHttpFileArrivesWhole) {
  TMemoryStream stream;
  const TIEDownloadResult result =
      IEDownloadURL("http://127.0.0.1:" + std::to_string(Http->port()) + "/page.tif", stream, Options);
  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(Contents(stream), Bytes);
}

struct FailureCase {
  const char* name;
  const char* path;
  int64_t maxBytes;
  bool trustServer;
  const char* says;
};

const FailureCase kFailures[] = {
    {"NotFound", "/missing", 1 << 30, true, "404"},
    {"BodyCutShort", "/cut/page.tif", 1 << 30, true, ""},
    {"RedirectFromHttpsToHttp", "/redirect", 1 << 30, true, "elsewhere"},
    {"UnknownCertificate", "/page.tif", 1 << 30, false, "certificate"},
    {"AnnouncedBodyOverTheCap", "/big", 1 << 20, true, "larger"},
    {"StreamedBodyOverTheCap", "/big-stream", 1 << 20, true, "larger"},
};

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FailsSayingWhy) {
  const FailureCase& c = GetParam();
  TIEDownloadOptions options = Options;
  options.MaxBytes = c.maxBytes;
  if (!c.trustServer) {
    // Another authority than the one that made the server's certificate.
    ASSERT_TRUE(MakeCertificate(Keys.path(), "other", "DNS:localhost"));
    options.CertificateAuthorities = (Keys / "other.pem").string();
  }
  TMemoryStream stream;
  const TIEDownloadResult result = IEDownloadURL(HttpsAddress(c.path), stream, options);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Aborted);
  EXPECT_NE(result.Error.find(c.says), std::string::npos) << result.Error;
  EXPECT_FALSE(result.Error.empty());
  EXPECT_LE(stream.Size(), c.maxBytes);
}

INSTANTIATE_TEST_SUITE_P(Https, DownloadFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, AbortFlagAndTimeCapStopATricklingTransfer) {
  TMemoryStream stream;
  std::atomic<int> asked{0};
  const TIEDownloadResult aborted = IEDownloadURL(HttpsAddress("/slow"), stream, Options, {}, [&] {
    // Set once the transfer has run for a while.
    return ++asked > 20 && stream.Size() > 0;
  });
  EXPECT_FALSE(aborted.Ok);
  EXPECT_TRUE(aborted.Aborted);

  TIEDownloadOptions capped = Options;
  capped.TimeoutSeconds = 1;
  TMemoryStream second;
  const TIEDownloadResult timedOut = IEDownloadURL(HttpsAddress("/slow"), second, capped);
  EXPECT_FALSE(timedOut.Ok);
  EXPECT_FALSE(timedOut.Aborted);
  EXPECT_LT(second.Size(), 60 * 1024);
}

// A server that answers nothing, or sends a byte now and then, is given up after the stall time
// with the reason, well before the time cap; the abort flag ends a silent transfer as well.
TEST_F(DownloadTest, AStalledOrTricklingTransferEndsAfterTheStallTime) {
  TIEDownloadOptions options = Options;
  options.StallSeconds = 2;
  options.TimeoutSeconds = 60;
  for (const char* path : {"/stall", "/trickle"}) {
    SCOPED_TRACE(path);
    TMemoryStream stream;
    const TIEDownloadResult result = IEDownloadURL(HttpsAddress(path), stream, options);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Aborted);
    EXPECT_NE(result.Error.find("no progress for 2 seconds"), std::string::npos) << result.Error;
  }

  TMemoryStream stream;
  int asked = 0;
  options.StallSeconds = 60;
  const TIEDownloadResult aborted =
      IEDownloadURL(HttpsAddress("/stall"), stream, options, {}, [&] { return ++asked > 3; });
  EXPECT_FALSE(aborted.Ok);
  EXPECT_TRUE(aborted.Aborted);
  EXPECT_EQ(asked, 4) << "the flag ends the transfer the first time it is found set";
}

TEST_F(DownloadTest, FtpLoginFromTheAddressAndNoPasswordInAnyMessage) {
  if (!HaveFtpServer()) GTEST_SKIP() << "python3-pyftpdlib missing";
  DownloadServer ftp("ftp", Files.path(), {}, {}, {"--user", "scan", "--password", "se@cret"});
  ASSERT_GT(ftp.port(), 0);
  const std::string host = "127.0.0.1:" + std::to_string(ftp.port());
  TMemoryStream stream;
  const TIEDownloadResult result = IEDownloadURL("ftp://scan:se@cret@" + host + "/page.tif", stream, Options);
  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(Contents(stream), Bytes);
  EXPECT_EQ(result.ContentText, "tif");

  for (const std::string& address : {"ftp://scan:wrong-se@cret@" + host + "/page.tif",
                                    "ftp://scan:se@cret@" + host + "/missing.tif"}) {
    TMemoryStream failed;
    const TIEDownloadResult refused = IEDownloadURL(address, failed, Options);
    EXPECT_FALSE(refused.Ok) << address;
    EXPECT_FALSE(refused.Error.empty());
    EXPECT_EQ(refused.Error.find("se@cret"), std::string::npos) << refused.Error;
  }
}

TEST(DownloadRefusalTest, DeadPortFailsClearly) {
  TMemoryStream stream;
  TIEDownloadOptions options;
  options.ConnectTimeoutSeconds = 5;
  // Port 1 on the loopback: nothing listens there.
  const TIEDownloadResult result = IEDownloadURL("http://127.0.0.1:1/x.tif", stream, options);
  EXPECT_FALSE(result.Ok);
  EXPECT_NE(result.Error.find("failed"), std::string::npos) << result.Error;
}

}  // namespace
}  // namespace kestrava::test
