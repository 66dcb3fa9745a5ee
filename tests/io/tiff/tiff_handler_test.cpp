// The page-chain handler against libtiff: pages inserted, written and re-read keep their tags
// (tiffinfo, with EXIF and GPS sub-directories) and pixels (tiff2rgba); tag values written are
// read back by tiffdump; damaged chains end safely; a failed save leaves the file alone.
#include "io/tiff/tiff_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "core/iestreams.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_chain_view.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_chain_fixture.h"
#include "tests/support/file_size_limit.h"

namespace kestrava::test {
namespace {

std::string Path(const std::filesystem::path& p) { return p.string(); }

// Page references are zero-based, so a count of 3 lists pages 0, 1 and 2 in file order.
std::vector<PageRef> PagesOf(const std::filesystem::path& file, int count) {
  std::vector<PageRef> pages;
  for (int i = 0; i < count; ++i) pages.push_back({file, i});
  return pages;
}

// tiffdump's line for a tag of the first directory ("" when absent).
std::string DumpLine(const std::filesystem::path& file, uint16_t tag) {
  std::string out;
  RunTool({"tiffdump", file.string()}, &out);
  std::istringstream lines(out);
  std::string line;
  // tiffdump prints a tag it knows as a name followed by the number in parentheses, such as
  // "(273)", and one it doesn't know as the bare number and its hex form, such as "65000
  // (0xfde8)". Both spellings are tried, so callers need not know which kind a tag is.
  const std::string named = "(" + std::to_string(tag) + ")";
  const std::string numbered = std::to_string(tag) + " (0x";
  while (std::getline(lines, line)) {
    // Directories are numbered from 0, so this heading opens the second page. Without the stop, a
    // tag missing from the first page could be answered from a later one.
    if (line.rfind("Directory 1", 0) == 0) break;
    if (line.find(named) != std::string::npos || line.rfind(numbered, 0) == 0) return line;
  }
  return {};
}

// Gives each test its own folder with a five-page document, also available as one file per page,
// and two files cut from it: old.tif holds document pages 0 to 2 and new.tif pages 3 and 4. Tests
// name expected pages by source file and index, and ExpectPages compares a saved file with that
// list.
class TiffHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests may use the paths
    // below without checking them.
    if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
    doc_ = MakeTiffDocument(dir_);
    // Three pages to insert into, two to insert.
    old_ = dir_ / "old.tif";
    new_ = dir_ / "new.tif";
    ASSERT_EQ(RunTool({"tiffcp", Path(doc_.pages[0]), Path(doc_.pages[1]), Path(doc_.pages[2]), Path(old_)}), 0);
    ASSERT_EQ(RunTool({"tiffcp", Path(doc_.pages[3]), Path(doc_.pages[4]), Path(new_)}), 0);
  }

  TempDir dir_;
  TiffDocument doc_;
  std::filesystem::path old_, new_;
};

TEST_F(TiffHandlerTest, InsertedPagesKeepTagsAndPixelsAtEveryPosition) {
  struct Case {
    const char* name;
    int32_t at;
    std::vector<std::pair<bool, int>> order;  // (from the inserted file, its page)
  };
  // The old file has three pages and the new one two, so every case must end with five. Inserting
  // at 1, for example, gives old 0, new 0, new 1, old 1, old 2. Positions 3 and 99 expect the same
  // order, because a position at or past the page count appends.
  const Case cases[] = {
      {"before the first", 0, {{true, 0}, {true, 1}, {false, 0}, {false, 1}, {false, 2}}},
      {"in the middle", 1, {{false, 0}, {true, 0}, {true, 1}, {false, 1}, {false, 2}}},
      {"at the count appends", 3, {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}}},
      {"past the count appends", 99, {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inserting changes the handler's own page list, so each case starts from a newly loaded one.
    // Sharing a handler would make the count grow from 5 to 7 in the second case.
    TIETIFFHandler handler;
    ASSERT_TRUE(handler.LoadFromFile(Path(old_)));
    ASSERT_TRUE(handler.InsertPagesFromFile(Path(new_), c.at));
    EXPECT_EQ(handler.CountPages(), 5);
    const auto out = dir_ / "inserted.tif";
    ASSERT_TRUE(handler.SaveToFile(Path(out)));
    std::vector<PageRef> sources;
    for (const auto& [inserted, page] : c.order) sources.push_back({inserted ? new_ : old_, page});
    ExpectPages(dir_, out, sources);
  }
}

TEST_F(TiffHandlerTest, SavesAllPagesOrOnlyTheOneAsked) {
  TIETIFFHandler handler(Path(doc_.file));
  ASSERT_EQ(handler.CountPages(), 5);
  const auto all = dir_ / "all.tif";
  const auto one = dir_ / "one.tif";
  // A page argument of -1 saves the whole chain, while an index of 0 or more saves that page
  // alone.
  ASSERT_TRUE(handler.SaveToFile(Path(all), -1));
  ASSERT_TRUE(handler.SaveToFile(Path(one), 1));
  ExpectPages(dir_, all, PagesOf(doc_.file, 5));
  ExpectPages(dir_, one, {{doc_.file, 1}});
  std::string dump;
  RunTool({"tiffdump", Path(one)}, &dump);
  // Page 1 has a successor in the source document. Saved alone it must end the chain, so its
  // next-directory link has to be 0 and not a leftover offset.
  EXPECT_NE(dump.find("next 0 (0)"), std::string::npos) << dump;

  // One page written after the others of a file, at its end, and linked from the last page.
  TMemoryStream stream;
  TIETIFFHandler two;
  ASSERT_TRUE(two.LoadFromFile(Path(old_)));
  // Removes the last of the three pages, so the stream below holds old pages 0 and 1.
  two.DeletePage(2);
  ASSERT_TRUE(two.SaveToStream(stream));
  EXPECT_FALSE(handler.WritePage(stream, 3, 1001));  // offsets of IFDs are even
  // The document has pages 0 to 4, so index 5 is refused even though the offset 1000 is even.
  EXPECT_FALSE(handler.WritePage(stream, 5, 1000));
  // Rounds the end up to an even offset: a stream of 1235 bytes gives 1236, one of 1236 stays as
  // it is. SetSize then adds the padding byte, so the page starts exactly at the end of the
  // stream.
  const int64_t end = stream.Size() + stream.Size() % 2;
  stream.SetSize(end);
  stream.Seek(end, soBeginning);
  const std::optional<uint32_t> ifd = handler.WritePage(stream, 3, end);
  // WritePage returns the offset of the directory it wrote. That equals the requested position, so
  // the caller can use the result directly as a link value.
  ASSERT_EQ(ifd, uint32_t(end));
  stream.Seek(0, soBeginning);
  TIETIFFHandler back(stream);
  // The third page is in the stream but nothing points to it yet, so a reader following the chain
  // still finds two.
  ASSERT_EQ(back.CountPages(), 2);
  const TIFFIFDContext file(stream, true, 0);
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, where the walk begins.
  uint8_t first[4];
  ASSERT_TRUE(file.ReadAt(4, first, 4));
  TIFFChainPage page;
  uint32_t next = 0;
  ASSERT_TRUE(TIFFReadChainPage(stream, file.Get32(first), page, next));
  // The second read starts from the link the first one returned and leaves `page` describing the
  // last page of the chain. Its Link is the stream position of that page's next-directory field,
  // which is overwritten below to attach the new page.
  ASSERT_TRUE(TIFFReadChainPage(stream, next, page, next));
  stream.Seek(page.Link, soBeginning);
  // The four bytes go out in the machine's own order, which on a little-endian host is also the
  // order of this "II" stream.
  stream.WriteBuffer(&*ifd, 4);
  const auto linked = dir_ / "linked.tif";
  stream.SaveToFile(Path(linked));
  ExpectPages(dir_, linked, {{old_, 0}, {old_, 1}, {doc_.file, 3}});
}

TEST_F(TiffHandlerTest, PagesOfTheOtherByteOrderAreConvertedWhenTheirSamplesAreBytes) {
  const TiffDocument big = MakeTiffDocument(dir_, "big.tif", {"-B"});
  TIETIFFHandler handler(Path(old_));
  ASSERT_TRUE(handler.InsertPagesFromFile(Path(big.file), 1));
  const auto out = dir_ / "mixed.tif";
  ASSERT_TRUE(handler.SaveToFile(Path(out)));
  // The handler that receives pages keeps its byte order, and the inserted pages are converted to
  // it. The result has eight pages: old 0, the five big-endian ones, then old 1 and old 2.
  EXPECT_EQ(ReadFileBytes(out)[0], 'I');
  std::vector<PageRef> expected{{old_, 0}};
  for (const PageRef& p : PagesOf(big.file, 5)) expected.push_back(p);
  expected.push_back({old_, 1});
  expected.push_back({old_, 2});
  ExpectPages(dir_, out, expected);

  // An empty handler takes the file's byte order as it is.
  TIETIFFHandler empty;
  ASSERT_TRUE(empty.InsertPagesFromFile(Path(big.file), 0));
  EXPECT_FALSE(empty.LittleEndian());
  const auto kept = dir_ / "kept.tif";
  ASSERT_TRUE(empty.SaveToFile(Path(kept)));
  EXPECT_EQ(ReadFileBytes(kept)[0], 'M');
  ExpectPages(dir_, kept, PagesOf(big.file, 5));
}

TEST_F(TiffHandlerTest, PagesWhoseSamplesDependOnTheByteOrderAreRefused) {
  const auto grey16 = dir_ / "grey16.tif";
  const auto big16 = dir_ / "big16.tif";
  RunTool({"convert", "-size", "8x8", "gradient:", "-colorspace", "gray", "-depth", "16", Path(grey16)});
  ASSERT_EQ(RunTool({"tiffcp", "-B", Path(grey16), Path(big16)}), 0);
  TIETIFFHandler handler(Path(old_));
  // Converting a page turns its tag values but not its image data. A 16-bit sample 0x0102 stored
  // as 01 02 would then read as 0x0201, so the insertion is refused, and the page count and byte
  // order must stay as they were.
  EXPECT_FALSE(handler.InsertPagesFromFile(Path(big16), 0));
  EXPECT_EQ(handler.CountPages(), 3);
  EXPECT_TRUE(handler.LittleEndian());

  // Turning a whole handler follows the same rule.
  TIETIFFHandler deep(Path(big16));
  // The argument true asks for little-endian. A refusal leaves the handler in its former order, so
  // no page is left half converted.
  EXPECT_FALSE(deep.SetByteOrder(true));
  EXPECT_FALSE(deep.LittleEndian());
  const TiffDocument big = MakeTiffDocument(dir_, "big.tif", {"-B"});
  TIETIFFHandler bytes(Path(big.file));
  ASSERT_TRUE(bytes.SetByteOrder(true));
  const auto turned = dir_ / "turned.tif";
  ASSERT_TRUE(bytes.SaveToFile(Path(turned)));
  EXPECT_EQ(ReadFileBytes(turned)[0], 'I');
  ExpectPages(dir_, turned, PagesOf(big.file, 5));
}

TEST_F(TiffHandlerTest, ExifAndGpsDirectoriesTravelWithTheirPage) {
  // An empty path means the page could not be made, which is treated as a reason to skip and not
  // as a failure.
  const auto exif = MakeExifGpsPage(dir_);
  if (exif.empty()) GTEST_SKIP() << "exiftool missing";
  TIETIFFHandler handler(Path(old_));
  ASSERT_TRUE(handler.InsertPagesFromFile(Path(exif), 1));
  const auto out = dir_ / "with-exif.tif";
  ASSERT_TRUE(handler.SaveToFile(Path(out)));
  ExpectPages(dir_, out, {{old_, 0}, {exif, 0}, {old_, 1}, {old_, 2}});
  EXPECT_NE(ReadTiffInfo(out).pages[1].find("Latitude: 48.000000,30.000000"), std::string::npos);

  // The EXIF tag copied alone to another page brings its whole directory.
  TIETIFFHandler source(Path(exif));
  // The arguments are the source page, the index of the tag within that page, the target page and
  // the source handler. Tag 34665 holds only an offset to the EXIF directory, and that offset
  // means nothing in another file, so the directory itself has to be copied along. Target page 3
  // is the old file's page 2, moved up by the earlier insertion.
  ASSERT_TRUE(handler.CopyTag(0, source.FindTag(0, 34665), 3, source));
  ASSERT_TRUE(handler.SaveToFile(Path(out)));
  const std::string page3 = ReadTiffInfo(out).pages[3];
  EXPECT_NE(page3.find("ExposureTime: 0.008000"), std::string::npos) << page3;
  EXPECT_NE(page3.find("DateTimeOriginal: 2024:01:02 03:04:05"), std::string::npos) << page3;
}

TEST_F(TiffHandlerTest, CopyingBetweenByteOrdersChangesNothing) {
  const auto big = dir_ / "big-one.tif";
  ASSERT_EQ(RunTool({"tiffcp", "-B", Path(doc_.pages[0]), Path(big)}), 0);
  TIETIFFHandler little(Path(old_)), bigHandler(Path(big));
  const size_t before = little.Page(0)->size();
  // Even a single SHORT such as tag 262 is refused between handlers of different byte order. The
  // tag count is compared afterwards to show that nothing was added.
  EXPECT_FALSE(little.CopyTag(0, bigHandler.FindTag(0, 262), 0, bigHandler));
  EXPECT_EQ(little.Page(0)->size(), before);
  // The remaining refusals are a target page past the end (7 of 3 pages) and a tag index that the
  // source page doesn't have (999).
  EXPECT_FALSE(little.CopyTag(0, 0, 7, little));
  EXPECT_FALSE(little.CopyTag(0, 999, 0, little));
}

TEST(TiffHandler, SetTagValueStoresWhatLibtiffReadsBack) {
  if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  struct Case {
    const char* name;
    uint16_t type;
    TIETIFFValue value;
    const char* dumped;  // tiffdump's rendering after the tag, or nullptr when refused
  };
  // Rationals are stored over 10000 where the numerator fits: 72.5 becomes 725000/10000.
  // 1234567.891 would need 12345678910, above the 32-bit limit of 4294967295, so it gets a smaller
  // denominator, and 5e9 doesn't fit even over 1. ASCII counts include the terminating zero: "Café
  // €" is nine UTF-8 bytes, so 10. The lone byte E9 is read as é and written as C3 A9, making 5
  // bytes plus the zero, so 6. tiffdump shows bytes outside ASCII in octal.
  const Case cases[] = {
      {"rational keeps four decimals", tftRational, 72.5, "RATIONAL (5) 1<72.5>"},
      {"large rational keeps fewer decimals", tftRational, 1234567.891, "RATIONAL (5) 1<1.23457e+06>"},
      {"signed rational", tftSRational, -2.25, "SRATIONAL (10) 1<-2.25>"},
      {"rational beyond 32 bits is refused", tftRational, 5e9, nullptr},
      {"negative unsigned rational is refused", tftRational, -1.0, nullptr},
      {"short", tftShort, int64_t(300), "SHORT (3) 1<300>"},
      {"short out of range is refused", tftShort, int64_t(70000), nullptr},
      {"signed short", tftSShort, int64_t(-5), "SSHORT (8) 1<-5>"},
      {"long above 2^31", tftLong, int64_t(3000000000), "LONG (4) 1<3000000000>"},
      {"whole real as long", tftLong, 42.0, "LONG (4) 1<42>"},
      {"fractional real as long is refused", tftLong, 42.5, nullptr},
      {"double", tftDouble, 3.25, "DOUBLE (12) 1<3.25>"},
      {"float", tftFloat, 0.5, "FLOAT (11) 1<0.5>"},
      {"ascii as UTF-8", tftAscii, std::string("Caf\xC3\xA9 \xE2\x82\xAC"), "ASCII (2) 10<Caf\\303\\251 \\342\\202\\254\\0>"},
      {"ascii of bytes that are no UTF-8: the characters they read as", tftAscii, std::string("Caf\xE9"),
       "ASCII (2) 6<Caf\\303\\251\\0>"},
      {"undefined is refused", tftUndefined, int64_t(1), nullptr},
      {"text for a number is refused", tftShort, std::string("12"), nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = GreyPages(1);
    TIEMemStream stream(file.data(), int64_t(file.size()));
    TIETIFFHandler handler(stream);
    ASSERT_EQ(handler.CountPages(), 1);
    // A refused value must leave the list as it was, with no empty entry behind, so the size is
    // taken before the call.
    const size_t before = handler.Page(0)->size();
    const bool stored = handler.SetTagValue(*handler.Page(0), 65000, c.value, c.type);
    EXPECT_EQ(stored, c.dumped != nullptr);
    if (!stored) {
      EXPECT_EQ(handler.Page(0)->size(), before);
      continue;
    }
    const auto out = dir / "set.tif";
    ASSERT_TRUE(handler.SaveToFile(Path(out)));
    // 65000 lies in the private tag range and tiffdump has no name for it, hence the numeric form
    // in front of the expected text.
    EXPECT_EQ(DumpLine(out, 65000), std::string("65000 (0xfde8) ") + c.dumped);
  }
}

TEST(TiffHandler, RationalsAreStoredOverTenThousandAndReadAsNoInteger) {
  TIETIFFHandler handler;
  TIETIFFTagList list;
  ASSERT_TRUE(handler.SetTagValue(list, 282, 72.5, tftRational));
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].Data.size(), 8u);
  const uint8_t expected[8] = {0x08, 0x10, 0x0B, 0x00, 0x10, 0x27, 0x00, 0x00};  // 725000 / 10000
  EXPECT_EQ(std::memcmp(list[0].Data.data(), expected, 8), 0);
  // GetTagValue takes a list index and a value index and returns an integer. A rational gives 0
  // and is not rounded to 72.
  EXPECT_EQ(handler.GetTagValue(list, 0, 0), 0);
  // Setting the tag again replaces it.
  ASSERT_TRUE(handler.SetTagValue(list, 282, int64_t(300), tftShort));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(handler.GetTagValueByTag(list, 282, 0), 300);
  // Lookups that find nothing also return 0: an absent tag here, then a list index past the end
  // and a value index past the entry's single value. A caller can't tell these from a stored 0.
  EXPECT_EQ(handler.GetTagValueByTag(list, 283, 0), 0);
  EXPECT_EQ(handler.GetTagValue(list, 5, 0), 0);
  EXPECT_EQ(handler.GetTagValue(list, 0, 1), 0);
}

TEST(TiffHandler, TagsAreFoundDeletedAndSorted) {
  const auto file = GreyPages(2);
  TIEMemStream stream(file.data(), int64_t(file.size()));
  TIETIFFHandler handler(stream);
  ASSERT_EQ(handler.CountPages(), 2);
  handler.DeletePage(0);
  // Deleting page 0 moves the second page into its place. FindTag returns a position in the page's
  // list, where 257 follows 256, and -1 for a missing tag or a page that no longer exists.
  EXPECT_EQ(handler.FindTag(0, 257), 1);
  EXPECT_EQ(handler.FindTag(1, 257), -1);
  EXPECT_EQ(handler.FindTag(0, 300), -1);
  handler.DeleteTagAt(0, handler.FindTag(0, 257));
  EXPECT_EQ(handler.FindTag(0, 257), -1);
  // A tag index of -1, which is what FindTag gives for a missing tag, and a page number past the
  // end are both ignored. Only the one real deletion counts, leaving eight of the nine tags.
  handler.DeleteTagAt(0, -1);
  handler.DeleteTagAt(4, 0);
  EXPECT_EQ(handler.Page(0)->size(), 8u);
  // New tags are appended, so 100 ends up behind the higher numbers until the page is sorted. TIFF
  // wants directory entries in ascending order.
  ASSERT_TRUE(handler.SetTagValue(*handler.Page(0), 100, int64_t(1), tftShort));
  EXPECT_EQ(handler.Page(0)->back().Tag, 100);
  handler.SortPageTags(0);
  EXPECT_EQ(handler.Page(0)->front().Tag, 100);
  // The strip became a data block, its entry LONG.
  const TIETIFFEntry& offsets = (*handler.Page(0))[size_t(handler.FindTag(0, 273))];
  EXPECT_EQ(offsets.Kind, TIETIFFValueKind::Blocks);
  ASSERT_EQ(offsets.Blocks.size(), 1u);
  EXPECT_EQ(offsets.Blocks[0], std::vector<uint8_t>(16, 1));
  handler.DeletePage(3);
  handler.DeletePage(0);
  EXPECT_EQ(handler.CountPages(), 0);
}

// Old-style JPEG pages keep their image in the JPEG interchange block; the strip offset into
// it must be recreated at the block's start-of-scan marker.
TEST(TiffHandler, OldStyleJpegPagesSurviveRewriting) {
  if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  const auto corpus = SharedCorpusDir() / "tiff" / "libtiffpic";
  for (const char* name : {"smallliz.tif", "zackthecat.tif"}) {
    SCOPED_TRACE(name);
    const auto source = corpus / name;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << name << " not in the corpus";
    TempDir dir;
    TIETIFFHandler handler(Path(source));
    ASSERT_EQ(handler.CountPages(), 1);
    const auto out = dir / "rewritten.tif";
    ASSERT_TRUE(handler.SaveToFile(Path(out)));
    const auto expected = FirstPageRGBA(dir, source);
    // Guards the comparison below: if the pixels of both files failed to decode, two empty results
    // would count as equal.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FirstPageRGBA(dir, out), expected);
    EXPECT_TRUE(NewProblems(out, {source}).empty()) << ::testing::PrintToString(NewProblems(out, {source}));
  }
  // smallliz.tif: the recreated strip offset points at FF DA inside the block.
  const auto source = corpus / "smallliz.tif";
  TempDir dir;
  TIETIFFHandler handler(Path(source));
  const auto out = dir / "liz.tif";
  ASSERT_TRUE(handler.SaveToFile(Path(out)));
  const auto bytes = ReadFileBytes(out);
  const std::string strip = DumpLine(out, 273);
  const size_t open = strip.find("1<");
  ASSERT_NE(open, std::string::npos) << strip;
  // The dump shows a single value as "1<offset>". Skipping the two characters "1<" puts stoul at
  // the first digit, and it stops at the closing bracket.
  const size_t offset = std::stoul(strip.substr(open + 2));
  ASSERT_LT(offset + 1, bytes.size());
  EXPECT_EQ(bytes[offset], 0xFF);
  EXPECT_EQ(bytes[offset + 1], 0xDA);
  EXPECT_EQ(DumpLine(out, 519), "");
}

TEST(TiffHandler, HdPhotoImagePlanesAreCarriedAsBlocks) {
  TiffBuilder b;
  // 444 is 0x01BC, the number HD Photo files carry in the header where TIFF has 42. The handler
  // must keep it on saving, or the result would be taken for a TIFF.
  SetMagic(b, true, 444);
  const std::vector<uint8_t> image{'W', 'M', 'P', 'H', 'O', 'T', 'O', 0, 1, 2, 3, 4};
  const uint32_t at = b.Data(image);
  b.AddIFD({b.Bytes(48129, 1, std::vector<uint8_t>(16, 0x10)), b.Long(48256, {3}), b.Long(48257, {2}),
            b.Long(48320, {at}), b.Long(48321, {uint32_t(image.size())})});
  TIEMemStream in(b.bytes.data(), int64_t(b.bytes.size()));
  TIETIFFHandler handler(in);
  ASSERT_EQ(handler.CountPages(), 1);
  EXPECT_EQ(handler.Magic(), 444);
  // Tag 48320 is the image offset and 48321 its byte count, the counterpart of strip offsets and
  // counts. Holding the bytes as a block lets the offset be worked out anew when the file is
  // written elsewhere.
  const TIETIFFEntry& plane = (*handler.Page(0))[size_t(handler.FindTag(0, 48320))];
  ASSERT_EQ(plane.Kind, TIETIFFValueKind::Blocks);
  EXPECT_EQ(plane.Blocks.at(0), image);

  TMemoryStream out;
  ASSERT_TRUE(handler.SaveToStream(out));
  out.SetPosition(0);
  TIETIFFHandler again(out);
  EXPECT_EQ(again.Magic(), 444);
  EXPECT_EQ((*again.Page(0))[size_t(again.FindTag(0, 48320))].Blocks.at(0), image);

  // HD Photo pages do not mix with TIFF pages.
  const auto grey = GreyPages(1);
  TIEMemStream tiff(grey.data(), int64_t(grey.size()));
  EXPECT_FALSE(again.InsertPagesFromStream(tiff, 0));
  EXPECT_EQ(again.CountPages(), 1);
}

// Hand-made damage: every case loads without reading outside the data, keeps what is sound,
// and writes a file libtiff can walk.
TEST(TiffHandler, DamagedChainsAndEntriesAreBounded) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    int32_t pages;
  };
  std::vector<Case> cases;
  // Adds a sound page with a 16-byte strip and returns the offset of its directory, which the
  // cases use as a link target.
  auto page = [](TiffBuilder& b) { return b.AddIFD(GreyPage(b, b.Data(std::vector<uint8_t>(16, 0x40)))); };
  {
    TiffBuilder b;
    page(b);
    cases.push_back({"sound", b.bytes, true, 1});
  }
  {
    cases.push_back({"no byte order mark", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, false, 0});
    TiffBuilder big;
    page(big);
    SetMagic(big, true, 43);
    cases.push_back({"BigTIFF", big.bytes, false, 0});
  }
  {
    TiffBuilder b;
    // Link sets the next-directory field of the page with the given index, here to that page's own
    // offset. The loader has to notice the repeat and keep the page once.
    b.Link(0, page(b));
    cases.push_back({"chain loops to itself", b.bytes, true, 1});
  }
  {
    TiffBuilder b;
    const uint32_t first = page(b);
    b.Link(0, page(b));
    b.Link(1, first);
    cases.push_back({"chain loops back", b.bytes, true, 2});
  }
  {
    TiffBuilder b;
    page(b);
    b.Link(0, 0x7FFFFFF0);
    cases.push_back({"next IFD beyond the end", b.bytes, true, 1});
    TiffBuilder c;
    page(c);
    // Index -1 stands for the header's link to the first directory. With that one broken no page
    // can be reached, so loading fails, whereas a broken link after a sound page only ends the
    // chain.
    c.Link(-1, 0x7FFFFFF0);
    cases.push_back({"first IFD beyond the end", c.bytes, false, 0});
  }
  {
    TiffBuilder b;
    auto entries = GreyPage(b, b.Data(std::vector<uint8_t>(16, 1)));
    entries.push_back(b.Raw(65000, 12, 0x20000001, 8));    // 8 x count wraps to 8 in 32 bits
    // The 100 LONGs take 400 bytes, and 0xFFFFFF00 + 400 wraps to 0x90 in 32 bits. The end of the
    // data must be computed in a wider type for this entry to be recognised as out of range.
    entries.push_back(b.Raw(65001, 4, 100, 0xFFFFFF00));   // runs past the end
    entries.push_back(b.Raw(65002, 99, 1, 0));             // unknown field type
    b.AddIFD(entries);
    cases.push_back({"entries outside the data", b.bytes, true, 1});
  }
  {
    // The EXIF link points at the page's own IFD, which starts where the strip ends.
    TiffBuilder b;
    auto entries = GreyPage(b, b.Data(std::vector<uint8_t>(16, 1)));
    // The offset is taken before the directory exists, because the entry must contain it. This
    // holds only while nothing is added to the buffer in between, which the check on AddIFD's
    // result confirms.
    const uint32_t self = uint32_t(b.bytes.size());
    entries.push_back(b.Long(34665, {self}));
    EXPECT_EQ(b.AddIFD(entries), self);
    cases.push_back({"EXIF link to its own page", b.bytes, true, 1});
  }
  {
    // EXIF links nested deeper than any real file.
    TiffBuilder b;
    uint32_t inner = b.AddIFD({b.Ascii(1, "A")});
    for (int i = 0; i < 8; ++i) inner = b.AddIFD({b.Long(34665, {inner})});
    auto entries = GreyPage(b, b.Data(std::vector<uint8_t>(16, 1)));
    entries.push_back(b.Long(34665, {inner}));
    // The inner directories were added before the page, so the header is pointed at the page
    // explicitly. The page then leads through nine nested directories.
    b.Link(-1, b.AddIFD(entries));
    cases.push_back({"deep EXIF nesting", b.bytes, true, 1});
  }
  {
    // Hundreds of pages sharing one large strip would need far more memory than the file.
    TiffBuilder b;
    const uint32_t strip = b.Data(std::vector<uint8_t>(200000, 7));
    // Each page would get its own copy of the strip: 400 times 200000 bytes is 80,000,000, from a
    // file that stores the strip once. The whole load is refused here, with no pages kept.
    for (int i = 0; i < 400; ++i) {
      const uint32_t ifd = b.AddIFD(b.Page(8, 2, 8, 1, 1, 1, strip, 200000));
      if (i > 0) b.Link(i - 1, ifd);
    }
    cases.push_back({"pages sharing one block", b.bytes, false, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMemStream stream(c.bytes.data(), int64_t(c.bytes.size()));
    TIETIFFHandler handler;
    EXPECT_EQ(handler.LoadFromStream(stream), c.loads);
    EXPECT_EQ(handler.CountPages(), c.pages);
    if (!c.loads) continue;
    TMemoryStream out;
    ASSERT_TRUE(handler.SaveToStream(out));
    out.SetPosition(0);
    TIETIFFHandler again(out);
    // Saving and loading again must give the same number of pages, so loops and broken links are
    // gone from the written chain.
    EXPECT_EQ(again.CountPages(), c.pages);
    // Nothing dropped from the sound part of the page.
    for (uint16_t tag : {256, 257, 258, 259, 262, 273, 277, 278, 279}) EXPECT_GE(again.FindTag(0, tag), 0) << tag;
    EXPECT_EQ(again.FindTag(0, 65000), -1);
    EXPECT_EQ(again.FindTag(0, 65001), -1);
    EXPECT_EQ(again.FindTag(0, 65002), -1);
  }
}

// A directory none of whose entries can be carried over (here: all of unknown field types)
// loads as a page with no tags. Written, it would be a directory without entries, at which
// readers stop: a save that includes it is refused instead, and the other pages still save.
TEST(TiffHandler, APageWithoutUsableEntriesIsRefusedOnSave) {
  TiffBuilder b;
  const uint32_t first = b.AddIFD(GreyPage(b, b.Data(std::vector<uint8_t>(16, 0x40))));
  // Field types 0 and 99 are both unknown, so neither entry survives loading, yet the page itself
  // still counts.
  b.Link(0, b.AddIFD({b.Raw(1, 0, 1, 0), b.Raw(2, 99, 1, 0)}));
  EXPECT_NE(first, 0u);
  TIEMemStream stream(b.bytes.data(), int64_t(b.bytes.size()));
  TIETIFFHandler handler;
  ASSERT_TRUE(handler.LoadFromStream(stream));
  ASSERT_EQ(handler.CountPages(), 2);
  TMemoryStream all, second, alone;
  EXPECT_FALSE(handler.SaveToStream(all));
  EXPECT_FALSE(handler.WritePage(second, 1, 8).has_value());
  // Page 0 can still be saved alone, because only a save that includes the empty page is refused.
  ASSERT_TRUE(handler.SaveToStream(alone, 0));
  alone.SetPosition(0);
  TIETIFFHandler again(alone);
  EXPECT_EQ(again.CountPages(), 1);
}

TEST(TiffHandler, StripsRunningPastTheEndAreCutWithTheirByteCounts) {
  // The strip follows the IFD of nine entries: 10 of the 16 bytes announced.
  TiffBuilder b;
  // The header takes 8 bytes, the entry count 2, nine entries 108 and the next link 4, so the
  // strip starts at 122. With ten bytes of data the file ends at 132, while the announced 16 bytes
  // would reach 138.
  const uint32_t stripAt = 8 + 2 + 9 * 12 + 4;
  b.AddIFD(GreyPage(b, stripAt));
  ASSERT_EQ(b.Data(std::vector<uint8_t>(10, 3)), stripAt);
  TIEMemStream stream(b.bytes.data(), int64_t(b.bytes.size()));
  TIETIFFHandler handler(stream);
  ASSERT_EQ(handler.CountPages(), 1);
  const TIETIFFTagList& list = *handler.Page(0);
  EXPECT_EQ(list[size_t(handler.FindTag(0, 273))].Blocks.at(0), std::vector<uint8_t>(10, 3));
  // The byte count is cut together with the block, from 16 to 10, so a saved file doesn't announce
  // bytes it lacks.
  EXPECT_EQ(handler.GetTagValueByTag(list, 279, 0), 10);
}

// Writing a file goes to a new file that replaces the old one only when complete.
class TiffHandlerSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = GreyPages(3);
    target_ = dir_ / "doc.tif";
    WriteFileBytes(target_, source_);
  }

  // Lists every name in the folder, so a temporary file left behind by a save shows up as an extra
  // entry.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    return names;
  }

  TempDir dir_;
  std::vector<unsigned char> source_;
  std::filesystem::path target_;
};

TEST_F(TiffHandlerSaveTest, ReplacesTheFileKeepingItsPermissions) {
  // Under the common umask 022 a newly created file would get 0644, so finding 0640 afterwards
  // shows that the mode was carried over from the replaced file.
  ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  TIETIFFHandler handler(Path(target_));
  ASSERT_EQ(handler.CountPages(), 3);
  handler.DeletePage(1);
  ASSERT_TRUE(handler.SaveToFile(Path(target_)));
  EXPECT_EQ(TIETIFFHandler(Path(target_)).CountPages(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"doc.tif"});
}

// Saves go through the safe replacement: a write that fails part-way (a file-size limit stands
// in for a full disk) leaves the file as it was.
TEST_F(TiffHandlerSaveTest, AWriteFailingMidwayLeavesTheFileAsItWas) {
  TIETIFFHandler handler(Path(target_));
  // The 4000-character text makes the output larger than the 1000-byte limit, so the save is
  // certain to run into it.
  ASSERT_TRUE(handler.SetTagValue(*handler.Page(0), 65000, std::string(4000, 'x'), tftAscii));
  {
    // The limit's scope covers the save alone and ends before the files are compared.
    FileSizeLimit limit(1000);
    // A write error is reported by an exception, unlike pages that cannot be saved, for which the
    // save returns false.
    EXPECT_THROW(handler.SaveToFile(Path(target_)), EStreamError);
  }
  EXPECT_EQ(ReadFileBytes(target_), source_);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"doc.tif"});
}

TEST_F(TiffHandlerSaveTest, MissingOrForeignFilesLoadNothing) {
  TIETIFFHandler handler(Path(target_));
  EXPECT_FALSE(handler.LoadFromFile(Path(dir_ / "missing.tif")));
  EXPECT_FALSE(handler.InsertPagesFromFile(Path(dir_ / "missing.tif"), 0));
  const auto text = dir_ / "text.tif";
  WriteFileBytes(text, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  EXPECT_FALSE(handler.LoadFromFile(Path(text)));
  // A negative position is refused, although one past the end appends. After all four failed calls
  // the handler still holds its three pages, so a failed load doesn't clear what was loaded
  // before.
  EXPECT_FALSE(handler.InsertPagesFromFile(Path(target_), -1));
  EXPECT_EQ(handler.CountPages(), 3);
}

}  // namespace
}  // namespace kestrava::test
