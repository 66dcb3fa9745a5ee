// The TIFF content tests and page counting on one table of files: TIFF of both byte orders and
// BigTIFF written by libtiff's tiffcp, HD Photo and camera-raw headers, and the near misses
// that must not pass. Each file is also tried further on in a stream, behind other bytes.
#include <gtest/gtest.h>

#include "io/tiff/tiff_detect.h"
#include "io/tiff/tiff_read.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_chain_fixture.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The three flags and the page count are separate answers: a file can fail the TIFF test and still
// have one countable page, as the one without width or length does.
struct Case {
  std::string name;
  Bytes bytes;
  bool tiff;
  bool hdPhoto;
  bool raw;
  int32_t pages;  // -1: not looked at
};

// An entry of a hand-made IFD: one SHORT or LONG is stored as a number, anything else with
// its value field as given.
struct Tag {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  // For other types or counts this is the raw content of the value field: either the packed values
  // or an offset.
  uint32_t value;
};

// A one-page file whose IFD holds the given entries (and, when grey is set, a sound grey page).
Bytes OnePage(const std::vector<Tag>& extra, bool grey = true, bool le = true, uint16_t magic = 42) {
  TiffBuilder b(le);
  SetMagic(b, le, magic);
  std::vector<TiffBuilder::Entry> entries;
  if (grey) entries = GreyPage(b, b.Data(Bytes(16, 0)));
  for (const Tag& t : extra) {
    if (t.count == 1 && t.type == 3) entries.push_back(b.Short(t.tag, {t.value}));
    else if (t.count == 1 && t.type == 4) entries.push_back(b.Long(t.tag, {t.value}));
    else entries.push_back(b.Raw(t.tag, t.type, t.count, t.value));
  }
  // TIFF wants the entries of an IFD in ascending tag order. The extra ones were appended behind
  // the grey page's, and withSize adds 256 and 257 last, so they are sorted here.
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.tag < y.tag; });
  b.AddIFD(entries);
  return b.bytes;
}

// Works on its own copy, so one sound page can serve several cases; at() throws when a case names
// a byte beyond the end.
Bytes Replace(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

std::vector<Case> HandMadeCases() {
  // The last entry, 48321, is the image byte count; one case below leaves out just that entry.
  const std::vector<Tag> hdPhoto{
      {48129, 1, 16, 0}, {48256, 4, 1, 8}, {48257, 4, 1, 2}, {48320, 4, 1, 8}, {48321, 4, 1, 4}};
  // Built without the grey page, which brings its own width and length of 8 x 2 and would leave
  // two entries for each tag.
  auto withSize = [](uint16_t width, uint16_t height, std::vector<Tag> extra) {
    extra.push_back({256, 3, 1, width});
    extra.push_back({257, 3, 1, height});
    return OnePage(extra, false);
  };
  // Page 0 links to page 1 and page 1 back to page 0, so counting must stop at the IFD it has
  // already seen and answer 2.
  Bytes loop;
  {
    TiffBuilder b;
    const uint32_t first = b.AddIFD(GreyPage(b, b.Data(Bytes(16, 0))));
    b.Link(0, b.AddIFD(GreyPage(b, b.Data(Bytes(16, 0)))));
    b.Link(1, first);
    loop = b.bytes;
  }
  // BigTIFF by hand: a 16-byte header with version 43, offset size 8 and the first IFD at 16, then
  // an 8-byte entry count of 2. The 20-byte entries give a width and length of 8, so missing size
  // tags cannot be why the file is refused.
  Bytes bigTiff{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (const uint16_t tag : {256, 257}) {
    const Bytes entry{uint8_t(tag), uint8_t(tag >> 8), 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    bigTiff.insert(bigTiff.end(), entry.begin(), entry.end());
  }
  // Eight zero bytes are the next-IFD offset, which ends the chain.
  bigTiff.resize(bigTiff.size() + 8, 0);
  const Bytes grey = OnePage({});
  // Index 8 is the first byte after the 8-byte header.
  const size_t ninth = 8;
  // Many rows differ from a neighbour in one property, so a wrong answer points to one condition.
  // Setting byte 7 to 0x40 raises the little-endian IFD offset beyond 0x40000000, far past the
  // end. DNGVersion counts only as BYTE and the CFA photometric only as SHORT. A preview needs
  // tags 330 and 37398 together and a small size: 160 pixels wide passes, 200 does not. The 0xBA
  // byte rules out only the big-endian file.
  return {
      {"grey page", grey, true, false, false, 1},
      {"grey page big-endian", OnePage({}, true, false), true, false, false, 1},
      {"two pages in a loop", loop, true, false, false, 2},
      {"BigTIFF with its IFD after the header", bigTiff, false, false, false, 0},
      {"no width or length", OnePage({{262, 3, 1, 1}}, false), false, false, false, 1},
      {"big-endian with 0xBA after the header", Replace(OnePage({}, true, false), ninth, 0xBA), false, false, false, 1},
      {"little-endian with 0xBA after the header", Replace(grey, ninth, 0xBA), true, false, false, 1},
      {"first IFD past the end", Replace(grey, 7, 0x40), false, false, false, 0},
      {"eight bytes", Bytes(grey.begin(), grey.begin() + 8), false, false, false, 0},
      {"no byte order mark", Replace(grey, 0, 'X'), false, false, false, 0},
      {"HD Photo", OnePage(hdPhoto, false, true, 0x01BC), false, true, false, 1},
      {"HD Photo tags in a big-endian file", OnePage(hdPhoto, false, false, 0x01BC), false, false, false, 1},
      {"HD Photo without its image byte count",
       OnePage({hdPhoto[0], hdPhoto[1], hdPhoto[2], hdPhoto[3]}, false, true, 0x01BC), false, false, false, 1},
      {"DNG", OnePage({{50706, 1, 4, 0x00000401}}), true, false, true, 1},
      {"DNGVersion as SHORT", OnePage({{50706, 3, 2, 0x00000001}}), true, false, false, 1},
      {"colour filter array", withSize(4000, 3000, {{262, 3, 1, 32803}}), true, false, true, 1},
      {"linear raw", withSize(4000, 3000, {{262, 3, 1, 34892}}), true, false, true, 1},
      {"CFA photometric as LONG", withSize(4000, 3000, {{262, 4, 1, 32803}}), true, false, false, 1},
      {"small preview with SubIFDs", withSize(160, 120, {{330, 4, 1, 8}, {37398, 1, 4, 0x01}}), true, false, true, 1},
      {"preview of 200 pixels", withSize(200, 120, {{330, 4, 1, 8}, {37398, 1, 4, 0x01}}), true, false, false, 1},
      {"small page with SubIFDs only", withSize(160, 120, {{330, 4, 1, 8}}), true, false, false, 1},
  };
}

std::vector<Case> ToolMadeCases() {
  std::vector<Case> cases;
  // Without the tools the list is empty and the test still runs on the hand-made files instead of
  // being skipped.
  if (!HaveTiffTools() || !HaveTool("convert")) return cases;
  TempDir dir;
  const TiffDocument doc = MakeTiffDocument(dir);
  const auto big = dir / "big.tif";
  const auto bigTiff = dir / "bigtiff.tif";
  // The same five pages are rewritten with -B as big-endian and with -8 as BigTIFF, so only the
  // container changes.
  RunTool({"tiffcp", "-B", doc.file.string(), big.string()});
  RunTool({"tiffcp", "-8", doc.file.string(), bigTiff.string()});
  auto bytes = [](const std::filesystem::path& f) {
    const auto b = ReadFileBytes(f);
    return Bytes(b.begin(), b.end());
  };
  cases.push_back({"tiffcp little-endian", bytes(doc.file), true, false, false, 5});
  cases.push_back({"tiffcp big-endian", bytes(big), true, false, false, 5});
  cases.push_back({"tiffcp BigTIFF", bytes(bigTiff), false, false, false, -1});
  return cases;
}

TEST(TiffDetect, ContentTestsAndPageCountsAnswerForEveryFile) {
  std::vector<Case> cases = HandMadeCases();
  for (Case& c : ToolMadeCases()) cases.push_back(std::move(c));
  for (const Case& c : cases) {
    // Offsets inside a TIFF count from its own header. With 37 bytes in front, a reader that takes
    // them from the start of the stream lands in the wrong place.
    for (const int64_t start : {0, 37}) {
      SCOPED_TRACE(c.name + " at " + std::to_string(start));
      TMemoryStream stream;
      stream.SetSize(start);
      stream.SetPosition(start);
      stream.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
      stream.SetPosition(start);
      EXPECT_EQ(IsTiffStream(stream), c.tiff);
      // The calls follow one another without a rewind, so each must put the position back or the
      // next would start elsewhere.
      EXPECT_EQ(stream.Position(), start);
      EXPECT_EQ(IsHdPhotoStream(stream), c.hdPhoto);
      EXPECT_EQ(stream.Position(), start);
      EXPECT_EQ(IsRawInTiffStream(stream), c.raw);
      EXPECT_EQ(stream.Position(), start);
      const int32_t pages = CountTiffPages(stream);
      // For -1 the count is not compared, but the call is still made and must restore the
      // position.
      if (c.pages >= 0) {
        EXPECT_EQ(pages, c.pages);
      }
      EXPECT_EQ(stream.Position(), start);
    }
  }
}

// A stream that cannot even tell its size: the tests say no and do not throw.
class TUnsizedStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { throw EReadError("unreadable"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Only a seek from the end fails; other origins echo the offset, so a position query with offset
  // 0 gets 0 and the tests can go on to the throwing Read.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return origin == soEnd ? -1 : offset; }
};

// An exception that escaped any of the three calls would fail this test, so they have to turn it
// into a plain no.
TEST(TiffDetect, StreamsThatFailAreNoTiff) {
  TUnsizedStream stream;
  EXPECT_FALSE(IsTiffStream(stream));
  EXPECT_FALSE(IsHdPhotoStream(stream));
  EXPECT_FALSE(IsRawInTiffStream(stream));
}

}  // namespace
}  // namespace kestrava::test
