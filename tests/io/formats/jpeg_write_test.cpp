// Tests of the JPEG writer: files written here are read by Pillow (pixels, mode, resolution),
// ImageMagick's identify and exiftool (markers), and their frame headers are checked for the
// colour space and sampling the parameters asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/ieiptc.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "core/iexmp.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "tests/io/formats/jpeg_fixture.h"

namespace {

using namespace kestrava::test;
using namespace kestrava::test::jpeg;

// Neither side is a multiple of 8 or 16 (53 = 3 * 16 + 5, 37 = 2 * 16 + 5), so the last blocks in
// both directions are only partly covered by the picture. The identify check ("53 37") and the
// progress test (51 percent, 19 rows) hold numbers derived from these sizes and must change with
// them.
constexpr int32_t kWidth = 53;
constexpr int32_t kHeight = 37;

// Smooth gradients that differ per channel, so that lossy coding stays close and swapped
// channels show.
void PaintSource(TIEBitmap& image) {
  image.Allocate(kWidth, kHeight, ie24RGB);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / (kWidth - 1));                 // red
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));                // green
      // Blue runs along the diagonal from 40 to 206: the last pixel has x + y = 88, and 88 * 170 /
      // 90 is 166.
      row[3 * x + 0] = static_cast<uint8_t>(40 + (x + y) * 170 / (kWidth + kHeight));  // blue
    }
  }
}

// What one call of the writer left behind. The bytes are kept even when the write was aborted, so
// a test can check that nothing came out.
struct WriteResult {
  Bytes file;
  bool aborted = false;
};

// WriteJpeg returns no status here; failure shows in the flag that Aborting points to, which
// starts out false. The bytes are copied out because the stream ends with this function.
WriteResult Write(TIEBitmap& image, TIOParamsVals& params) {
  TMemoryStream stream;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  WriteJpeg(stream, image, params, progress);
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return {Bytes(data, data + stream.Size()), aborting};
}

// Gives the first segment with this code, or null. The pointer reaches into the caller's vector,
// which must outlive it.
const Segment* Find(const std::vector<Segment>& segments, uint8_t code) {
  for (const Segment& s : segments)
    if (s.code == code) return &s;
  return nullptr;
}

// What the source becomes in Pillow's decode of each colour space.
Bytes Expected(TIEBitmap& source, const std::string& pillowMode) {
  Bytes out;
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = source.GetScanline(y);
    if (pillowMode == "CMYK") {
      Bytes cmyk(4 * kWidth);
      // The row converter handles a whole row at once, four bytes per pixel. Its results are then
      // flipped, so a converted 255 is compared as 0.
      IEConvertColorRow(row, crfBGR, cmyk.data(), crfCMYK, kWidth, nullptr);
      for (uint8_t b : cmyk) out.push_back(static_cast<uint8_t>(255 - b));  // ink amounts
      continue;
    }
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      // The grey weights add up to 1000, and the 500 rounds to nearest: pure green gives (149685 +
      // 500) / 1000 = 150, where plain truncation would give 149.
      if (pillowMode == "L")
        out.push_back(static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000));
      else
        out.insert(out.end(), {r, g, b});
    }
  }
  return out;
}

// One set of parameters and what the file must then contain. The table below fills the fields by
// position, so a new or moved field has to be changed in each row too.
struct WriteCase {
  const char* name;
  TIOJPEGColorSpace colorSpace;
  // For YCbCr the table pairs 0 with 2x1 luma sampling, 1 with 2x2 and 2 with 1x1. The grey, RGB
  // and CMYK rows also pass 1 yet expect 1x1.
  uint8_t subsampling;
  bool progressive;
  bool optimal;
  const char* pillowMode;
  int components;
  int lumaH, lumaV;  // sampling factors of the first component
  bool adobe;        // an Adobe (APP14) marker
  bool jfif;
  Bytes ids;         // component ids of the frame
  int tolerance;     // largest difference to the source after lossy coding
};

// GoogleTest finds this by argument lookup and prints the case name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase kWriteCases[] = {
    {"YCbCr420", ioJPEG_YCBCR, 1, false, false, "RGB", 3, 2, 2, false, true, {1, 2, 3}, 10},
    {"YCbCr422", ioJPEG_YCBCR, 0, false, false, "RGB", 3, 2, 1, false, true, {1, 2, 3}, 10},
    {"YCbCr444", ioJPEG_YCBCR, 2, false, false, "RGB", 3, 1, 1, false, true, {1, 2, 3}, 10},
    {"YCbCrProgressive", ioJPEG_YCBCR, 1, true, false, "RGB", 3, 2, 2, false, true, {1, 2, 3}, 10},
    {"YCbCrOptimalHuffman", ioJPEG_YCBCR, 1, false, true, "RGB", 3, 2, 2, false, true, {1, 2, 3}, 10},
    {"Grey", ioJPEG_GRAYSCALE, 1, false, false, "L", 1, 1, 1, false, true, {1}, 10},
    {"RGB", ioJPEG_RGB, 1, false, false, "RGB", 3, 1, 1, true, false, {'R', 'G', 'B'}, 10},
    {"CMYK", ioJPEG_CMYK, 1, false, false, "CMYK", 4, 1, 1, true, true, {'C', 'M', 'Y', 'K'}, 10},
    {"YCCK", ioJPEG_YCBCRK, 1, false, false, "CMYK", 4, 2, 2, true, false, {1, 2, 3, 4}, 16},
};

class JpegWrite : public testing::TestWithParam<WriteCase> {};

// Checks each case at two levels: the frame header and markers as written, then the pixels as
// Pillow decodes them. The source is read again for the expected samples, so the comparison also
// relies on the writer leaving it unchanged.
TEST_P(JpegWrite, PillowReadsTheColourSpaceAsked) {
  KESTRAVA_REQUIRE_PILLOW();
  const WriteCase& c = GetParam();
  TIEBitmap source;
  PaintSource(source);
  TIOParamsVals params;
  params.JPEG_ColorSpace = c.colorSpace;
  params.JPEG_ChromaSubsampling = c.subsampling;
  params.JPEG_Progressive = c.progressive;
  params.JPEG_OptimalHuffman = c.optimal;
  params.JPEG_Quality = 95;
  const WriteResult w = Write(source, params);
  ASSERT_FALSE(w.aborted);
  // Guards the step back from the end on the next line, which would be invalid on a file of fewer
  // than two bytes.
  ASSERT_GE(w.file.size(), 4u);
  EXPECT_EQ(Bytes(w.file.end() - 2, w.file.end()), Bytes({0xFF, kEOI}));

  const std::vector<Segment> segments = Segments(w.file);
  const Segment* frame = nullptr;
  for (const Segment& s : segments)
    if (IsSOF(s.code)) frame = &s;
  ASSERT_NE(frame, nullptr);
  // 0xC2 marks a progressive frame and 0xC0 a baseline one. Optimised Huffman tables alone keep
  // the frame baseline.
  EXPECT_EQ(frame->code, c.progressive ? 0xC2 : 0xC0);
  // The frame data starts with one byte of precision, two of height and two of width, so the
  // component count is at index 5. Three bytes per component follow: id, sampling factors,
  // quantisation table.
  ASSERT_EQ(frame->data[5], c.components);
  for (int i = 0; i < c.components; ++i) {
    EXPECT_EQ(frame->data[6 + 3 * i], c.ids[i]) << i;
    const int h = i == 0 ? c.lumaH : 1, v = i == 0 ? c.lumaV : 1;
    // The expected factors are 1x1 for each component after the first, which does not suit a K
    // channel kept at the same resolution as Y. YCCK is therefore left out, and the luma factors
    // in its row are not compared.
    if (c.colorSpace != ioJPEG_YCBCRK) {
      // Horizontal sampling sits in the high four bits, vertical in the low four: 2x1 is 0x21 and
      // 2x2 is 0x22.
      EXPECT_EQ(frame->data[7 + 3 * i], h << 4 | v) << i;
    }
  }
  EXPECT_EQ(Find(segments, kAPP14) != nullptr, c.adobe);
  EXPECT_EQ(Find(segments, kAPP0) != nullptr, c.jfif);

  const Decoded decoded = PillowDecode(w.file, c.pillowMode);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  EXPECT_LE(MaxDifference(decoded.samples, Expected(source, c.pillowMode)), c.tolerance);

  // identify is an optional second reader. Without it the test ends here as passed, so checks that
  // must run everywhere belong above this line.
  if (!HaveTool("identify")) return;
  TempDir dir;
  WriteFileBytes(dir / "w.jpg", w.file);
  std::string size;
  ASSERT_EQ(RunTool({"identify", "-format", "%w %h", (dir / "w.jpg").string()}, &size), 0);
  EXPECT_EQ(size, "53 37");
}

// The case name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, JpegWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(JpegWriteImage, OtherPixelFormatsAreConvertedAndTheResolutionStored) {
  KESTRAVA_REQUIRE_PILLOW();
  TIEBitmap grey(20, 10, ie8g);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) grey.GetScanline(y)[x] = static_cast<uint8_t>(x * 12);
  TIOParamsVals params;
  params.JPEG_ColorSpace = ioJPEG_GRAYSCALE;
  params.JPEG_Quality = 100;
  params.SetDpiX(150);
  params.SetDpiY(0);  // no value: the program's default
  const WriteResult w = Write(grey, params);
  ASSERT_FALSE(w.aborted);
  EXPECT_EQ(grey.GetPixelFormat(), ie8g) << "the caller's image is left as it was";
  const Decoded decoded = PillowDecode(w.file, "L");
  EXPECT_LE(MaxDifference(decoded.samples, PillowOrder(grey)), 2);
  static const char kDpi[] = R"(
import sys
from PIL import Image
print(*Image.open(sys.argv[1]).info["dpi"])
)";
  TempDir dir;
  WriteFileBytes(dir / "g.jpg", w.file);
  std::string dpi;
  ASSERT_EQ(RunTool({kPython, "-c", kDpi, (dir / "g.jpg").string()}, &dpi), 0);
  // The JFIF densities are whole numbers, so Python prints them without a decimal part, parted by
  // a space and followed by a newline.
  EXPECT_EQ(dpi, "150 " + std::to_string(IEDefaultDpiY) + "\n");
}

// --- Markers ------------------------------------------------------------------------------------

const std::string kPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Scanned page</rdf:li></rdf:Alt></dc:title>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

TEST(JpegWriteMarkers, ExiftoolSeesTheMarkersOfTheList) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TIEBitmap source;
  PaintSource(source);
  TIOParamsVals params;
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 5, "Kestrava page");
  // A reference into params, so what is added here reaches the writer. The markers go in out of
  // order (APP1, COM, APP14, APP13) to show that the writer sorts them.
  TIEMarkerList& markers = params.JPEG_MarkerList;
  markers.AddMarker(kAPP1, IEBuildXMPMarker(kPacket));
  markers.AddMarker(kCOM, Text("a comment"));
  markers.AddMarker(kAPP14, Text("Adobe from an old file"));
  markers.AddMarker(kAPP13, iptc.SaveToBuffer(true));
  const WriteResult w = Write(source, params);
  ASSERT_FALSE(w.aborted);

  // In sorted order after the library's JFIF header; the stale Adobe marker is left out.
  std::vector<uint8_t> codes;
  // Keeps the application and comment segments and drops tables, frame and scan headers, whose
  // codes lie below APP0.
  for (const Segment& s : Segments(w.file))
    if (s.code >= kAPP0 || s.code == kCOM) codes.push_back(s.code);
  EXPECT_EQ(codes, Bytes({kAPP0, kAPP1, kAPP13, kCOM}));

  TempDir dir;
  WriteFileBytes(dir / "m.jpg", w.file);
  std::string out;
  // With -s given three times exiftool prints bare values, one per line, in the order the tags are
  // asked for.
  ASSERT_EQ(RunTool({"exiftool", "-s", "-s", "-s", "-Comment", "-IPTC:ObjectName", "-XMP-dc:Title",
                     (dir / "m.jpg").string()},
                    &out),
            0);
  EXPECT_EQ(out, "a comment\nKestrava page\nScanned page\n");
}

TEST(JpegWriteMarkers, ASecondApp0ReadFromAFileFollowsTheJfifHeader) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes extra = Text("KESTRAVA", true);
  // Position 1 puts the extra APP0 right behind the JFIF header that Pillow wrote.
  const Bytes original = InsertSegments(PillowJpeg("RGB", 16, 16), 1, {SegmentBytes(kAPP0, extra)});
  TIEBitmap image;
  TIOParamsVals params;
  TIEMemStream in(original.data(), static_cast<int64_t>(original.size()));
  TIEProgressInfo progress;
  ASSERT_EQ(ReadJpeg(in, nullptr, image, params, progress, {}), 16);
  // The same params go from reader to writer; they are the only way the extra segment can reach
  // the new file.
  const WriteResult w = Write(image, params);
  ASSERT_FALSE(w.aborted);
  const std::vector<Segment> segments = Segments(w.file);
  ASSERT_GE(segments.size(), 2u);
  EXPECT_EQ(segments[0].code, kAPP0);
  EXPECT_EQ(Bytes(segments[0].data.begin(), segments[0].data.begin() + 5), Text("JFIF", true));
  EXPECT_EQ(segments[1].code, kAPP0);
  EXPECT_EQ(segments[1].data, extra);
}

// --- Failures -----------------------------------------------------------------------------------

// Takes the first limit bytes and refuses the rest.
class ShortStream : public TStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    // With a limit of 1000 and 900 bytes taken, a write of 300 returns 100 and later ones return
    // 0. The short count is the only sign of refusal; nothing is thrown.
    const int64_t taken = std::min(count, limit_ - size_);
    size_ += taken;
    return taken;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }

 private:
  int64_t limit_;
  int64_t size_ = 0;
};

TEST(JpegWriteFailures, EmptyImageWritesNothing) {
  TIEBitmap empty;
  TIOParamsVals params;
  const WriteResult w = Write(empty, params);
  EXPECT_TRUE(w.aborted);
  EXPECT_TRUE(w.file.empty());
}

TEST(JpegWriteFailures, AbortFlagSetOnEntryWritesNothing) {
  TIEBitmap source;
  PaintSource(source);
  TIOParamsVals params;
  TMemoryStream stream;
  // The Write helper starts with a false flag, so this test sets up its own progress record.
  bool aborting = true;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  WriteJpeg(stream, source, params, progress);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(JpegWriteFailures, ShortWriteSetsTheFlagWithoutException) {
  TIEBitmap big(600, 400, ie24RGB);
  // The values wrap round at 256 and give steep edges, which at quality 100 compress to far more
  // than the 1000 bytes the stream takes.
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 1800; ++x) big.GetScanline(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  TIOParamsVals params;
  params.JPEG_Quality = 100;
  ShortStream stream(1000);
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  EXPECT_NO_THROW(WriteJpeg(stream, big, params, progress));
  EXPECT_TRUE(aborting);
}

TEST(JpegWriteFailures, LibraryErrorRaisesWithTheLibrarysMessage) {
  // A JPEG frame stores its width in 16 bits, so 70000 cannot be written. A single row keeps the
  // bitmap small, and the width check that follows shows that the bitmap itself accepted the size.
  TIEBitmap wide(70000, 1, ie24RGB);
  ASSERT_EQ(wide.GetWidth(), 70000);
  TIOParamsVals params;
  TMemoryStream stream;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  try {
    WriteJpeg(stream, wide, params, progress);
    ADD_FAILURE() << "no exception";
  } catch (const EIEJpegException& e) {
    // The text is compared literally, with a question mark where the library's message has its
    // number.
    EXPECT_STREQ(e.what(), "Maximum supported image dimension is ? pixels");
  }
  // The flag is set on this path as well, so a caller sees the abort besides the exception.
  EXPECT_TRUE(aborting);
}

TEST(JpegWriteFailures, AbortFromTheProgressHandlerLeavesTheFileUnfinished) {
  TIEBitmap source;
  PaintSource(source);
  TIOParamsVals params;
  TMemoryStream stream;
  bool aborting = false;
  std::vector<int32_t> reported;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  progress.OnProgress = [&](void*, int32_t percent) {
    reported.push_back(percent);
    // Of 37 rows, 18 give 48 percent and 19 give 51, so the flag first turns true after row 19.
    // That is where the 51 and the 19 below come from.
    aborting = percent >= 50;
  };
  EXPECT_NO_THROW(WriteJpeg(stream, source, params, progress));
  EXPECT_TRUE(aborting);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 51) << "stops after the row that reached half";
  EXPECT_EQ(progress.Done, 19);
}

}  // namespace
