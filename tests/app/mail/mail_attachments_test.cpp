// The attachment files of a mail, checked by libtiff's tools: each page written as a
// single-page TIFF file in the page's own form (a grey page from its 24-bit copy stays grey, a
// 1-bit palette page becomes BlackIsZero), under "<document>-<page>.tif"; and the argument
// list of the desktop's mail program; the folders of the hand-overs to it, each new and
// private, and which of them a start removes.
#include "app/mail/mail_attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <fstream>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/page_documents.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/view_units.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TempDir;
using kestrava::test::TPageKind;

TEST(MailAttachments, NamedAfterTheDocumentAndThePageNumber) {
  EXPECT_EQ(PageAttachmentName("/tmp/k/", "/home/u/scan.tif", 1), "/tmp/k/scan-2.tif");
  EXPECT_EQ(PageAttachmentName("/tmp/k/", "/home/u/my scan.v2.tiff", 3), "/tmp/k/my scan.v2-4.tif");
  EXPECT_EQ(MailProgramArguments({"/tmp/k/scan-2.tif", "/home/u/a b.tif"}),
            (std::vector<std::string>{"--attach", "/tmp/k/scan-2.tif", "--attach", "/home/u/a b.tif"}));
  EXPECT_TRUE(MailProgramArguments({}).empty());
}

class MailAttachmentFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
};

TEST_F(MailAttachmentFiles, PagesWrittenInTheirOwnFormAsTiffinfoReadsThem) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  struct Case {
    const char* name;
    TPageKind kind;
    // The record says 1-bit palette (as a page of a palette document may).
    bool onePaletteBit;
    std::vector<std::string> expected;  // in tiffinfo's report
  };
  const Case cases[] = {
      {"black and white", TPageKind::G4, false,
       {"Bits/Sample: 1", "Compression Scheme: CCITT Group 4", "Photometric Interpretation: min-is-white"}},
      {"1-bit palette", TPageKind::G4, true,
       {"Bits/Sample: 1", "Compression Scheme: LZW", "Photometric Interpretation: min-is-black"}},
      {"grey from its 24-bit copy", TPageKind::Grey, false,
       {"Bits/Sample: 8", "Samples/Pixel: 1", "Photometric Interpretation: min-is-black", "Compression Scheme: LZW"}},
      {"palette", TPageKind::Palette, false, {"Bits/Sample: 8", "Photometric Interpretation: palette color"}},
      {"colour", TPageKind::Jpeg, false, {"Samples/Pixel: 3", "Compression Scheme: JPEG"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMViewStore strip(false);
    TIEBitmap image;
    kestrava::test::MakePageImage({c.kind, 64, 40}, 3, image);
    strip.InsertImage(0);
    strip.InsertImage(1);
    strip.SetImage(1, image);
    TIOParamsVals& p = *strip.GetMIO().GetParams(1);
    const auto& encoding = kestrava::test::kPageEncodings[static_cast<size_t>(c.kind)];
    p.BitsPerSample = encoding.Bits;
    p.SamplesPerPixel = encoding.Samples;
    p.TIFF_PhotometInterpret = c.onePaletteBit ? ioTIFF_RGBPALETTE : encoding.Photometric;
    // A palette page is not a fax page: it comes with LZW.
    p.TIFF_Compression = c.onePaletteBit ? ioTIFF_LZW : encoding.Compression;
    p.SetPageIndex(1);
    TVavodIvIO io;
    const std::string file = PageAttachmentName(dir.path().string() + "/", "/docs/scan.tif", 1);
    ASSERT_TRUE(WritePageAttachment(strip, 1, io, file));
    EXPECT_EQ(fs::path(file).filename(), "scan-2.tif");
    const std::vector<std::string> directories = kestrava::test::TiffInfoDirectories(file);
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_NE(directories[0].find("Image Width: 64 Image Length: 40"), std::string::npos) << directories[0];
    for (const std::string& expected : c.expected) EXPECT_NE(directories[0].find(expected), std::string::npos) << directories[0];
    if (c.kind == TPageKind::Grey) {
      // Every grey value as it was, through libtiff's own decoder.
      const std::vector<unsigned char> pixels = kestrava::test::Tiff2RgbaPixels(file, 0, dir.path());
      ASSERT_EQ(pixels.size(), size_t{64 * 40 * 3});
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x)
          ASSERT_EQ(pixels[static_cast<size_t>((y * 64 + x) * 3)], image.GetScanline(y)[x]) << x << "," << y;
    }
    if (c.onePaletteBit) {
      // BlackIsZero keeps black black: the page's zero bits (black) decode as black.
      const std::vector<unsigned char> pixels = kestrava::test::Tiff2RgbaPixels(file, 0, dir.path());
      ASSERT_EQ(pixels.size(), size_t{64 * 40 * 3});
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const bool white = (image.GetScanline(y)[x >> 3] >> (7 - (x & 7)) & 1) != 0;
          ASSERT_EQ(pixels[static_cast<size_t>((y * 64 + x) * 3)], white ? 255 : 0) << x << "," << y;
        }
    }
  }
  // A page without an image writes nothing.
  TIEMViewStore empty(false);
  TVavodIvIO io;
  EXPECT_FALSE(WritePageAttachment(empty, 0, io, (dir / "none.tif").string()));
}

TEST(MailHandOvers, EachHandOverHasANewPrivateFolder) {
  TempDir cache;
  const std::string first = NewMailHandOverFolder(cache.path().string() + "/");
  const std::string second = NewMailHandOverFolder(cache.path().string() + "/");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), cache / "mail");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(NewMailHandOverFolder(""), "");
}

TEST(MailHandOvers, AStartRemovesWhatIsADayOldAndNothingElse) {
  using std::chrono::hours;
  TempDir cache, elsewhere;
  const fs::path mail = cache / "mail";
  std::ofstream(elsewhere / "keep.tif") << "not the program's";
  const auto agedTo = [](const fs::path& entry, hours age) {
    fs::last_write_time(entry, fs::file_time_type::clock::now() - age);
  };
  struct Case {
    const char* name;
    hours folderAge;
    std::vector<hours> fileAges;
    bool removed;
  };
  const Case cases[] = {
      {"a hand-over of two days ago", hours(48), {hours(48), hours(48)}, true},
      {"a hand-over of yesterday evening", hours(25), {hours(25)}, true},
      {"a hand-over of this morning", hours(23), {hours(23), hours(23)}, false},
      {"an old folder with a file changed since", hours(48), {hours(48), hours(1)}, false},
      {"a folder just made, still empty", hours(0), {}, false},
      {"an old folder left empty", hours(30), {}, true},
  };
  std::vector<fs::path> folders;
  for (const Case& c : cases) {
    const fs::path folder = NewMailHandOverFolder(cache.path().string() + "/");
    for (size_t n = 0; n < c.fileAges.size(); ++n) {
      const fs::path file = folder / ("page-" + std::to_string(n + 1) + ".tif");
      std::ofstream(file) << "page";
      agedTo(file, c.fileAges[n]);
    }
    agedTo(folder, c.folderAge);
    folders.push_back(folder);
  }
  // An old link to a folder elsewhere goes, what it leads to stays.
  fs::create_directory_symlink(elsewhere.path(), mail / "link");
  const timeval old[2] = {{::time(nullptr) - 3 * 86400, 0}, {::time(nullptr) - 3 * 86400, 0}};
  ASSERT_EQ(::lutimes((mail / "link").c_str(), old), 0);
  RemoveOldMailHandOvers(cache.path().string() + "/");
  for (size_t n = 0; n < std::size(cases); ++n) EXPECT_EQ(!fs::exists(folders[n]), cases[n].removed) << cases[n].name;
  EXPECT_FALSE(fs::exists(fs::symlink_status(mail / "link")));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.tif"));
  // No folder of hand-overs: nothing to do.
  TempDir none;
  RemoveOldMailHandOvers(none.path().string() + "/");
  RemoveOldMailHandOvers("");
}

}  // namespace
