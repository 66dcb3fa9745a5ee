// CCITT fax codec: decoding of libtiff's output, libtiff decoding ours, the fax test files of
// libtiff's picture set, exact codes of small rows, and damaged data.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "io/tiff/ccitt_decode.h"
#include "io/tiff/ccitt_encode.h"
#include "io/tiff/ccitt_runs.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_fixture.h"

namespace kestrava::test {
namespace {

// Bytes from a string of '0' and '1' (other characters ignored), padded with zero bits.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> bytes;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return bytes;
}

// Pages the oracle tests run over: a width that is no multiple of 8, and one wider than the
// longest make-up code so that full rows need the 2560 code and a remainder.
std::vector<BilevelPage> OraclePages() { return {DrawTextPage(1001, 420, 7), DrawTextPage(2603, 90, 11)}; }

// The source page as an uncompressed TIFF: written by ImageMagick (which stores min-is-black)
// or built here as min-is-white, so both photometric interpretations reach the codecs.
std::filesystem::path WriteSource(const TempDir& dir, const BilevelPage& page, bool viaImageMagick) {
  const auto tif = dir / "source.tif";
  if (!viaImageMagick) {
    WriteFileBytes(tif, BuildTiff({{256, uint32_t(page.width)}, {257, uint32_t(page.height)}, {258, 1},
                                   {259, 1}, {262, 0}, {277, 1}, {278, uint32_t(page.height)}},
                                  {Samples(page, false)}));
    return tif;
  }
  std::vector<uint8_t> pbm;
  const std::string header = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
  pbm.assign(header.begin(), header.end());
  const auto samples = Samples(page, false);  // PBM: 1 = black
  pbm.insert(pbm.end(), samples.begin(), samples.end());
  WriteFileBytes(dir / "source.pbm", pbm);
  EXPECT_EQ(RunTool({"convert", (dir / "source.pbm").string(), "-monochrome", "-depth", "1", "-compress",
                     "none", tif.string()}),
            0);
  return tif;
}

// Decodes every strip of a CCITT page with our decoder; the statuses go to *statuses.
std::optional<BilevelPage> DecodeTiffPage(const TiffPage& tiff, std::vector<CCITTStatus>* statuses) {
  const auto options = CCITTDecodeOptionsForTiff(tiff.compression, tiff.t4Options, tiff.fillOrder,
                                                 tiff.width, tiff.photometric);
  if (!options || tiff.rowsPerStrip <= 0) return std::nullopt;
  BilevelPage page(tiff.width, tiff.height);
  for (size_t s = 0; s < tiff.strips.size(); ++s) {
    const int32_t first = int32_t(s) * tiff.rowsPerStrip;
    if (first >= tiff.height) break;
    const int32_t rows = std::min(tiff.rowsPerStrip, tiff.height - first);
    statuses->push_back(CCITTDecodeStrip(tiff.strips[s], *options, rows,
                                         std::span(page.bits).subspan(size_t(first) * page.stride),
                                         page.stride));
  }
  return page;
}

// Our decoding of every strip of the page must be undamaged and equal `expected`.
void ExpectDecodesTo(const TiffPage& tiff, const BilevelPage& expected) {
  std::vector<CCITTStatus> statuses;
  const auto decoded = DecodeTiffPage(tiff, &statuses);
  ASSERT_TRUE(decoded);
  for (CCITTStatus status : statuses) EXPECT_EQ(status, CCITTStatus::Ok);
  EXPECT_EQ(FirstDifferentRow(*decoded, expected), -1);
}

// libtiff's reading of a TIFF file, in container layout.
std::optional<BilevelPage> LibtiffPixels(const TempDir& dir, const std::filesystem::path& file) {
  const auto plain = TiffCopy(dir, file, {"-c", "none", "-f", "msb2lsb"});
  if (!plain) return std::nullopt;
  return UncompressedBilevel(*plain);
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> tiffcpArgs;
  bool viaImageMagick;
  uint16_t fillOrder;
};

class CCITTDecodeOracle : public ::testing::TestWithParam<DecodeCase> {};

// libtiff writes the page; our decoder must give back the drawn pixels, in every coding, both
// photometric interpretations, both fill orders and with strips of several rows.
TEST_P(CCITTDecodeOracle, DecodesWhatLibtiffWrote) {
  if (!HaveTools({"tiffcp", "convert"})) GTEST_SKIP() << "tiffcp or convert missing";
  const DecodeCase& c = GetParam();
  for (const BilevelPage& page : OraclePages()) {
    SCOPED_TRACE(page.width);
    TempDir dir;
    const auto tiff = TiffCopy(dir, WriteSource(dir, page, c.viaImageMagick), c.tiffcpArgs);
    ASSERT_TRUE(tiff);
    ASSERT_EQ(tiff->fillOrder, c.fillOrder);
    ExpectDecodesTo(*tiff, page);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codings, CCITTDecodeOracle,
    ::testing::Values(DecodeCase{"G3_1D", {"-c", "g3:1d"}, true, 1},
                      DecodeCase{"G3_1D_Fill", {"-c", "g3:1d:fill"}, false, 1},
                      DecodeCase{"G3_2D", {"-c", "g3:2d"}, true, 1},
                      DecodeCase{"G3_2D_Fill_Lsb", {"-c", "g3:2d:fill", "-f", "lsb2msb"}, false, 2},
                      DecodeCase{"G3_2D_Strips", {"-c", "g3:2d", "-r", "50"}, false, 1},
                      DecodeCase{"G4", {"-c", "g4"}, true, 1},
                      DecodeCase{"G4_Lsb", {"-c", "g4", "-f", "lsb2msb"}, false, 2},
                      DecodeCase{"G4_Strips", {"-c", "g4", "-r", "37"}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  CCITTCoding coding;
  int32_t fillOrder;
  uint16_t photometric;
  int32_t rowsPerStrip;  // 0: one strip
};

class CCITTEncodeOracle : public ::testing::TestWithParam<EncodeCase> {};

// Our encoder writes the strips into a TIFF built here; libtiff must read the drawn pixels
// back, and so must our own decoder.
TEST_P(CCITTEncodeOracle, LibtiffReadsWhatWeWrote) {
  if (!HaveTools({"tiffcp", "convert"})) GTEST_SKIP() << "tiffcp or convert missing";
  const EncodeCase& c = GetParam();
  for (const BilevelPage& page : OraclePages()) {
    SCOPED_TRACE(page.width);
    const int32_t rps = c.rowsPerStrip > 0 ? c.rowsPerStrip : page.height;
    const CCITTEncodeOptions options{c.coding, page.width, c.fillOrder, CCITTContainerWhiteBit(c.photometric)};
    std::vector<std::vector<uint8_t>> strips;
    for (int32_t first = 0; first < page.height; first += rps) {
      strips.emplace_back();
      ASSERT_TRUE(CCITTEncodeStrip(std::span(page.bits).subspan(size_t(first) * page.stride), page.stride,
                                   std::min(rps, page.height - first), options, strips.back()));
    }
    const uint16_t compression = c.coding == CCITTCoding::ModifiedHuffman ? 2
                                 : c.coding == CCITTCoding::Group4        ? 4
                                                                          : 3;
    std::map<uint16_t, uint32_t> tags = {{256, uint32_t(page.width)}, {257, uint32_t(page.height)},
                                         {258, 1}, {259, compression}, {262, c.photometric},
                                         {266, uint32_t(c.fillOrder)}, {277, 1}, {278, uint32_t(rps)}};
    if (compression == 3) tags[292] = c.coding == CCITTCoding::Group3_2D ? 1 : 0;
    TempDir dir;
    WriteFileBytes(dir / "ours.tif", BuildTiff(tags, strips));
    const auto back = LibtiffPixels(dir, dir / "ours.tif");
    ASSERT_TRUE(back);
    EXPECT_EQ(FirstDifferentRow(*back, page), -1);

    const auto tiff = ParseStoredPage(ReadFileBytes(dir / "ours.tif"));
    ASSERT_TRUE(tiff);
    ExpectDecodesTo(*tiff, page);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codings, CCITTEncodeOracle,
    ::testing::Values(EncodeCase{"MH", CCITTCoding::ModifiedHuffman, 1, 0, 0},
                      EncodeCase{"MH_BlackIsZero_Lsb", CCITTCoding::ModifiedHuffman, 2, 1, 0},
                      EncodeCase{"G3_1D", CCITTCoding::Group3_1D, 1, 0, 0},
                      EncodeCase{"G3_1D_BlackIsZero_Lsb", CCITTCoding::Group3_1D, 2, 1, 0},
                      EncodeCase{"G3_2D", CCITTCoding::Group3_2D, 1, 0, 0},
                      EncodeCase{"G3_2D_Lsb_Strips", CCITTCoding::Group3_2D, 2, 0, 37},
                      EncodeCase{"G4", CCITTCoding::Group4, 1, 0, 0},
                      EncodeCase{"G4_BlackIsZero_Lsb", CCITTCoding::Group4, 2, 1, 0},
                      EncodeCase{"G4_Strips", CCITTCoding::Group4, 1, 0, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// The fax pages of libtiff's picture set decode as libtiff decodes them.
TEST(CCITTCorpus, FaxFilesMatchLibtiff) {
  const auto dir = SharedCorpusDir() / "tiff" / "libtiffpic";
  if (!HaveTool("tiffcp") || !std::filesystem::exists(dir / "fax2d.tif")) GTEST_SKIP() << "no corpus";
  for (const char* name : {"fax2d.tif", "g3test.tif"}) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const auto tiff = ParseStoredPage(ReadFileBytes(dir / name));
    ASSERT_TRUE(tiff);
    const auto expected = LibtiffPixels(tmp, dir / name);
    ASSERT_TRUE(expected);
    ExpectDecodesTo(*tiff, *expected);
  }
}

// The raw fax g3test.g3 (Group 3, one-dimensional, most significant bit first) has damaged
// lines and garbage after its last EOL: we must report the damage and agree with libtiff on
// every other row. In a damaged line a run past the width is cut there, where libtiff drops
// it, so those few lines may differ.
TEST(CCITTCorpus, RawFaxWithDamagedLines) {
  const auto dir = SharedCorpusDir() / "tiff" / "libtiffpic";
  if (!HaveTool("fax2tiff") || !HaveTool("tiffcp") || !std::filesystem::exists(dir / "g3test.g3"))
    GTEST_SKIP() << "no corpus";
  TempDir tmp;
  ASSERT_EQ(RunTool({"fax2tiff", "-M", "-o", (tmp / "fax.tif").string(), (dir / "g3test.g3").string()}), 0);
  const auto expected = LibtiffPixels(tmp, tmp / "fax.tif");
  ASSERT_TRUE(expected);
  BilevelPage decoded(expected->width, expected->height);
  const auto raw = ReadFileBytes(dir / "g3test.g3");
  const CCITTDecodeOptions options{CCITTCoding::Group3_1D, expected->width, 1, false, CCITTWhiteBit::One};
  EXPECT_NE(CCITTDecodeStrip(raw, options, decoded.height, decoded.bits, decoded.stride), CCITTStatus::Ok);
  int32_t differing = 0;
  for (int32_t y = 0; y < decoded.height; ++y)
    for (int32_t x = 0; x < decoded.width; ++x)
      if (decoded.Black(x, y) != expected->Black(x, y)) {
        ++differing;
        break;
      }
  EXPECT_LE(differing, 12);
}

// Exact codes of small rows.
struct CodeCase {
  const char* name;
  CCITTCoding coding;
  int32_t width;
  std::vector<int32_t> blackPixels;
  std::string expected;  // the whole strip, end call included
};

class CCITTCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CCITTCodes, EncodesAndDecodesExactly) {
  const CodeCase& c = GetParam();
  BilevelPage page(c.width, 1);
  for (int32_t x : c.blackPixels) page.SetBlack(x, 0);
  std::vector<uint8_t> strip;
  ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, 1, {c.coding, c.width, 1, CCITTWhiteBit::One}, strip));
  EXPECT_EQ(strip, Bits(c.expected));
  BilevelPage decoded(c.width, 1);
  EXPECT_EQ(CCITTDecodeStrip(Bits(c.expected), {c.coding, c.width, 1, false, CCITTWhiteBit::One}, 1,
                             decoded.bits, decoded.stride),
            CCITTStatus::Ok);
  EXPECT_EQ(FirstDifferentRow(decoded, page), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CCITTCodes,
    ::testing::Values(
        // make-up 1728, terminating white 0, padding
        CodeCase{"WhiteFaxRowMH", CCITTCoding::ModifiedHuffman, 1728, {}, "010011011 00110101"},
        // a row starting black begins with the white code for 0
        CodeCase{"BlackFirstMH", CCITTCoding::ModifiedHuffman, 8, {0}, "00110101 010 1111"},
        // 2561 white: the 2560 make-up code, then white 1
        CodeCase{"Run2561MH", CCITTCoding::ModifiedHuffman, 2561, {}, "000000011111 000111"},
        // one all-white row in Group 4: V0, then EOFB
        CodeCase{"WhiteRowG4", CCITTCoding::Group4, 100, {}, "1 000000000001 000000000001"},
        // Group 3 two-dimensional: EOL, tag 1, a one-dimensional row; the end adds an EOL
        CodeCase{"FirstRowG3_2D", CCITTCoding::Group3_2D, 8, {7}, "000000000001 1 1111 010 000000000001"},
        // Group 3 one-dimensional: EOL, the row; the end call pads the last byte
        CodeCase{"RowG3_1D", CCITTCoding::Group3_1D, 4, {1, 2}, "000000000001 000111 11 000111"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fill order 2 writes the same bit stream with every byte reversed.
TEST(CCITTEncode, FillOrder2ReversesEveryByte) {
  const BilevelPage page = DrawTextPage(333, 40, 3);
  for (CCITTCoding coding : {CCITTCoding::ModifiedHuffman, CCITTCoding::Group3_1D, CCITTCoding::Group3_2D,
                             CCITTCoding::Group4}) {
    std::vector<uint8_t> msb, lsb;
    ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, {coding, page.width, 1}, msb));
    ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, {coding, page.width, 2}, lsb));
    ASSERT_EQ(msb.size(), lsb.size());
    for (size_t i = 0; i < msb.size(); ++i) {
      uint8_t reversed = 0;
      for (int b = 0; b < 8; ++b)
        if (msb[i] & (1 << b)) reversed |= uint8_t(0x80 >> b);
      ASSERT_EQ(lsb[i], reversed) << i;
    }
  }
}

// Cases the decoder must read as a well-formed encoder would not write them.
struct ReadCase {
  const char* name;
  CCITTCoding coding;
  int32_t width;
  std::string data;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> blackSpans;  // per row, [x0, x1)
  CCITTStatus status;
};

class CCITTReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CCITTReads, DecodesRows) {
  const ReadCase& c = GetParam();
  const int32_t rows = int32_t(c.blackSpans.size());
  BilevelPage expected(c.width, rows);
  for (int32_t y = 0; y < rows; ++y)
    for (const auto& [x0, x1] : c.blackSpans[size_t(y)]) expected.FillBlack(x0, y, x1, y + 1);
  BilevelPage decoded(c.width, rows);
  EXPECT_EQ(CCITTDecodeStrip(Bits(c.data), {c.coding, c.width, 1, false, CCITTWhiteBit::One}, rows,
                             decoded.bits, decoded.stride),
            c.status);
  EXPECT_EQ(FirstDifferentRow(decoded, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CCITTReads,
    ::testing::Values(
        // EOLs with fill zeros in front of each row are skipped like plain EOLs
        ReadCase{"FillBeforeEol", CCITTCoding::Group3_1D, 4,
                 "0000000 000000000001 000111 11 000111  000000000000000001 1011",
                 {{{1, 3}}, {}}, CCITTStatus::Ok},
        // modified Huffman rows ending mid-byte: the next row starts on the next byte
        ReadCase{"MHRowsByteAligned", CCITTCoding::ModifiedHuffman, 4, "00011111 00011100 1011",
                 {{{1, 3}}, {}}, CCITTStatus::Ok},
        // make-up 2560 and terminating 0 paint 2560 pixels
        ReadCase{"MakeUp2560", CCITTCoding::ModifiedHuffman, 2600,
                 "00110101 000000011111 0000110111 00101001", {{{0, 2560}}}, CCITTStatus::Ok},
        // ... cut at the width
        ReadCase{"MakeUp2560CutAtWidth", CCITTCoding::ModifiedHuffman, 2000,
                 "00110101 000000011111 0000110111", {{{0, 2000}}}, CCITTStatus::Damaged},
        // in Group 3 two-dimensional data, tag bit 1 makes a later row one-dimensional
        ReadCase{"TagBitOneIn2D", CCITTCoding::Group3_2D, 4,
                 "000000000001 1 000111 11 000111  000000000001 1 1011", {{{1, 3}}, {}}, CCITTStatus::Ok},
        // the data ends inside the second row: the rest of it stays white, the third is white
        ReadCase{"EndsEarly", CCITTCoding::Group4, 16, "001 000111 0000111 1  1", {{{1, 13}}, {}, {}},
                 CCITTStatus::Truncated},
        // VR3 beyond the right edge is clamped to the row
        ReadCase{"VerticalPastWidth", CCITTCoding::Group4, 4, "0000011", {{}}, CCITTStatus::Damaged},
        // two EOLs in a row frame an empty line: a white row
        ReadCase{"EmptyLineBetweenEols", CCITTCoding::Group3_1D, 4,
                 "000000000001 000111 11 000111  000000000001  000000000001 0111 11",
                 {{{1, 3}}, {}, {{2, 4}}}, CCITTStatus::Damaged},
        // bits between a complete row and the next EOL are skipped, not read as a row
        ReadCase{"ResyncOnEol", CCITTCoding::Group3_1D, 4,
                 "000000000001 1011  000111 11 000111  000000000001 0111 11", {{}, {{2, 4}}},
                 CCITTStatus::Damaged},
        // a bit pattern that is no code, then an EOL inside the row
        ReadCase{"GarbageBeforeEol", CCITTCoding::Group3_1D, 4, "0000000001 000000000001 1011", {{}},
                 CCITTStatus::Damaged}),
    [](const auto& info) { return std::string(info.param.name); });

// The row-at-a-time entry points give the same rows as the strip decoder.
TEST(CCITTRowEntryPoints, MatchStripDecoder) {
  const BilevelPage page = DrawTextPage(517, 60, 5);
  for (CCITTCoding coding : {CCITTCoding::ModifiedHuffman, CCITTCoding::Group3_1D, CCITTCoding::Group3_2D,
                             CCITTCoding::Group4}) {
    std::vector<uint8_t> strip;
    ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, {coding, page.width, 2}, strip));
    BilevelPage decoded(page.width, page.height);
    std::vector<uint8_t> reference(page.stride, 0xFF);
    int64_t bit = 0;
    for (int32_t y = 0; y < page.height; ++y) {
      std::span<uint8_t> row(decoded.bits.data() + size_t(y) * page.stride, page.stride);
      bool damaged = true;
      switch (coding) {
        case CCITTCoding::ModifiedHuffman:
          bit += 8 * CCITTDecodeMHRow(row, std::span(strip).subspan(size_t(bit / 8)), 2, page.width, &damaged);
          break;
        case CCITTCoding::Group3_1D:
          bit = CCITTDecode1DRow(row, strip, 2, bit, page.width, &damaged);
          break;
        default:
          bit = CCITTDecode2DRow(row, strip, coding == CCITTCoding::Group3_2D, 2, bit, reference, page.width,
                                 &damaged);
      }
      EXPECT_FALSE(damaged) << y;
    }
    EXPECT_EQ(FirstDifferentRow(decoded, page), -1) << int(coding);
  }
}

// The stream entry points take rows of WhiteIsZero samples and write what the coder writes;
// a stream that takes fewer bytes sets the abort flag.
TEST(CCITTStreamEntryPoints, WriteCoderBytesAndReportShortWrites) {
  const BilevelPage page = DrawTextPage(300, 30, 9);
  const std::vector<uint8_t> samples = Samples(page, false);
  using Line = void (*)(const uint8_t*, int32_t, TStream&, int32_t, bool*, TIECCITTCoderState&);
  const struct {
    Line line;
    CCITTCoding coding;
  } entries[] = {{IEEncodeCCITTMHLine, CCITTCoding::ModifiedHuffman},
                 {IEEncodeCCITTG3Line1D, CCITTCoding::Group3_1D},
                 {IEEncodeCCITTG3Line, CCITTCoding::Group3_2D},
                 {IEEncodeCCITTG4Line, CCITTCoding::Group4}};
  for (const auto& e : entries) {
    TMemoryStream stream;
    TIECCITTCoderState state;
    bool abort = false;
    for (int32_t y = 0; y < page.height; ++y)
      e.line(samples.data() + size_t(y) * page.stride, page.width, stream, 1, &abort, state);
    e.line(nullptr, page.width, stream, 1, &abort, state);
    EXPECT_FALSE(abort);
    EXPECT_FALSE(state.encoder);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, {e.coding, page.width, 1}, expected));
    ASSERT_EQ(stream.Size(), int64_t(expected.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), expected.data(), expected.size()), 0);

    uint8_t fixed[4];
    TCustomMemoryStream full(fixed, sizeof fixed);
    TIECCITTCoderState other;
    abort = false;
    e.line(samples.data(), page.width, full, 1, &abort, other);
    e.line(nullptr, page.width, full, 1, &abort, other);
    EXPECT_TRUE(abort);
  }
}

// Damaged and hostile input: decoding stops in bounds with a status, whatever the bytes.
// Rows and change lists convert both ways, for both bit values of white: every pixel of a
// filled row is white unless it lies in [change 2k, change 2k + 1), and the padding bits past
// the width are white; reading the changes of that row gives the list back.
TEST(CCITTRows, ChangeListsAndRowsConvertBothWays) {
  struct Case {
    const char* name;
    int32_t width;
    std::vector<int32_t> changes;
  };
  std::vector<Case> cases = {
      {"white row", 13, {}},
      {"black from the first pixel to the end", 13, {0}},
      {"the last pixel alone", 64, {63}},
      {"one pixel at each word edge", 130, {63, 64, 127, 128}},
      {"a run across a word boundary to the end", 65, {60}},
      {"alternating pixels", 19, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  std::mt19937 rng(5);
  for (int32_t width : {1, 7, 8, 9, 64, 200, 2480}) {
    Case random{"random runs", width, {}};
    for (int32_t x = 0; x < width; ++x)
      if (rng() % 5 == 0) random.changes.push_back(x);
    cases.push_back(random);
  }
  for (const Case& c : cases) {
    for (const CCITTWhiteBit white : {CCITTWhiteBit::One, CCITTWhiteBit::Zero}) {
      SCOPED_TRACE(std::string(c.name) + " of width " + std::to_string(c.width) +
                   (white == CCITTWhiteBit::One ? ", white 1" : ", white 0"));
      const size_t bytes = CCITTRowBytes(c.width);
      std::vector<uint8_t> row(bytes, 0x5A);
      CCITTFillRow(row, c.width, c.changes.data(), int32_t(c.changes.size()), white);
      size_t next = 0;
      bool black = false;
      for (int32_t x = 0; x < int32_t(bytes * 8); ++x) {
        while (next < c.changes.size() && c.changes[next] == x) {
          black = !black;
          ++next;
        }
        const bool bit = (row[size_t(x) >> 3] & (0x80 >> (x & 7))) != 0;
        const bool expectBlack = x < c.width && black;
        ASSERT_EQ(bit, expectBlack == (white == CCITTWhiteBit::Zero)) << "pixel " << x;
      }
      std::vector<int32_t> back(size_t(c.width) + kCCITTChangeSentinels);
      const int32_t count = CCITTRowChanges(row, c.width, white, back.data());
      back.resize(size_t(count));
      EXPECT_EQ(back, c.changes);
    }
  }
}

TEST(CCITTDamage, AnyBytesDecodeSafelyAndReportDamage) {
  const BilevelPage page = DrawTextPage(640, 80, 13);
  Lcg rng(99);
  for (CCITTCoding coding : {CCITTCoding::ModifiedHuffman, CCITTCoding::Group3_1D, CCITTCoding::Group3_2D,
                             CCITTCoding::Group4}) {
    std::vector<uint8_t> strip;
    ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, {coding, page.width, 1}, strip));
    const CCITTDecodeOptions options{coding, page.width, 1, false, CCITTWhiteBit::One};
    BilevelPage out(page.width, page.height);
    // Cut short: the rows past the end are reported, not invented.
    std::vector<uint8_t> half(strip.begin(), strip.begin() + ptrdiff_t(strip.size() / 2));
    EXPECT_NE(CCITTDecodeStrip(half, options, page.height, out.bits, out.stride), CCITTStatus::Ok);
    // Bytes flipped in the middle.
    std::vector<uint8_t> flipped = strip;
    for (int i = 0; i < 20; ++i) flipped[rng.Next(uint32_t(flipped.size()))] ^= uint8_t(1 + rng.Next(255));
    EXPECT_NE(CCITTDecodeStrip(flipped, options, page.height, out.bits, out.stride), CCITTStatus::Ok);
    // Nothing but zeros, nothing at all.
    const std::vector<uint8_t> zeros(4000, 0);
    EXPECT_NE(CCITTDecodeStrip(zeros, options, page.height, out.bits, out.stride), CCITTStatus::Ok);
    EXPECT_EQ(CCITTDecodeStrip({}, options, 1, out.bits, out.stride), CCITTStatus::Truncated);
  }
}

// Rows asked for past the data, over a long run of zeros: each row must not scan the zeros
// again (a strip of a megabyte would take hours).
TEST(CCITTDamage, ZeroTailEndsTheStrip) {
  std::vector<uint8_t> data = Bits("000000000001 1 1011");  // EOL, tag, one white row of 4
  data.resize(1 << 20, 0);
  std::vector<uint8_t> out(5000);
  for (CCITTCoding coding : {CCITTCoding::Group3_1D, CCITTCoding::Group3_2D, CCITTCoding::Group4})
    EXPECT_EQ(CCITTDecodeStrip(data, {coding, 4, 1, true, CCITTWhiteBit::One}, 5000, out, 1),
              CCITTStatus::Truncated);
}

TEST(CCITTDamage, RefusesBadArguments) {
  std::vector<uint8_t> out(100);
  const std::vector<uint8_t> data(10, 0x55);
  EXPECT_EQ(CCITTDecodeStrip(data, {CCITTCoding::Group4, 0}, 1, out, 1), CCITTStatus::BadArguments);
  EXPECT_EQ(CCITTDecodeStrip(data, {CCITTCoding::Group4, kCCITTMaxWidth + 1}, 1, out, 1),
            CCITTStatus::BadArguments);
  // 100 bytes cannot hold 11 rows of 72 pixels (9 bytes each).
  EXPECT_EQ(CCITTDecodeStrip(data, {CCITTCoding::Group4, 72}, 12, out, 9), CCITTStatus::BadArguments);
  EXPECT_EQ(CCITTDecodeStrip(data, {CCITTCoding::Group4, 72}, 2, out, 8), CCITTStatus::BadArguments);
  std::vector<uint8_t> strip;
  EXPECT_FALSE(CCITTEncodeStrip(out, 9, 12, {CCITTCoding::Group4, 72}, strip));
  EXPECT_TRUE(strip.empty());
}

}  // namespace
}  // namespace kestrava::test
