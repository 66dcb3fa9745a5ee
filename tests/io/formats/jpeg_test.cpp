// Tests of the JPEG reader and the JPEG stream scans. Files are made at test time by Pillow,
// ImageMagick and exiftool; Pillow's decode (the same libjpeg underneath, driven independently)
// is the oracle for pixels, scaling and colour conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/iecolorspace.h"
#include "core/ieicc.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "io/formats/format_codecs.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "tests/core/icc_oracle.h"
#include "tests/core/scoped_value.h"
#include "tests/io/formats/jpeg_fixture.h"

namespace {

using namespace kestrava::test;
using namespace kestrava::test::jpeg;

// What a read gives back: ReadJpeg returns just the row count and reports failure through the
// abort flag of its progress record, so both are needed to tell a failed read from a successful
// one that decodes no rows (a parameters-only read, for example, gives 0 rows and no abort).
struct ReadResult {
  int32_t rows = 0;
  bool aborted = false;
};

// Runs ReadJpeg over memory, from position 0 of the data. The parameter record works in both
// directions: tests set requests such as JPEG_Scale or Width in it before the call and find the
// file's values there afterwards. Without tables the reader gets a null pointer, not an empty
// stream.
ReadResult Read(const Bytes& data, TIEBitmap& image, TIOParamsVals& params,
                const TIEJpegReadOptions& options = {}, const Bytes* tables = nullptr) {
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIEMemStream tablesStream(tables ? tables->data() : nullptr,
                            tables ? static_cast<int64_t>(tables->size()) : 0);
  // The progress record holds just a pointer to this flag, so the flag has to outlive the ReadJpeg
  // call; its final value is copied into the result.
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  const int32_t rows =
      ReadJpeg(stream, tables ? &tablesStream : nullptr, image, params, progress, options);
  return {rows, aborting};
}

// Options with the pixel format choice set and the rest at their defaults. With false, grey and
// CMYK files come out as 24-bit images too; with true, they stay ie8g and ieCMYK.
TIEJpegReadOptions Native(bool native = true) {
  TIEJpegReadOptions options;
  options.NativePixelFormat = native;
  return options;
}

// The arguments go between the program name and the output file, so they hold the picture's
// settings but no file name. The bytes are read into memory before the local directory goes out of
// scope. A failed run is recorded by EXPECT, because the ASSERT macros cannot be used in a
// function that returns a value.
Bytes ConvertJpeg(const std::vector<std::string>& args) {
  TempDir dir;
  const auto file = dir / "made.jpg";
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file.string());
  EXPECT_EQ(RunTool(argv), 0);
  return ReadFileBytes(file);
}

// Replaces the unit and densities of the JFIF header.
Bytes WithDensity(Bytes jpeg, uint8_t unit, uint16_t x, uint16_t y) {
  for (const Segment& s : Segments(jpeg)) {
    // The five compared bytes include the zero that ends the identifier, and the size check
    // guarantees that payload bytes 7 to 11, written below, exist.
    if (s.code != kAPP0 || s.data.size() < 12 || std::memcmp(s.data.data(), "JFIF", 5) != 0)
      continue;
    // The payload starts four bytes after the segment's offset, past the marker (2 bytes) and the
    // length (2 bytes). In the payload the identifier takes bytes 0 to 4 and the version 5 and 6;
    // the unit follows at 7 and the densities at 8 and 10, high byte first, so 150 is stored as 00
    // 96. Bytes are overwritten in place, which keeps every segment's offset and length valid.
    const size_t d = s.offset + 4;
    jpeg[d + 7] = unit;
    jpeg[d + 8] = static_cast<uint8_t>(x >> 8);
    jpeg[d + 9] = static_cast<uint8_t>(x);
    jpeg[d + 10] = static_cast<uint8_t>(y >> 8);
    jpeg[d + 11] = static_cast<uint8_t>(y);
  }
  return jpeg;
}

// An "Exif" APP1 segment of a little-endian TIFF block with one entry: the orientation.
Bytes ExifSegment(uint16_t orientation) {
  // The identifier is "Exif" and two zeros, six bytes in total: one zero comes from Text, the
  // other from the push_back. FakeExifLoader compares all six.
  Bytes data = Text("Exif", true);
  data.push_back(0);
  // The block is 26 bytes: header 8, entry count 2, entry 12, next directory 4. A SHORT sits in
  // the first two bytes of the four-byte value field, low byte first; only the low byte is written
  // here, which is enough for the orientations 1 to 8.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first IFD at 8
                      1, 0,                          // one entry
                      0x12, 0x01, 3, 0, 1, 0, 0, 0,  // Orientation, SHORT, count 1
                      static_cast<uint8_t>(orientation), 0, 0, 0,
                      0, 0, 0, 0};  // no next IFD
  data.insert(data.end(), tiff.begin(), tiff.end());
  return SegmentBytes(kAPP1, data);
}

// --- Pixels against Pillow ----------------------------------------------------------------------

struct PixelCase {
  const char* name;
  // A function and not ready bytes, so that building the case table at registration starts no
  // external program; the test calls it after checking that the tools are there.
  std::function<Bytes()> make;
  bool native;
  TIEPixelFormat format;
  TIOJPEGColorSpace colorSpace;
  // Describes the file and not the loaded image: GreySpreadToRGB expects one sample per pixel
  // although its image is 24-bit.
  int32_t samplesPerPixel;
  bool progressive;
  // The mode Pillow converts to before the comparison. It has to match the layout of the expected
  // pixel format: "L" for ie8g, "RGB" for ie24RGB, "CMYK" for ieCMYK.
  const char* pillowMode;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Every picture is 61 by 47, which is a multiple of neither 8 nor 16 in either direction, so the
// partly filled blocks at the right and bottom edges are covered in each case. The static inside
// the function is built on first use, which makes it independent of the order in which globals are
// initialised.
const std::vector<PixelCase>& PixelCases() {
  static const std::vector<PixelCase> cases = {
      {"GreyNative", [] { return PillowJpeg("L", 61, 47); }, true, ie8g, ioJPEG_GRAYSCALE, 1,
       false, "L"},
      {"GreySpreadToRGB", [] { return PillowJpeg("L", 61, 47); }, false, ie24RGB,
       ioJPEG_GRAYSCALE, 1, false, "RGB"},
      {"YCbCr420", [] { return PillowJpeg("RGB", 61, 47, "{'quality': 90}"); }, true, ie24RGB,
       ioJPEG_YCBCR, 3, false, "RGB"},
      {"YCbCr422", [] { return PillowJpeg("RGB", 61, 47, "{'subsampling': 1}"); }, false,
       ie24RGB, ioJPEG_YCBCR, 3, false, "RGB"},
      {"YCbCr444", [] { return PillowJpeg("RGB", 61, 47, "{'subsampling': 0}"); }, false,
       ie24RGB, ioJPEG_YCBCR, 3, false, "RGB"},
      {"Progressive", [] { return PillowJpeg("RGB", 61, 47, "{'progressive': True}"); }, false,
       ie24RGB, ioJPEG_YCBCR, 3, true, "RGB"},
      {"OptimizedHuffman", [] { return PillowJpeg("RGB", 61, 47, "{'optimize': True}"); }, false,
       ie24RGB, ioJPEG_YCBCR, 3, false, "RGB"},
      // Component ids 'R', 'G', 'B' mark the samples as RGB: nothing is converted.
      {"RGBComponents", [] { return AsRGBComponents(PillowJpeg("RGB", 61, 47)); },
       false, ie24RGB, ioJPEG_RGB, 3, false, "RGB"},
      {"AdobeCMYKNative", [] { return PillowJpeg("CMYK", 61, 47); }, true, ieCMYK, ioJPEG_CMYK, 4,
       false, "CMYK"},
      {"AdobeYCCKNative",
       [] { return ConvertJpeg({"-size", "61x47", "-seed", "7", "plasma:fractal", "-colorspace", "CMYK"}); },
       true, ieCMYK, ioJPEG_YCBCRK, 4, false, "CMYK"},
      {"ImageMagickProgressiveGrey",
       [] { return ConvertJpeg({"-size", "61x47", "-seed", "7", "plasma:fractal", "-colorspace", "Gray", "-interlace", "Plane"}); },
       true, ie8g, ioJPEG_GRAYSCALE, 1, true, "L"},
      {"ImageMagickColour", [] { return ConvertJpeg({"-size", "61x47", "-seed", "7", "plasma:fractal"}); },
       true, ie24RGB, ioJPEG_YCBCR, 3, false, "RGB"},
  };
  return cases;
}

class JpegPixels : public testing::TestWithParam<PixelCase> {};

TEST_P(JpegPixels, MatchPillowsDecode) {
  KESTRAVA_REQUIRE_PILLOW();
  const PixelCase& c = GetParam();
  // The case name decides whether ImageMagick is required: a case whose picture comes from
  // ConvertJpeg must start with one of these prefixes, or it fails instead of being skipped on a
  // machine without convert.
  if (std::string(c.name).starts_with("ImageMagick") || std::string(c.name).starts_with("AdobeYCCK"))
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  const Bytes jpeg = c.make();
  TIEBitmap image;
  TIOParamsVals params;
  const ReadResult r = Read(jpeg, image, params, Native(c.native));
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.rows, 47);
  // Fatal, because the sample comparison at the end makes sense only when the image has the layout
  // that the Pillow mode stands for.
  ASSERT_EQ(image.GetPixelFormat(), c.format);
  EXPECT_EQ(params.JPEG_ColorSpace, c.colorSpace);
  EXPECT_EQ(params.SamplesPerPixel, c.samplesPerPixel);
  EXPECT_EQ(params.BitsPerSample, 8);
  EXPECT_EQ(params.JPEG_Progressive, c.progressive);
  EXPECT_EQ(params.JPEG_WarningCount, 0);
  const Decoded expected = PillowDecode(jpeg, c.pillowMode);
  EXPECT_EQ(image.GetWidth(), expected.width);
  EXPECT_EQ(image.GetHeight(), expected.height);
  EXPECT_EQ(params.Width, expected.width);
  EXPECT_EQ(params.StoredHeight, expected.height);
  // One unit of difference is allowed per sample. PillowOrder puts the image's samples into
  // Pillow's order first, since 24-bit rows are held as blue, green, red.
  EXPECT_LE(MaxDifference(PillowOrder(image), expected.samples), 1);
}

// The suffix function puts the case name into the test's name. GoogleTest requires these suffixes
// to be unique and to hold no characters other than letters, digits and underscores, so new case
// names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Files, JpegPixels, testing::ValuesIn(PixelCases()),
                         [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// CMYK data for a 24-bit image goes through the row converter; TIFF's CMYK (ink amounts, not
// the Adobe inverted form) is turned into the stored form first when asked.
TEST(JpegRead, CMYKIntoRGBGoesThroughTheRowConverter) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("CMYK", 33, 20);
  TIEBitmap native;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, native, params, Native()).aborted);
  // The native image read above supplies the stored CMYK rows for both passes; each pass decodes
  // the same file again into 24 bits and is compared with a conversion of those rows done here.
  for (const bool invert : {false, true}) {
    TIEJpegReadOptions options;
    options.InvertCMYK = invert;
    TIEBitmap rgb;
    ASSERT_FALSE(Read(jpeg, rgb, params, options).aborted);
    ASSERT_EQ(rgb.GetPixelFormat(), ie24RGB);
    for (int32_t y = 0; y < native.GetHeight(); ++y) {
      Bytes cmyk(native.GetScanline(y), native.GetScanline(y) + 4 * 33);
      // InvertCMYK complements each sample before the conversion, so the expected input is
      // complemented too: 0 becomes 255 and 200 becomes 55.
      if (invert)
        for (uint8_t& b : cmyk) b = static_cast<uint8_t>(255 - b);
      Bytes expected(3 * 33);
      IEConvertColorRow(cmyk.data(), crfCMYK, expected.data(), crfBGR, 33, nullptr);
      // Equality is exact, unlike in the comparisons with Pillow, because both sides start from
      // the same decoder's samples and use the same converter. Only the 3 * 33 pixel bytes of the
      // row are compared.
      ASSERT_EQ(Bytes(rgb.GetScanline(y), rgb.GetScanline(y) + 3 * 33), expected) << invert << " row " << y;
    }
  }
}

// --- Scaling ------------------------------------------------------------------------------------

struct ScaleCase {
  const char* name;
  // The value for JPEG_Scale: 0 chooses by the requested size, 2, 3 and 4 ask for a half, a
  // quarter and an eighth.
  uint8_t scale;
  int32_t requestedWidth, requestedHeight;
  int32_t width, height;
  // The expected JPEG_ScaleUsed, which is the divisor and not the request's code: a request of 3
  // gives 4.
  int32_t used;
};

// The source is 1600 by 1200, and the automatic choice is the strongest reduction that is still at
// least as large as the request both ways. For 100 by 100 an eighth gives 200 by 150, which is
// enough. For 400 by 300 a quarter fits exactly; for 401 by 300 a quarter is one pixel too narrow,
// so a half is taken. A request of 0 by 0 leaves the full size.
const ScaleCase kScaleCases[] = {
    {"AutomaticFitsAHundredSquareInAnEighth", 0, 100, 100, 200, 150, 8},
    {"AutomaticTakesTheLargestScaleThatStillCovers", 0, 400, 300, 400, 300, 4},
    {"AutomaticJustAboveAQuarterGivesAHalf", 0, 401, 300, 800, 600, 2},
    {"AutomaticWithoutRequestIsFullSize", 0, 0, 0, 1600, 1200, 1},
    {"Half", 2, 0, 0, 800, 600, 2},
    {"Quarter", 3, 0, 0, 400, 300, 4},
    {"Eighth", 4, 0, 0, 200, 150, 8},
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class JpegScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(JpegScale, DecodesAtTheChosenScaleLikePillowsDraft) {
  KESTRAVA_REQUIRE_PILLOW();
  // Static, so the large picture is made once for the whole suite. It comes after the Pillow check
  // because its initialiser already needs Pillow.
  static const Bytes jpeg = PillowJpeg("RGB", 1600, 1200, "{'quality': 75}");
  const ScaleCase& c = GetParam();
  TIEBitmap image;
  TIOParamsVals params;
  params.JPEG_Scale = c.scale;
  // Width and Height are the request going in and the decoded size coming out, so they must be set
  // before the read; the size of the frame in the file is found in StoredWidth and StoredHeight.
  params.Width = c.requestedWidth;
  params.Height = c.requestedHeight;
  ASSERT_FALSE(Read(jpeg, image, params).aborted);
  EXPECT_EQ(image.GetWidth(), c.width);
  EXPECT_EQ(image.GetHeight(), c.height);
  EXPECT_EQ(params.Width, c.width);
  EXPECT_EQ(params.JPEG_ScaleUsed, c.used);
  EXPECT_EQ(params.StoredWidth, 1600);
  EXPECT_EQ(params.StoredHeight, 1200);
  // Pillow gets the expected size as its draft request and picks a scale by itself. The width
  // check that follows makes sure it picked the same one before samples are compared.
  const Decoded expected = PillowDecode(jpeg, "RGB", c.width, c.height);
  ASSERT_EQ(expected.width, c.width);
  EXPECT_LE(MaxDifference(PillowOrder(image), expected.samples), 1);
}

INSTANTIATE_TEST_SUITE_P(Requests, JpegScale, testing::ValuesIn(kScaleCases),
                         [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// --- Resolution ---------------------------------------------------------------------------------

int gExifLoads = 0;

// Stands in for the EXIF reader: a block holding "Exif" gives 300 pixels per centimetre and
// orientation 6.
bool FakeExifLoader(std::span<const uint8_t> block, TIOParamsVals& params) {
  // The length is given explicitly because the literal holds zeros. The block passed to a loader
  // starts with the identifier, not with the TIFF header, and blocks of other kinds in the same
  // marker type are turned down here without being counted.
  if (block.size() < 6 || std::memcmp(block.data(), "Exif\0\0", 6) != 0) return false;
  ++gExifLoads;
  // The values are fixed and do not come from the block. Unit 3 is the centimetre, so 300 becomes
  // 300 * 2.54 = 762 dots per inch, the figure expected in the density cases.
  params.EXIF_XResolution = 300;
  params.EXIF_YResolution = 300;
  params.EXIF_ResolutionUnit = 3;
  params.EXIF_Orientation = 6;
  return true;
}

struct DensityCase {
  const char* name;
  // The JFIF unit: 0 for none, 1 for dots per inch, 2 for dots per centimetre.
  uint8_t unit;
  uint16_t x, y;
  // Adds an Exif segment, which makes the fake loader supply its 300 per centimetre.
  bool exif;
  int32_t dpiX, dpiY;
};

const DensityCase kDensityCases[] = {
    {"DotsPerInchAsStored", 1, 150, 120, false, 150, 120},
    // 118 dots per centimetre is 299.72 dots per inch (Pillow reports the same).
    {"DotsPerCentimetreConverted", 2, 118, 118, false, 299, 299},
    {"NoUnitGivesTheDefault", 0, 1, 1, false, 123, 77},
    {"NoUnitTakesTheExifResolution", 0, 1, 1, true, 762, 762},
    {"OneDotPerInchTakesTheExifResolution", 1, 1, 1, true, 762, 762},
    {"JfifResolutionWinsOverExif", 1, 150, 150, true, 150, 150},
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class JpegDensity : public testing::TestWithParam<DensityCase> {};

TEST_P(JpegDensity, GivesTheResolution) {
  KESTRAVA_REQUIRE_PILLOW();
  const DensityCase& c = GetParam();
  // The two defaults differ from each other and from every density in the table, so a swapped axis
  // or a default used in the wrong case shows up in the result.
  const ScopedValue<int32_t> defaultX(IEDefaultDpiX, 123);
  const ScopedValue<int32_t> defaultY(IEDefaultDpiY, 77);
  const ScopedValue<TIEJpegExifLoader> loader(IEJpegExifLoader, FakeExifLoader);
  // The density is patched before the Exif segment is inserted; index 1 places that segment behind
  // the JFIF header, which stays first.
  Bytes jpeg = WithDensity(PillowJpeg("L", 16, 16, "{'dpi': (1, 1)}"), c.unit, c.x, c.y);
  if (c.exif) jpeg = InsertSegments(jpeg, 1, {ExifSegment(1)});
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, image, params).aborted);
  EXPECT_EQ(params.DpiX, c.dpiX);
  EXPECT_EQ(params.DpiY, c.dpiY);
  if (c.exif) {
    // DpiX and DpiY are converted to inches, but the conversion must not write back into the EXIF
    // fields, which still say centimetres.
    EXPECT_EQ(params.EXIF_ResolutionUnit, 3) << "the EXIF fields keep the file's unit";
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, JpegDensity, testing::ValuesIn(kDensityCases),
                         [](const testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

TEST(JpegRead, ExifOrientationTurnsTheImageWhenAsked) {
  KESTRAVA_REQUIRE_PILLOW();
  const ScopedValue<TIEJpegExifLoader> loader(IEJpegExifLoader, FakeExifLoader);
  // The segment really carries orientation 6, although the fake loader reports 6 for any Exif
  // block: Pillow reads the orientation from the file itself, and both have to turn the picture
  // the same way.
  const Bytes jpeg = InsertSegments(PillowJpeg("RGB", 40, 24), 1, {ExifSegment(6)});
  TIEBitmap image;
  TIOParamsVals params;
  params.JPEG_ApplyOrientation = true;
  ASSERT_FALSE(Read(jpeg, image, params).aborted);
  // Orientation 6 is a quarter turn, so 40 by 24 becomes 24 by 40. The orientation in the record
  // goes back to 1 with it; otherwise the turned image would still be described as needing a turn.
  EXPECT_EQ(image.GetWidth(), 24);
  EXPECT_EQ(image.GetHeight(), 40);
  EXPECT_EQ(params.EXIF_Orientation, 1);
  EXPECT_TRUE(params.LoadChangedPixels)
      << "the record says the pixels are not the file's as stored";
  static const char kTransposed[] = R"(
import sys
from PIL import Image, ImageOps
im = ImageOps.exif_transpose(Image.open(sys.argv[1])).convert("RGB")
sys.stdout.buffer.write(im.tobytes())
)";
  TempDir dir;
  WriteFileBytes(dir / "o.jpg", jpeg);
  std::string out;
  ASSERT_EQ(RunTool({kPython, "-c", kTransposed, (dir / "o.jpg").string()}, &out), 0);
  EXPECT_LE(MaxDifference(PillowOrder(image), Bytes(out.begin(), out.end())), 1);
}

// --- Markers and metadata -----------------------------------------------------------------------

// A profile of a few kilobytes from the system's Ghostscript profiles.
Bytes SampleProfile() { return SystemProfile("default_rgb.icc"); }

TEST(JpegMetadata, MarkersAddedByExiftoolReachTheParameters) {
  KESTRAVA_REQUIRE_PILLOW();
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const Bytes profile = SampleProfile();
  if (profile.empty()) GTEST_SKIP() << "Ghostscript profiles not installed";
  TempDir dir;
  const auto file = dir / "meta.jpg";
  const auto icc = dir / "p.icc";
  WriteFileBytes(file, PillowJpeg("RGB", 32, 24));
  WriteFileBytes(icc, profile);
  // The profile is passed with "<=", which makes exiftool take the value from a file. The picture
  // is edited in place, so the bytes read below are the tagged ones.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-Comment=hello",
                     "-IPTC:ObjectName=Kestrava page", "-XMP-dc:Title=Scanned page",
                     "-EXIF:Artist=Someone", "-ICC_Profile<=" + icc.string(), file.string()}),
            0);
  // The counter is a global that other tests using the fake loader also raise, so it is cleared
  // right before the read whose calls are counted.
  gExifLoads = 0;
  const ScopedValue<TIEJpegExifLoader> loader(IEJpegExifLoader, FakeExifLoader);
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(ReadFileBytes(file), image, params).aborted);

  // Record 2, dataset 5 is the IPTC object name that exiftool wrote above.
  const int32_t name = params.IPTC_Info.IndexOf(2, 5);
  ASSERT_GE(name, 0);
  EXPECT_EQ(params.IPTC_Info.GetStringItem(name), "Kestrava page");
  EXPECT_NE(params.XMP_Info.find("Scanned page"), std::string::npos);
  ASSERT_NE(params.InputICC, nullptr);
  EXPECT_EQ(Bytes(params.InputICC->Data().begin(), params.InputICC->Data().end()), profile);
  // Exactly one block was accepted: XMP travels in the same marker type as EXIF, but its
  // identifier differs and the loader does not count it.
  EXPECT_EQ(gExifLoads, 1);

  const TIEMarkerList& markers = params.JPEG_MarkerList;
  const int32_t com = markers.IndexOf(kCOM);
  ASSERT_GE(com, 0);
  EXPECT_EQ(Bytes(markers.GetMarkerData(com).begin(), markers.GetMarkerData(com).end()), Text("hello"));
  // Markers whose contents were parsed into the fields above are also kept in raw form, so the
  // list and the fields hold the same metadata side by side.
  for (uint8_t code : {kAPP1, kAPP2, kAPP13}) EXPECT_GE(markers.IndexOf(code), 0) << int(code);
  EXPECT_EQ(markers.IndexOf(kAPP0), -1) << "the JFIF header is not kept";
}

TEST(JpegMetadata, OnlyTheFirstApp0IsDropped) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes second = Text("KESTRAVA", true);
  const Bytes jpeg = InsertSegments(PillowJpeg("L", 8, 8), 1, {SegmentBytes(kAPP0, second)});
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, image, params).aborted);
  // The JFIF header is the first APP0 and is dropped; the inserted one, with another identifier,
  // is then the single marker left in the list.
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(params.JPEG_MarkerList.GetMarkerType(0), kAPP0);
  const auto data = params.JPEG_MarkerList.GetMarkerData(0);
  EXPECT_EQ(Bytes(data.begin(), data.end()), second);
}

// Builds one APP2 segment of a split profile: the identifier with its zero (12 bytes), the chunk's
// number counted from 1, the number of chunks, then the part's bytes.
Bytes ICCChunk(uint8_t sequence, uint8_t count, const Bytes& part) {
  Bytes data = Text("ICC_PROFILE", true);
  data.push_back(sequence);
  data.push_back(count);
  data.insert(data.end(), part.begin(), part.end());
  return SegmentBytes(kAPP2, data);
}

TEST(JpegMetadata, ProfileChunksAreJoinedInSequenceOrder) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes profile = SampleProfile();
  if (profile.empty()) GTEST_SKIP() << "Ghostscript profiles not installed";
  // The division drops the remainder and the last part takes it up, so the three parts together
  // always give the whole profile: 100 bytes would split into 33, 33 and 34.
  const size_t third = profile.size() / 3;
  const Bytes p1(profile.begin(), profile.begin() + third);
  const Bytes p2(profile.begin() + third, profile.begin() + 2 * third);
  const Bytes p3(profile.begin() + 2 * third, profile.end());
  const Bytes junk = {1, 2, 3};
  // Stored 2, 1, 3, with a chunk numbered 0 and one numbered past the count in between.
  const Bytes jpeg = InsertSegments(PillowJpeg("RGB", 8, 8), 1,
                                    {ICCChunk(2, 3, p2), ICCChunk(0, 3, junk), ICCChunk(1, 3, p1),
                                     ICCChunk(4, 3, junk), ICCChunk(3, 3, p3)});
  TIEMemStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  stream.Seek(0, soBeginning);
  TIOParamsVals params;
  // Collects the profile without decoding an image. The stream has to be left where it was, here
  // at 0, so that the caller can go on to read the picture from the same place.
  ReadJpegICC(stream, params);
  EXPECT_EQ(stream.Position(), 0);
  ASSERT_NE(params.InputICC, nullptr);
  EXPECT_EQ(Bytes(params.InputICC->Data().begin(), params.InputICC->Data().end()), profile);
  EXPECT_TRUE(params.InputICC->IsValid());
}

// Gives the row converter the record's input, default and output profiles, in that order. The
// pointers are borrowed: they hold only as long as the record keeps those profiles, and the input
// one is null for a file without a profile.
TIEColorRowProfiles ProfilesOfParams(TIOParamsVals* params) {
  return {params->InputICC.get(), params->DefaultICC.get(), &params->GetOutputICC()};
}

// With colour management on, the rows go from the embedded profile to sRGB, the profile is then
// marked applied and its markers are not kept (a writer must not store it again).
TEST(JpegMetadata, EmbeddedProfileIsAppliedToTheRows) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes profile = SystemProfile("a98.icc");
  if (profile.empty()) GTEST_SKIP() << "Ghostscript profiles not installed";
  const Bytes plain = PillowJpeg("RGB", 24, 16);
  const Bytes jpeg = InsertSegments(plain, 1, {ICCChunk(1, 1, profile)});
  // Both globals are needed: the first turns colour management on, the second tells the row
  // converter where to find the profiles of the record it is working for.
  const ScopedValue<bool> icc(IEColorRowICC, true);
  const ScopedValue<TIEColorRowProfileSource> source(IEColorRowProfileSource, ProfilesOfParams);

  // Without the option the file keeps its samples and its markers.
  TIEJpegReadOptions noProfile;
  // Applying the profile is the default, as the second read below shows. This first read has to
  // switch it off, because its untouched rows are the input for the expected transform.
  noProfile.ApplyProfile = false;
  TIEBitmap stored;
  TIOParamsVals storedParams;
  ASSERT_FALSE(Read(jpeg, stored, storedParams, noProfile).aborted);
  EXPECT_FALSE(storedParams.InputICC->Applied());
  EXPECT_GE(storedParams.JPEG_MarkerList.IndexOf(kAPP2), 0);
  // Decoded from the file without the profile, so that the reference holds the plain stored
  // samples.
  const Bytes decoded = PillowDecode(plain, "RGB").samples;
  EXPECT_LE(MaxDifference(PillowOrder(stored), decoded), 1);

  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, image, params).aborted);
  ASSERT_NE(params.InputICC, nullptr);
  EXPECT_TRUE(params.InputICC->Applied());
  EXPECT_EQ(params.JPEG_MarkerList.IndexOf(kAPP2), -1);
  // Exactly the colour engine's transform of the stored rows ...
  TIEICC a98, srgb;
  ASSERT_TRUE(a98.LoadFromBuffer(profile));
  srgb.LoadSRGBProfile();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    Bytes expected(3 * 24);
    // Exact equality is possible because the same engine converts the same stored samples, row by
    // row, with both sides in blue, green, red order.
    ASSERT_TRUE(a98.Transform(srgb, crfBGR, crfBGR, 0, 0, stored.GetScanline(y), expected.data(), 24));
    ASSERT_EQ(Bytes(image.GetScanline(y), image.GetScanline(y) + 3 * 24), expected) << y;
  }
  // ... and close to Pillow's. Pillow converts in 8 bits, the engine in 16: at the dark end of
  // the steep sRGB curve the two part by several units, far less than the profile moves them.
  const auto pillow = PillowTransform(std::string(kSystemProfiles) + "a98.icc", "sRGB", "RGB", "RGB", decoded);
  ASSERT_TRUE(pillow.has_value());
  EXPECT_LE(MaxDifference(PillowOrder(image), *pillow), 10);
  // Shows that the profile moves the colours well beyond the tolerance of 10 above; if it did not,
  // rows left unconverted could pass that comparison as well.
  EXPECT_GT(MaxDifference(decoded, *pillow), 30);
}

// --- Stream scans -------------------------------------------------------------------------------

struct StartCase {
  const char* name;
  size_t offset;  // bytes of other data before the JPEG
  bool search;
  // Counted from the stream position at which the search starts, or -1 when nothing is to be
  // found.
  int64_t found;
};

// The search tries 150 positions, 0 to 149 bytes past the current one, so a start at 149 is the
// last one found and one at 150 is missed.
const StartCase kStartCases[] = {
    {"AtThePositionWithoutSearch", 0, false, 0},
    {"OneByteInWithoutSearch", 1, false, -1},
    {"LastSearchedPosition", 149, true, 149},
    {"JustPastTheSearch", 150, true, -1},
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class JpegStart : public testing::TestWithParam<StartCase> {};

TEST_P(JpegStart, IsFoundWithinTheSearchAndTheReaderFollows) {
  KESTRAVA_REQUIRE_PILLOW();
  const StartCase& c = GetParam();
  static const Bytes jpeg = PillowJpeg("L", 8, 8);
  // Ten bytes before the position, which the search must not count.
  Bytes data(10 + c.offset, 0x20);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  stream.Seek(10, soBeginning);
  const int64_t found = FindJpegStart(stream, c.search);
  // The result means different things in the two modes. With a search it is a position in the
  // stream: an offset of 149 gives 10 + 149 = 159. Without one, a JPEG right at the current
  // position gives 0, not 10. Failure is -1 in both.
  EXPECT_EQ(found, c.found < 0 || !c.search ? c.found : 10 + c.found);
  EXPECT_EQ(stream.Position(), 10);
  // ReadJpeg searches on its own, so the cases that forbid a search say nothing about what it
  // does.
  if (!c.search) return;
  TIEBitmap image;
  TIOParamsVals params;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  const int32_t rows = ReadJpeg(stream, nullptr, image, params, progress, {});
  EXPECT_EQ(aborting, c.found < 0);
  EXPECT_EQ(rows, c.found < 0 ? 0 : 8);
}

INSTANTIATE_TEST_SUITE_P(Offsets, JpegStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(JpegScan, MeasuresTheDataThroughItsEndMarker) {
  KESTRAVA_REQUIRE_PILLOW();
  // A comment holding FF D9 and a stuffed entropy stream must not end the data early.
  const Bytes jpeg = InsertSegments(PillowJpeg("RGB", 40, 30, "{'progressive': True}"), 1,
                                    {SegmentBytes(kCOM, {0xFF, kEOI, 0xFF, kEOI})});
  // Three bytes before the data and a second tiny image behind it: the result must be the length
  // of the first image alone, neither its end position in the stream nor a length that runs on to
  // the later end marker.
  Bytes data = {1, 2, 3};
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  data.insert(data.end(), {0xFF, kSOI, 0xFF, kEOI, 9, 9});
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  stream.Seek(3, soBeginning);
  EXPECT_EQ(MeasureJpegData(stream), static_cast<int64_t>(jpeg.size()));
  EXPECT_EQ(stream.Position(), 3);
  // Without an end marker the data runs to the end of the stream.
  const Bytes cut(jpeg.begin(), jpeg.end() - 2);
  TIEMemStream cutStream(cut.data(), static_cast<int64_t>(cut.size()));
  EXPECT_EQ(MeasureJpegData(cutStream), static_cast<int64_t>(cut.size()));
}

// --- Options ------------------------------------------------------------------------------------

TEST(JpegOptions, TablesStreamAndAbbreviatedImageDecodeAsOne) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("RGB", 61, 47);
  // Splits one file into a stream of tables and an image without them, the arrangement TIFF uses
  // for its JPEG pages.
  const auto [tables, abbreviated] = SplitTables(jpeg);
  TIEBitmap whole, split, alone;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, whole, params).aborted);
  ASSERT_FALSE(Read(abbreviated, split, params, {}, &tables).aborted);
  EXPECT_EQ(PillowOrder(split), PillowOrder(whole));
  // This read proves that the split one above really took its tables from the second stream and
  // that none are left over from an earlier read.
  EXPECT_TRUE(Read(abbreviated, alone, params).aborted) << "the image alone has no tables";
}

TEST(JpegOptions, MaxRowsStopsEarlyAndClearsTheRest) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("L", 20, 40);
  TIEBitmap full, part;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, full, params, Native()).aborted);
  // Grey data in its native format takes one byte per pixel, which is why a row is compared as 20
  // bytes below.
  TIEJpegReadOptions options = Native();
  options.MaxRows = 10;
  const ReadResult r = Read(jpeg, part, params, options);
  EXPECT_FALSE(r.aborted) << "stopping at the row limit is no failure";
  EXPECT_EQ(r.rows, 10);
  // The image keeps the full height of the file although just 10 rows are decoded; rows 10 to 39
  // must be zero and not whatever the memory held.
  ASSERT_EQ(part.GetHeight(), 40);
  for (int32_t y = 0; y < 40; ++y) {
    const Bytes row(part.GetScanline(y), part.GetScanline(y) + 20);
    EXPECT_EQ(row, y < 10 ? Bytes(full.GetScanline(y), full.GetScanline(y) + 20) : Bytes(20, 0)) << y;
  }
  options.MaxRows = 1000;
  EXPECT_EQ(Read(jpeg, part, params, options).rows, 40) << "a limit above the height means all";
}

TEST(JpegOptions, ParamsOnlyFillsTheRecordAndLeavesTheImage) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("CMYK", 64, 48);
  // Starts with a size and format that the file does not have, so any change to the image would be
  // noticed.
  TIEBitmap image(3, 2, ie8g);
  TIOParamsVals params;
  // An eighth would make the frame 8 pixels wide. The record reports the divisor in JPEG_ScaleUsed
  // but keeps the frame's own 64 by 48, since nothing is decoded.
  params.JPEG_Scale = 4;
  TIEJpegReadOptions options;
  options.ParamsOnly = true;
  const ReadResult r = Read(jpeg, image, params, options);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(params.Width, 64) << "the frame size, not the scaled size";
  EXPECT_EQ(params.Height, 48);
  EXPECT_EQ(params.JPEG_ScaleUsed, 8);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_CMYK);
  EXPECT_GE(params.JPEG_MarkerList.IndexOf(kAPP14), 0);
}

TEST(JpegOptions, KeepYCbCrLeavesTheStoredSamples) {
  KESTRAVA_REQUIRE_PILLOW();
  // Without subsampling each pixel has its own stored Cb and Cr, so no interpolation of colour
  // enters the comparison.
  const Bytes jpeg = PillowJpeg("RGB", 40, 16, "{'subsampling': 0}");
  TIEJpegReadOptions options;
  options.KeepYCbCr = true;
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, image, params, options).aborted);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_YCBCR);
  // The rows hold Y, Cb, Cr as stored, which is Pillow's YCbCr draft.
  Bytes rows;
  // The rows are joined as they are, without PillowOrder: they hold Y, Cb, Cr, already the order
  // Pillow uses, and swapping the first and third sample would spoil the comparison.
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    rows.insert(rows.end(), image.GetScanline(y), image.GetScanline(y) + 3 * 40);
  EXPECT_LE(MaxDifference(rows, PillowDecode(jpeg, "YCbCr", 40, 16).samples), 1);
  // Data the library identifies as RGB comes out blue, green, red all the same.
  const Bytes rgb = AsRGBComponents(jpeg);
  ASSERT_FALSE(Read(rgb, image, params, options).aborted);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_RGB);
  EXPECT_LE(MaxDifference(PillowOrder(image), PillowDecode(rgb, "RGB").samples), 1);
}

// TIFF pages of photometric RGB may carry plain component ids 1, 2, 3; the option takes their
// samples as R, G, B, just as a decoder does when the ids say so.
TEST(JpegOptions, ComponentsAreRGBTakesTheSamplesAsStored) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("RGB", 40, 16, "{'subsampling': 0}");
  TIEJpegReadOptions options;
  options.ComponentsAreRGB = true;
  TIEBitmap image;
  TIOParamsVals params;
  ASSERT_FALSE(Read(jpeg, image, params, options).aborted);
  EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_RGB);
  const Bytes marked = AsRGBComponents(jpeg);
  // No difference is allowed, since neither side converts colours. The relabelled copy has the
  // same coded data and differs in its component ids, which lead Pillow to take the samples as
  // RGB.
  EXPECT_LE(MaxDifference(PillowOrder(image), PillowDecode(marked, "RGB").samples), 0);
}

TEST(JpegOptions, ExifThumbnailReplacesTheImageOrTheImageLoadsFromTheEntryPosition) {
  KESTRAVA_REQUIRE_PILLOW();
  // Static, so that the loader below can read it without a capture; each pass of the loop sets it
  // before its read.
  static bool withThumbnail = false;
  const ScopedValue<TIEJpegExifLoader> loader(
      IEJpegExifLoader, [](std::span<const uint8_t> block, TIOParamsVals& params) {
        if (block.size() < 6 || std::memcmp(block.data(), "Exif", 4) != 0) return false;
        if (!withThumbnail) return true;
        // The thumbnail belongs to the parameter record; a bitmap already there is reused instead
        // of replaced.
        if (params.EXIF_Bitmap == nullptr) params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
        params.EXIF_Bitmap->Allocate(4, 3, ie24RGB);
        params.EXIF_Bitmap->Fill(0);
        return true;
      });
  const Bytes jpeg = InsertSegments(PillowJpeg("RGB", 30, 20), 1, {ExifSegment(1)});
  // Far enough into the stream that a rewind to 0 would not find the data again.
  Bytes data(300, 0x55);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  for (const bool thumbnail : {true, false}) {
    withThumbnail = thumbnail;
    TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
    stream.Seek(300, soBeginning);
    TIEBitmap image;
    TIOParamsVals params;
    params.SetLoadExifThumbnail(true);
    // Values that fit neither the thumbnail nor the full image, so a record left unfilled by the
    // thumbnail path would show 5 instead of 30.
    params.Width = 5;
    params.Height = 6;
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    const int32_t rows = ReadJpeg(stream, nullptr, image, params, progress, {});
    EXPECT_FALSE(aborting) << thumbnail;
    EXPECT_TRUE(params.JPEG_LoadExifThumbnail) << "the request stays for the next load";
    if (thumbnail) {
      // No row of the main image is decoded when the thumbnail takes its place, so a count of 0 is
      // a success here and the abort flag alone tells the two apart.
      EXPECT_EQ(rows, 0);
      EXPECT_EQ(image.GetWidth(), 4);
      EXPECT_EQ(params.Width, 30) << "the parameters describe the full image";
    } else {
      // Without a thumbnail the reader has to go back and decode the full image, and it must
      // return to position 300, where it was called, and not to the start of the stream.
      EXPECT_EQ(rows, 20);
      EXPECT_EQ(image.GetWidth(), 30);
    }
  }
}

// --- Files other readers take whole ------------------------------------------------------------

Bytes Truncated(const Bytes& jpeg, double fraction) {
  // Keeps the leading part of the file; the fraction lies between 0 and 1 and the size is rounded
  // down, so 0.7 of 1001 bytes is 700.
  return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * fraction));
}

// Three bytes of junk before every marker after the first (libjpeg warns of each and goes on).
Bytes WithJunkBeforeMarkers(const Bytes& jpeg) {
  // The start marker is not among the segments, so its two bytes are copied separately.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const std::vector<Segment> segments = Segments(jpeg);
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.insert(out.end(), {0x01, 0x02, 0x03});
    // A segment is copied up to where the next one begins. The last one runs to the end of the
    // file, which carries the coded picture data and the end marker along.
    const size_t end = i + 1 < segments.size() ? segments[i + 1].offset : jpeg.size();
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(segments[i].offset),
               jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

struct WholeCase {
  const char* name;
  std::function<Bytes(const Bytes&, const Bytes&)> make;  // from ImageMagick's picture and a second one
  bool warns;
};

// Files that Pillow and ImageMagick decode whole (libjpeg completes a cut scan with grey, skips
// junk with a warning, and stops at the first image's end) load without the abort flag, as
// Pillow decodes them, also through the component; a cut file was refused.
TEST(JpegRead, FilesOtherReadersTakeWholeLoadAsTheyDecodeThem) {
  KESTRAVA_REQUIRE_PILLOW();
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  TempDir dir;
  const auto first = dir / "first.jpg", second = dir / "second.jpg";
  ASSERT_EQ(RunTool({"convert", "-size", "96x64", "gradient:red-blue", "-fill", "yellow", "-draw", "rectangle 5,5 40,30",
                     "-quality", "90", first.string()}),
            0);
  ASSERT_EQ(RunTool({"convert", "-size", "32x24", "xc:green", second.string()}), 0);
  const Bytes picture = ReadFileBytes(first), other = ReadFileBytes(second);
  const WholeCase cases[] = {
      {"CutInTheScan", [](const Bytes& a, const Bytes&) { return Truncated(a, 0.7); }, true},
      {"JunkBeforeMarkers", [](const Bytes& a, const Bytes&) { return WithJunkBeforeMarkers(a); }, true},
      {"SecondImageAfterTheFirst",
       [](const Bytes& a, const Bytes& b) {
         Bytes both = a;
         both.insert(both.end(), b.begin(), b.end());
         return both;
       },
       false},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make(picture, other);
    TIEBitmap image;
    TIOParamsVals params;
    const ReadResult r = Read(file, image, params);
    EXPECT_FALSE(r.aborted);
    // The full height is expected in each case, also for the cut file, whose missing part the
    // library fills in.
    EXPECT_EQ(r.rows, 64);
    EXPECT_EQ(params.JPEG_WarningCount > 0, c.warns);
    const Decoded expected = PillowDecode(file, "RGB");
    // Also confirms that Pillow decoded the first picture, 96 wide, and not the second one of 32.
    ASSERT_EQ(expected.width, 96);
    EXPECT_LE(MaxDifference(PillowOrder(image), expected.samples), 1);
    const auto saved = dir / "file.jpg";
    WriteFileBytes(saved, file);
    IEInitVavodIvIOUnit();
    IEInstallFormatCodecs();
    {
      TVavodIvIO io;
      io.LoadFromFile(saved.string());
      EXPECT_FALSE(io.Aborting);
      EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 64);
    }
    // The component lives in its own block above so that it is destroyed before the unit is
    // finalised; the two calls stay paired in every pass of the loop.
    IEFinalizeVavodIvIOUnit();
  }
}

// --- Damage -------------------------------------------------------------------------------------

struct DamageCase {
  const char* name;
  std::function<Bytes(const Bytes&)> damage;
  // Also fixes the other expectations: a completed case must give 48 rows that match Pillow, any
  // other case 0 rows and the abort flag.
  bool completed;  // the library completes the image by itself: every row, no abort
  bool warns;
};


// Sets a byte of the frame header: 0 precision, 1-2 height, 3-4 width, 5 component count.
Bytes WithFrameByte(Bytes jpeg, size_t index, uint8_t value) {
  // The payload starts four bytes past the segment's offset, after the marker and the length, so
  // the index counts from the precision byte. The segment's length field is left as it was.
  for (const Segment& s : Segments(jpeg))
    if (IsSOF(s.code)) jpeg[s.offset + 4 + index] = value;
  return jpeg;
}

// Overwrites entropy-coded data in the middle of the scan with a marker and garbage.
Bytes CorruptScan(const Bytes& jpeg) {
  Bytes out = jpeg;
  // The last segment is the start of the scan, with the coded data behind it. Halfway between
  // there and the end of the file is well inside that data.
  const size_t scan = Segments(jpeg).back().offset;
  const size_t middle = scan + (jpeg.size() - scan) / 2;
  const Bytes junk = {0xFF, 0xD3, 0x12, 0xFF, 0xC8, 0x00, 0xAB, 0xFF, 0xFF, 0x01};
  // Overwrites instead of inserting, so the file's size and everything outside these ten bytes
  // stay the same. The second half of the scan has to be at least that long.
  std::copy(junk.begin(), junk.end(), out.begin() + static_cast<std::ptrdiff_t>(middle));
  return out;
}

// Each function gets the same intact 64 by 48 file. A missing end marker is completed without a
// warning, as the coded data is all there, while a cut or corrupt scan is completed with warnings.
// The last case lowers the component count from 3 to 2 and leaves the header's length at the value
// for three.
const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases = {
      {"Empty", [](const Bytes&) { return Bytes(); }, false, false},
      {"NotAJpeg", [](const Bytes&) { return Bytes(400, 0x42); }, false, false},
      {"OnlyTheStartMarker", [](const Bytes&) { return Bytes{0xFF, kSOI, 0xFF}; }, false, false},
      {"CutInTheHeader", [](const Bytes& j) { return Bytes(j.begin(), j.begin() + 200); }, false, false},
      {"CutInTheScan", [](const Bytes& j) { return Truncated(j, 0.6); }, true, true},
      {"MissingEndMarker", [](const Bytes& j) { return Bytes(j.begin(), j.end() - 2); }, true, false},
      {"CorruptScan", CorruptScan, true, true},
      {"ZeroHeight", [](const Bytes& j) { return WithFrameByte(WithFrameByte(j, 1, 0), 2, 0); }, false, false},
      {"TwelveBitPrecision", [](const Bytes& j) { return WithFrameByte(j, 0, 12); }, false, false},
      // 65000 x 65000 pixels: more than the memory limit, refused before anything is allocated.
      {"HugeFrame",
       [](const Bytes& j) {
         Bytes b = j;
         // Bytes 1 and 3 are the high bytes of height and width, each followed by its low byte:
         // 0xFD * 256 + 0xE8 = 64768 + 232 = 65000.
         for (size_t i : {1u, 3u}) b = WithFrameByte(WithFrameByte(b, i, 0xFD), i + 1, 0xE8);
         return b;
       },
       false, false},
      {"ComponentCountDisagreesWithLength", [](const Bytes& j) { return WithFrameByte(j, 5, 2); },
       false, false},
  };
  return cases;
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class JpegDamage : public testing::TestWithParam<DamageCase> {};

// Damage the library cannot get past sets the abort flag; damage it completes the image over
// (a cut scan, a missing end, corrupt coded data) is decoded as it completes it, with its
// warnings counted, and is no failure.
TEST_P(JpegDamage, SetsTheAbortFlagOrIsCompletedAndNeverThrows) {
  KESTRAVA_REQUIRE_PILLOW();
  static const Bytes jpeg = PillowJpeg("RGB", 64, 48, "{'quality': 95}");
  const DamageCase& c = GetParam();
  TIEBitmap image;
  TIOParamsVals params;
  ReadResult r;
  const Bytes damaged = c.damage(jpeg);
  ASSERT_NO_THROW(r = Read(damaged, image, params));
  EXPECT_EQ(r.aborted, !c.completed);
  // A refused file gives 0 rows, not the number reached before the failure.
  EXPECT_EQ(r.rows, c.completed ? 48 : 0);
  if (c.completed) {
    // Pillow decodes the damaged bytes, not the intact file, so the filled-in and garbled areas
    // must match as well.
    EXPECT_LE(MaxDifference(PillowOrder(image), PillowDecode(damaged, "RGB").samples), 1);
  }
  EXPECT_EQ(params.JPEG_WarningCount > 0, c.warns) << params.JPEG_WarningCount;
  if (c.warns) {
    EXPECT_NE(params.JPEG_LastWarning, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, JpegDamage, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// --- Progress -----------------------------------------------------------------------------------

TEST(JpegProgress, ReportsEachPercentageOnceAndStopsWhenAborted) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("L", 8, 200);
  TIEMemStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  bool aborting = false;
  std::vector<int32_t> reported;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  progress.OnProgress = [&](void*, int32_t percent) { reported.push_back(percent); };
  TIEBitmap image;
  TIOParamsVals params;
  EXPECT_EQ(ReadJpeg(stream, nullptr, image, params, progress, {}), 200);
  // With 200 rows the percentage is row * 100 / 200, rounded down: row 1 gives 0, row 2 gives 1,
  // row 200 gives 100. Each value is reported once, which makes 101 calls and not 200.
  ASSERT_EQ(reported.size(), 101u) << "0 after the first row, then one per two rows";
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);
  EXPECT_EQ(progress.Done, 200);

  // The callback aborts from inside the read. 30 percent is reached at row 60 (60 * 100 / 200),
  // and the reader stops there and returns the 60 rows it has finished, whereas damaged input
  // returns 0.
  progress.OnProgress = [&](void*, int32_t percent) { aborting = percent >= 30; };
  // The first read consumed the stream, so it is rewound. The progress record is used again as it
  // is, with Done still at 200, and the second read has to start counting afresh.
  stream.Seek(0, soBeginning);
  EXPECT_EQ(ReadJpeg(stream, nullptr, image, params, progress, {}), 60);
  EXPECT_TRUE(aborting);
}

}  // namespace
