// Tests of the PCX reader and writer and of DCX page tables. Files are made at test time by
// Pillow and ImageMagick (and, for the four-plane layout that neither writes, by a short Python
// script); Pillow's and ImageMagick's decodes are the oracles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/dcx.h"
#include "io/formats/format_codecs.h"
#include "io/formats/pcx.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// The two parameterized suites below derive from this fixture, so their cases get the codecs
// installed and a temporary directory of their own too.
class PcxTest : public IOUnitTest {
 protected:
  // The base SetUp runs before the codecs are installed, and an override that left it out would
  // drop whatever IOUnitTest prepares.
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// A 4-plane, 1-bit file (16 colours, the EGA layout) written by Python, every byte as a run of
// one.
constexpr char kPlanarScript[] = R"(
import sys, struct
# The width keeps each plane row at an even length: Pillow finds the planes of a padded row
# in the wrong place.
w, h, out = 29, 9, sys.argv[1]
line = (w + 7) // 8 + ((w + 7) // 8) % 2
pal = bytes(v for i in range(16) for v in (i * 16, 255 - i * 15, (i * 77) % 256))
hdr = struct.pack("<BBBBHHHHHH", 10, 5, 1, 1, 0, 0, w - 1, h - 1, 72, 72) + pal + bytes([0, 4]) + struct.pack("<HH", line, 1)
hdr += bytes(128 - len(hdr))
rows = b""
for y in range(h):
    idx = [(x + 3 * y) % 16 for x in range(w)]
    for p in range(4):
        bits = bytearray(line)
        for x in range(w):
            if idx[x] >> p & 1:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows += b"".join(bytes([0xC1, b]) for b in bits)
open(out, "wb").write(hdr + rows)
)";

// One file an outside program can make, with what the reader must report for it. The make function
// returns false when its tool fails, which stops the test before anything is read.
struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  int32_t bits;     // BitsPerSample x SamplesPerPixel the reader reports
  TIEPixelFormat format;
};

// The arguments come after the gradient and before the output name, so ImageMagick applies them to
// the finished 37 x 21 picture. The "pcx:" prefix fixes the format whatever the file is called.
bool MagickPcx(const std::vector<std::string>& args, const std::filesystem::path& file) {
  std::vector<std::string> all = {"-size", "37x21", "gradient:red-blue", "-alpha", "off"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("pcx:" + file.string());
  return Convert(all);
}

// The width of 37 is odd on purpose: an 8-bit row takes 37 bytes and a 1-bit row 5, so both need a
// filler byte to reach an even line length. Grey, palette and four-plane files are expected as
// ie24RGB bitmaps, while the bit count still describes the file: 8 for one palette byte, 4 for
// four planes of one bit.
const MadeCase kMadeCases[] = {
    {"PillowBilevel", [](auto& f) { return PillowSave("1", 37, 21, "PCX", f); }, 1, ie1g},
    {"PillowGrey", [](auto& f) { return PillowSave("L", 37, 21, "PCX", f); }, 8, ie24RGB},
    {"PillowPalette", [](auto& f) { return PillowSave("P", 37, 21, "PCX", f, "{}", 60); }, 8, ie24RGB},
    {"PillowRgb", [](auto& f) { return PillowSave("RGB", 37, 21, "PCX", f); }, 24, ie24RGB},
    {"MagickPaletteOddLine", [](auto& f) { return MagickPcx({"-colors", "200"}, f); }, 8, ie24RGB},
    {"MagickRgbOddLine", [](auto& f) { return MagickPcx({}, f); }, 24, ie24RGB},
    {"FourPlanes", [](auto& f) { return RunTool({kPython, "-c", kPlanarScript, f.string()}) == 0; }, 4, ie24RGB},
};

class PcxMadeTest : public PcxTest, public ::testing::WithParamInterface<MadeCase> {};

// Pillow's decode serves as the oracle even for files ImageMagick or the script made, so a mistake
// shared by our reader and the file's maker would still show up.
TEST_P(PcxMadeTest, ReadsThePixelsPillowSees) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.pcx";
  ASSERT_TRUE(c.make(file));
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), c.format);
  // The product is compared, not the two factors: 8 x 3 gives 24 for colour, and the four-plane
  // file gives 4 however the reader splits it.
  EXPECT_EQ(io.Params().BitsPerSample * io.Params().SamplesPerPixel, c.bits);
  EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file)));
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
INSTANTIATE_TEST_SUITE_P(Files, PcxMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One layout to write: the source bitmap (format, colours), the parameters asked of the writer
// (bitsPerSample, samplesPerPixel, runLength), the header expected from them, and which outside
// decoders can check the result.
struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  int32_t colours;
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  bool runLength;
  int bits, planes;  // of the header
  // Pillow reads neither plain (not run-length) data nor one plane of 4 bits; ImageMagick 6
  // reads a set bit of 1-bit data as black, where Pillow and the format take it as white.
  bool pillowReads;
  bool magickReads;
};

// BilevelPlain is readable by neither outside decoder, so only the header checks and our own
// reader cover it. The colour counts must fit the layout, 16 for 4 bits and 200 or 90 for 8,
// because the pixels are compared exactly and a reduction of colours would fail the test.
const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 2, 1, 1, true, 1, 1, true, false},
    {"BilevelPlain", ie1g, 2, 1, 1, false, 1, 1, false, false},
    {"Palette4", ie24RGB, 16, 4, 1, true, 4, 1, false, true},
    {"Palette8", ie24RGB, 200, 8, 1, true, 8, 1, true, true},
    {"Palette8Plain", ie24RGB, 200, 8, 1, false, 8, 1, false, true},
    {"PaletteImage8", ie8p, 90, 8, 1, true, 8, 1, true, true},
    {"Rgb24", ie24RGB, 0, 8, 3, true, 8, 3, true, true},
    {"Rgb24Plain", ie24RGB, 0, 8, 3, false, 8, 3, false, true},
};

class PcxWriteTest : public PcxTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PcxWriteTest, OutsideDecodersReadTheSourcePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const WriteCase& c = GetParam();
  const auto picture = Picture(61, 23, c.colours);
  TIEBitmap& image = *picture;
  if (c.format != ie24RGB) {
    // The palette size is set before the conversion, so that the conversion can work with the
    // case's own count, such as 90 for PaletteImage8.
    image.PaletteColorCount = c.colours;
    ASSERT_TRUE(image.ConvertToPixelFormat(c.format));
  }
  TVavodIvIO io(image);
  io.Params().BitsPerSample = c.bitsPerSample;
  io.Params().SamplesPerPixel = c.samplesPerPixel;
  io.Params().PCX_Compression = c.runLength;
  const auto file = dir_ / "written.pcx";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 128u);
  // Bytes 2, 3 and 65 of the header hold the encoding, the bits per sample and the number of
  // planes.
  EXPECT_EQ(bytes[2], c.runLength ? 1 : 0);
  EXPECT_EQ(bytes[3], c.bits);
  EXPECT_EQ(bytes[65], c.planes);
  // The line length is a little-endian word at byte 66 and must be even. A width of 61 tests this:
  // a plane row of 8-bit samples needs 61 bytes and is stored as 62, and a 4-bit row needs 31 and
  // is stored as 32.
  EXPECT_EQ((bytes[66] | bytes[67] << 8) % 2, 0);
  if (c.pillowReads) {
    EXPECT_TRUE(SamePixelsAs(image, PillowDecode(file)));
  }
  if (c.magickReads) {
    EXPECT_TRUE(SamePixelsAs(image, MagickDecode(file)));
  }
  // Reading back with our own reader runs for every case, so plain and 1-bit layouts get a pixel
  // check even where an outside decoder cannot give one.
  TVavodIvIO back;
  back.LoadFromFile(file.string());
  ASSERT_FALSE(back.Aborting);
  EXPECT_TRUE(SamePixelsAs(*back.GetIEBitmap(), AsDecoded(image)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PcxWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Run-length coding

Bytes Pack(const Bytes& samples, int32_t stride = 1, int32_t offset = 0) {
  // In the worst case each sample has both top bits set and takes two bytes, and the filler zero
  // needs room as well. PackPcxRow returns the length it used, and the resize cuts the buffer to
  // it. The sample count is rounded up: 6 bytes with stride 3 and offset 2 give (6 - 2 + 2) / 3 =
  // 2 samples.
  Bytes out(samples.size() * 2 + 2);
  out.resize(static_cast<size_t>(PackPcxRow(out.data(), samples.data(),
                                            static_cast<int32_t>((samples.size() - offset + stride - 1) / stride),
                                            stride, offset)));
  return out;
}

TEST_F(PcxTest, RunsAreCodedAsTheFormatAsks) {
  // A run count has six bits, so it ends at 63, and 100 equal bytes are split into 63 and 37.
  EXPECT_EQ(Pack(Bytes(100, 7)), (Bytes{0xC0 | 63, 7, 0xC0 | 37, 7}));
  // A byte with both top bits set is always a run, even of one.
  EXPECT_EQ(Pack(Bytes{0xC0, 1, 0xFF, 2}), (Bytes{0xC1, 0xC0, 1, 0xC1, 0xFF, 2}));
  // An odd count ends with an extra 0, filling the even line.
  EXPECT_EQ(Pack(Bytes{5, 6, 6}), (Bytes{5, 0xC2, 6, 0}));
  // Samples taken with a stride: the red bytes of blue, green, red pixels.
  EXPECT_EQ(Pack(Bytes{1, 2, 9, 1, 2, 9}, 3, 2), (Bytes{0xC2, 9}));
}

// The image written as a run-length 24-bit PCX; the writer's abort flag goes to aborted.
Bytes ColourPcx(TIEBitmap& image, bool& aborted) {
  // Default parameters are used, and progress holds a pointer to the caller's flag, so the caller
  // must set it to false first.
  TIOParamsVals params;
  TMemoryStream stream;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePcx(stream, image, params, progress);
  return StreamBytes(stream);
}

TEST_F(PcxTest, ThreePixelWideColourLinesAreFourBytesAndEndInZero) {
  const auto picture = Picture(3, 2, 0);
  bool aborted = false;
  const Bytes bytes = ColourPcx(*picture, aborted);
  ASSERT_FALSE(aborted);
  // Three samples per plane row are rounded up to an even line of 4.
  EXPECT_EQ(bytes[66] | bytes[67] << 8, 4);
  // Every plane row of three different bytes is coded as four bytes ending in 0.
  ASSERT_EQ(bytes.size(), 128u + 2 * 3 * 4);
  // Row r starts at 128 + 4r, so its filler is at 128 + 4r + 3; for the last row, r = 5, that is
  // byte 151, the last of the file. The fixed step of 4 holds only while no sample is coded as a
  // run, which the size check above has settled.
  for (size_t row = 0; row < 6; ++row) EXPECT_EQ(bytes[128 + 4 * row + 3], 0) << row;
}

TEST_F(PcxTest, ARunContinuesIntoTheNextPlaneRow) {
  // Two rows of a 4-pixel, 8-bit grey image with a 4-byte line: one run of 6 covers row 0 and
  // half of row 1.
  Bytes file(128, 0);
  // The header is built by hand because our writer codes each plane row by itself. The maxima are
  // inclusive, so xmax 3 and ymax 1 mean 4 x 2 pixels; the minima stay 0.
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  file[8] = 3;
  file[10] = 1;
  file[65] = 1;
  file[66] = 4;
  // 0xC6 is a run of 6: four bytes of 50 fill row 0 and two open row 1. 60 and 70 are below 0xC0
  // and stand for themselves, completing the 8 bytes of both rows.
  Bytes data = {0xC6, 50, 60, 70};
  file.insert(file.end(), data.begin(), data.end());
  // The byte 12 introduces the 256-colour palette at the end of the file. Entry v is the grey (v,
  // v, v), so the red value of a pixel equals its stored index and can be compared directly.
  file.push_back(12);
  for (int v = 0; v < 256; ++v) file.insert(file.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TIEBitmap image;
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadPcx(stream, image, params, static_cast<int64_t>(file.size()), progress, false);
  ASSERT_FALSE(aborted);
  // The first two checks lie on either side of the row boundary. A decoder that dropped the rest
  // of the run at the end of row 0 would fail at (1, 1).
  EXPECT_EQ(image.GetPixelAsRGB(3, 0).r, 50);
  EXPECT_EQ(image.GetPixelAsRGB(1, 1).r, 50);
  EXPECT_EQ(image.GetPixelAsRGB(2, 1).r, 60);
  EXPECT_EQ(image.GetPixelAsRGB(3, 1).r, 70);
}

// ---------------------------------------------------------------------------------------------
// Damaged PCX files

Bytes GoodPcx() {
  // The abort flag is not passed on; DamagedFilesSetTheAbortFlag first checks that these bytes can
  // be read, so a failed write would show there.
  const auto picture = Picture(13, 7, 0);
  bool aborted = false;
  return ColourPcx(*picture, aborted);
}

// Bitmap, parameters and flag are new on each call, so one damaged file cannot affect the result
// for the next.
bool ReadAborts(const Bytes& file) {
  TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TIEBitmap image;
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadPcx(stream, image, params, -1, progress, false);
  return aborted;
}

TEST_F(PcxTest, DamagedFilesSetTheAbortFlag) {
  const Bytes good = GoodPcx();
  ASSERT_FALSE(ReadAborts(good));
  // Each call patches a new copy of the good file, so a case carries just its own damage and a
  // refusal can be put down to that field.
  const auto patched = [&](size_t at, std::initializer_list<uint8_t> values) {
    Bytes b = good;
    std::copy(values.begin(), values.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  EXPECT_TRUE(ReadAborts(patched(0, {11}))) << "manufacturer";
  EXPECT_TRUE(ReadAborts(patched(2, {2}))) << "encoding";
  EXPECT_TRUE(ReadAborts(patched(3, {16}))) << "bits";
  EXPECT_TRUE(ReadAborts(patched(4, {20}))) << "xmax before xmin";
  // A row of 13 samples needs at least 13 bytes, and the header now promises 6.
  EXPECT_TRUE(ReadAborts(patched(66, {6, 0}))) << "line shorter than the row";
  EXPECT_TRUE(ReadAborts(patched(65, {2}))) << "two planes of 8 bits";
  // Each shorter prefix must be refused, from the empty file to one lacking a single byte. That
  // last byte is only the filler of the final 13-sample row, so the reader must insist on whole
  // lines, not just on enough visible pixels.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_TRUE(ReadAborts(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
}

// ---------------------------------------------------------------------------------------------
// DCX

Bytes OnePageDcx(TIEBitmap& image, TIOParamsVals& params) {
  // Inserting into an empty stream creates the DCX itself, which gives the other tests a file to
  // insert into. A failure is reported with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  InsertDcxPage(stream, image, params, progress);
  EXPECT_FALSE(aborted);
  return StreamBytes(stream);
}

// Inserts image at index into the DCX bytes; false when the insertion was refused.
bool Insert(Bytes& dcx, TIEBitmap& image, int32_t index) {
  // The bytes are copied back from the stream even after a refusal. Callers rely on this to prove
  // that a refused insertion changed nothing.
  TMemoryStream stream;
  FillStream(stream, dcx);
  TIOParamsVals params;
  params.SetPageIndex(index);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  InsertDcxPage(stream, image, params, progress);
  dcx = StreamBytes(stream);
  return !aborted;
}

// Reads page index; returns the page's width (0 when the read failed) and the index stored.
std::pair<int32_t, int32_t> ReadPage(const Bytes& dcx, int32_t index) {
  // Tests give pages different widths so that the width tells which page was read. The index is
  // taken from the parameters after the read, since the reader replaces one that is past the end.
  TIEMemStream stream(dcx.data(), static_cast<int64_t>(dcx.size()));
  TIEBitmap image;
  TIOParamsVals params;
  params.SetPageIndex(index);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadDcxPage(stream, image, params, progress, false);
  return {aborted ? 0 : image.GetWidth(), params.DCX_ImageIndex};
}

TEST_F(PcxTest, OneImageMakesADcxWithOnePageAtOffsetTwelve) {
  const auto picture = Picture(5, 4, 0);
  TIOParamsVals params;
  const Bytes dcx = OnePageDcx(*picture, params);
  ASSERT_GT(dcx.size(), 12u + 128u);
  // The file opens with the DCX identifier, then the offset table: one entry and the zero that
  // ends it. That makes 4 + 4 + 4 = 12 bytes, so the page starts at 12 with the PCX manufacturer
  // byte 10.
  EXPECT_EQ(Le32At(dcx, 0), 987654321u);
  EXPECT_EQ(Le32At(dcx, 4), 12u);
  EXPECT_EQ(Le32At(dcx, 8), 0u);
  EXPECT_EQ(dcx[12], 10);
}

TEST_F(PcxTest, InsertionPutsThePageWhereAskedAndAppendsPastTheEnd) {
  std::vector<std::unique_ptr<TIEBitmap>> pages;
  // The widths identify the pages: the insertions below give 3, then 3 4, then 3 4 5, and finally
  // 6 3 4 5.
  for (int32_t w : {3, 4, 5, 6, 7}) pages.push_back(Picture(w, 2, 0));
  TIOParamsVals params;
  Bytes dcx = OnePageDcx(*pages[0], params);
  ASSERT_TRUE(Insert(dcx, *pages[1], 1));
  ASSERT_TRUE(Insert(dcx, *pages[2], 9));  // past the end: appended
  ASSERT_TRUE(Insert(dcx, *pages[3], 0));  // first
  TMemoryStream stream;
  FillStream(stream, dcx);
  EXPECT_EQ(CountDcxPages(stream), 4);
  // Entry i lies at 4 + 4i. Four pages fill the entries up to byte 19, and the zero at byte 20
  // ends the table; without it a reader would take page data for further offsets.
  for (int32_t i = 0; i < 4; ++i) EXPECT_NE(Le32At(dcx, 4 + 4 * i), 0u) << i;
  EXPECT_EQ(Le32At(dcx, 4 + 16), 0u);
  const int32_t widths[] = {6, 3, 4, 5};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadPage(dcx, i).first, widths[i]) << i;
  // A page past the last reads the last and stores its index.
  EXPECT_EQ(ReadPage(dcx, 7), std::make_pair(5, 3));
}

// A document of n copies of the image; false when the document writer refused it.
bool Document(TMemoryStream& stream, TIEBitmap& image, int32_t n) {
  // A document is written in the order Begin, one AddPage per page, End. The flag is looked at
  // only after End, so a refusal at any page makes the whole result false.
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  const auto document = BeginDcxDocument(stream, params);
  for (int32_t i = 0; i < n; ++i) document->AddPage(image, params, progress);
  document->End(params);
  return !aborted;
}

TEST_F(PcxTest, ADcxHoldsAtMost1023Pages) {
  const auto picture = Picture(2, 1, 0);
  TMemoryStream stream;
  // One page too many must leave the stream empty, not holding the first 1023 pages. The same
  // stream is then used for the document that fits.
  EXPECT_FALSE(Document(stream, *picture, IEDcxMaxPages + 1));
  EXPECT_EQ(stream.Size(), 0);
  ASSERT_TRUE(Document(stream, *picture, IEDcxMaxPages));
  Bytes full = StreamBytes(stream);
  stream.Seek(0, soBeginning);
  EXPECT_EQ(CountDcxPages(stream), IEDcxMaxPages);
  // A full table refuses an insertion even at an index that exists, and the DCX must come back
  // byte for byte as it was.
  EXPECT_FALSE(Insert(full, *picture, 0));
  EXPECT_EQ(full, StreamBytes(stream));
}

TEST_F(PcxTest, ADocumentIsLaidOutAsAppendedPagesAre) {
  const auto picture = Picture(5, 3, 0);
  TMemoryStream stream;
  ASSERT_TRUE(Document(stream, *picture, 3));
  TIOParamsVals params;
  Bytes appended = OnePageDcx(*picture, params);
  ASSERT_TRUE(Insert(appended, *picture, 1));
  ASSERT_TRUE(Insert(appended, *picture, 2));
  // Whole files are compared, so the offset tables must agree as well as the pages, and either way
  // of building a DCX can replace the other.
  EXPECT_EQ(StreamBytes(stream), appended);
}

TEST_F(PcxTest, WrittenDcxIsReadByPillowAndImageMagickPageByPage) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  std::vector<std::unique_ptr<TIEBitmap>> pages;
  pages.push_back(Picture(17, 9, 0));
  pages.push_back(Picture(23, 5, 2));
  ASSERT_TRUE(pages.back()->ConvertToPixelFormat(ie1g));
  pages.push_back(Picture(11, 8, 100));
  std::vector<std::unique_ptr<TIOParamsVals>> params;
  // Each page has its own parameters, so a 1-bit page can stand between two 24-bit ones. The
  // 100-colour picture is stored as 24-bit too, which avoids a palette page whose colours Pillow
  // might look for in the wrong place.
  for (int32_t bits : {8, 1, 8}) {
    params.push_back(std::make_unique<TIOParamsVals>());
    params.back()->BitsPerSample = bits;
    params.back()->SamplesPerPixel = bits == 1 ? 1 : 3;
  }
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  const auto document = BeginDcxDocument(stream, *params[0]);
  for (size_t i = 0; i < 3; ++i) document->AddPage(*pages[i], *params[i], progress);
  document->End(*params[0]);
  ASSERT_FALSE(aborted);
  const auto file = dir_ / "three.dcx";
  WriteFileBytes(file, StreamBytes(stream));
  for (int32_t i = 0; i < 3; ++i) {
    // Pixels are checked with Pillow alone, because ImageMagick may show the 1-bit page inverted;
    // from ImageMagick only the page count and widths are taken.
    EXPECT_TRUE(SamePixelsAs(*pages[static_cast<size_t>(i)], PillowDecode(file, "RGB", i))) << i;
  }
  std::string frames;
  ASSERT_EQ(RunTool({"identify", "-format", "%w ", file.string()}, &frames), 0);
  EXPECT_EQ(frames, "17 23 11 ");
}

TEST_F(PcxTest, ReadsEveryPageOfAnImageMagickDcx) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "made.dcx";
  ASSERT_TRUE(Convert({"-size", "20x10", "gradient:red-blue", "-size", "30x12", "xc:blue", "-size", "25x8",
                       "gradient:", file.string()}));
  // The page index is set before the load, since it chooses the page to read. The page count must
  // be 3 whichever page is loaded.
  for (int32_t i = 0; i < 3; ++i) {
    TVavodIvIO io;
    io.Params().SetPageIndex(i);
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.Aborting) << i;
    EXPECT_EQ(io.Params().ImageCount, 3);
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file, "RGB", i))) << i;
  }
}

TEST_F(PcxTest, NotADcxIsRefusedAndLeftAlone) {
  // An intact PCX begins with 10 instead of the DCX identifier, so the refusal comes from the kind
  // of file and not from damage.
  const Bytes notDcx = GoodPcx();
  EXPECT_EQ(ReadPage(notDcx, 0).first, 0);
  Bytes copy = notDcx;
  const auto picture = Picture(2, 2, 0);
  EXPECT_FALSE(Insert(copy, *picture, 0));
  EXPECT_EQ(copy, notDcx);
}

}  // namespace
}  // namespace kestrava::test
