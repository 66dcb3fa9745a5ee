// The TIFF page reader on files built entry by entry: what a parameters-only read puts into the
// record, the rules of page finding, photometric interpretations, alpha, orientation, tiles
// and sub-IFDs, and damaged input of every kind, which must end with the abort flag and
// never with uninitialised pixels, a crash or an unbounded allocation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/iecolorrow.h"
#include "core/ieicc.h"
#include "tests/core/icc_oracle.h"
#include "io/tiff/ccitt_encode.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_ifd.h"
#include "tests/io/tiff/annotation_sample.h"
#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

using Entry = TiffBuilder::Entry;

// compressBound gives the largest size the result can have, so compress2 always has room. The call
// then sets size to the bytes really written, and the resize cuts off the unused tail, which would
// otherwise count as strip data in the tests that embed it. EXPECT is used because ASSERT cannot
// return from a function with a result.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

std::vector<uint8_t> Lzw(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  TIFFLZWEncodeStrip(data, out);
  return out;
}

// The cast keeps the low byte, so long ramps wrap: with step 3, index 85 gives 255 and index 86
// gives 2. Tests work out expected rows from index times step.
std::vector<uint8_t> Ramp(size_t count, uint32_t step = 1) {
  std::vector<uint8_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = uint8_t(i * step);
  return v;
}

// Copies the stored bytes of a scanline, not its pixels, so a bilevel row of 16 pixels is 2 bytes.
// The count must not exceed the row's length, as nothing is checked here.
std::vector<uint8_t> Row(TIEBitmap& image, int32_t y, size_t bytes) {
  const uint8_t* row = image.GetScanline(y);
  return std::vector<uint8_t>(row, row + bytes);
}

// ---------------------------------------------------------------------------------------------
// Parameters-only reads

// Page 1 of three carries every kind of tag the record takes, with EXIF and GPS IFDs.
std::vector<uint8_t> TaggedFile() {
  // Offsets must be known before they can be stored, which fixes the order: strip data first, then
  // the EXIF and GPS IFDs, then the page whose entries point at them.
  TiffBuilder b;
  const std::vector<uint8_t> pixels = Ramp(40 * 30, 3);
  const std::vector<uint8_t> packed = Deflate(pixels);
  // All three pages point at this one strip. The outer two claim 8 uncompressed bytes of what is
  // really deflate data, which does no harm as long as the file serves for parameters-only reads
  // and page counting.
  const uint32_t strip = b.Data(packed);
  const uint32_t first = b.AddIFD(b.Page(8, 8, 1, 1, 0, 1, strip, 8));
  // An EXIF user comment starts with an 8-byte character code, here "UNICODE" and a zero. The text
  // follows as little-endian 16-bit units, 'a' and 'b', closed by a zero unit that must not appear
  // in the text read.
  const std::vector<uint8_t> unicode = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0, 'b', 0, 0, 0};
  // The F-number is the fraction 28/10, read as 2.8. The version entry holds four characters
  // without a closing zero, so it fits the value field itself, while longer values go to separate
  // data.
  const uint32_t exif = b.AddIFD({b.Rational(33437, {28, 10}), b.Short(34855, {200}),
                                  b.Ascii(36867, "2024:01:02 03:04:05"), b.Bytes(37510, tftUndefined, unicode),
                                  b.Bytes(36864, tftUndefined, {'0', '2', '3', '0'})});
  // Latitude is three fractions: 50/1 degrees, 30/1 minutes and 1234/100 = 12.34 seconds. No
  // altitude entries are written, so the test can see what an absent value reads as.
  const uint32_t gps = b.AddIFD({b.Bytes(0, tftByte, {2, 2, 0, 0}), b.Ascii(19, "N"), b.Ascii(21, "E"),
                                 b.Rational(2, {50, 1, 30, 1, 1234, 100})});
  // One IPTC dataset: the marker 0x1C, record 2, dataset 5, then the length as two bytes with the
  // high one first (0, 4) and four characters of text.
  const std::vector<uint8_t> iptc = {0x1C, 2, 5, 0, 4, 'T', 'e', 's', 't'};
  std::vector<Entry> page = b.Page(40, 30, 8, 1, 1, 32946, strip, uint32_t(packed.size()));
  // These entries follow the basic ones unsorted, with tag 269 after 279, so the reader must find
  // tags without relying on ascending order. Resolution unit 3 means centimetres. The page name
  // holds the single byte 0xE9, which is not valid UTF-8 on its own.
  page.insert(page.end(), {b.Ascii(269, "Report"), b.Ascii(285, "Caf\xE9"), b.Short(297, {1, 3}),
                           b.Ascii(305, "Kestrava test"), b.Ascii(271, "Maker"), b.Short(274, {6}),
                           b.Rational(282, {100, 1}), b.Rational(283, {50, 1}), b.Short(296, {3}),
                           b.Rational(286, {2, 1}), b.Bytes(33723, tftUndefined, iptc),
                           b.Bytes(700, tftByte, {'<', 'x', '/', '>'}), b.Bytes(32932, tftByte, SampleAnnotationData()),
                           b.Bytes(34675, tftUndefined, {1, 2, 3, 4, 5, 6}), b.Long(34665, {exif}),
                           b.Long(34853, {gps})});
  const uint32_t second = b.AddIFD(page);
  const uint32_t third = b.AddIFD(b.Page(8, 8, 1, 1, 0, 1, strip, 8));
  // Link numbers IFDs in the order AddIFD wrote them: 0 is the first page, 3 the second and 4 the
  // third. AddIFD links just the first one from the header, so the rest of the chain is joined by
  // hand.
  b.Link(0, second);
  b.Link(3, third);  // IFDs 1 and 2 are the EXIF and GPS IFDs, outside the chain
  (void)first;
  return b.bytes;
}

TEST(TiffReadParameters, FillTheRecordWithoutDecoding) {
  const std::vector<uint8_t> bytes = TaggedFile();
  // Page indexes start at 0, so this is the middle page, the tagged one. A mask is asked for on
  // purpose: the check below that none came back would prove nothing otherwise.
  TiffRead r = ReadTiffBytes(bytes, TiffReadOptions().Page(1).ParametersOnly().WantMask());
  ASSERT_FALSE(r.aborted);
  const TIOParamsVals& p = *r.params;
  EXPECT_TRUE(r.image->IsEmpty());
  EXPECT_FALSE(r.mask);
  // The count covers the whole chain although one page was asked for, and leaves out the EXIF and
  // GPS IFDs.
  EXPECT_EQ(r.pages, 3);
  EXPECT_EQ(p.ImageCount, 3);
  EXPECT_EQ(p.TIFF_ImageCount, 3);
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.Height, 30);
  EXPECT_EQ(p.StoredWidth, 40);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  EXPECT_EQ(p.TIFF_Compression, ioTIFF_ZIP);
  EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_BLACKISZERO);
  // The builder writes "II" files unless told otherwise, and the record shows 1 for that order.
  EXPECT_EQ(p.TIFF_ByteOrder, 1);
  // Centimetres: 100 and 50 dots per centimetre.
  EXPECT_EQ(p.DpiX, 254);
  // 50 dots per centimetre times 2.54 is 127 per inch; the horizontal 100 gives 254 in the same
  // way.
  EXPECT_EQ(p.DpiY, 127);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 254.0);
  EXPECT_EQ(p.TIFF_XPos, 5);
  EXPECT_EQ(p.TIFF_DocumentName, "Report");
  // The stored byte 0xE9 is taken as Latin-1 and comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(p.TIFF_PageName, "Caf\xC3\xA9");
  EXPECT_EQ(p.TIFF_PageNumber, 1);
  EXPECT_EQ(p.TIFF_PageCount, 3);
  EXPECT_EQ(p.EXIF_Software, "Kestrava test");
  EXPECT_EQ(p.EXIF_Make, "Maker");
  EXPECT_EQ(p.TIFF_Orientation, 6);
  EXPECT_EQ(p.EXIF_Orientation, 6);
  ASSERT_EQ(p.IPTC_Info.Count(), 1);
  EXPECT_EQ(p.IPTC_Info.GetStringItem(0), "Test");
  EXPECT_EQ(p.XMP_Info, "<x/>");
  EXPECT_EQ(p.ImagingAnnotTag, 32932);
  // The annotation data is parsed into an object, so comparing the rebuilt tag with the original
  // bytes checks that nothing was lost on the way in or out.
  EXPECT_EQ(p.ImagingAnnot->BuildTagData(), SampleAnnotationData());
  ASSERT_TRUE(p.InputICC);
  // Six arbitrary bytes are no usable profile. The parameters-only read still keeps them, so the
  // record shows what the file carried.
  EXPECT_EQ(p.InputICC->DataLength(), 6);
  // EXIF IFD.
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_DOUBLE_EQ(p.EXIF_FNumber, 2.8);
  EXPECT_EQ(p.GetEXIFISOSpeedRating(0), 200);
  EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:01:02 03:04:05");
  // The length is given explicitly because a string built from the literal alone would end before
  // the zero byte that belongs to the code.
  EXPECT_EQ(p.EXIF_UserCommentCode, std::string("UNICODE\0", 8));
  EXPECT_EQ(p.EXIF_UserComment, "ab");
  EXPECT_EQ(p.EXIF_ExifVersion, "0230");
  EXPECT_NE(std::find(p.EXIF_Tags.begin(), p.EXIF_Tags.end(), 33437), p.EXIF_Tags.end());
  // GPS IFD: references keep their stored zero byte; an absent altitude reference and an
  // absent altitude read as not given (no entry is written for them).
  EXPECT_EQ(p.EXIF_GPSVersionID, "2.2.0.0");
  EXPECT_EQ(p.EXIF_GPSDestLatitudeRef, std::string("N\0", 2));
  EXPECT_EQ(p.EXIF_GPSDestLongitudeRef, std::string("E\0", 2));
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeSeconds, 12.34);
  EXPECT_EQ(p.EXIF_GPSAltitudeRef, "");
  EXPECT_EQ(p.EXIF_GPSAltitude, -1);
}

TEST(TiffReadParameters, LeaveTheImageAndMaskAlone) {
  TiffRead r;
  // The image starts with its own size and pixels, so any allocation or clearing by the reader
  // would show. ReadTiffPage is called directly here because ReadTiffBytes always starts with an
  // empty image.
  r.image = std::make_unique<TIEBitmap>(5, 5, ie8g);
  r.image->Fill(7);
  r.params = std::make_unique<TIOParamsVals>();
  r.params->SetPageIndex(1);
  std::unique_ptr<TIEMask> mask;
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  const std::vector<uint8_t> bytes = TaggedFile();
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  ReadTiffPage(r.image.get(), stream, r.pages, r.params.get(), progress, &mask, {.ParamsOnly = true});
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.image->GetWidth(), 5);
  EXPECT_EQ(r.image->GetPixel_ie8(4, 4), 7);
  EXPECT_FALSE(mask);
}

TEST(TiffReadParameters, PageWithoutResolutionGetsTheDefault) {
  // The options default to page 0, which has no resolution, EXIF or GPS entries. The empty GPS
  // version and the missing EXIF mark also show that nothing leaks in from the tagged page next to
  // it.
  TiffRead r = ReadTiffBytes(TaggedFile(), TiffReadOptions().ParametersOnly());
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params->DpiX, IEDefaultDpiX);
  EXPECT_EQ(r.params->DpiY, IEDefaultDpiY);
  EXPECT_FALSE(r.params->EXIF_HasEXIFData);
  EXPECT_EQ(r.params->EXIF_GPSVersionID, "");
}

TEST(TiffReadParameters, CountingNeedsNoRecord) {
  const std::vector<uint8_t> bytes = TaggedFile();
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(CountTiffPages(stream), 3);
  // A GIF signature has neither byte-order mark, so the count is 0 pages.
  const std::vector<uint8_t> junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  TCustomMemoryStream notTiff(junk.data(), int64_t(junk.size()));
  EXPECT_EQ(CountTiffPages(notTiff), 0);
}

// The tags of a page written by libtiff.
TEST(TiffReadParameters, PageWrittenByLibtiff) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  TempDir dir;
  const BilevelPage page = DrawTextPage(320, 200, 3);
  WriteFileBytes(dir / "in.tif", BuildTiff({{256, 320}, {257, 200}, {258, 1}, {259, 1}, {262, 0}, {277, 1}, {278, 200}},
                                           {Samples(page, false)}));
  // Group 3 with two-dimensional coding, 50 rows to a strip, so the 200 rows are split into four
  // strips. The record must still report the height of the whole page.
  ASSERT_EQ(RunTool({"tiffcp", "-c", "g3:2d", "-r", "50", (dir / "in.tif").string(), (dir / "out.tif").string()}), 0);
  TiffRead r = ReadTiffFile(dir / "out.tif", TiffReadOptions().ParametersOnly());
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params->Width, 320);
  EXPECT_EQ(r.params->Height, 200);
  EXPECT_EQ(r.params->TIFF_Compression, ioTIFF_G3FAX2D);
  EXPECT_EQ(r.params->TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(r.pages, 1);
}

// ---------------------------------------------------------------------------------------------
// Finding pages

// Camera-raw variants of TIFF carry other version numbers and are read as TIFF; BigTIFF alone
// is refused, as its 8-byte offsets read as classic TIFF would turn pixels into entries.
TEST(TiffReadPages, VersionIsNotLookedAtSaveBigTiffs) {
  std::vector<uint8_t> bytes = OnePage(8, 2, 8, 1, 1, 1, Ramp(16));
  // Bytes 2 and 3 hold the version, normally 42. In this little-endian file they now read as
  // 0x0199, and the page must decode all the same.
  bytes[2] = 0x99;
  bytes[3] = 0x01;
  TiffRead r = ReadTiffBytes(bytes);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.image->GetWidth(), 8);

  // The checks above have already run by now, so without tiffcp just the BigTIFF half is left out.
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  TempDir dir;
  const std::vector<uint8_t> classic = OnePage(8, 2, 8, 1, 1, 1, Ramp(16));
  WriteFileBytes(dir / "classic.tif", std::vector<unsigned char>(classic.begin(), classic.end()));
  // Both byte orders are tried because the version number has its bytes the other way round in
  // each, and the refusal has to recognise either form.
  for (const char* order : {"-L", "-B"}) {
    SCOPED_TRACE(order);
    const auto big = dir / "big.tif";
    ASSERT_EQ(RunTool({"tiffcp", "-8", order, (dir / "classic.tif").string(), big.string()}), 0);
    const std::vector<unsigned char> file = ReadFileBytes(big);
    const std::vector<uint8_t> bigBytes(file.begin(), file.end());
    TiffRead read = ReadTiffBytes(bigBytes);
    EXPECT_TRUE(read.aborted);
    EXPECT_EQ(read.pages, 0);
    EXPECT_TRUE(read.image->IsEmpty());
    TCustomMemoryStream stream(bigBytes.data(), int64_t(bigBytes.size()));
    EXPECT_EQ(CountTiffPages(stream), 0);
  }
}

TEST(TiffReadPages, PagePastTheEndOfASoundChainIsNoError) {
  TiffBuilder b;
  const uint32_t strip = b.Data(Ramp(16));
  b.AddIFD(b.Page(8, 2, 8, 1, 1, 1, strip, 16));
  // AddIFD runs first, as the argument of Link, and appends the second IFD. Link then patches the
  // first IFD's next offset in place.
  b.Link(0, b.AddIFD(b.Page(8, 2, 8, 1, 1, 1, strip, 16)));
  // The pages are 0 and 1, so index 2 lies just past the end. With a properly ended chain that
  // gives no image and no abort, unlike the looping chain tested at the end.
  TiffRead r = ReadTiffBytes(b.bytes, TiffReadOptions().Page(2));
  EXPECT_EQ(r.pages, 2);
  EXPECT_FALSE(r.aborted);
  EXPECT_TRUE(r.image->IsEmpty());
}

TEST(TiffReadPages, FileWithoutPagesEndsQuietly) {
  // A fresh builder holds just the 8-byte header with a first-IFD offset of 0, which means an
  // empty chain and not damage.
  TiffBuilder b;
  TiffRead r = ReadTiffBytes(b.bytes);
  EXPECT_EQ(r.pages, 0);
  EXPECT_FALSE(r.aborted);
}

TEST(TiffReadPages, SubIFDIsReadInsteadOfThePage) {
  TiffBuilder b;
  const uint32_t strip = b.Data(Ramp(8 * 4, 9));
  const uint32_t sub = b.AddIFD(b.Page(4, 2, 8, 1, 1, 1, strip, 8));
  std::vector<Entry> main = b.Page(8, 4, 8, 1, 1, 1, strip, 32);
  main.push_back(b.Long(330, {sub}));
  // The sub-IFD had to be written first so that its offset could go into tag 330, and AddIFD
  // linked the header to it. This call points the header at the main page instead; without it the
  // sub-IFD would be page 0.
  b.Link(-1, b.AddIFD(main));
  TiffRead r = ReadTiffBytes(b.bytes, TiffReadOptions().Native().Setup([](TIOParamsVals& p) { p.TIFF_SubIndex = 0; }));
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(r.image->GetWidth(), 4);
  // The sub-IFD is 4 pixels wide and shares the ramp of step 9, so its row 1 holds indexes 4 to 7:
  // 36, 45, 54 and 63. Read with the main page's width of 8, row 1 would start at 72.
  EXPECT_EQ(Row(*r.image, 1, 4), (std::vector<uint8_t>{36, 45, 54, 63}));
}

// ---------------------------------------------------------------------------------------------
// Photometric interpretations and samples

TEST(TiffReadSamples, WhiteIsZeroGreyIsInverted) {
  // With WhiteIsZero each sample v becomes 255 - v, so 10 gives 245. The native format keeps one
  // 8-bit channel, which lets the test compare stored bytes directly.
  TiffRead r = ReadTiffBytes(OnePage(3, 1, 8, 1, 0, 1, {0, 10, 255}), TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.image->GetPixelFormat(), ie8g);
  EXPECT_EQ(Row(*r.image, 0, 3), (std::vector<uint8_t>{255, 245, 0}));
}

TEST(TiffReadSamples, BilevelPageWithoutPhotometricIsWhiteIsZero) {
  TiffBuilder b;
  const uint32_t strip = b.Data({0x00, 0x0F});
  std::vector<Entry> page = b.Page(16, 1, 1, 1, 0, 1, strip, 2);
  // Page always writes a photometric entry, so it is taken out again to get a file without one.
  page.erase(std::remove_if(page.begin(), page.end(), [](const Entry& e) { return e.tag == 262; }), page.end());
  b.AddIFD(page);
  TiffRead r = ReadTiffBytes(b.bytes);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params->TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  // A set bit is white in the image, so the stored 00 0F comes out complemented as FF F0.
  EXPECT_EQ(Row(*r.image, 0, 2), (std::vector<uint8_t>{0xFF, 0xF0}));
}

TEST(TiffReadSamples, BlackIsZeroFaxPageIsTheInverseOfWhiteIsZero) {
  const BilevelPage page = DrawTextPage(64, 16, 9);
  std::vector<uint8_t> g4;
  // The encoder is told that set bits are white, the same sense the image uses. The WhiteIsZero
  // read can therefore be compared with the drawn page byte for byte.
  ASSERT_TRUE(CCITTEncodeStrip(page.bits, page.stride, page.height, CCITTEncodeOptions{CCITTCoding::Group4, 64, 1, CCITTWhiteBit::One}, g4));
  TiffRead white = ReadTiffBytes(OnePage(64, 16, 1, 1, 0, 4, g4));
  TiffRead black = ReadTiffBytes(OnePage(64, 16, 1, 1, 1, 4, g4));
  ASSERT_FALSE(white.aborted);
  ASSERT_FALSE(black.aborted);
  for (int32_t y = 0; y < 16; ++y) {
    const std::vector<uint8_t> w = Row(*white.image, y, 8), k = Row(*black.image, y, 8);
    EXPECT_EQ(w, std::vector<uint8_t>(page.Row(y).begin(), page.Row(y).end()));
    // The same fax data under BlackIsZero must give the complement of every byte. The cast
    // matters: ~ works on int, and without it the high bits would make the values unequal.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(uint8_t(~w[i]), k[i]);
  }
}

TEST(TiffReadSamples, SmallSamplesAreSpreadToFullLevels) {
  struct Case {
    uint32_t bits;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> levels;
  };
  // Samples are packed from the high bit down. The 2-bit byte holds 0, 1, 2, 3, each times 85; the
  // 4-bit pair holds 0, 15, 8, 1, each times 17. In both cases the largest sample reaches 255.
  const Case cases[] = {
      {2, {0b00011011}, {0, 85, 170, 255}},
      {4, {0x0F, 0x81}, {0, 255, 136, 17}},
      // 7-bit samples 0, 1, 64, 127 packed: levels are doubled, the last one too.
      {7, {0b00000000, 0b00000110, 0b00000111, 0b11110000}, {0, 2, 128, 254}},
  };
  for (const Case& c : cases) {
    TiffRead r = ReadTiffBytes(OnePage(4, 1, c.bits, 1, 1, 1, c.stored));
    ASSERT_FALSE(r.aborted) << c.bits;
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r.image->GetPixelAsRGB(x, 0).g, c.levels[size_t(x)]) << c.bits << " bits, " << x;
  }
}

TEST(TiffReadSamples, TwelveBitGreyOfOneSoftwareShiftsByFour) {
  for (const bool molli : {false, true}) {
    const std::vector<Entry> extra = molli ? std::vector<Entry>{TiffBuilder().Ascii(305, "Look@Molli v1.1 x")} : std::vector<Entry>{};
    // The stored bytes FF 0F are the little-endian value 4095, the largest 12-bit one. Read as 16
    // bits, the high byte gives 15; with the software name present, 4095 >> 4 gives 255.
    TiffRead r = ReadTiffBytes(OnePage(1, 1, 16, 1, 1, 1, {0xFF, 0x0F}, extra));
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.image->GetPixelAsRGB(0, 0).r, molli ? 255 : 15);
  }
}

TEST(TiffReadSamples, PackBitsRunLongerThanTheRowStopsAtTheRow) {
  // 0xF7 is a run of 257 - 247 = 10 bytes, but the row has 4 pixels. The other 6 must be dropped
  // and not spill into the next row, which starts with its own packet: 0x03, four literal bytes.
  TiffRead r = ReadTiffBytes(OnePage(4, 2, 8, 1, 1, 32773, {0xF7, 0x55, 0x03, 1, 2, 3, 4}), TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(Row(*r.image, 0, 4), (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(Row(*r.image, 1, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(TiffReadSamples, SubsampledYCbCrWithoutJpegIsRefused) {
  // A 2 x 2 page subsampled by two both ways needs four luma bytes and one of each chroma, 6 in
  // all. The strip is therefore complete, and the refusal is about the layout, not about missing
  // data.
  TiffRead r = ReadTiffBytes(OnePage(2, 2, 8, 3, 6, 1, std::vector<uint8_t>(6, 128), {TiffBuilder().Short(530, {2, 2})}));
  EXPECT_TRUE(r.aborted);
  EXPECT_TRUE(r.image->IsAllZero());
}

TEST(TiffReadSamples, PaletteIndexesTakeTheirColours) {
  TiffBuilder b;
  std::vector<uint32_t> map(3 * 4);
  // A TIFF colour map stores all reds, then all greens, then all blues, as 16-bit values. With
  // four colours, index i has its red at i, its green at 4 + i and its blue at 8 + i. The high
  // byte is the 8-bit colour, so 0x1100 gives 0x11.
  for (uint32_t i = 0; i < 4; ++i) map[i] = i * 0x1100, map[4 + i] = 0xFF00 - i * 0x1000, map[8 + i] = 0x8000;
  const uint32_t strip = b.Data({0b00011011});
  std::vector<Entry> page = b.Page(4, 1, 2, 1, 3, 1, strip, 1);
  page.push_back(b.ShortArray(320, map));
  b.AddIFD(page);
  TiffRead r = ReadTiffBytes(b.bytes);
  ASSERT_FALSE(r.aborted);
  for (int32_t x = 0; x < 4; ++x) {
    const TIERGBTriple c = r.image->GetPixelAsRGB(x, 0);
    EXPECT_EQ(c.r, 0x11 * x);
    EXPECT_EQ(c.g, 0xFF - 0x10 * x);
    EXPECT_EQ(c.b, 0x80);
  }
  // The count is in colours, not in the 12 stored values.
  EXPECT_EQ(r.params->ColorMapCount, 4);
}

TEST(TiffReadSamples, DeflateDataLongerThanTheStripStopsAtItsRows) {
  const std::vector<uint8_t> six = Ramp(8 * 6, 5);  // rows for a strip of four
  // The data inflates to 48 bytes while four rows of 8 need 32. The surplus is ignored without an
  // abort, and the last row must be bytes 24 to 31.
  TiffRead r = ReadTiffBytes(OnePage(8, 4, 8, 1, 1, 8, Deflate(six)), TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(Row(*r.image, 3, 8), std::vector<uint8_t>(six.begin() + 24, six.begin() + 32));
}

// With row colour management on, colours go through the page's own profile (as Pillow's
// ImageCms converts them), and the profile is then marked as applied to the pixels.
TEST(TiffReadSamples, EmbeddedProfileConvertsTheColours) {
  const std::vector<uint8_t> profile = SystemProfile("a98.icc");
  if (profile.empty()) GTEST_SKIP() << "Ghostscript profiles missing";
  const std::vector<uint8_t> pixels = {0, 255, 0, 255, 0, 0, 128, 128, 128, 10, 200, 90};
  const auto want = PillowTransform(std::string(kSystemProfiles) + "a98.icc", "sRGB", "RGB", "RGB", pixels);
  if (!want) GTEST_SKIP() << "Pillow missing";
  const std::vector<uint8_t> bytes = OnePage(4, 1, 8, 3, 2, 1, pixels, {TiffBuilder().Bytes(34675, tftUndefined, profile)});
  // The profile source is a process-wide hook, so it is saved and put back. Keep ASSERT checks out
  // of the lines up to the restore: a failing one returns at once and would leave the hook and the
  // switch changed for later tests.
  const TIEColorRowProfileSource saved = IEColorRowProfileSource;
  IEColorRowProfileSource = [](TIOParamsVals* p) {
    return TIEColorRowProfiles{p->InputICC.get(), p->DefaultICC.get(), &p->GetOutputICC()};
  };
  IEColorRowICC = true;
  TiffRead managed = ReadTiffBytes(bytes);
  IEColorRowICC = false;
  // The same file read with the switch off is the control: the profile is still in the record, but
  // it is not marked as applied and the pixels stay as stored.
  TiffRead plain = ReadTiffBytes(bytes);
  IEColorRowProfileSource = saved;
  ASSERT_FALSE(managed.aborted);
  ASSERT_TRUE(managed.params->InputICC);
  EXPECT_TRUE(managed.params->InputICC->Applied());
  EXPECT_FALSE(plain.params->InputICC->Applied());
  for (int32_t x = 0; x < 4; ++x) {
    const TIERGBTriple c = managed.image->GetPixelAsRGB(x, 0);
    // One level of difference is allowed, as two colour engines may round differently.
    EXPECT_NEAR(c.r, (*want)[size_t(3 * x)], 1) << x;
    EXPECT_NEAR(c.g, (*want)[size_t(3 * x + 1)], 1) << x;
    EXPECT_NEAR(c.b, (*want)[size_t(3 * x + 2)], 1) << x;
    // TIERGBTriple is initialised in the order blue, green, red, so the file's RGB samples are
    // given back to front.
    EXPECT_EQ(plain.image->GetPixelAsRGB(x, 0), (TIERGBTriple{pixels[size_t(3 * x + 2)], pixels[size_t(3 * x + 1)], pixels[size_t(3 * x)]}));
  }
}

// ---------------------------------------------------------------------------------------------
// Alpha

TEST(TiffReadAlpha, UnassociatedAlphaGoesToTheMaskColoursStay) {
  const std::vector<uint8_t> pixels = {100, 50, 0, 128, 10, 20, 30, 255};
  const std::vector<Entry> extra = {TiffBuilder().Short(338, {2})};
  TiffRead with = ReadTiffBytes(OnePage(2, 1, 8, 4, 2, 1, pixels, extra), TiffReadOptions().WantMask());
  // The second read asks for no mask, to show that the alpha channel has no effect on the colours
  // in either case.
  TiffRead without = ReadTiffBytes(OnePage(2, 1, 8, 4, 2, 1, pixels, extra));
  ASSERT_FALSE(with.aborted);
  ASSERT_FALSE(without.aborted);
  ASSERT_TRUE(with.mask);
  EXPECT_FALSE(without.mask);
  EXPECT_EQ(with.mask->GetPixel(0, 0), 128);
  EXPECT_EQ(with.mask->GetPixel(1, 0), 255);
  for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(with.image->GetPixelAsRGB(x, 0), without.image->GetPixelAsRGB(x, 0));
  EXPECT_EQ(with.image->GetPixelAsRGB(0, 0), (TIERGBTriple{0, 50, 100}));
}

// A page the reader refuses (here 60000 x 60000 pixels from eight bytes) gets no mask either:
// its size comes from the file and may be anything.
TEST(TiffReadAlpha, NoMaskIsMadeForAPageThatIsRefused) {
  const std::vector<uint8_t> pixels = {100, 50, 0, 128, 10, 20, 30, 255};
  // The claimed size would take 60000 x 60000 x 4 = 14.4 billion bytes. The mask is requested so
  // that its absence shows the size was rejected before any mask was made.
  TiffRead r = ReadTiffBytes(OnePage(60000, 60000, 8, 4, 2, 1, pixels, {TiffBuilder().Short(338, {2})}),
                             TiffReadOptions().WantMask());
  EXPECT_TRUE(r.aborted);
  EXPECT_FALSE(r.mask);
}

TEST(TiffReadAlpha, AssociatedAlphaIsDividedOut) {
  const std::vector<uint8_t> pixels = {100, 50, 0, 128, 200, 10, 0, 0};
  TiffRead r = ReadTiffBytes(OnePage(2, 1, 8, 4, 2, 1, pixels, {TiffBuilder().Short(338, {1})}), TiffReadOptions().WantMask());
  ASSERT_FALSE(r.aborted);
  // Each colour is multiplied by 255 and divided by alpha, dropping the fraction: 100 * 255 / 128
  // gives 199 and 50 * 255 / 128 gives 99.
  EXPECT_EQ(r.image->GetPixelAsRGB(0, 0), (TIERGBTriple{0, 99, 199}));
  // Colour over zero alpha: limited to 255, never wrapped.
  EXPECT_EQ(r.image->GetPixelAsRGB(1, 0), (TIERGBTriple{0, 255, 255}));
  EXPECT_EQ(r.mask->GetPixel(0, 0), 128);
}

TEST(TiffReadAlpha, TiledAlphaLiesUnderItsOwnPixel) {
  TiffBuilder b;
  // 32 x 16 pixels in two 16 x 16 tiles; alpha of each pixel is its column.
  std::vector<uint32_t> offsets, counts;
  for (int32_t t = 0; t < 2; ++t) {
    std::vector<uint8_t> tile;
    // Red holds the row and alpha the column within the whole page, so a pixel tells where it
    // belongs. Column 4 of tile 1 has alpha 16 + 4 = 20, and the mask must show 20 at x = 20.
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) tile.insert(tile.end(), {uint8_t(y), 0, 0, uint8_t(16 * t + x)});
    offsets.push_back(b.Data(tile));
    counts.push_back(uint32_t(tile.size()));
  }
  b.AddIFD({b.Long(256, {32}), b.Long(257, {16}), b.Short(258, {8, 8, 8, 8}), b.Short(259, {1}), b.Short(262, {2}),
            b.Short(277, {4}), b.Short(322, {16}), b.Short(323, {16}), b.LongArray(324, offsets),
            b.LongArray(325, counts), b.Short(338, {2})});
  TiffRead r = ReadTiffBytes(b.bytes, TiffReadOptions().WantMask());
  ASSERT_FALSE(r.aborted);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // ASSERT stops at the first wrong pixel, as a misplaced tile would otherwise report
      // hundreds.
      ASSERT_EQ(r.mask->GetPixel(x, y), x);
      ASSERT_EQ(r.image->GetPixelAsRGB(x, y).r, y);
    }
}

TEST(TiffReadAlpha, MaskPassedInIsSizedAndOpaqueForAPageWithoutAlpha) {
  std::unique_ptr<TIEMask> mask = std::make_unique<TIEMask>();
  // The mask starts at 2 x 2, a size that does not fit the page, so the reader has to resize it
  // and not just fill it.
  ASSERT_TRUE(mask->AllocateBits(2, 2, 8));
  TiffRead r;
  r.params = std::make_unique<TIOParamsVals>();
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  const std::vector<uint8_t> bytes = OnePage(8, 3, 8, 1, 1, 1, Ramp(24));
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  ReadTiffPage(r.image.get(), stream, r.pages, r.params.get(), progress, &mask);
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->GetWidth(), 8);
  EXPECT_EQ(mask->GetHeight(), 3);
  EXPECT_TRUE(mask->Full);
  // This corner lies outside the old 2 x 2 mask, so it shows that the new area is opaque as well.
  EXPECT_EQ(mask->GetPixel(7, 2), 255);
}

// ---------------------------------------------------------------------------------------------
// Layout of strips and tiles, orientation

TEST(TiffReadLayout, TilesInStripArraysAreReadAsTiles) {
  TiffBuilder b;
  std::vector<uint32_t> offsets, counts;
  // A 30 x 20 page needs two 16 x 16 tiles across and two down. They are filled with 10, 50, 90
  // and 130 in row order, so each corner of the page names its tile.
  for (int32_t t = 0; t < 4; ++t) {
    offsets.push_back(b.Data(std::vector<uint8_t>(16 * 16, uint8_t(40 * t + 10))));
    counts.push_back(256);
  }
  // The tile sizes are given in tags 322 and 323, but the offsets and byte counts sit in the strip
  // tags 273 and 279. The reader has to go by the tile sizes; taken as strips, the data would land
  // in the wrong places.
  b.AddIFD({b.Long(256, {30}), b.Long(257, {20}), b.Short(258, {8}), b.Short(259, {1}), b.Short(262, {1}),
            b.Short(277, {1}), b.Short(322, {16}), b.Short(323, {16}), b.LongArray(273, offsets),
            b.LongArray(279, counts)});
  TiffRead r = ReadTiffBytes(b.bytes, TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.image->GetPixel_ie8(0, 0), 10);
  EXPECT_EQ(r.image->GetPixel_ie8(29, 0), 50);
  EXPECT_EQ(r.image->GetPixel_ie8(0, 19), 90);
  EXPECT_EQ(r.image->GetPixel_ie8(29, 19), 130);

  // One tile alone, at the size of a tile.
  TiffRead one = ReadTiffBytes(b.bytes, TiffReadOptions().Native().Setup([](TIOParamsVals& p) { p.TIFF_TileIndex = 3; }));
  ASSERT_FALSE(one.aborted);
  EXPECT_EQ(one.image->GetWidth(), 16);
  // Tile 3 covers page columns and rows 16 to 31, so its corner (15,15) is padding outside the 30
  // x 20 page. A single tile is returned whole, without being cut to the page.
  EXPECT_EQ(one.image->GetPixel_ie8(15, 15), 130);
}

TEST(TiffReadLayout, OrientationIsAppliedOnlyWhenAsked) {
  const std::vector<uint8_t> bytes = OnePage(3, 2, 8, 1, 1, 1, {1, 2, 3, 4, 5, 6}, {TiffBuilder().Short(274, {6})});
  TiffRead plain = ReadTiffBytes(bytes, TiffReadOptions().Native());
  TiffRead upright = ReadTiffBytes(bytes, TiffReadOptions().Native().Setup([](TIOParamsVals& p) { p.TIFF_ApplyOrientation = true; }));
  ASSERT_FALSE(plain.aborted);
  ASSERT_FALSE(upright.aborted);
  EXPECT_EQ(plain.image->GetWidth(), 3);
  EXPECT_EQ(upright.image->GetWidth(), 2);
  // The record keeps the orientation stored in the file even though the pixels have been turned.
  EXPECT_EQ(upright.params->TIFF_Orientation, 6);
  // The record says the turned pixels are not the file's as stored.
  EXPECT_TRUE(upright.params->LoadChangedPixels);
  EXPECT_FALSE(plain.params->LoadChangedPixels);
  // Orientation 6: the stored first row becomes the right column.
  EXPECT_EQ(upright.image->GetPixel_ie8(1, 0), 1);
  // The stored rows 1 2 3 and 4 5 6 turn clockwise into the rows 4 1, 5 2 and 6 3.
  EXPECT_EQ(upright.image->GetPixel_ie8(0, 0), 4);
}

TEST(TiffReadLayout, MaskTurnsWithItsPage) {
  // Red is ten times alpha in every pixel, so the loop below needs no table of expected positions:
  // if image and mask were turned differently, the ratio would break.
  const std::vector<uint8_t> pixels = {10, 0, 0, 1, 20, 0, 0, 2, 30, 0, 0, 3, 40, 0, 0, 4, 50, 0, 0, 5, 60, 0, 0, 6};
  const std::vector<uint8_t> bytes =
      OnePage(3, 2, 8, 4, 2, 1, pixels, {TiffBuilder().Short(274, {6}), TiffBuilder().Short(338, {2})});
  TiffRead r = ReadTiffBytes(bytes, TiffReadOptions().WantMask().Setup([](TIOParamsVals& p) { p.TIFF_ApplyOrientation = true; }));
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(r.mask);
  ASSERT_EQ(r.mask->GetWidth(), r.image->GetWidth());
  ASSERT_EQ(r.mask->GetHeight(), r.image->GetHeight());
  for (int32_t y = 0; y < r.image->GetHeight(); ++y)
    for (int32_t x = 0; x < r.image->GetWidth(); ++x)
      EXPECT_EQ(r.mask->GetPixel(x, y) * 10, r.image->GetPixelAsRGB(x, y).r) << x << "," << y;
}

TEST(TiffReadLayout, BigEndianSixteenBitPredictorIsUndoneAfterTheSwap) {
  std::vector<uint16_t> values = {1000, 1300, 65535, 2, 40000};
  std::vector<uint8_t> differenced;
  for (size_t i = 0; i < values.size(); ++i) {
    // Differences wrap at 16 bits: 2 after 65535 is stored as 3, and adding it back wraps to 2
    // again. Summing before the bytes are swapped would carry between the wrong bytes.
    const uint16_t d = uint16_t(values[i] - (i > 0 ? values[i - 1] : 0));
    differenced.insert(differenced.end(), {uint8_t(d >> 8), uint8_t(d)});
  }
  // The extra entry comes from a big-endian builder because an entry's value is already laid out
  // in its builder's byte order. It has to agree with the final false, which selects the order of
  // the file itself.
  TiffRead r = ReadTiffBytes(OnePage(5, 1, 16, 1, 1, 5, Lzw(differenced), {TiffBuilder(false).Short(317, {2})}, false),
                             TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(r.image->GetPixel_ie16g(x, 0), values[size_t(x)]);
}

// ---------------------------------------------------------------------------------------------
// Damaged input

// What a damaged page leaves in the image.
enum class Left {
  Empty,    // refused before anything is allocated
  Zero,     // allocated, nothing decoded
  Partial,  // the rows before the damage
};

struct BadCase {
  // Also the source of the test's name. TestName turns spaces and punctuation into '_', and
  // GoogleTest needs the results to be distinct.
  const char* what;
  // A function rather than the bytes, so the file is built when its case runs. It is called twice
  // for each case that leaves an image and has to return the same bytes both times.
  std::function<std::vector<uint8_t>()> make;
  Left left;
  // -1 reads the page itself; 0 or more selects one of its sub-IFDs.
  int32_t subIndex = -1;
};

// Starts from a sound 8 x 4 grey page with 32 bytes of data. An extra entry replaces the one with
// the same tag, so a case damages one value while the others stay as they were.
std::vector<uint8_t> WithTag(const std::vector<Entry>& extra, uint32_t w = 8, uint32_t h = 4, uint32_t bits = 8,
                             uint32_t compression = 1, std::vector<uint8_t> strip = Ramp(32)) {
  return OnePage(w, h, bits, 1, 1, compression, strip, extra);
}

// The first half of the Group 4 data of a 64 x 40 page with text.
std::vector<uint8_t> HalfOfG4Page() {
  const BilevelPage page = DrawTextPage(64, 40, 2);
  std::vector<uint8_t> g4;
  CCITTEncodeStrip(page.bits, page.stride, page.height, CCITTEncodeOptions{CCITTCoding::Group4, 64, 1, CCITTWhiteBit::One}, g4);
  // Cutting the encoded bytes leaves a valid beginning, so the first rows decode and the damage
  // appears in the middle of the page.
  g4.resize(g4.size() / 2);
  return g4;
}

// Shared by the table's lambdas, which capture nothing and so need it at namespace scope. It is
// used just to make entries, and its little-endian order matches the default of OnePage.
const TiffBuilder b;

// What is left depends on where reading fails. The 20000 x 20000 deflate page needs 400 million
// bytes, more than its tiny strip can inflate to, so nothing is allocated. An 8 x 400 page with 32
// bytes has four good rows and is Partial. In the PackBits case with a false byte count, 0xE1
// repeats 7 for 257 - 225 = 32 bytes, which is the whole page, yet the read must still abort. A
// Partial case needs some non-zero decoded pixel, or it would look like Zero.
const BadCase kBadCases[] = {
    {"empty stream", [] { return std::vector<uint8_t>(); }, Left::Empty},
    {"header cut short", [] { return std::vector<uint8_t>{'I', 'I', 42, 0}; }, Left::Empty},
    {"no byte-order mark", [] { std::vector<uint8_t> f = WithTag({}); f[0] = 'X'; return f; }, Left::Empty},
    {"first IFD past the end", [] { std::vector<uint8_t> f = WithTag({}); f[4] = 0xF0, f[5] = 0xFF; return f; }, Left::Empty},
    {"IFD entries past the end", [] { std::vector<uint8_t> f = WithTag({}); f.resize(f.size() - 20); return f; }, Left::Empty},
    {"width of zero", [] { return WithTag({b.Long(256, {0})}); }, Left::Empty},
    {"width stored as a rational", [] { return WithTag({b.Rational(256, {8, 1})}); }, Left::Empty},
    {"BitsPerSample values differ", [] { return WithTag({b.Short(258, {8, 16, 8})}); }, Left::Empty},
    {"width beyond any page", [] { return WithTag({b.Long(256, {0x7FFFFFFF})}); }, Left::Empty},
    {"size far beyond the data", [] { return WithTag({b.Long(256, {100000}), b.Long(257, {100000})}); }, Left::Empty},
    {"deflate bomb: size beyond what the data can inflate to",
     [] { return WithTag({b.Long(256, {20000}), b.Long(257, {20000})}, 8, 4, 8, 8, Deflate(std::vector<uint8_t>(1 << 16))); },
     Left::Empty},
    {"strip offsets with a count beyond the stream", [] { return WithTag({b.Raw(273, tftLong, 0x3FFFFFFF, 8)}); }, Left::Zero},
    {"no strips at all", [] { return WithTag({b.Raw(273, tftAscii, 1, 0)}); }, Left::Zero},
    {"strip past the end", [] { return WithTag({b.Long(273, {0x00FFFFFF})}); }, Left::Zero},
    {"strip byte count past the end", [] { return WithTag({b.Long(279, {0x00FFFFFF})}, 8, 4, 8, 32773, {0xE1, 7}); }, Left::Partial},
    {"uncompressed strip cut short", [] { return WithTag({}, 8, 400, 8, 1, Ramp(32)); }, Left::Partial},
    {"uncompressed page far larger than the file", [] { return WithTag({b.Long(256, {20000}), b.Long(257, {20000})}); }, Left::Empty},
    {"unknown compression", [] { return WithTag({b.Short(259, {34676})}); }, Left::Zero},
    {"LZW data that is no LZW", [] { return WithTag({}, 8, 4, 8, 5, std::vector<uint8_t>(32, 0xFF)); }, Left::Zero},
    {"LZW data cut short", [] { std::vector<uint8_t> l = Lzw(Ramp(32, 7)); l.resize(l.size() / 2); return WithTag({}, 8, 4, 8, 5, l); }, Left::Partial},
    {"deflate data that is no deflate", [] { return WithTag({}, 8, 4, 8, 8, std::vector<uint8_t>(32, 0x55)); }, Left::Zero},
    {"deflate data ending early", [] { return WithTag({}, 8, 4, 8, 32946, Deflate(Ramp(16))); }, Left::Partial},
    {"PackBits data ending early", [] { return WithTag({}, 8, 4, 8, 32773, {0x07, 1, 2, 3, 4, 5, 6, 7, 8, 0x03, 1, 2, 3, 4}); }, Left::Partial},
    {"JPEG data that is no JPEG", [] { return WithTag({}, 8, 4, 8, 7, std::vector<uint8_t>(64, 0xD8)); }, Left::Zero},
    {"fax data ending early", [] { return WithTag({}, 64, 40, 1, 4, HalfOfG4Page()); }, Left::Partial},
    {"palette page without a colour map", [] { return OnePage(8, 4, 8, 1, 3, 1, Ramp(32)); }, Left::Zero},
    {"colour map of the wrong length",
     [] { return OnePage(8, 4, 2, 1, 3, 1, Ramp(8), {b.LongArray(320, std::vector<uint32_t>(9, 100))}); }, Left::Zero},
    {"tile width without tile length", [] { return WithTag({b.Short(322, {16})}); }, Left::Empty},
    {"tile of zero width", [] { return WithTag({b.Short(322, {0}), b.Short(323, {16})}); }, Left::Empty},
    {"tiles beyond any page", [] { return WithTag({b.Long(322, {0x40000000}), b.Long(323, {0x40000000})}); }, Left::Empty},
    {"predictor for 4-bit samples", [] { return WithTag({b.Short(317, {2})}, 8, 4, 4, 5, Lzw(Ramp(16))); }, Left::Zero},
    {"sub-IFD past the end", [] { return WithTag({b.Long(330, {0x00FFFFF0})}); }, Left::Empty, 0},
};

class TiffReadDamaged : public ::testing::TestWithParam<BadCase> {};

TEST_P(TiffReadDamaged, EndsWithTheAbortFlag) {
  const BadCase& c = GetParam();
  const auto options = TiffReadOptions().WantMask().Setup([&](TIOParamsVals& p) { p.TIFF_SubIndex = c.subIndex; });
  TiffRead r = ReadTiffBytes(c.make(), options);
  EXPECT_TRUE(r.aborted) << c.what;
  EXPECT_EQ(r.image->IsEmpty(), c.left == Left::Empty) << c.what;
  // A refused page has no pixels, so there is nothing for the second read to compare.
  if (c.left == Left::Empty) return;
  EXPECT_EQ(r.image->IsAllZero(), c.left == Left::Zero) << c.what;
  // Read again into the same image filled with other pixels: what the damage left is the same,
  // nothing of the old pixels shows through.
  auto again = std::make_unique<TIEBitmap>();
  // Taking over the first result gives an image that already has the page's size, where leftover
  // pixels are most likely to survive. The 0xA5 fill then makes any byte the reader neither
  // decodes nor clears stand out.
  again->Assign(r.image.get());
  for (int32_t y = 0; y < again->GetHeight(); ++y) std::memset(again->GetScanline(y), 0xA5, size_t(again->GetRowLen()));
  TiffRead second = ReadTiffBytesInto(std::move(again), c.make(), options);
  EXPECT_TRUE(second.aborted) << c.what;
  // The heights have to agree before the loop, which fetches rows of both images by the same
  // index.
  ASSERT_EQ(second.image->GetHeight(), r.image->GetHeight()) << c.what;
  for (int32_t y = 0; y < r.image->GetHeight(); ++y)
    ASSERT_EQ(Row(*second.image, y, size_t(r.image->GetRowLen())), Row(*r.image, y, size_t(r.image->GetRowLen())))
        << c.what << ", row " << y;
}

INSTANTIATE_TEST_SUITE_P(Inputs, TiffReadDamaged, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return TestName(info.param.what); });

// Pixels a refused or damaged page could not give are 0, never left over from earlier memory.
TEST(TiffReadDamagedPixels, UndecodedRowsAreZero) {
  // Two strips; the second lies past the end of the stream.
  TiffBuilder tb;
  const uint32_t at = tb.Data(std::vector<uint8_t>(16, 0xAB));
  std::vector<Entry> page = tb.Page(8, 4, 8, 1, 1, 1, at, 16);
  // The indexes follow the order in which Page lists its entries: 5 is the strip offsets, 7 the
  // rows per strip and 8 the byte counts. A change to that list has to be carried over here.
  page[5] = tb.LongArray(273, {at, 0x00FFFFFF});
  page[7] = tb.Long(278, {2});
  page[8] = tb.LongArray(279, {16, 16});
  tb.AddIFD(page);
  TiffRead r = ReadTiffBytes(tb.bytes, TiffReadOptions().Native());
  EXPECT_TRUE(r.aborted);
  ASSERT_EQ(r.image->GetHeight(), 4);
  // With two rows to a strip, rows 0 and 1 come from the good strip and rows 2 and 3 belong to the
  // one that cannot be read.
  EXPECT_EQ(Row(*r.image, 1, 8), std::vector<uint8_t>(8, 0xAB));
  EXPECT_EQ(Row(*r.image, 2, 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Row(*r.image, 3, 8), std::vector<uint8_t>(8, 0));
}

// A read stopped by its caller (the progress handler sets the abort flag) leaves the rows it
// did not reach at 0, wherever the page is: new storage in memory or in a temporary file,
// which comes cleared and is not written again, or an image of the page's size whose old
// pixels the decoder clears itself.
TEST(TiffReadDamagedPixels, RowsAfterAStopAreZeroWhereverThePageIs) {
  constexpr uint32_t kWidth = 8, kHeight = 64;
  const std::vector<uint8_t> bytes = OnePage(kWidth, kHeight, 8, 1, 1, 1, std::vector<uint8_t>(kWidth * kHeight, 0x5A));
  struct Case {
    const char* what;
    int32_t oldWidth, oldHeight;  // 0: a new image
    int64_t threshold;            // the image's memory threshold (0: in a temporary file)
  };
  // The page takes 512 bytes, far below the large threshold, while a threshold of 0 forces a file.
  // The last case is 16 x 32, the same number of pixels in another shape, so a check of the total
  // size alone would not notice the difference.
  const Case cases[] = {
      {"new, in memory", 0, 0, int64_t{1} << 30},
      {"new, in a temporary file", 0, 0, 0},
      {"of the page's size, in memory", kWidth, kHeight, int64_t{1} << 30},
      {"of the page's size, in a temporary file", kWidth, kHeight, 0},
      {"of another size", 2 * kWidth, kHeight / 2, int64_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap image;
    // Set before the first allocation so that the old image, where there is one, is already in the
    // kind of storage the case is about.
    image.MemoryThreshold = c.threshold;
    if (c.oldWidth > 0) {
      ASSERT_TRUE(image.Allocate(c.oldWidth, c.oldHeight, ie8g));
      for (int32_t y = 0; y < image.GetHeight(); ++y) std::memset(image.GetScanline(y), 0xA5, size_t(image.GetRowLen()));
    }
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    // Aborting points at the same flag this handler sets, which is how a caller stops a read. The
    // stop comes once half the work is reported, so there are rows on both sides of it.
    progress.OnProgress = [&](void*, int32_t percent) {
      if (percent >= 50) aborted = true;
    };
    TIOParamsVals params;
    // The old image was made as ie8g, so the native format keeps the page's pixel format the same
    // and makes the stored bytes comparable with the rows.
    params.IsNativePixelFormat = true;
    int32_t pages = 0;
    TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    ReadTiffPage(&image, stream, pages, &params, progress);
    EXPECT_TRUE(aborted);
    ASSERT_EQ(image.GetHeight(), int32_t(kHeight));
    EXPECT_EQ(image.GetLocation(), c.threshold == 0 ? ieFile : ieMemory);
    // Counts the decoded rows from the top. The exact number depends on how often the reader
    // reports progress, so the test asks just that some rows were read and some were not, and that
    // the rest are 0.
    int32_t read = 0;
    while (read < image.GetHeight() && Row(image, read, kWidth) == std::vector<uint8_t>(kWidth, 0x5A)) ++read;
    EXPECT_GT(read, 0);
    EXPECT_LT(read, int32_t(kHeight));
    for (int32_t y = read; y < image.GetHeight(); ++y)
      ASSERT_EQ(Row(image, y, kWidth), std::vector<uint8_t>(kWidth, 0)) << "row " << y;
  }
}

TEST(TiffReadDamagedPixels, LzwPageWithoutADecoderIsRefused) {
  // ReadTiffBytes cannot be used here, as it installs the decoder before each read.
  IEGlobalTIFFLZWDecompress = nullptr;
  TIOParamsVals params;  // takes the empty process-wide decoder
  TIEBitmap image;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  int32_t pages = 0;
  const std::vector<uint8_t> bytes = WithTag({}, 8, 4, 8, 5, Lzw(Ramp(32)));
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  ReadTiffPage(&image, stream, pages, &params, progress);
  // Put back before the checks, so the decoder is there again for later code whatever their
  // outcome.
  InstallTiffLzw();
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(image.IsEmpty());
}

// A chain that loops is walked once; its pages stay readable.
TEST(TiffReadDamagedPixels, PagesOfALoopingChainStayReadable) {
  TiffBuilder tb;
  const uint32_t strip = tb.Data(Ramp(16));
  const uint32_t first = tb.AddIFD(tb.Page(8, 2, 8, 1, 1, 1, strip, 16));
  tb.Link(0, tb.AddIFD(tb.Page(8, 2, 8, 1, 1, 1, strip, 16)));
  // The second page points back at the first. Following links until one is 0 would never end, so
  // the reader has to notice an IFD it has already seen.
  tb.Link(1, first);
  TiffRead one = ReadTiffBytes(tb.bytes, TiffReadOptions().Page(1));
  EXPECT_FALSE(one.aborted);
  EXPECT_EQ(one.pages, 2);
  TiffRead past = ReadTiffBytes(tb.bytes, TiffReadOptions().Page(5));
  // Asking for a page beyond a looping chain does abort, while the same request on a properly
  // ended chain does not. The count stays at 2 in either read.
  EXPECT_TRUE(past.aborted);
  EXPECT_EQ(past.pages, 2);
}

}  // namespace
}  // namespace kestrava::test
