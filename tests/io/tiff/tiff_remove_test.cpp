// Page removal and tag copying against libtiff and exiftool: the kept pages keep their tags,
// sub-directories and pixels in both byte orders, the linked structures of moved pages stay
// valid, and a removal that fails part-way leaves the document as it was.
#include "io/tiff/tiff_remove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_chain_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"

namespace kestrava::test {
namespace {

std::string Path(const std::filesystem::path& p) { return p.string(); }

int32_t RemoveFromStream(const std::filesystem::path& file, const std::vector<int32_t>& pages) {
  TIEWideFileStream stream(Path(file), fmOpenReadWrite);
  return RemoveTiffPages(stream, pages);
}

// The value exiftool reads for each tag, one per line, as numbers.
std::string ExifValues(const std::filesystem::path& file, const std::vector<std::string>& tags) {
  std::vector<std::string> argv{"exiftool", "-n", "-s3"};
  for (const std::string& t : tags) argv.push_back("-" + t);
  argv.push_back(Path(file));
  std::string out;
  RunTool(argv, &out);
  return out;
}

// exiftool's validation warnings, without the line that counts them.
std::vector<std::string> ExifWarnings(const std::filesystem::path& file) {
  std::string out;
  RunTool({"exiftool", "-validate", "-warning", "-a", "-s3", Path(file)}, &out);
  std::vector<std::string> warnings;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.find("Warnings") == std::string::npos && line != "OK") warnings.push_back(line);
  return warnings;
}

// What tiffcmp reports beyond the directory headings it prints for every page (its exit
// status does not tell).
std::vector<std::string> TiffCmpDifferences(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::string out;
  RunTool({"tiffcmp", Path(a), Path(b)}, &out);
  std::vector<std::string> differences;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("Directory ", 0) != 0) differences.push_back(line);
  return differences;
}

class TiffRemoveTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
    doc_ = MakeTiffDocument(dir_, "doc.tif", GetParam() ? std::vector<std::string>{"-B"} : std::vector<std::string>{"-L"});
  }

  TempDir dir_;
  TiffDocument doc_;
};

TEST_P(TiffRemoveTest, KeptPagesKeepTheirTagsPixelsAndByteOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> remove;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"nothing", {}, {0, 1, 2, 3, 4}},
      {"every page", {0, 1, 2, 3, 4}, {}},
      {"two pages", {1, 3}, {0, 2, 4}},
      {"unsorted with repeats", {3, 1, 1}, {0, 2, 4}},
      {"the first and one beyond the last", {0, 99}, {1, 2, 3, 4}},
      {"a negative index and the last", {-1, 4}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto byStream = dir_ / "by-stream.tif";
    const auto byFile = dir_ / "by-file.tif";
    std::filesystem::copy_file(doc_.file, byStream, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(doc_.file, byFile, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(RemoveFromStream(byStream, c.remove), int32_t(c.kept.size()));
    EXPECT_EQ(RemoveTiffPagesFromFile(Path(byFile), c.remove), int32_t(c.kept.size()));
    const auto bytes = ReadFileBytes(byFile);
    EXPECT_EQ(bytes, ReadFileBytes(byStream));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], GetParam() ? 'M' : 'I');
    if (c.kept.empty()) {
      EXPECT_EQ(bytes.size(), 8u);
      EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.end()), std::vector<unsigned char>(4, 0));
      continue;
    }
    std::vector<PageRef> expected;
    for (int k : c.kept) expected.push_back({doc_.file, k});
    ExpectPages(dir_, byFile, expected);
  }
}

// tiffcmp reads scanlines, which libtiff refuses for subsampled JPEG: the pages before it.
TEST_P(TiffRemoveTest, RemovingNothingGivesAFileTiffcmpFindsEqual) {
  if (!HaveTool("tiffcmp")) GTEST_SKIP() << "tiffcmp missing";
  const auto four = dir_ / "four.tif";
  const auto out = dir_ / "same.tif";
  ASSERT_EQ(RunTool({"tiffcp", Path(doc_.pages[0]), Path(doc_.pages[1]), Path(doc_.pages[2]), Path(doc_.pages[3]),
                     Path(four)}),
            0);
  std::filesystem::copy_file(four, out);
  ASSERT_EQ(RemoveTiffPagesFromFile(Path(out), {}), 4);
  EXPECT_TRUE(TiffCmpDifferences(four, out).empty()) << ::testing::PrintToString(TiffCmpDifferences(four, out));
  // The same comparison tells pages apart.
  ASSERT_EQ(RemoveTiffPagesFromFile(Path(out), std::vector<int32_t>{1}), 3);
  EXPECT_FALSE(TiffCmpDifferences(four, out).empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffRemoveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST(TiffRemove, ExifGpsAndInteroperabilityDirectoriesMoveWithTheirPage) {
  if (!HaveTiffTools() || !HaveTool("convert") || !HaveTool("exiftool")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const TiffDocument doc = MakeTiffDocument(dir);
  const auto exif = MakeExifGpsPage(dir);
  const auto file = dir / "with-exif.tif";
  {
    TIETIFFHandler handler(Path(doc.file));
    ASSERT_TRUE(handler.InsertPagesFromFile(Path(exif), 2));
    ASSERT_TRUE(handler.SaveToFile(Path(file)));
  }
  ASSERT_EQ(RemoveTiffPagesFromFile(Path(file), std::vector<int32_t>{0, 1, 4}), 3);
  ExpectPages(dir, file, {{exif, 0}, {doc.file, 2}, {doc.file, 4}});
  const std::vector<std::string> tags{"Make", "ExposureTime", "GPSLatitude", "GPSLongitude", "GPSAltitude",
                                      "InteropIndex"};
  EXPECT_EQ(ExifValues(file, tags), "Kestrava\n0.008\n48.5\n11.25\n520\nR98\n");
  EXPECT_EQ(ExifValues(file, tags), ExifValues(exif, tags));
  // exiftool finds nothing wrong that it did not find in the sources.
  std::vector<std::string> known = ExifWarnings(exif);
  for (const std::string& w : ExifWarnings(doc.file)) known.push_back(w);
  for (const std::string& w : ExifWarnings(file))
    EXPECT_NE(std::find(known.begin(), known.end(), w), known.end()) << w;
}

// A file of two grey pages, the second changed by edit (which may add IFDs of its own), from
// which the first page is then removed.
std::filesystem::path SecondPageLeft(const TempDir& dir,
                                     const std::function<void(TiffBuilder&, std::vector<TiffBuilder::Entry>&)>& edit) {
  TiffBuilder b;
  b.AddIFD(GreyPage(b, b.Data(std::vector<uint8_t>(16, 0x11))));
  auto entries = GreyPage(b, b.Data(std::vector<uint8_t>(16, 0x22)));
  edit(b, entries);
  b.Link(0, b.AddIFD(entries));
  const auto file = dir / "second.tif";
  WriteFileBytes(file, b.bytes);
  EXPECT_EQ(RemoveTiffPagesFromFile(Path(file), std::vector<int32_t>{0}), 1);
  return file;
}

// SubIFDs (a reduced-size image stored beside a page) and their strips move with the page.
TEST(TiffRemove, SubIfdsAndTheirDataMoveWithTheirPage) {
  TempDir dir;
  const auto file = SecondPageLeft(dir, [](TiffBuilder& b, std::vector<TiffBuilder::Entry>& entries) {
    entries.push_back(b.Long(330, {b.AddIFD(GreyPage(b, b.Data(std::vector<uint8_t>(16, 0x33))))}));
  });
  TIETIFFHandler handler(Path(file));
  ASSERT_EQ(handler.CountPages(), 1);
  const int32_t link = handler.FindTag(0, 330);
  ASSERT_GE(link, 0);
  const TIETIFFEntry& e = (*handler.Page(0))[size_t(link)];
  ASSERT_EQ(e.Kind, TIETIFFValueKind::SubIFD);
  ASSERT_EQ(e.SubIFDs.size(), 1u);
  const TIETIFFTagList& nested = e.SubIFDs[0];
  const int32_t strips = TIETIFFHandler::FindTagInList(nested, 273);
  ASSERT_GE(strips, 0);
  EXPECT_EQ(nested[size_t(strips)].Blocks.at(0), std::vector<uint8_t>(16, 0x33));
  if (HaveTool("exiftool")) {
    std::string out;
    RunTool({"exiftool", "-a", "-G1", "-s", "-n", "-SubIFD:ImageWidth", "-SubIFD:StripByteCounts", Path(file)}, &out);
    EXPECT_NE(out.find("[SubIFD]        ImageWidth                      : 8"), std::string::npos) << out;
    EXPECT_NE(out.find("StripByteCounts                 : 16"), std::string::npos) << out;
  }
}

TEST(TiffRemove, ShortStripOffsetsBecomeLong) {
  TempDir dir;
  const auto file = SecondPageLeft(dir, [](TiffBuilder& b, std::vector<TiffBuilder::Entry>& entries) {
    const std::vector<uint8_t>& strip = entries[5].value;  // a LONG at a small offset
    entries[5] = b.Short(273, {uint32_t(strip[0] | strip[1] << 8)});
  });
  TIETIFFHandler handler(Path(file));
  const TIETIFFEntry& e = (*handler.Page(0))[size_t(handler.FindTag(0, 273))];
  EXPECT_EQ(e.Type, tftLong);
  EXPECT_EQ(e.Blocks.at(0), std::vector<uint8_t>(16, 0x22));
}

TEST(TiffRemove, DataThatIsNoTiffIsLeftAlone) {
  const std::vector<uint8_t> text{'N', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F', ' ', 'f', 'i', 'l', 'e'};
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), int64_t(text.size()));
  stream.SetPosition(0);
  EXPECT_EQ(RemoveTiffPages(stream, std::vector<int32_t>{0}), 0);
  ASSERT_EQ(stream.Size(), int64_t(text.size()));
  EXPECT_EQ(std::memcmp(stream.Memory(), text.data(), text.size()), 0);
  EXPECT_EQ(stream.Position(), 0);

  TempDir dir;
  const auto file = dir / "text.tif";
  WriteFileBytes(file, {text.begin(), text.end()});
  EXPECT_EQ(RemoveTiffPagesFromFile(Path(file), std::vector<int32_t>{0}), 0);
  EXPECT_EQ(ReadFileBytes(file), std::vector<unsigned char>(text.begin(), text.end()));
  EXPECT_THROW(RemoveTiffPagesFromFile(Path(dir / "missing.tif"), std::vector<int32_t>{0}), EFOpenError);
}

// TIFF data further on in a stream: the bytes before it stay, offsets count from its start.
TEST(TiffRemove, DataAtAStreamPositionIsRewrittenInPlace) {
  const auto file = GreyPages(3);
  const std::vector<uint8_t> prefix(100, 0xEE);
  TMemoryStream stream;
  stream.WriteBuffer(prefix.data(), int64_t(prefix.size()));
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  stream.SetPosition(100);
  ASSERT_EQ(RemoveTiffPages(stream, std::vector<int32_t>{1}), 2);
  EXPECT_EQ(std::memcmp(stream.Memory(), prefix.data(), prefix.size()), 0);
  stream.SetPosition(100);
  TIETIFFHandler handler(stream);
  ASSERT_EQ(handler.CountPages(), 2);
  EXPECT_EQ((*handler.Page(0))[size_t(handler.FindTag(0, 273))].Blocks.at(0), std::vector<uint8_t>(16, 0));
  EXPECT_EQ((*handler.Page(1))[size_t(handler.FindTag(1, 273))].Blocks.at(0), std::vector<uint8_t>(16, 2));
}

// The new file goes through the safe replacement: a write that fails part-way (a file-size
// limit stands in for a full disk) leaves the document as it was.
TEST(TiffRemove, AFailureMidwayLeavesTheDocumentAsItWas) {
  TempDir dir;
  const auto file = dir / "doc.tif";
  {
    // One page large enough that the new file passes the limit set below.
    WriteFileBytes(file, GreyPages(4));
    TIETIFFHandler handler(Path(file));
    ASSERT_TRUE(handler.SetTagValue(*handler.Page(3), 65000, std::string(3000, 'x'), 2));
    ASSERT_TRUE(handler.SaveToFile(Path(file)));
  }
  const auto before = ReadFileBytes(file);
  {
    FileSizeLimit limit(1500);
    EXPECT_THROW(RemoveTiffPagesFromFile(Path(file), std::vector<int32_t>{0}), EStreamError);
  }
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"doc.tif"});
}

// The record's tags written into another encoder's file: exiftool reads them back, the image
// data and the other tags are kept.
TEST(CopyTiffTags, PutsTheRecordsTagsIntoTheTargetPage) {
  if (!HaveTiffTools() || !HaveTool("convert") || !HaveTool("exiftool")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const TiffDocument doc = MakeTiffDocument(dir);
  TIOParamsVals params;
  params.EXIF_Make = "Kestrava";
  params.EXIF_Model = "Copier";
  params.EXIF_Artist = "Tester";
  params.SetEXIFExposureTime(0.01);
  params.EXIF_HasEXIFData = true;
  const auto out = dir / "tagged.tif";
  ASSERT_TRUE(CopyTiffTags(nullptr, nullptr, Path(doc.file), Path(out), 1, params));
  // Page 1 is page 0 of a copy with only its first page for exiftool's eyes.
  TIETIFFHandler handler(Path(out));
  ASSERT_EQ(handler.CountPages(), 5);
  const auto page = dir / "page1.tif";
  ASSERT_TRUE(handler.SaveToFile(Path(page), 1));
  EXPECT_EQ(ExifValues(page, {"Make", "Model", "Artist", "ExposureTime"}), "Kestrava\nCopier\nTester\n0.01\n");
  EXPECT_EQ(PageRGBA(dir, out, 1), PageRGBA(dir, doc.file, 1));
  EXPECT_EQ(PageRGBA(dir, out, 0), PageRGBA(dir, doc.file, 0));
  EXPECT_EQ(ExifValues(out, {"IFD0:Make"}), "");
}

TEST(CopyTiffTags, WritesBackIntoTheSameStreamAndCutsIt) {
  TiffBuilder b;
  SetMagic(b, true, 444);
  const std::vector<uint8_t> image(40, 0x5A);
  const uint32_t at = b.Data(image);
  // A long value that the rewritten file no longer needs leaves the stream shorter.
  b.AddIFD({b.Bytes(48129, 1, std::vector<uint8_t>(16, 0x10)), b.Long(48256, {3}), b.Long(48257, {2}),
            b.Long(48320, {at}), b.Long(48321, {uint32_t(image.size())}),
            b.Bytes(65000, 7, std::vector<uint8_t>(4000, 0))});
  TMemoryStream stream;
  stream.WriteBuffer(b.bytes.data(), int64_t(b.bytes.size()));
  stream.SetPosition(0);
  TIETIFFHandler first(stream);
  first.DeleteTagAt(0, first.FindTag(0, 65000));
  TMemoryStream trimmed;
  ASSERT_TRUE(first.SaveToStream(trimmed));
  trimmed.SetPosition(0);

  TIOParamsVals params;
  params.EXIF_Make = "Kestrava";
  params.SetEXIFExposureTime(0.02);
  params.EXIF_HasEXIFData = true;
  ASSERT_TRUE(CopyTiffTags(&trimmed, &trimmed, "", "", 0, params));
  trimmed.SetPosition(0);
  TIETIFFHandler result(trimmed);
  ASSERT_EQ(result.CountPages(), 1);
  EXPECT_EQ(result.Magic(), 444);
  const TIETIFFTagList& page = *result.Page(0);
  EXPECT_EQ((*result.Page(0))[size_t(result.FindTag(0, 48320))].Blocks.at(0), image);
  EXPECT_GE(result.FindTag(0, 271), 0);
  const int32_t exif = result.FindTag(0, 34665);
  ASSERT_GE(exif, 0);
  EXPECT_EQ(page[size_t(exif)].Kind, TIETIFFValueKind::SubIFD);
  // The stream ends where the rewritten file ends.
  TMemoryStream again;
  ASSERT_TRUE(result.SaveToStream(again));
  EXPECT_EQ(again.Size(), trimmed.Size());
}

TEST(CopyTiffTags, ReportsWhatItCouldNotDo) {
  const std::vector<uint8_t> little = GreyPages(1), big = GreyPages(1, false);
  TIOParamsVals params;
  params.EXIF_Make = "Kestrava";
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    int32_t page;
  };
  const Case cases[] = {{"page that does not exist", &little, 3}, {"big-endian target", &big, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    stream.WriteBuffer(c.file->data(), int64_t(c.file->size()));
    stream.SetPosition(0);
    EXPECT_FALSE(CopyTiffTags(&stream, &stream, "", "", c.page, params));
    ASSERT_EQ(stream.Size(), int64_t(c.file->size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), c.file->data(), c.file->size()), 0);
  }
  TempDir dir;
  EXPECT_FALSE(CopyTiffTags(nullptr, nullptr, Path(dir / "missing.tif"), Path(dir / "out.tif"), 0, params));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.tif"));
}

}  // namespace
}  // namespace kestrava::test
