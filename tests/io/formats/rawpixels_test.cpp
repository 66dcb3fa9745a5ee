// Tests of the headerless raw pixel reader. ImageMagick writes the raw samples (interleaved and
// planar, grey, RGB, BGR, CMYK, 16-bit) of a picture whose decode is the oracle; netpbm's plain
// formats give decimal text after a known header. Hand-made data covers row alignment and the
// text rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iecolorspace.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/formats/rawpixels.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class RawPixelsTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

struct Layout {
  int32_t headerSize = 0;
  int32_t rowAlign = 8;
  uint8_t dataFormat = 0;
  uint8_t planar = 0;
  uint8_t channelOrder = 0;
};

// Reads bytes into an image of the size and format.
bool Read(const Bytes& bytes, TIEBitmap& image, const Layout& layout) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIOParamsVals params;
  params.RawPixels_HeaderSize = layout.headerSize;
  params.RawPixels_RowAlign = layout.rowAlign;
  params.RawPixels_DataFormat = layout.dataFormat;
  params.RawPixels_Planar = layout.planar;
  params.RawPixels_ChannelOrder = layout.channelOrder;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadRawPixels(stream, image, params, progress);
  return !aborted;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct MagickCase {
  const char* name;
  std::vector<std::string> args;  // convert options and the raw output's format
  TIEPixelFormat format;
  Layout layout;
};

const MagickCase kMagickCases[] = {
    {"Grey", {"-depth", "8", "gray:"}, ie8g, {}},
    {"Grey16", {"-depth", "16", "-endian", "LSB", "gray:"}, ie16g, {}},
    {"Rgb", {"-depth", "8", "rgb:"}, ie24RGB, {}},
    {"Bgr", {"-depth", "8", "bgr:"}, ie24RGB, {0, 8, 0, 0, 1}},
    {"RgbPlanes", {"-depth", "8", "-interlace", "plane", "rgb:"}, ie24RGB, {0, 8, 0, 1, 0}},
    {"Rgb48", {"-depth", "16", "-endian", "LSB", "rgb:"}, ieRGB48, {}},
    {"Rgb48Planes", {"-depth", "16", "-endian", "LSB", "-interlace", "plane", "rgb:"}, ieRGB48, {0, 8, 0, 1, 0}},
    {"Cmyk", {"-depth", "8", "-colorspace", "CMYK", "-negate", "cmyk:"}, ieCMYK, {}},
};

class RawPixelsMagickTest : public RawPixelsTest, public ::testing::WithParamInterface<MagickCase> {};

TEST_P(RawPixelsMagickTest, ReadsTheSamplesImageMagickWrote) {
  KESTRAVA_NEED_TOOL("convert");
  const MagickCase& c = GetParam();
  const auto source = dir_ / "source.png", raw = dir_ / "pixels.raw";
  ASSERT_TRUE(Convert({"-size", "13x7", "gradient:red-blue", "-fill", "lime", "-draw", "point 2,3", source.string()}));
  std::vector<std::string> args = {source.string()};
  args.insert(args.end(), c.args.begin(), c.args.end() - 1);
  args.push_back(c.args.back() + raw.string());
  ASSERT_TRUE(Convert(args));

  TIEBitmap image(13, 7, c.format);
  // The CMYK picture is compared through the plain complement formula, as ImageMagick makes it.
  const bool managed = IECMYKColorManagement;
  IECMYKColorManagement = false;
  ASSERT_TRUE(Read(ReadFileBytes(raw), image, c.layout));
  const Decoded expected = MagickDecode(source);
  const Decoded decoded = AsDecoded(image);
  IECMYKColorManagement = managed;
  if (c.format == ie8g || c.format == ie16g) {
    // Grey against ImageMagick's own grey of the same picture.
    TIEBitmap grey(13, 7, ie8g);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x)
        grey.GetScanline(y)[x] = c.format == ie8g ? image.GetScanline(y)[x]
                                                  : static_cast<uint8_t>(reinterpret_cast<uint16_t*>(image.GetScanline(y))[x] >> 8);
    std::string out;
    ASSERT_EQ(RunTool({"convert", source.string(), "-depth", "8", "gray:-"}, &out), 0);
    ASSERT_EQ(out.size(), 13u * 7u);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x)
        EXPECT_NEAR(grey.GetScanline(y)[x], static_cast<uint8_t>(out[static_cast<size_t>(y) * 13 + x]), 1)
            << x << "," << y;
    return;
  }
  TIEBitmap shown(13, 7, ie24RGB);
  for (int32_t y = 0; y < 7; ++y) std::memcpy(shown.GetScanline(y), &decoded.samples[static_cast<size_t>(y) * 39], 39);
  for (int32_t y = 0; y < 7; ++y) IESwapRBInPlace(shown.GetScanline(y), 13);
  // 16-bit samples and CMYK are rounded to 8-bit RGB by ImageMagick and truncated by the image.
  EXPECT_TRUE(SamePixelsAs(shown, expected, c.format == ieRGB48 || c.format == ieCMYK ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RawPixelsMagickTest, ::testing::ValuesIn(kMagickCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawPixelsTest, DecimalTextOfAPlainPortableMapReadsAfterItsHeader) {
  KESTRAVA_NEED_TOOL("convert");
  const auto plain = dir_ / "plain.ppm";
  ASSERT_TRUE(Convert({"-size", "6x4", "gradient:red-blue", "-compress", "none", "-depth", "8", "ppm:" + plain.string()}));
  const Bytes bytes = ReadFileBytes(plain);
  // The header is "P3", the size, the maximum value, each ending a line.
  size_t header = 0;
  for (int lines = 0; lines < 3; ++header)
    if (bytes[header] == '\n') ++lines;
  TIEBitmap image(6, 4, ie24RGB);
  Layout layout;
  layout.headerSize = static_cast<int32_t>(header);
  layout.dataFormat = 1;
  ASSERT_TRUE(Read(bytes, image, layout));
  EXPECT_TRUE(SamePixelsAs(image, MagickDecode(plain)));
}

TEST_F(RawPixelsTest, StoredRowsFollowTheRowAlignment) {
  // Width 3 of 24-bit pixels: 9 bytes a stored row at 8 bits, 12 at 32, 16 at 64.
  struct Case {
    int32_t align;
    size_t stored;
  } cases[] = {{8, 9}, {32, 12}, {64, 16}};
  for (const Case& c : cases) {
    Bytes bytes;
    for (int32_t row = 0; row < 2; ++row) {
      for (size_t i = 0; i < c.stored; ++i) bytes.push_back(i < 9 ? static_cast<uint8_t>(row * 100 + i) : 0xEE);
    }
    TIEBitmap image(3, 2, ie24RGB);
    Layout layout;
    layout.rowAlign = c.align;
    layout.channelOrder = 1;
    ASSERT_TRUE(Read(bytes, image, layout)) << c.align;
    EXPECT_EQ((Bytes{image.GetScanline(1), image.GetScanline(1) + 9}),
              (Bytes{100, 101, 102, 103, 104, 105, 106, 107, 108}))
        << c.align;
  }
}

TEST_F(RawPixelsTest, TextSamplesFollowTheirDigitRules) {
  struct Case {
    const char* name;
    std::string text;
    uint8_t dataFormat;
    Bytes expected;
  } cases[] = {
      {"Decimal", "12, 300 7", 1, {12, 44, 7}},
      {"Hexadecimal", "FF 1a", 2, {255, 1, 0}},
      {"HeaderSkipped", "99 5 6 7", 1, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    TIEBitmap image(3, 1, ie8g);
    Layout layout;
    layout.dataFormat = c.dataFormat;
    layout.headerSize = std::string(c.name) == "HeaderSkipped" ? 3 : 0;
    ASSERT_TRUE(Read(Text(c.text), image, layout)) << c.name;
    EXPECT_EQ((Bytes{image.GetScanline(0), image.GetScanline(0) + 3}), c.expected) << c.name;
  }
  // Float samples take a sign and a decimal point; hexadecimal text cannot give floats.
  TIEBitmap floats(3, 1, ie32f);
  Layout decimal;
  decimal.dataFormat = 1;
  ASSERT_TRUE(Read(Text("0.25 -1.5e0 1"), floats, decimal));
  const auto* f = reinterpret_cast<const float*>(floats.GetScanline(0));
  EXPECT_FLOAT_EQ(f[0], 0.25f);
  EXPECT_FLOAT_EQ(f[1], -1.5f);
  EXPECT_FLOAT_EQ(f[2], 1.0f);
  // Hexadecimal text for float samples is refused with its message; the component turns that
  // into its abort flag.
  Layout hex;
  hex.dataFormat = 2;
  try {
    Read(Text("1 2 3"), floats, hex);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Format unsupported");
  }
  TMemoryStream stream;
  FillStream(stream, Text("1 2 3"));
  TVavodIvIO io(floats);
  io.Params().RawPixels_DataFormat = 2;
  io.LoadFromStreamRawPixels(stream);
  EXPECT_TRUE(io.Aborting);
}

TEST_F(RawPixelsTest, ShortDataLeavesTheRestAndBadAlignmentsReadNothing) {
  TIEBitmap image(4, 2, ie8g);
  image.Fill(7);
  ASSERT_TRUE(Read(Bytes{1, 2, 3, 4, 5}, image, {}));
  EXPECT_EQ(image.GetScanline(1)[0], 5);
  EXPECT_EQ(image.GetScanline(1)[1], 7);
  Layout odd;
  odd.rowAlign = 12;
  EXPECT_FALSE(Read(Bytes(8, 1), image, odd));
  EXPECT_EQ(image.GetScanline(0)[0], 1);
}

TEST_F(RawPixelsTest, TheComponentKeepsTheImageItWasGivenAndRecordsTheFileType) {
  TIEBitmap target(2, 2, ie8g);
  TVavodIvIO io(target);
  io.Params().RawPixels_HeaderSize = 1;
  TMemoryStream stream;
  FillStream(stream, {9, 10, 20, 30, 40});
  io.LoadFromStreamRawPixels(stream);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioRAWPIXELS);
  EXPECT_EQ(target.GetPixelFormat(), ie8g);
  EXPECT_EQ(target.GetScanline(1)[1], 40);
}

}  // namespace
}  // namespace kestrava::test
