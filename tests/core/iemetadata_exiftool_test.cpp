// The metadata containers against exiftool: markers, IPTC and XMP written by us into a minimal
// JPEG must read back in exiftool with the same values, and what exiftool writes must parse here
// to the same values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ieiptc.h"
#include "core/iemarkers.h"
#include "core/iexmp.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace kestrava::test;

// The second byte of a JPEG marker; 0xFF comes before each of these in the stream.
constexpr uint8_t kCOM = 0xFE;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kEOI = 0xD9;

// A JPEG of the markers alone, with an empty scan so that tools accept it.
Bytes MinimalJpeg(const TIEMarkerList& markers) {
  Bytes jpeg = {0xFF, 0xD8};
  for (int32_t i = 0; i < markers.Count(); ++i) {
    // The segment length counts its own two bytes but not the marker, high byte first: the 5 bytes
    // of "hello" give 7, stored as 00 07. Only 16 bits are written, so the data may be at most
    // 65533 bytes.
    const auto data = markers.GetMarkerData(i);
    const size_t length = data.size() + 2;
    jpeg.insert(jpeg.end(), {0xFF, markers.GetMarkerType(i), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length)});
    jpeg.insert(jpeg.end(), data.begin(), data.end());
  }
  // The scan header's length of 8 covers everything up to the 0x3F and the zero after it: one
  // component with id 1, tables 0, coefficients 0 to 63. The last zero lies past that length and
  // is the only byte of scan data.
  jpeg.insert(jpeg.end(), {0xFF, kSOS, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00});
  jpeg.insert(jpeg.end(), {0xFF, kEOI});
  return jpeg;
}

// The marker segments in front of the scan.
TIEMarkerList ReadMarkers(const Bytes& jpeg) {
  TIEMarkerList markers;
  // Starts behind the two bytes of the start-of-image marker, which has no length field.
  size_t pos = 2;
  // Four bytes must remain because the body reads the marker and its length. The walk ends at the
  // scan, as the data after its header is not made of length-prefixed segments.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != kSOS) {
    const size_t length = jpeg[pos + 2] << 8 | jpeg[pos + 3];
    // A length under 2 would make the unsigned length - 2 below wrap round. A segment that runs
    // past the end stops the walk, and the markers read before it are still returned.
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    markers.AddMarker(jpeg[pos + 1], {jpeg.data() + pos + 4, length - 2});
    // The length leaves out the two marker bytes, hence the 2: a segment at 2 with length 7 is
    // followed by one at 11.
    pos += 2 + length;
  }
  return markers;
}

// A non-zero exit is recorded as a failure without ending the test, so the caller still gets
// whatever output there was.
std::string Exiftool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"exiftool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(RunTool(argv, &out), 0);
  return out;
}

// The begin attribute holds the UTF-8 byte order mark. The round trip compares this text byte for
// byte, so a rewritten or trimmed packet wrapper would fail it too.
const std::string kPacket =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:format>image/tiff</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>\n"
    "<?xpacket end='w'?>";

// Dataset 25 appears twice to test that repeated items survive in order. The 40000 characters
// exceed 32767, the most a standard dataset's length field can state, so the extended length form
// is needed; they still fit in one JPEG segment.
TIEIPTCInfoList SampleIPTC() {
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 5, "Caf\xC3\xA9 title");
  iptc.AddStringItem(2, 25, "first");
  iptc.AddStringItem(2, 25, "second");
  iptc.AddStringItem(2, 120, std::string(40000, 'x'));
  return iptc;
}

// The values of SampleIPTC as exiftool prints them.
void ExpectSampleIPTC(const std::string& out) {
  EXPECT_NE(out.find("\"ObjectName\": \"Caf\xC3\xA9 title\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Keywords\": [\"first\",\"second\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Caption-Abstract\": \"" + std::string(40000, 'x') + "\""),
            std::string::npos);
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

TEST(IEMetadataExiftoolTest, ExiftoolReadsWhatWeWrite) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const TIEIPTCInfoList iptc = SampleIPTC();
  TIEMarkerList markers;
  const Bytes comment = {'h', 'e', 'l', 'l', 'o'};
  markers.AddMarker(kCOM, comment);
  ASSERT_GE(markers.AddMarker(kJpegMarkerAPP13, iptc.SaveToBuffer(true)), 0);
  ASSERT_GE(markers.AddMarker(kJpegMarkerAPP1, IEBuildXMPMarker(kPacket)), 0);
  // MinimalJpeg writes the segments in list order, so the order left here is the order in the
  // file.
  markers.Sort();

  TempDir dir;
  const auto file = dir / "ours.jpg";
  WriteFileBytes(file, MinimalJpeg(markers));
  const std::string out = Exiftool({"-j", "-IPTC:all", "-XMP:all", "-Comment", file.string()});
  ExpectSampleIPTC(out);
  EXPECT_NE(out.find("\"Format\": \"image/tiff\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Comment\": \"hello\""), std::string::npos) << out;
  // exiftool hands back the packet exactly as stored.
  EXPECT_EQ(Exiftool({"-b", "-XMP", file.string()}), kPacket);
}

// The bare dataset stream (the TIFF IPTC tag's form) given to exiftool as an IPTC block.
TEST(IEMetadataExiftoolTest, ExiftoolReadsTheBareDatasetStream) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TempDir dir;
  const auto block = dir / "iptc.bin";
  const auto empty = dir / "empty.jpg";
  const auto file = dir / "out.jpg";
  WriteFileBytes(block, SampleIPTC().SaveToBuffer(false));
  WriteFileBytes(empty, MinimalJpeg(TIEMarkerList()));
  // "<=" makes exiftool take the tag's value from the file's contents. With -o it writes a new
  // file and will not overwrite an existing one, so out.jpg must not exist yet.
  Exiftool({"-q", "-IPTC<=" + block.string(), "-o", file.string(), empty.string()});
  const std::string out = Exiftool({"-j", "-IPTC:all", file.string()});
  ExpectSampleIPTC(out);
  // SampleIPTC adds no such item, so this value has to appear without any AddStringItem call for
  // it.
  EXPECT_NE(out.find("\"ApplicationRecordVersion\": 2"), std::string::npos) << out;
}

TEST(IEMetadataExiftoolTest, WeReadWhatExiftoolWrites) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // the IPTC character set
  };
  // The first case declares no character set, so exiftool stores the accented letter as the single
  // byte E9; the second stores it as C3 A9. Both must come back as the same UTF-8 text.
  const Case cases[] = {{"Windows-1252", {}}, {"UTF-8 declared", {"-IPTC:CodedCharacterSet=UTF8"}}};
  for (const Case& c : cases) {
    TempDir dir;
    const auto empty = dir / "empty.jpg";
    const auto file = dir / "tool.jpg";
    WriteFileBytes(empty, MinimalJpeg(TIEMarkerList()));
    std::vector<std::string> args = {"-q", "-IPTC:ObjectName=Caf\xC3\xA9", "-IPTC:Keywords=one",
                                     "-IPTC:Keywords=two", "-XMP-dc:Title=T\xC3\xADtulo"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-o", file.string(), empty.string()});
    Exiftool(args);
    const TIEMarkerList markers = ReadMarkers(ReadFileBytes(file));

    const int32_t app13 = markers.IndexOf(kJpegMarkerAPP13);
    ASSERT_GE(app13, 0) << c.name;
    TIEIPTCInfoList iptc;
    ASSERT_TRUE(iptc.LoadFromBuffer(markers.GetMarkerData(app13))) << c.name;
    EXPECT_EQ(iptc.GetStringItem(iptc.IndexOf(2, 5)), "Caf\xC3\xA9") << c.name;
    std::vector<std::string> keywords;
    // Keywords repeat, so one IndexOf result is not enough; every item is visited, and the
    // comparison below also checks their order.
    for (int32_t i = 0; i < iptc.Count(); ++i) {
      if (iptc.GetItemRecord(i) == 2 && iptc.GetItemDataSet(i) == 25) {
        keywords.push_back(iptc.GetStringItem(i));
      }
    }
    EXPECT_EQ(keywords, (std::vector<std::string>{"one", "two"})) << c.name;

    std::string packet;
    // APP1 segments can carry other data, such as Exif, so the type alone does not identify XMP.
    // The search goes on until one of them yields a packet.
    for (int32_t i = 0; i < markers.Count() && packet.empty(); ++i) {
      if (markers.GetMarkerType(i) == kJpegMarkerAPP1) {
        IELoadXMPFromMarker(markers.GetMarkerData(i), packet);
      }
    }
    // Two empty strings would pass this comparison; the search for the title below rules that out.
    EXPECT_EQ(packet, Exiftool({"-b", "-XMP", file.string()})) << c.name;
    EXPECT_NE(packet.find("T\xC3\xADtulo"), std::string::npos) << c.name;
  }
}

}  // namespace
