// Format detection: the stream-header tags and magic numbers, every content test with its near
// misses, the order in which they run, file detection reconciled with the extension, and files
// written by ImageMagick and libtiff as outside witnesses.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/iestreams.h"
#include "io/iocontenttests.h"
#include "io/iodetect.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_detect.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order. The builders below use it to lay a header out field by field, so a
// field's offset is the summed length of the parts before it.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }
// The parentheses matter: braces would pick the list constructor and give the two bytes n and v in
// place of n copies of v.
Bytes Fill(size_t n, uint8_t v = 0) { return Bytes(n, v); }
Bytes Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// The casts keep the low eight bits of each shift, so 0x9AC6CDD7 becomes D7 CD C6 9A. Be32 gives
// the same four bytes the other way round.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

struct Tag {
  uint16_t tag;
  uint16_t type;  // 1 BYTE, 3 SHORT, 4 LONG
  uint32_t count;
  // Goes into the entry's own four-byte value field, so only values that fit there can be
  // described.
  uint32_t value;
};

// A TIFF header and one IFD of inline values at ifdAt (the gap after the header is filled with
// pad), followed by a few spare bytes.
Bytes Tiff(bool ii, std::initializer_list<Tag> tags, uint32_t ifdAt = 8, uint8_t pad = 0) {
  auto u16 = [ii](uint16_t v) { return ii ? Le16(v) : Be16(v); };
  auto u32 = [ii](uint32_t v) { return ii ? Le32(v) : Be32(v); };
  // ifdAt must be 8 or more. The header takes 2 + 2 + 4 bytes, and ifdAt - 8 is unsigned, so a
  // smaller offset would wrap to a huge fill.
  Bytes out = Cat({Text(ii ? "II" : "MM"), u16(42), u32(ifdAt), Fill(ifdAt - 8, pad), u16(uint16_t(tags.size()))});
  for (const Tag& t : tags) {
    // A SHORT sits in the first two bytes of the field whatever the byte order: 20 is 14 00 00 00
    // under II and 00 14 00 00 under MM. BYTE values are laid out low byte first in both orders,
    // so 0x00000401 gives the four bytes 1, 4, 0, 0. A LONG follows the file's order.
    Bytes value = t.type == 3 ? Cat({u16(uint16_t(t.value)), Fill(2)}) : t.type == 1 ? Le32(t.value) : u32(t.value);
    out = Cat({out, u16(t.tag), u16(t.type), u32(t.count), value});
  }
  // The four zero bytes are the offset of the next IFD, which ends the chain after this one.
  return Cat({out, Fill(4), Fill(16, 0xEE)});
}

// Width 20, length 10 and 8 bits a sample: a plain page that passes the TIFF test in either byte
// order. The rows that must fail leave a tag out or add one that marks another format.
const std::initializer_list<Tag> kPage = {{256, 3, 1, 20}, {257, 3, 1, 10}, {258, 3, 1, 8}};

// A layers header: magic, version, storage, layer count.
Bytes Layers(int32_t version) { return Cat({Text("VAVODIVLAYERS"), Le32(uint32_t(version)), Le32(uint32_t(-2)), Le32(0)}); }

Bytes IconDirectory(uint16_t type, uint8_t reserved, uint32_t size, uint32_t offset) {
  // Six header bytes and one 16-byte entry make a directory of 22 bytes. An image offset of 22 is
  // therefore the first one allowed, and 21 still points into the entry. The 40 bytes after it are
  // the image that a size of 40 describes.
  return Cat({Le16(0), Le16(type), Le16(1), Bytes{16, 16, 0, reserved}, Le16(1), Le16(32), Le32(size), Le32(offset), Fill(40)});
}

Bytes Tga(uint8_t imageType, uint8_t bits, uint16_t width) {
  // The image type lands at byte 2, width at 12, height at 14 and bits per pixel at 16. The header
  // ends after 18 bytes, and the last three bytes hold the single pixel of a 24-bit image one
  // pixel wide.
  return Cat({Bytes{0, 0, imageType}, Fill(9), Le16(width), Le16(1), Bytes{bits, 0}, Fill(3, 0x80)});
}

Bytes Psd(uint16_t version, uint16_t channels, uint16_t depth) {
  // All numbers are big-endian. Height and width are both 4, so their order plays no part, and the
  // mode after the depth is 3, RGB.
  return Cat({Text("8BPS"), Be16(version), Fill(6), Be16(channels), Be32(4), Be32(4), Be16(depth), Be16(3), Fill(8)});
}

// The header size field counts 16-bit words: the fields before the fill take 18 bytes, so 9 is the
// right value and 8 the near miss.
Bytes Wmf(uint16_t headerSize) { return Cat({Le16(1), Le16(headerSize), Le16(0x300), Le32(100), Le16(0), Le32(20), Le16(0), Fill(8)}); }

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  Bytes bytes;
  TIOFileType expected;
  // The data names absolute stream positions, so it cannot be moved into a stream.
  bool absolute = false;
};

std::vector<Case> Cases() {
  // The table is the magic number, one page offset and a closing zero, 12 bytes in all. Four bytes
  // of filling bring it to 16, where the offset points and the 0x0A bytes begin.
  const Bytes dcxTable = Cat({Le32(987654321), Le32(16), Le32(0), Fill(4), Fill(20, 0x0A)});
  // The leading offset takes 4 bytes and the layers header 25 (13 of magic and three 32-bit
  // numbers), so the annotation block starts at 29.
  const uint32_t bundleIev = 4 + 25;
  // Size rules are tested on both sides of their limit: "JFIF" with 9 more bytes is 13 and passes,
  // with 8 it is 12 and fails; the same goes for BMP at 15 and 14, PCX at 129 and 128, and EMF at
  // 100 and 99. Near misses expect ioUnknown, so a row also fails if a later test claims its data.
  // The big-endian HD Photo row leaves out width and length for that reason, as with them it could
  // pass for a TIFF.
  return {
      // Stream-header tags and magic numbers, with their size rules.
      {"JfifTag", Cat({Text("JFIF"), Fill(9)}), ioJPEG},
      {"JfifTagNeedsThirteenBytes", Cat({Text("JFIF"), Fill(8)}), ioUnknown},
      {"JfifTagMustEndAtFourCharacters", Cat({Text("JFIFX"), Fill(8)}), ioUnknown},
      {"Gif", Cat({Text("GIF89a"), Fill(8)}), ioGIF},
      {"GifNeedsFourteenBytes", Cat({Text("GIF89a"), Fill(7)}), ioUnknown},
      {"Pcx2Tag", Cat({Text("PCX2"), Fill(9)}), ioPCX},
      {"OldPcxTag", Cat({Text("PCX"), Fill(2)}), ioPCX},
      {"OldPcxTagNeedsFiveBytes", Cat({Text("PCX"), Fill(1)}), ioUnknown},
      {"Bmp", Cat({Text("BM"), Fill(13)}), ioBMP},
      {"BmpOfFourteenBytesIsNot", Cat({Text("BM"), Fill(12)}), ioUnknown},
      {"PcxManufacturerByte", Cat({Bytes{0x0A, 5}, Fill(127)}), ioPCX},
      {"PcxVersionAboveFive", Cat({Bytes{0x0A, 6}, Fill(127)}), ioUnknown},
      {"PcxNeedsMoreThan128Bytes", Cat({Bytes{0x0A, 5}, Fill(126)}), ioUnknown},
      {"TiffTagWithoutTiffData", Cat({Text("TIFF"), Fill(9)}), ioTIFF},
      // TIFF-structured data.
      {"TiffLittleEndian", Tiff(true, kPage), ioTIFF},
      {"TiffBigEndian", Tiff(false, kPage), ioTIFF},
      {"TiffIfdFurtherOn", Tiff(true, kPage, 20, 0x55), ioTIFF},
      {"TiffWithoutImageLength", Tiff(true, {{256, 3, 1, 20}}), ioUnknown},
      {"TiffBigEndianWithBAAfterHeader", Tiff(false, kPage, 10, 0xBA), ioUnknown},
      {"TiffLittleEndianWithBAAfterHeader", Tiff(true, kPage, 10, 0xBA), ioTIFF},
      {"TiffIfdOffsetPastTheEnd", Cat({Text("II"), Le16(42), Le32(4000), Fill(40)}), ioUnknown},
      {"Dng", Tiff(true, {{256, 3, 1, 20}, {257, 3, 1, 10}, {50706, 1, 4, 0x00000401}}), ioUnknown},
      {"RawSensorPage", Tiff(false, {{256, 3, 1, 20}, {257, 3, 1, 10}, {262, 3, 1, 32803}}), ioUnknown},
      {"RawPreviewWithSubIfds", Tiff(true, {{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 8}, {37398, 1, 4, 1}}), ioUnknown},
      {"LargePageWithSubIfds", Tiff(true, {{256, 3, 1, 2000}, {257, 3, 1, 120}, {330, 4, 1, 8}, {37398, 1, 4, 1}}), ioTIFF},
      {"HdPhoto", Tiff(true, {{48256, 4, 1, 1}, {48257, 4, 1, 1}, {48129, 1, 4, 0}, {48320, 4, 1, 1}, {48321, 4, 1, 1}, {256, 3, 1, 4}, {257, 3, 1, 4}}), ioHDP},
      {"HdPhotoIsLittleEndianOnly", Tiff(false, {{48256, 4, 1, 1}, {48257, 4, 1, 1}, {48129, 1, 4, 0}, {48320, 4, 1, 1}, {48321, 4, 1, 1}}), ioUnknown},
      // Content tests in their order.
      {"Png", Cat({Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, Fill(1)}), ioPNG},
      {"PngSignatureAlone", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ioUnknown},
      {"Dicom", Cat({Fill(128), Text("DICM"), Fill(4)}), ioDICOM},
      {"DicomWrongMark", Cat({Fill(128), Text("DICN"), Fill(4)}), ioUnknown},
      {"Icon", IconDirectory(1, 0, 40, 22), ioICO},
      {"Cursor", IconDirectory(2, 0, 40, 22), ioCUR},
      {"IconEntryReservedByteSet", IconDirectory(1, 7, 40, 22), ioUnknown},
      {"IconImageInsideDirectory", IconDirectory(1, 0, 40, 21), ioUnknown},
      {"IconImageOfSizeZero", IconDirectory(1, 0, 0, 22), ioUnknown},
      {"Tga", Tga(2, 24, 1), ioTGA},
      {"TgaRunLengthGrey", Tga(11, 8, 1), ioTGA},
      {"TgaOddBits", Tga(2, 23, 1), ioUnknown},
      {"TgaImageType4", Tga(4, 24, 1), ioUnknown},
      {"TgaWidthZero", Tga(2, 24, 0), ioUnknown},
      {"PpmWithComment", Text("P6\n# made by hand\n3 2\n255\n......"), ioPXM},
      {"PbmPlain", Text("P1 4\t4\n0101"), ioPXM},
      {"PnmMagicP7", Text("P7\n3 2\n255\n"), ioUnknown},
      {"PnmWidthZero", Text("P5 0 2 255 ....."), ioUnknown},
      {"PnmWidthNotANumber", Text("P5 3x 2 255 ...."), ioUnknown},
      {"Jp2", Cat({Be32(12), Be32(0x6A502020), Be32(0x0D0A870A), Fill(8)}), ioJP2},
      {"Jp2WrongBoxContent", Cat({Be32(12), Be32(0x6A502020), Be32(0x0D0A870B), Fill(8)}), ioUnknown},
      {"J2k", Cat({Bytes{0xFF, 0x4F, 0xFF, 0x51}, Fill(8)}), ioJ2K},
      {"J2kWithoutSiz", Cat({Bytes{0xFF, 0x4F, 0xFF, 0x52}, Fill(8)}), ioUnknown},
      {"Avi", Cat({Text("RIFF"), Le32(100), Text("AVI LIST"), Fill(4)}), ioAVI},
      {"RiffWave", Cat({Text("RIFF"), Le32(100), Text("WAVEfmt "), Fill(4)}), ioUnknown},
      {"Dcx", dcxTable, ioDCX},
      {"DcxOffsetPastTheEnd", Cat({Le32(987654321), Le32(400), Le32(0), Fill(4)}), ioUnknown},
      {"DcxTableCutShort", Cat({Le32(987654321), Le32(6)}), ioUnknown},
      {"Wmf", Wmf(9), ioWMF},
      {"PlaceableWmf", Cat({Le32(0x9AC6CDD7), Fill(18), Wmf(9)}), ioWMF},
      {"WmfHeaderSizeEight", Wmf(8), ioUnknown},
      {"Emf", Cat({Le32(1), Fill(36), Text(" EMF"), Fill(56)}), ioEMF},
      {"EmfOf99Bytes", Cat({Le32(1), Fill(36), Text(" EMF"), Fill(55)}), ioUnknown},
      {"Psd", Psd(1, 3, 8), ioPSD},
      {"PsdVersion2", Psd(2, 3, 8), ioUnknown},
      {"Psd25Channels", Psd(1, 25, 8), ioUnknown},
      {"PsdDepth32", Psd(1, 3, 32), ioUnknown},
      {"AnnotationFile", Cat({Text("IEV1"), Fill(10)}), ioIEV},
      {"AnnotationFileNewestVersion", Cat({Text("IEVQ"), Fill(10)}), ioIEV},
      {"AnnotationVersion0", Cat({Text("IEV0"), Fill(10)}), ioUnknown},
      {"AnnotationVersionR", Cat({Text("IEVR"), Fill(10)}), ioUnknown},
      {"LayersFile", Cat({Layers(6), Fill(4)}), ioLYR},
      {"LayersVersion0", Cat({Layers(0), Fill(4)}), ioUnknown},
      {"LayersAndObjects", Cat({Le32(bundleIev), Layers(6), Text("IEV5"), Fill(4)}), ioALL, true},
      {"LayersAndObjectsWithoutBlock", Cat({Le32(bundleIev), Layers(6), Text("XYZ5"), Fill(4)}), ioUnknown},
      {"LayersAndObjectsOffsetPastTheEnd", Cat({Le32(4000), Layers(6), Text("IEV5")}), ioUnknown},
      // The JPEG start is told by the JPEG codec, which this library does not install.
      {"JpegWithoutItsCodec", Cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Fill(20)}), ioUnknown},
      {"Empty", Bytes{}, ioUnknown},
  };
}

// Takes WithParamInterface rather than TestWithParam, since IOUnitTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class DetectTest : public IOUnitTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DetectTest, FindsTheFormatAndKeepsThePosition) {
  const Case& c = GetParam();
  TMemoryStream stream;
  FillStream(stream, c.bytes);
  EXPECT_EQ(IEDetectStreamFormat(stream), c.expected);
  // Detection has to put the stream back where it found it, match or no match, because a reader
  // then starts from the same place.
  EXPECT_EQ(stream.Position(), 0);

  // The same data further into a stream is found at its position.
  const Bytes prefix(7, 0x33);
  FillStream(stream, Cat({prefix, c.bytes}));
  stream.Seek(7, soBeginning);
  // The bundle's offset of 29 counts from the start of the stream. Behind the 7 prefix bytes it
  // would land 22 bytes into the data, still inside the layers header, so that case is left out
  // here. Its near misses need no flag, as they expect ioUnknown at either place.
  if (!c.absolute) { EXPECT_EQ(IEDetectStreamFormat(stream), c.expected); }
  EXPECT_EQ(stream.Position(), 7);
}

// Without the name generator the tests would be numbered by row, and adding a row in the middle
// would rename those after it.
INSTANTIATE_TEST_SUITE_P(Bytes, DetectTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using DetectOrderTest = IOUnitTest;

TEST_F(DetectOrderTest, HeaderTagsComeBeforeContentTests) {
  // A PCX header that also passes the TGA test: the magic-number check comes first.
  TMemoryStream stream;
  // Read as PCX this is manufacturer 0x0A, version 1 and 147 bytes, above the 128 needed. Read as
  // TGA, byte 2 is image type 1, the two 72s at 12 and 14 are width and height, and the 8 at 16 is
  // the depth.
  FillStream(stream, Cat({Bytes{0x0A, 1, 1, 8}, Fill(8), Le16(72), Le16(72), Bytes{8}, Fill(130)}));
  // Proves that the data really fits both formats; without this the next check would say nothing
  // about order. It also has to leave the position at the start, where detection begins.
  EXPECT_TRUE(IsTgaStream(stream));
  EXPECT_EQ(IEDetectStreamFormat(stream), ioPCX);
  // An HD Photo page that also passes the TIFF test is HD Photo.
  FillStream(stream, Tiff(true, {{48256, 4, 1, 1}, {48257, 4, 1, 1}, {48129, 1, 4, 0}, {48320, 4, 1, 1}, {48321, 4, 1, 1}, {256, 3, 1, 4}, {257, 3, 1, 4}}));
  // Width and length, tags 256 and 257, are what let this page pass the TIFF test as well.
  EXPECT_TRUE(IsTiffStream(stream));
  EXPECT_EQ(IEDetectStreamFormat(stream), ioHDP);
}

TEST_F(DetectOrderTest, PlugInTestsRunAfterTheBuiltinOnes) {
  int calls = 0;
  auto record = std::make_unique<TIEFileFormatInfo>();
  // The number is handed to Test as its type and comes back as the detection result.
  record->FileType = 100;
  record->Test = [&calls](TStream& s, TIOFileType type) {
    ++calls;
    EXPECT_EQ(type, 100);
    uint8_t b[4] = {};
    const bool match = s.Read(b, 4) == 4 && std::string_view(reinterpret_cast<char*>(b), 4) == "XYZ!";
    // Goes back over the four bytes just read, so the test leaves the position as it found it.
    s.Seek(-4, soCurrent);
    return match;
  };
  // The registry takes ownership and record is empty afterwards, so its fields have to be filled
  // in before this call.
  IERegisterFileFormat(std::move(record));
  TMemoryStream stream;
  FillStream(stream, Cat({Text("XYZ!"), Fill(20)}));
  EXPECT_EQ(IEDetectStreamFormat(stream), 100);
  // This data matches a built-in test. The count must stay at the 1 left by the first stream; it
  // would be 2 if plug-ins were asked first.
  FillStream(stream, Tiff(true, kPage));
  EXPECT_EQ(IEDetectStreamFormat(stream), ioTIFF);
  EXPECT_EQ(calls, 1) << "a built-in match ends detection before the plug-in tests";
}

TEST_F(DetectOrderTest, ATestThatThrowsEndsDetectionWithNothing) {
  auto record = std::make_unique<TIEFileFormatInfo>();
  record->FileType = 100;
  // The return type is spelled out because the body only throws: it would be deduced as void,
  // which does not convert to a function giving bool.
  record->Test = [](TStream& s, TIOFileType) -> bool {
    // Moves away from the starting position of 2 before failing, so the last check shows that the
    // position is restored after an exception too.
    s.Seek(3, soBeginning);
    throw EReadError("broken");
  };
  IERegisterFileFormat(std::move(record));
  TMemoryStream stream;
  // Bytes that no built-in test accepts, otherwise the throwing test would not be reached.
  FillStream(stream, Fill(30, 0x42));
  stream.Seek(2, soBeginning);
  EXPECT_EQ(IEDetectStreamFormat(stream), ioUnknown);
  EXPECT_EQ(stream.Position(), 2);
}

// ---------------------------------------------------------------------------------------------
// Files: content and extension together

class FindFileFormatTest : public IOUnitTest {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    WriteFileBytes(path, bytes);
    return path.string();
  }
  // The fixture is built anew for each test, so files written by one test are not seen by another.
  TempDir dir_;
};

TEST_F(FindFileFormatTest, ContentReconciledWithExtension) {
  const Bytes png = Cat({Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, Fill(8)});
  const Bytes icon = IconDirectory(1, 0, 40, 22);
  const Bytes tiff = Tiff(true, kPage);
  struct Case {
    const char* name;
    const Bytes* bytes;
    // The result by default, with the second argument false; verified is the result when it is
    // true and the extension has to fit the content.
    TIOFileType plain;
    TIOFileType verified;
  };
  // PNG data named .jpg is ioPNG by default but ioUnknown when verified, while icon data under the
  // same name becomes ioJPEG. The .cr2 row shows the extension deciding even without verification,
  // and .TIF that its case does not matter.
  const Case cases[] = {
      {"a.png", &png, ioPNG, ioPNG},
      {"a.xyz", &png, ioPNG, ioUnknown},       // no record for the extension
      {"a.jpg", &png, ioPNG, ioUnknown},       // content and extension disagree
      {"a.cur", &icon, ioICO, ioCUR},          // icons take the extension's word
      {"a.jpg", &icon, ioICO, ioJPEG},
      {"a.cr2", &tiff, ioRAW, ioRAW},          // camera raw in a TIFF wrapper
      {"a.TIF", &tiff, ioTIFF, ioTIFF},
      {"a.nef", &png, ioPNG, ioUnknown},
  };
  for (const Case& c : cases) {
    // Two rows use the name a.jpg with different bytes, so each file has to be checked before the
    // next row is written.
    const std::string file = Write(c.name, *c.bytes);
    EXPECT_EQ(IEFindFileFormat(file, false), c.plain) << c.name;
    EXPECT_EQ(IEFindFileFormat(file, true), c.verified) << c.name;
  }
  EXPECT_EQ(IEFindFileFormat("", false), ioUnknown);
  // The extension alone is not enough: a name ending in .png gives nothing when there is no file
  // behind it.
  EXPECT_EQ(IEFindFileFormat((dir_ / "missing.png").string(), false), ioUnknown);
  EXPECT_EQ(IEFindFileFormat(dir_.path().string(), false), ioUnknown) << "a folder is not a file";
}

TEST_F(FindFileFormatTest, PlugInExtensionWinsOverContent) {
  auto record = std::make_unique<TIEFileFormatInfo>();
  record->FileType = 100;
  // No Test is set, so 100 can only come from the extension. It is registered in capitals and
  // found for a.xyz, and the TIFF content would give ioTIFF by itself.
  record->Extensions = "XYZ";
  IERegisterFileFormat(std::move(record));
  const std::string file = Write("a.xyz", Tiff(true, kPage));
  EXPECT_EQ(IEFindFileFormat(file, false), 100);
  EXPECT_EQ(IEFindFileFormat(file, true), 100);
}

// Files written by outside tools are recognised as what they are.
TEST_F(FindFileFormatTest, FilesWrittenByImageMagickAndLibtiff) {
  KESTRAVA_REQUIRE_TOOL("convert");
  KESTRAVA_REQUIRE_TOOL("tiffcp");
  const auto source = dir_ / "source.png";
  ASSERT_TRUE(Convert({"-size", "24x16", "gradient:red-blue", source.string()}));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    TIOFileType type;
  };
  // The image is 24 pixels wide, so with 16x16 tiles the tiled file needs two tiles across, the
  // second only partly used.
  const Case cases[] = {
      {"a.png", {}, ioPNG},         {"a.gif", {}, ioGIF},        {"a.bmp", {}, ioBMP},
      {"a.tif", {}, ioTIFF},        {"a.pcx", {}, ioPCX},        {"a.dcx", {}, ioDCX},
      {"a.tga", {}, ioTGA},         {"a.ppm", {}, ioPXM},        {"a.pgm", {}, ioPXM},
      {"a.pbm", {}, ioPXM},         {"a.psd", {}, ioPSD},        {"a.ico", {}, ioICO},
      {"a.jp2", {}, ioJP2},         {"a.j2k", {}, ioJ2K},        {"l.tif", {"-compress", "lzw"}, ioTIFF},
      {"t.tif", {"-define", "tiff:tile-geometry=16x16"}, ioTIFF},
  };
  for (const Case& c : cases) {
    const auto file = dir_ / c.name;
    std::vector<std::string> args{source.string()};
    // The options go between input and output, where convert applies them to the image it has read
    // before writing it.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file.string());
    ASSERT_TRUE(Convert(args)) << c.name;
    EXPECT_EQ(IEFindFileFormat(file.string(), true), c.type) << c.name;
  }
  const auto bigEndian = dir_ / "mm.tif";
  // Reads the a.tif written by the loop above, so it has to come after it.
  ASSERT_EQ(RunTool({"tiffcp", "-B", (dir_ / "a.tif").string(), bigEndian.string()}), 0);
  // Makes sure that the tool really wrote big-endian data; otherwise the last check would only
  // repeat the one on a.tif.
  ASSERT_EQ(ReadFileBytes(bigEndian)[0], 'M');
  EXPECT_EQ(IEFindFileFormat(bigEndian.string(), true), ioTIFF);
}

}  // namespace
}  // namespace kestrava::test
