// The file panel's reading of TIFF files: the information tip, the search text and the search's
// match, over files made by ImageMagick, tiffset and exiftool, and hostile files.
#include "app/panel/file_metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/model/file_info.h"
#include "app/model/messages.h"
#include "tests/app/panel/panel_files.h"
#include "tests/support/heap_peak.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;
namespace fs = std::filesystem;

class FileMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!panel_files::HaveTools()) GTEST_SKIP() << "ImageMagick, exiftool or libtiff's tools missing";
  }
  TempDir Dir;
};

// The lines of a tip.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

TEST_F(FileMetadataTest, TipsGiveSizePagesAndEachTextField) {
  // Three pages of 2480 x 3508 in a file of 153,600 bytes (the rest after the pages is padding).
  const fs::path three = panel_files::Page(Dir / "three.tif", 2480, 3508, 3, "Group4");
  fs::resize_file(three, 153600);
  const std::string longName(300, 'n');
  const fs::path named = panel_files::Page(Dir / "named.tif");
  ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-s", "269", longName, named.string()}), 0);
  const fs::path author = panel_files::Page(Dir / "author.tif");
  panel_files::ExifTool(author, {"-IPTC:By-line=  John Smith ", "-IPTC:ObjectName=Report"});
  const fs::path patient = panel_files::Page(Dir / "patient.tif");
  panel_files::WriteXmp(patient, panel_files::DicomPacket("PatientName", "Anna Smithers"));

  struct Case {
    const char* name;
    fs::path file;
    std::vector<std::string> lines;
  };
  const std::string size = MsgText("IE_FileSize") + ": ";
  const auto sizeLine = [](const fs::path& file) { return FileSizeText(file.string(), {}, true); };
  const Case cases[] = {
      {"pages and size", three, {"2480 x 3508 pixels, 3 pages", size + "150 KB"}},
      {"a long document name is cut",
       named,
       {"40 x 30 pixels", sizeLine(named), "",
        "Document name: " + std::string(251, 'n') + "..."}},
      {"IPTC title and author",
       author,
       {"40 x 30 pixels", sizeLine(author), "",
        "Document Title (IPTC): Report", "", "Author (IPTC): John Smith"}},
      {"DICOM name from the XMP packet",
       patient,
       {"40 x 30 pixels", sizeLine(patient), "",
        "Patient Name (DICOM): Anna Smithers"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(GetFileMetadata(c.file.string(), 0, true, true)), c.lines);
  }
}

TEST_F(FileMetadataTest, TipValuesAreTrimmedAndCutByCharacters) {
  EXPECT_EQ(TipValue("  short \t"), "short");
  EXPECT_EQ(TipValue(std::string(255, 'a')), std::string(255, 'a'));
  // 256 two-byte characters: 251 whole characters survive the cut.
  std::string umlauts;
  for (int i = 0; i < 256; ++i) umlauts += "\xC3\xBC";
  std::string cut;
  for (int i = 0; i < 251; ++i) cut += "\xC3\xBC";
  EXPECT_EQ(TipValue(umlauts), cut + "...");
  EXPECT_EQ(TipValue(umlauts, false), umlauts);
}

TEST_F(FileMetadataTest, SearchFindsAuthorOrPacketOnAnyPageInAnyCase) {
  const fs::path author = panel_files::Page(Dir / "author.tif");
  panel_files::ExifTool(author, {"-IPTC:By-line=John SMITH"});
  const fs::path patient = panel_files::Page(Dir / "patient.tif");
  panel_files::WriteXmp(patient, panel_files::DicomPacket("PatientName", "Anna Smithers"));
  const fs::path second = panel_files::Page(Dir / "second.tif");
  panel_files::AppendPage(second, "Jo Smithfield");
  const fs::path other = panel_files::Page(Dir / "other.tif");
  panel_files::ExifTool(other, {"-IPTC:By-line=Jones"});
  const fs::path jpeg = Dir / "smith.jpg";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "8x8", "xc:gray", jpeg.string()}), 0);
  panel_files::ExifTool(jpeg, {"-IPTC:By-line=Smith"});

  struct Case {
    const char* name;
    fs::path file;
    bool iptc, dicom, hit;
  };
  const Case cases[] = {
      {"IPTC author", author, true, false, true},
      {"IPTC author, IPTC off", author, false, true, false},
      {"packet", patient, false, true, true},
      {"packet, DICOM off", patient, true, false, false},
      {"author of the second page", second, true, false, true},
      {"another author", other, true, true, false},
      {"not a TIFF file", jpeg, true, true, false},
      {"both boxes off", author, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = GetFileMetadata(c.file.string(), 1, c.iptc, c.dicom);
    EXPECT_EQ(SearchTextMatches(text, "smith"), c.hit) << text;
  }
  // Three letters are no search.
  EXPECT_FALSE(SearchTextLongEnough(" smi "));
  EXPECT_FALSE(SearchTextMatches(GetFileMetadata(author.string(), 1, true, true), "smi"));
  EXPECT_TRUE(SearchTextLongEnough("smit"));
}

TEST_F(FileMetadataTest, TheTipReadsTheFirstPageOnlyAndTheSearchStopsAtItsBudget) {
  const fs::path file = panel_files::Page(Dir / "many.tif", 16, 16, 40);
  panel_files::AppendPage(file, "Late Smith");
  const std::optional<TFileFacts> tip = ReadTIFFFacts(file.string(), false, {});
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->PageCount, 41);
  EXPECT_EQ(tip->Pages.size(), 1u);
  // Time enough for any machine: the pages, not the clock, end this reading.
  TFileMetadataBudget unhurried;
  unhurried.Time = std::chrono::hours(1);
  const std::optional<TFileFacts> all = ReadTIFFFacts(file.string(), true, unhurried);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Pages.size(), 41u);
  EXPECT_TRUE(all->Complete);
  // A spent budget reads the first page and stops; a cancelled search reads nothing.
  TFileMetadataBudget spent;
  spent.Time = std::chrono::milliseconds(-1);
  const std::optional<TFileFacts> stopped = ReadTIFFFacts(file.string(), true, spent);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->Complete);
  EXPECT_LT(stopped->Pages.size(), 41u);
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(ReadTIFFFacts(file.string(), true, {}, &cancel));
}

TEST_F(FileMetadataTest, FilesThePanelDoesNotReadGiveNothing) {
  const fs::path page = panel_files::Page(Dir / "page.tif");
  fs::copy_file(page, Dir / "page.TIFF");
  fs::copy_file(page, Dir / "page.png");
  std::ofstream(Dir / "text.tif") << "not a TIFF file";
  ASSERT_EQ(::mkfifo((Dir / "fifo.tif").c_str(), 0600), 0);
  EXPECT_FALSE(GetFileMetadata((Dir / "page.TIFF").string(), 0, true, true).empty());
  for (const char* name : {"page.png", "text.tif", "missing.tif", "fifo.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetFileMetadata((Dir / name).string(), 0, true, true), "");
    EXPECT_EQ(GetFileMetadata((Dir / name).string(), 1, true, true), "");
  }
  EXPECT_TRUE(IsOnNetworkFileSystem("//server/share/a.tif"));
  EXPECT_FALSE(IsOnNetworkFileSystem(page.string()));
}

// Files from anywhere: every TIFF of the fuzz corpora, read for the tip and for the search,
// gives a tip that starts with the page size or nothing, and keeps to a small heap however
// large the sizes and counts the file claims. A crash is the sanitizer's to report; the guard
// only catches a reading that stalls, far beyond any run of a loaded machine.
TEST(FileMetadataHostile, FuzzCorpusFilesNeitherCrashNorStall) {
  constexpr auto kStallGuard = std::chrono::seconds(60);
  // The corpus files are a few kilobytes: a reading that needs more than this trusted a size
  // or count from the file.
  constexpr int64_t kHeapBound = int64_t{16} << 20;
  const bool metered = kestrava::test::HeapPeak::Available();
  int files = 0;
  for (const char* corpus : {"tiffread", "tiffchain", "multipage", "iemetadata"}) {
    const fs::path folder = kestrava::test::SourceDir() / "fuzz" / "corpus" / corpus;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      SCOPED_TRACE(entry.path().string());
      TempDir dir;
      const fs::path file = dir / "hostile.tif";
      fs::copy_file(entry.path(), file);
      const auto started = std::chrono::steady_clock::now();
      std::string tip;
      int64_t heap = 0;
      {
        std::optional<kestrava::test::HeapPeak> meter;
        if (metered) meter.emplace();
        tip = GetFileMetadata(file.string(), 0, true, true);
        GetFileMetadata(file.string(), 1, true, true);
        if (meter) heap = meter->Peak();
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, kStallGuard);
      EXPECT_LE(heap, kHeapBound);
      int width = -1, height = -1;
      if (!tip.empty()) {
        EXPECT_EQ(std::sscanf(tip.c_str(), "%d x %d ", &width, &height), 2) << tip;
        EXPECT_GE(width, 0);
        EXPECT_GE(height, 0);
      }
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
