// Per-page properties: the record operations, reading from parameter records (as loaded from
// TIFF files made by libtiff's tiffcp), the orientation that follows the turn of a page's
// pixels, the default and forced compressions, the code tables and the backup files.
#include "app/pages/page_properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/iebitmap.h"
#include "core/ieiptc.h"
#include "io/iounit.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// Builds a record that varies with n, so a record in the wrong slot shows in a comparison.
// Sample(2) has position (2, -2), document name "doc 2", keywords "k2", a turn of 180 degrees and
// read orientation 2. Format, resolution and XMP are the same for every n; fields not set here
// keep their defaults.
TPageProperties Sample(int n) {
  TPageProperties p;
  p.PageCompression = ioTIFF_LZW;
  p.PagePhotometric = ioTIFF_RGB;
  p.PageXPosition = n;
  p.PageYPosition = -n;
  p.PageDocumentName = "doc " + std::to_string(n);
  p.PageIPTCKeywords = "k" + std::to_string(n);
  p.PageBitsPerSample = 8;
  p.PageSamplesPerPixel = 3;
  p.PageDpiX = p.PageDpiY = 300;
  p.PageXMP = "<x/>";
  p.PageTurn = TPageTurn().Turned(90 * n);
  p.PageReadOrientation = n;
  return p;
}

// One list goes through all the operations, so each step starts from what the one before left. The
// copy and the swap put Sample(2) into slot 0, and both the ignored calls and the reset are judged
// against that.
TEST(PagePropertyList, ResizeCopySwapAndReset) {
  TPagePropertyList list;
  list.SetArray(3);
  for (int i = 0; i < 3; ++i) list[i] = Sample(i + 1);
  list.SetArray(2);
  // Slot 2 held Sample(3) before the list shrank to 2. Growing again has to give a default record
  // there, or a new page would inherit the texts and turn of a dropped one.
  list.SetArray(4);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list[1], Sample(2));
  EXPECT_EQ(list[2], TPageProperties());
  EXPECT_EQ(list[3], TPageProperties());

  // The first index is the source and the second the target: slot 3 takes the record of slot 0,
  // which stays as it was.
  list.CopyTIFFParams(0, 3, true);
  EXPECT_EQ(list[3], Sample(1));
  list.SwapTIFFParams(0, 1, true);
  EXPECT_EQ(list[0], Sample(2));
  EXPECT_EQ(list[1], Sample(1));
  // Not a TIFF document, or an index outside: nothing changes.
  list.CopyTIFFParams(0, 2, false);
  list.SwapTIFFParams(0, 1, false);
  // With four records, 4 is the first index past the end; the -1 below tries the other side.
  list.CopyTIFFParams(0, 4, true);
  list.SwapTIFFParams(-1, 1, true);
  EXPECT_EQ(list[0], Sample(2));
  EXPECT_EQ(list[2], TPageProperties());

  // A new picture: its pixels count as read.
  list.ResetTIFFProperties(0);
  // Slot 0 holds Sample(2) before the reset. Encoding, resolution and read orientation 2 survive;
  // positions, texts, XMP and the 180 degree turn go back to their defaults. Starting from a
  // default record makes the comparison fail for a field left uncleared.
  TPageProperties expected;
  expected.PageCompression = ioTIFF_LZW;
  expected.PagePhotometric = ioTIFF_RGB;
  expected.PageBitsPerSample = 8;
  expected.PageSamplesPerPixel = 3;
  expected.PageDpiX = expected.PageDpiY = 300;
  expected.PageReadOrientation = 2;
  EXPECT_EQ(list[0], expected);
  list.SetArray(0);
  EXPECT_EQ(list.Count(), 0);
}

// The record's orientation follows the page's turn: upright (0) while the pixels stand turned or
// mirrored, the orientation it had before once they stand as read again, through any number of
// turns in between; the EXIF orientation goes with the TIFF one.
TEST(SetPageTurn, TheOrientationHoldsOnlyForThePixelsAsRead) {
  struct Case {
    const char* name;
    bool exif;
    int32_t orientation;
  };
  // The expected values do not depend on whether the record has EXIF data. The default orientation
  // 1 is a case of its own because it too must become 0 while the page is turned, and 1 again
  // afterwards.
  const Case cases[] = {{"the tag alone", false, 6}, {"with EXIF data", true, 8}, {"the default", false, 1}};
  const TPageTurn right = TPageTurn().Turned(270);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page and record live through all the steps of a case. From the second step on the tags hold
    // 0, so the old orientation can return at the fifth step only because SetPageTurn keeps it
    // somewhere other than in the tags.
    TPageProperties page;
    TIOParamsVals record;
    record.EXIF_HasEXIFData = c.exif;
    record.SetTIFFOrientation(c.orientation);
    // Flipping twice cancels the mirroring but leaves the turn of 270 degrees, so the fourth step
    // still expects 0. A turn of 30 degrees counts the same as a quarter turn.
    const struct {
      TPageTurn Turn;
      int32_t Orientation;
    } steps[] = {{TPageTurn(), c.orientation},      {right, 0},
                 {right.Flipped(0), 0},             {right.Flipped(0).Flipped(0), 0},
                 {TPageTurn(), c.orientation},      {TPageTurn().Turned(30), 0},
                 {TPageTurn(), c.orientation}};
    for (const auto& step : steps) {
      SetPageTurn(page, &record, step.Turn);
      EXPECT_EQ(page.PageTurn, step.Turn);
      EXPECT_EQ(record.TIFF_Orientation, step.Orientation) << step.Turn.Code();
      EXPECT_EQ(record.EXIF_Orientation, step.Orientation) << step.Turn.Code();
    }
  }
  // A page without a record keeps its turn only.
  TPageProperties page;
  // A null record is allowed: the turn is stored in the page and there are no tags to change.
  SetPageTurn(page, nullptr, right);
  EXPECT_EQ(page.PageTurn, right);
}

// A compression has three numbers here: its enumerator, its backup code and its index in a
// selection list. LZW has code 6 and index 5, so the two conversions must not be mixed up.
TEST(CodeTables, BackupCodesAndListIndices) {
  struct Case {
    TIOTIFFCompression compression;
    int32_t code, combo;
  };
  // Codes are unique and convert back without loss. The list has eight entries, so old JPEG, ZIP,
  // Deflate and unknown share index 0 with uncompressed: Deflate returns from code 11 as Deflate,
  // but from index 0 as uncompressed.
  const Case cases[] = {
      {ioTIFF_UNCOMPRESSED, 1, 0}, {ioTIFF_CCITT1D, 2, 1}, {ioTIFF_G3FAX1D, 3, 2}, {ioTIFF_G3FAX2D, 4, 3},
      {ioTIFF_G4FAX, 5, 4},        {ioTIFF_LZW, 6, 5},     {ioTIFF_OLDJPEG, 7, 0}, {ioTIFF_JPEG, 8, 6},
      {ioTIFF_PACKBITS, 9, 7},     {ioTIFF_ZIP, 10, 0},    {ioTIFF_DEFLATE, 11, 0}, {ioTIFF_UNKNOWN, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.compression));
    EXPECT_EQ(CompToInt(c.compression), c.code);
    EXPECT_EQ(IntToComp(c.code), c.compression);
    EXPECT_EQ(CompToCombo(c.compression), c.combo);
  }
  // A value outside the table gets code 0, which none of the compressions above uses; IntToComp
  // turns 0 into uncompressed, as it does other codes outside 1 to 12.
  EXPECT_EQ(CompToInt(static_cast<TIOTIFFCompression>(12)), 0);
  for (const int32_t code : {-1, 0, 1, 13, 1000}) EXPECT_EQ(IntToComp(code), ioTIFF_UNCOMPRESSED) << code;
  const TIOTIFFCompression combos[] = {ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D,
                                       ioTIFF_G4FAX,        ioTIFF_LZW,     ioTIFF_JPEG,    ioTIFF_PACKBITS};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(ComboToComp(i), combos[i]) << i;
  for (const int32_t i : {-1, 8, 99}) EXPECT_EQ(ComboToComp(i), ioTIFF_UNCOMPRESSED) << i;

  // The photometric code is the enumerator plus one, so 0 stays free for values outside the range.
  // Unlike the compressions, an invalid code falls back to RGB and not to the first enumerator.
  for (int32_t p = 0; p <= 7; ++p) {
    EXPECT_EQ(PhotoToInt(static_cast<TIOTIFFPhotometInterpret>(p)), p + 1);
    EXPECT_EQ(IntToPhoto(p + 1), static_cast<TIOTIFFPhotometInterpret>(p));
  }
  EXPECT_EQ(PhotoToInt(static_cast<TIOTIFFPhotometInterpret>(8)), 0);
  for (const int32_t code : {0, 9, -3}) EXPECT_EQ(IntToPhoto(code), ioTIFF_RGB) << code;
}

// The same index means something else for each kind of page: 2 is JPEG for colour, PackBits for
// grey and two-dimensional Group 3 for black and white. An index outside the kind's list gives its
// first entry, so black and white falls back to CCITT 1D and never to uncompressed.
TEST(DefaultCompressions, ByKindAndListIndex) {
  struct Case {
    TPageKind kind;
    int32_t index;
    TIOTIFFCompression expected;
  };
  const Case cases[] = {
      {pkColor, 0, ioTIFF_UNCOMPRESSED}, {pkColor, 1, ioTIFF_LZW},       {pkColor, 2, ioTIFF_JPEG},
      {pkColor, 3, ioTIFF_PACKBITS},     {pkColor, 4, ioTIFF_UNCOMPRESSED}, {pkColor, -1, ioTIFF_UNCOMPRESSED},
      {pkGray, 0, ioTIFF_UNCOMPRESSED},  {pkGray, 1, ioTIFF_LZW},        {pkGray, 2, ioTIFF_PACKBITS},
      {pkGray, 3, ioTIFF_UNCOMPRESSED},  {pkBlackAndWhite, 0, ioTIFF_CCITT1D}, {pkBlackAndWhite, 1, ioTIFF_G3FAX1D},
      {pkBlackAndWhite, 2, ioTIFF_G3FAX2D}, {pkBlackAndWhite, 3, ioTIFF_G4FAX}, {pkBlackAndWhite, 4, ioTIFF_LZW},
      {pkBlackAndWhite, 5, ioTIFF_CCITT1D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.index));
    // The two fields not under test hold an index outside every list. If the function looked at
    // the wrong one, grey with index 1 would give uncompressed instead of LZW.
    TDefaultCompressions d{-5, -5, -5};
    (c.kind == pkColor ? d.Color : c.kind == pkGray ? d.Gray : d.BW) = c.index;
    EXPECT_EQ(GetDefCompression(c.kind, d), c.expected);
  }
}

TEST(DefaultCompressions, AColourPageTakesTheColourDefaultsAndKeepsTheRest) {
  TPageProperties page;
  page.PageCompression = ioTIFF_G4FAX;
  page.PagePhotometric = ioTIFF_WHITEISZERO;
  page.PageBitsPerSample = page.PageSamplesPerPixel = 1;
  page.PageDpiX = 200;
  page.PageDpiY = 100;
  page.PageXPosition = 7;
  page.PageName = "scan";
  // Copied before the call, so the resolution of 200 by 100, the position and the name are
  // compared with what the page had. Just the four encoding fields are changed in the copy below.
  TPageProperties expected = page;
  SetDefColorCompr(page, TDefaultCompressions{1, 0, 0});
  expected.PageCompression = ioTIFF_LZW;
  expected.PagePhotometric = ioTIFF_RGB;
  expected.PageBitsPerSample = 8;
  expected.PageSamplesPerPixel = 3;
  EXPECT_EQ(page, expected);
}

// The first number is an index as ComboToComp takes it. The second sets photometry, bits and
// samples together, which is why 2 and 3 both give a palette, once with 4 bits and once with 8.
TEST(ForcedFormat, FromTheSaveSettings) {
  struct Case {
    int32_t compression, photometry;
    TForcedFormat expected;
  };
  const Case cases[] = {
      {6, 5, {ioTIFF_JPEG, ioTIFF_CMYK, 8, 4}},         {4, 0, {ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1}},
      {0, 1, {ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 1, 1}}, {5, 2, {ioTIFF_LZW, ioTIFF_RGBPALETTE, 4, 1}},
      {7, 3, {ioTIFF_PACKBITS, ioTIFF_RGBPALETTE, 8, 1}}, {5, 4, {ioTIFF_LZW, ioTIFF_RGB, 8, 3}},
      {1, 6, {ioTIFF_CCITT1D, ioTIFF_CIELAB, 8, 3}},
      // An unknown photometry keeps the previous values.
      {9, 7, {ioTIFF_UNCOMPRESSED, ioTIFF_YCBCR, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compression) + "/" + std::to_string(c.photometry));
    // No known photometry gives 5 bits or 6 samples, so values that were kept can be told from
    // values that were set. In the last case the two numbers act separately: index 9 replaces LZW
    // by uncompressed while the photometry, bits and samples stay.
    TForcedFormat forced{ioTIFF_LZW, ioTIFF_YCBCR, 5, 6};
    SetForceCompression(c.compression, c.photometry, forced);
    EXPECT_EQ(forced.ForcedCompression, c.expected.ForcedCompression);
    EXPECT_EQ(forced.ForcedPhotometric, c.expected.ForcedPhotometric);
    EXPECT_EQ(forced.ForcedBitsPerSample, c.expected.ForcedBitsPerSample);
    EXPECT_EQ(forced.ForcedSamplesPerPixel, c.expected.ForcedSamplesPerPixel);
  }
}

// Fixture for the tests that load or save real files. The I/O unit is initialised once before the
// first of them and finalised after the last, while each test has its own temporary folder.
class ReadTIFFParametersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IEInitVavodIvIOUnit(); }
  static void TearDownTestSuite() { IEFinalizeVavodIvIOUnit(); }

  // The record of page 0 of a file, as the page loader reads it.
  void ReadRecord(const std::filesystem::path& file, TIOParamsVals& record) {
    // The loader is local, so the record takes over its parameters before the function ends. The
    // native pixel format is set first because it has to be in force while the file loads. A
    // failed load leaves the record as it was passed in; the helper returns void because
    // ASSERT_FALSE needs that.
    TVavodIvIO io;
    io.SetNativePixelFormat(true);
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.Aborting) << file;
    record.Assign(io.Params());
  }

  TempDir Dir;
};

TEST_F(ReadTIFFParametersTest, PagesWrittenByLibtiffKeepTheirKind) {
  if (!kestrava::test::HaveTool("tiffcp") || !kestrava::test::HaveTool("convert")) GTEST_SKIP() << "needs tiffcp and convert";
  // The three sources are uncompressed and differ in kind, so the compression of each page under
  // test comes from tiffcp alone.
  const std::string grey = (Dir / "grey.tif").string(), rgb = (Dir / "rgb.tif").string(),
                    mono = (Dir / "mono.tif").string();
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x30", "gradient:", "-depth", "8", "-type", "Grayscale",
                                     "-compress", "none", grey}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x30", "plasma:", "-depth", "8", "-type", "TrueColor",
                                     "-compress", "none", rgb}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x30", "pattern:checkerboard", "-monochrome", "-depth",
                                     "1", "-compress", "none", mono}),
            0);
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    TIOTIFFCompression compression;
    TIOTIFFPhotometInterpret photometric;
    int32_t bits, samples;
  };
  // The JPEG cases set strips of 16 rows because JPEG data in a TIFF strip is made of whole
  // blocks. The colour one is expected as YCbCr although its source is RGB, since tiffcp stores
  // colour JPEG that way.
  const Case cases[] = {
      {"Deflate colour keeps Deflate", rgb, {"-c", "zip"}, ioTIFF_DEFLATE, ioTIFF_RGB, 8, 3},
      {"Deflate grey keeps Deflate and grey", grey, {"-c", "zip"}, ioTIFF_DEFLATE, ioTIFF_BLACKISZERO, 8, 1},
      {"LZW grey stays grey", grey, {"-c", "lzw"}, ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1},
      {"JPEG grey takes the grey default", grey, {"-c", "jpeg", "-r", "16"}, ioTIFF_PACKBITS, ioTIFF_BLACKISZERO, 8, 1},
      {"JPEG colour stays JPEG", rgb, {"-c", "jpeg", "-r", "16"}, ioTIFF_JPEG, ioTIFF_YCBCR, 8, 3},
      {"Group 4 black and white", mono, {"-c", "g4"}, ioTIFF_G4FAX, ioTIFF_BLACKISZERO, 1, 1},
  };
  const TDefaultCompressions defaults{2, 2, 3};  // JPEG for colour, PackBits for grey
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (Dir / "page.tif").string();
    std::vector<std::string> command = {"tiffcp"};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.push_back(c.source);
    command.push_back(file);
    // All cases write to the same name, so the page of the previous case is removed and cannot be
    // read in place of a new one.
    std::filesystem::remove(file);
    ASSERT_EQ(kestrava::test::RunTool(command), 0);
    TIOParamsVals record;
    ReadRecord(file, record);
    TPageProperties p;
    ReadTIFFParameters(record, defaults, p);
    EXPECT_EQ(p.PageCompression, c.compression);
    // The record is changed along with the page, so the two agree on the compression. For the grey
    // JPEG page, grey index 2 means PackBits, and both must say so although the file holds JPEG.
    EXPECT_EQ(record.TIFF_Compression, c.compression);
    EXPECT_EQ(p.PagePhotometric, c.photometric);
    EXPECT_EQ(p.PageBitsPerSample, c.bits);
    EXPECT_EQ(p.PageSamplesPerPixel, c.samples);
  }
}

// Two rules for blanks meet here: the TIFF texts and the XMP are taken exactly as stored, while
// the IPTC texts lose blanks and tabs at both ends.
TEST(ReadTIFFParameters, CopiesPositionsTextsIptcAndXmp) {
  TIOParamsVals record;
  record.TIFF_Compression = ioTIFF_LZW;
  record.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
  record.BitsPerSample = 8;
  record.SamplesPerPixel = 1;
  record.TIFF_XPos = 12;
  record.TIFF_YPos = -7;
  record.TIFF_DocumentName = " name with blanks ";
  record.TIFF_ImageDescription = "caf\xc3\xa9";
  record.TIFF_PageName = "p1";
  record.SetDpiX(200);
  record.SetDpiY(100);
  record.XMP_Info = "  <x:xmpmeta/>  ";
  record.IPTC_Info.AddStringItem(1, 90, "\x1b%G");  // the texts are UTF-8
  record.IPTC_Info.AddStringItem(2, 80, "  Ann Author \t");
  // The page takes its urgency from dataset 9, so this item must leave the field empty.
  record.IPTC_Info.AddStringItem(2, 10, "urgency in the wrong dataset");
  record.IPTC_Info.AddStringItem(2, 25, "k\xc3\xa9y");
  // A page has one keywords field and it shows the first item of the dataset; this second one must
  // neither replace it nor be appended.
  record.IPTC_Info.AddStringItem(2, 25, "second keyword item");
  TPageProperties p;
  ReadTIFFParameters(record, TDefaultCompressions(), p);
  EXPECT_EQ(p.PageCompression, ioTIFF_LZW);
  EXPECT_EQ(p.PagePhotometric, ioTIFF_RGBPALETTE);
  EXPECT_EQ(p.PageXPosition, 12);
  EXPECT_EQ(p.PageYPosition, -7);
  EXPECT_EQ(p.PageDocumentName, " name with blanks ");
  EXPECT_EQ(p.PageDescription, "caf\xc3\xa9");
  EXPECT_EQ(p.PageName, "p1");
  EXPECT_EQ(p.PageDpiX, 200);
  EXPECT_EQ(p.PageDpiY, 100);
  EXPECT_EQ(p.PageXMP, "  <x:xmpmeta/>  ");
  EXPECT_EQ(p.PageIPTCAuthor, "Ann Author");
  EXPECT_EQ(p.PageIPTCUrgency, "");
  EXPECT_EQ(p.PageIPTCKeywords, "k\xc3\xa9y");
  EXPECT_EQ(p.PageIPTCTitle, "");
}

TEST(UpdateMIOProperties, EncodingFollowsThePixelFormatAndTheDescriptionStays) {
  struct Case {
    TIEPixelFormat format;
    int32_t bits, samples;
    TIOTIFFPhotometInterpret photometric;
    TIOTIFFCompression compression;
  };
  const TDefaultCompressions defaults{1, 2, 3};  // LZW colour, PackBits grey, Group 4 bilevel
  // Palette pages take the grey default although they hold colours, and CMYK pages take the colour
  // default. The 32-bit format counts three samples, like the 24-bit one, and 16-bit grey keeps
  // its 16 bits.
  const Case cases[] = {
      {ie24RGB, 8, 3, ioTIFF_RGB, ioTIFF_LZW},         {ie8g, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS},
      {ie8p, 8, 1, ioTIFF_RGBPALETTE, ioTIFF_PACKBITS}, {ie16g, 16, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS},
      {ie1g, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX},   {ieCMYK, 8, 4, ioTIFF_CMYK, ioTIFF_LZW},
      {ie32RGB, 8, 3, ioTIFF_RGB, ioTIFF_LZW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // The record holds the description the page was read with; the page holds what the
    // user has typed since. Only the encoding follows the new pixels.
    TIOParamsVals record;
    // Position, name and resolution differ between record and page, so copying them from the
    // record would turn 9 into 5 or "typed" into "as read".
    record.TIFF_XPos = 5;
    record.TIFF_PageName = "as read";
    record.SetDpiX(200);
    TPageProperties p;
    p.PageXPosition = 9;
    p.PageName = "typed";
    p.PageDpiX = 96;
    UpdateMIOProperties(c.format, defaults, record, p);
    EXPECT_EQ(record.BitsPerSample, c.bits);
    EXPECT_EQ(record.SamplesPerPixel, c.samples);
    EXPECT_EQ(p.PagePhotometric, c.photometric);
    EXPECT_EQ(p.PageCompression, c.compression);
    EXPECT_EQ(p.PageBitsPerSample, c.bits);
    EXPECT_EQ(p.PageSamplesPerPixel, c.samples);
    EXPECT_EQ(p.PageXPosition, 9);
    EXPECT_EQ(p.PageName, "typed");
    EXPECT_EQ(p.PageDpiX, 96);
  }
}

// Covers the two kinds of backup: a snapshot with one line per page, and a file holding the text
// of a single field. They treat a name that already exists differently.
TEST(PropertyBackups, SnapshotAndFieldFiles) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  TPagePropertyList pages;
  pages.SetArray(2);
  pages[0] = Sample(1);
  pages[1].PageCompression = ioTIFF_G4FAX;
  pages[1].PagePhotometric = ioTIFF_WHITEISZERO;
  pages[1].PageBitsPerSample = pages[1].PageSamplesPerPixel = 1;
  pages[1].PageDpiX = 204;
  pages[1].PageDpiY = 98;
  const TPropertyBackup snapshot = WriteProperties2(folder, "123456", pages);
  EXPECT_EQ(snapshot.FileName, folder + "123456.txt");
  EXPECT_EQ(snapshot.LogLine, "Compression, 123456 ");
  const auto bytes = kestrava::test::ReadFileBytes(snapshot.FileName);
  // A line holds compression code, photometric code, samples, bits and the two resolutions, and
  // ends in CR LF, the last one too. The codes are those of CompToInt and PhotoToInt: LZW is 6,
  // RGB is 3, Group 4 is 5 and white-is-zero is 1. Samples come before bits, as 3,8 shows.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "6,3,3,8,300,300\r\n5,1,1,1,204,98\r\n");
  // The name is taken: nothing is written, nothing logged, and the change may not go on.
  const TPropertyBackup taken = WriteProperties2(folder, "123456", pages);
  // An empty FileName means that no file was written; Failed then names the file that stood in the
  // way.
  EXPECT_EQ(taken.FileName, "");
  EXPECT_EQ(taken.Failed, folder + "123456.txt");

  const TPropertyBackup field = WriteProperties(folder, "77", 2, 0, "Seite \xc3\xa9");
  // The name joins the key and the two numbers with hyphens. The text is stored as its bare UTF-8
  // bytes, without a line end or byte order mark.
  EXPECT_EQ(field.FileName, folder + "77-2-0.txt");
  EXPECT_EQ(field.LogLine, "Properties, 77-2-0 ");
  const auto text = kestrava::test::ReadFileBytes(field.FileName);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Seite \xc3\xa9");
  // A second change of the field in the same visit keeps the first backup.
  const TPropertyBackup later = WriteProperties(folder, "77", 2, 0, "later");
  // Both names empty is the third outcome: nothing was written, yet nothing failed. The existing
  // file already holds the text from before the first change, which "later" would have
  // overwritten.
  EXPECT_EQ(later.FileName, "");
  EXPECT_EQ(later.Failed, "");
  // No folder, or one that is gone: no backup, and none put into the current folder.
  for (const std::string& gone : {folder + "missing/", std::string()}) {
    SCOPED_TRACE(gone);
    // Failed holds the full intended name even when the folder is missing. With an empty folder
    // that name is relative and would land in the working directory, hence the check for stray
    // files below.
    EXPECT_EQ(WriteProperties(gone, "78", 2, 0, "x").Failed, gone + "78-2-0.txt");
    EXPECT_EQ(WriteProperties2(gone, "79", pages).Failed, gone + "79.txt");
    EXPECT_FALSE(std::filesystem::exists("78-2-0.txt") || std::filesystem::exists("79.txt"));
  }
}

// The bytes of the first item of a dataset; nothing when there is none.
std::optional<std::string> ItemBytes(const TIEIPTCInfoList& list, int32_t dataset, int32_t nth = 0) {
  int32_t seen = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    // The counter moves only for items of record 2 with the wanted dataset, because the earlier
    // conditions end the test first. With nth = 1 the first match compares 0 < 1 and is skipped,
    // the second compares 1 < 1 and is returned.
    if (list.GetItemRecord(i) != 2 || list.GetItemDataSet(i) != dataset || seen++ < nth) continue;
    const auto data = list.GetItemData(i);
    return std::string(data.begin(), data.end());
  }
  // No item at all differs from an item with empty text, which comes back as an empty string; the
  // tests on cleared fields depend on that difference.
  return std::nullopt;
}

// The record starts with four items, and the page brings texts for some of these datasets and for
// new ones. Existing items are changed in place, later items of the same dataset stay, and new
// ones are added behind.
TEST(UpdateCaptions, IptcTextsGoIntoTheFirstItemOfTheirDataset) {
  TIOParamsVals record;
  record.IPTC_Info.AddStringItem(2, 25, "old keyword");
  record.IPTC_Info.AddStringItem(2, 25, "second keyword");
  record.IPTC_Info.AddStringItem(2, 120, "old caption");
  record.IPTC_Info.AddStringItem(2, 105, "old headline");
  TPageProperties page;
  page.PageIPTCKeywords = "  new keyword\n";
  page.PageIPTCAuthor = "Ann";
  page.PageIPTCDescription = "";
  page.PageIPTCHeadline = "line one\r\nline two";
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "e" would be read as part of it.
  page.PageIPTCTitle = "Gr\xC3\xBC\xC3\x9F" "e";
  page.PageIPTCUrgency = "5";
  UpdateCaptions(page, record);
  const TIEIPTCInfoList& list = record.IPTC_Info;
  // The blanks and the line end around the typed keyword are gone, while the line break inside the
  // headline further down is kept.
  EXPECT_EQ(ItemBytes(list, 25), "new keyword");
  EXPECT_EQ(ItemBytes(list, 25, 1), "second keyword");
  EXPECT_EQ(ItemBytes(list, 80), "Ann");
  EXPECT_EQ(ItemBytes(list, 120), "");  // a cleared field stays as an empty item
  EXPECT_EQ(ItemBytes(list, 105), "line one\r\nline two");
  // UTF-8 bytes as they are, declared UTF-8 by the envelope's character set (1:90, first).
  EXPECT_EQ(ItemBytes(list, 5), "Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_EQ(list.IndexOf(1, 90), 0);
  const auto designation = list.GetItemData(0);
  EXPECT_EQ(std::string(designation.begin(), designation.end()), "\x1B%G");
  // Urgency is dataset 9; empty fields add nothing.
  EXPECT_EQ(ItemBytes(list, 9), "5");
  EXPECT_EQ(ItemBytes(list, 10), std::nullopt);
  EXPECT_EQ(ItemBytes(list, 90), std::nullopt);
  // New items follow in the order of the fields.
  std::vector<int32_t> datasets;
  // Starts at 1 to leave out the character set item at index 0. The four old items keep their
  // order, then author (80), title (5) and urgency (9) follow.
  for (int32_t i = 1; i < list.Count(); ++i) datasets.push_back(list.GetItemDataSet(i));
  EXPECT_EQ(datasets, (std::vector<int32_t>{25, 25, 120, 105, 80, 5, 9}));

  // With no texts and no items there is nothing to declare, so even the character set item is not
  // added.
  TIOParamsVals none;
  UpdateCaptions(TPageProperties(), none);
  EXPECT_EQ(none.IPTC_Info.Count(), 0);
}

TEST(ReadTIFFParameters, IptcBytesThatAreNoUtf8AreReadAsWindows1252) {
  // The record has no character set item, so the encoding has to be found from the bytes. 0xFC
  // followed by "n" is not valid UTF-8 and is read as a u with umlaut, while the sublocation in
  // the same record is valid UTF-8 and stays as it is. One rule for the whole list would spoil one
  // of them.
  TIOParamsVals record;
  const uint8_t latin[] = {' ', 'M', 0xFC, 'n', 'c', 'h', 'e', 'n', ' '};
  record.IPTC_Info.AddBufferItem(2, 90, latin);
  record.IPTC_Info.AddStringItem(2, 5, "\x80 5");  // Windows-1252 in the list: the euro sign
  const std::string utf8 = "K\xC3\xB6ln";
  record.IPTC_Info.AddBufferItem(2, 92, {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()});
  TPageProperties p;
  ReadTIFFParameters(record, TDefaultCompressions(), p);
  EXPECT_EQ(p.PageIPTCCity, "M\xC3\xBCnchen");
  EXPECT_EQ(p.PageIPTCSublocation, "K\xC3\xB6ln");
  // Written back, each is UTF-8.
  UpdateCaptions(p, record);
  // The single byte 0xFC has become the two bytes C3 BC, and the blanks around the name are gone
  // from the item as well.
  EXPECT_EQ(ItemBytes(record.IPTC_Info, 90), "M\xC3\xBCnchen");
}

// The twenty texts of a page saved into a TIFF file read in exiftool as typed; a file whose
// keywords exiftool wrote keeps its second keyword item, and a cleared first one is an empty
// item there.
TEST_F(ReadTIFFParametersTest, ExiftoolReadsTheTextsWeWrite) {
  if (!kestrava::test::HaveTools({"exiftool", "convert"})) GTEST_SKIP() << "needs exiftool and convert";
  const std::string file = (Dir / "iptc.tif").string();
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "16x8", "xc:white", "-compress", "none", file}), 0);
  // exiftool stores texts without a character set in Windows-1252, as the contact here.
  ASSERT_EQ(kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=one",
                                     "-IPTC:Keywords=two", "-IPTC:City=Old town",
                                     "-IPTC:Contact=M\xC3\xBCller", file}),
            0);
  // This record is the common starting point of both saves below. Each works on its own copy, so
  // the second starts again from the keywords "one" and "two" and not from the result of the
  // first.
  TIOParamsVals record;
  ReadRecord(file, record);
  TPageProperties page;
  ReadTIFFParameters(record, TDefaultCompressions(), page);
  EXPECT_EQ(page.PageIPTCKeywords, "one");
  EXPECT_EQ(page.PageIPTCCity, "Old town");

  // Every field typed, each with its own text.
  struct Field {
    // A pointer to member lets one table fill the page, check the saved file and check the page
    // that is read back.
    std::string TPageProperties::*Text;
    const char* Tag;  // exiftool's name (the urgency of dataset 9 is not one it knows)
    std::string Typed;
    const char* Shown = nullptr;  // exiftool's form of it, where that is its own
  };
  const Field fields[] = {
      {&TPageProperties::PageIPTCDescription, "Caption-Abstract", "Two\r\nlines"},
      {&TPageProperties::PageIPTCHeadline, "Headline", "Headline \xC3\xBC"},
      {&TPageProperties::PageIPTCDescriptionWriter, "Writer-Editor", "Writer"},
      {&TPageProperties::PageIPTCAuthor, "By-line", "Ann"},
      {&TPageProperties::PageIPTCAuthorsPosition, "By-lineTitle", "Editor"},
      {&TPageProperties::PageIPTCCredit, "Credit", "Credit line"},
      {&TPageProperties::PageIPTCCopyrightNotice, "CopyrightNotice", "(c) 2024"},
      {&TPageProperties::PageIPTCInstructions, "SpecialInstructions", "Handle with care"},
      {&TPageProperties::PageIPTCSource, "Source", "Archive"},
      {&TPageProperties::PageIPTCTitle, "ObjectName", "Gr\xC3\xBC\xC3\x9F" "e"},
      {&TPageProperties::PageIPTCKeywords, "Keywords", "new"},
      {&TPageProperties::PageIPTCCategory, "Category", "ABC"},
      {&TPageProperties::PageIPTCSupplementalCategories, "SupplementalCategories", "Supplement"},
      {&TPageProperties::PageIPTCUrgency, "IPTC_ApplicationRecord_9", "5"},
      {&TPageProperties::PageIPTCDateCreated, "DateCreated", "2024-05-06", "2024:05:06"},
      {&TPageProperties::PageIPTCCity, "City", "Z\xC3\xBCrich"},
      {&TPageProperties::PageIPTCSublocation, "Sub-location", "Altstadt"},
      {&TPageProperties::PageIPTCCountry, "Country-PrimaryLocationName", "Schweiz"},
      {&TPageProperties::PageIPTCStateProvince, "Province-State", "ZH"},
      {&TPageProperties::PageIPTCTransmissionReference, "OriginalTransmissionReference", "T-1"},
  };
  // The added blanks must not reach the file, as the comparisons below use the text without them.
  for (const Field& f : fields) page.*f.Text = "  " + f.Typed + " ";
  // Captures the page by reference, so the second call sees the keywords cleared in between. The
  // image is new each time, which means the texts in the file can come only from the parameters
  // passed in.
  const auto save = [&](TIOParamsVals& params) {
    UpdateCaptions(page, params);
    TIEBitmap image;
    image.Allocate(16, 8, ie24RGB);
    TVavodIvIO io(image);
    io.Params().Assign(params);
    const std::string out = (Dir / "out.tif").string();
    io.SaveToFileTIFF(out);
    EXPECT_FALSE(io.Aborting);
    // exiftool as it reads by default: the file says which character set its texts are in.
    return kestrava::test::ExifToolJson({"-IPTC:all", "-u", "-n"}, out);
  };
  TIOParamsVals written;
  written.Assign(record);
  const QJsonObject iptc = save(written);
  for (const Field& f : fields) {
    // Keywords have two items and come back as an array, so they are compared separately below.
    if (f.Text == &TPageProperties::PageIPTCKeywords) continue;
    EXPECT_EQ(kestrava::test::JsonText(iptc, f.Tag), f.Shown != nullptr ? f.Shown : f.Typed) << f.Tag;
  }
  EXPECT_EQ(iptc.value("Keywords").toArray(), (QJsonArray{"new", "two"}));
  // The declaration covers all the texts of the file. The contact was stored as Windows-1252, so
  // it must be converted along with it; left as the byte 0xFC it would no longer read correctly.
  EXPECT_EQ(kestrava::test::JsonText(iptc, "CodedCharacterSet"), "\x1B%G");
  // The Windows-1252 text of a field the page does not edit reads as it did.
  EXPECT_EQ(kestrava::test::JsonText(iptc, "Contact"), "M\xC3\xBCller");
  // Read back by our own reader, the page has its texts again.
  TIOParamsVals again;
  ReadRecord(Dir / "out.tif", again);
  TPageProperties reread;
  ReadTIFFParameters(again, TDefaultCompressions(), reread);
  // The date is compared as typed, with hyphens: the form with colons is how exiftool shows it,
  // not what the file holds.
  for (const Field& f : fields) EXPECT_EQ(reread.*f.Text, f.Typed) << f.Tag;

  // The emptied first item has to stay in its place. If it were dropped, "two" would move to the
  // front and appear as the page's keyword at the next reading.
  page.PageIPTCKeywords.clear();
  TIOParamsVals cleared;
  cleared.Assign(record);
  EXPECT_EQ(save(cleared).value("Keywords").toArray(), (QJsonArray{"", "two"}));
}

}  // namespace
