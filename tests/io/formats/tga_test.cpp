// Tests of the TGA reader and writer. Files are made at test time by Pillow and ImageMagick,
// whose decodes are the oracles, and by hand where a layout must be exact (mirrored rows,
// packets across rows, damaged headers, a stop within a percent of the rows).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/formats/tga.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/core/scoped_value.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class TgaTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// An 18-byte header with no identification text; the descriptor gives the row order.
Bytes Header(uint8_t imageType, uint8_t bits, uint16_t width, uint16_t height, uint8_t descriptor,
             uint8_t mapType = 0, uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  return {0,
          mapType,
          imageType,
          static_cast<uint8_t>(mapFirst),
          static_cast<uint8_t>(mapFirst >> 8),
          static_cast<uint8_t>(mapLength),
          static_cast<uint8_t>(mapLength >> 8),
          mapBits,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          bits,
          descriptor};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct ReadResult {
  bool aborted = false;
  TIEBitmap image;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
};

void Read(const Bytes& bytes, ReadResult& r, bool withMask = true) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadTga(stream, r.image, r.params, progress, false, withMask ? &r.mask : nullptr);
}

// The colours of a 24-bit image row by row as red, green, blue.
Bytes Rgb(TIEBitmap& image) { return AsDecoded(image).samples; }

// The image's colours and alpha as a decode.
Decoded WithAlpha(TIEBitmap& image) {
  Decoded d = AsDecoded(image);
  if (!image.HasAlphaChannel()) return d;
  Bytes rgba;
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * d.width + x) * 3;
      rgba.insert(rgba.end(), {d.samples[at], d.samples[at + 1], d.samples[at + 2], image.GetAlpha(x, y)});
    }
  d.samples = rgba;
  d.channels = 4;
  return d;
}

// ---------------------------------------------------------------------------------------------
// Files of outside writers

struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  bool alpha;
};

bool MagickTga(const std::vector<std::string>& args, const std::filesystem::path& file) {
  std::vector<std::string> all = {"-size", "37x21", "gradient:red-blue"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("tga:" + file.string());
  return Convert(all);
}

const MadeCase kMadeCases[] = {
    {"PillowBilevel", [](auto& f) { return PillowSave("1", 37, 21, "TGA", f); }, false},
    {"PillowGrey", [](auto& f) { return PillowSave("L", 37, 21, "TGA", f); }, false},
    {"PillowGreyRle", [](auto& f) { return PillowSave("L", 37, 21, "TGA", f, "{'compression': 'tga_rle'}"); }, false},
    {"PillowPalette", [](auto& f) { return PillowSave("P", 37, 21, "TGA", f, "{}", 60); }, false},
    {"PillowPaletteRle", [](auto& f) { return PillowSave("P", 37, 21, "TGA", f, "{'compression': 'tga_rle'}", 60); }, false},
    {"PillowRgb", [](auto& f) { return PillowSave("RGB", 37, 21, "TGA", f); }, false},
    {"PillowRgbTopDown", [](auto& f) { return PillowSave("RGB", 37, 21, "TGA", f, "{'orientation': 1}"); }, false},
    {"PillowRgbRle", [](auto& f) { return PillowSave("RGB", 37, 21, "TGA", f, "{'compression': 'tga_rle'}"); }, false},
    {"PillowRgba", [](auto& f) { return PillowSave("RGBA", 37, 21, "TGA", f); }, true},
    {"PillowRgbaRle", [](auto& f) { return PillowSave("RGBA", 37, 21, "TGA", f, "{'compression': 'tga_rle'}"); }, true},
    {"MagickRgb", [](auto& f) { return MagickTga({"-alpha", "off", "-compress", "none"}, f); }, false},
    {"MagickRgbRle", [](auto& f) { return MagickTga({"-alpha", "off", "-compress", "RLE"}, f); }, false},
    {"MagickPalette", [](auto& f) { return MagickTga({"-alpha", "off", "-colors", "50", "-type", "Palette"}, f); }, false},
    {"MagickGreyRle", [](auto& f) { return MagickTga({"-colorspace", "gray", "-compress", "RLE"}, f); }, false},
    // 5-5-5 levels scaled to the full range (31 was 248), and grey with alpha (it was read as
    // 5-5-5 colour).
    {"MagickRgb555", [](auto& f) { return MagickTga({"-alpha", "off", "-depth", "5"}, f); }, false},
    {"PillowGreyAlpha", [](auto& f) { return PillowSave("LA", 37, 21, "TGA", f); }, true},
    {"PillowGreyAlphaRle", [](auto& f) { return PillowSave("LA", 37, 21, "TGA", f, "{'compression': 'tga_rle'}"); }, true},
};

class TgaMadeTest : public TgaTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(TgaMadeTest, ReadsThePixelsPillowSees) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.tga";
  ASSERT_TRUE(c.make(file));
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioTGA);
  if (c.alpha) {
    EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), PillowDecode(file, "RGBA")));
  } else {
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file)));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TgaMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Files this writer makes

struct WriteCase {
  const char* name;
  int32_t colours;  // of the test picture (0: smooth)
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  bool grey;
  bool runLength;
  bool alpha;
  uint8_t imageType, bits;  // of the header written
  // ImageMagick 6 takes a set bit of 1-bit data for black, where Pillow and the format see white.
  bool magickReads = true;
};

const WriteCase kWriteCases[] = {
    {"Bilevel", 2, 1, 1, false, true, false, 3, 1, false},
    {"Palette16", 16, 4, 1, false, true, false, 1, 8},
    {"Palette256", 200, 8, 1, false, false, false, 1, 8},
    {"Palette256Rle", 200, 8, 1, false, true, false, 9, 8},
    {"Grey", 0, 8, 1, true, true, false, 11, 8},
    {"Rgb", 0, 8, 3, false, false, false, 2, 24},
    {"RgbRle", 0, 8, 3, false, true, false, 10, 24},
    {"RgbAlpha", 0, 8, 3, false, true, true, 2, 32},
};

class TgaWriteTest : public TgaTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TgaWriteTest, OutsideDecodersAndOurReaderSeeTheSamePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const WriteCase& c = GetParam();
  auto picture = Picture(61, 23, c.colours);
  TIEBitmap& image = *picture;
  if (c.grey) {
    ASSERT_TRUE(image.ConvertToPixelFormat(ie8g));
    ASSERT_TRUE(image.ConvertToPixelFormat(ie24RGB));
  }
  if (c.alpha)
    for (int32_t y = 0; y < image.GetHeight(); ++y)
      for (int32_t x = 0; x < image.GetWidth(); ++x) image.SetAlpha(x, y, static_cast<uint8_t>((x * 5 + y * 11) % 256));
  TVavodIvIO io(image);
  io.Params().BitsPerSample = c.bitsPerSample;
  io.Params().SamplesPerPixel = c.samplesPerPixel;
  io.Params().TGA_GrayLevel = c.grey;
  io.Params().TGA_Compressed = c.runLength;
  const auto file = dir_ / "written.tga";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 18u);
  EXPECT_EQ(bytes[2], c.imageType);
  EXPECT_EQ(bytes[16], c.bits);

  // A picture of few colours, a grey one and a true-colour one are written without loss; the
  // bilevel one becomes black and white.
  TIEBitmap expected;
  expected.Assign(&image);
  if (c.bitsPerSample == 1) {
    TIEBilevelImage bilevel = IEMakeBilevel(image);
    ASSERT_NE(bilevel.Image, nullptr);
    expected.Assign(bilevel.Image);
  }
  EXPECT_TRUE(SamePixelsAs(expected, PillowDecode(file, c.alpha ? "RGBA" : "RGB")));
  if (c.magickReads) {
    EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file, c.alpha)));
  }
  TVavodIvIO back;
  back.LoadFromFile(file.string());
  ASSERT_FALSE(back.Aborting);
  EXPECT_TRUE(SamePixelsAs(*back.GetIEBitmap(), WithAlpha(expected)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, TgaWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TgaTest, MetadataOfTheExtensionAreaComesBack) {
  KESTRAVA_NEED_PILLOW();
  auto picture = Picture(5, 4, 0);
  TVavodIvIO io(*picture);
  TIOParamsVals& p = io.Params();
  p.TGA_Author = "Zoë Author";
  p.TGA_ImageName = "job 7";
  p.TGA_ImageID = "id text";
  p.TGA_Gamma = 2.2;
  p.TGA_AspectRatio = 0.5;
  p.TGA_Background = TIERGBTriple{30, 20, 10};  // blue, green, red
  p.TGA_Date = 45000.75;                        // 15 March 2023, 18:00
  p.TGA_XPos = 12;
  p.TGA_YPos = 34;
  const auto file = dir_ / "meta.tga";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  // The footer names the extension area, whose gamma is 22000 over 10000 and whose key colour
  // is stored as 0, red, green, blue.
  const size_t footer = bytes.size() - 26;
  EXPECT_EQ(std::string(bytes.begin() + footer + 8, bytes.end()), std::string("TRUEVISION-XFILE.\0", 18));
  const size_t ext = Le32At(bytes, footer);
  EXPECT_EQ(bytes[ext + 478] | bytes[ext + 479] << 8, 22000);
  EXPECT_EQ(bytes[ext + 480] | bytes[ext + 481] << 8, 10000);
  EXPECT_EQ((Bytes{bytes.begin() + ext + 470, bytes.begin() + ext + 474}), (Bytes{0, 10, 20, 30}));
  // Pillow finds the identification text where the header says.
  std::string id;
  ASSERT_EQ(RunTool({kPython, "-c", "import sys; from PIL import Image; print(Image.open(sys.argv[1]).info['id_section'])", file.string()}, &id), 0);
  EXPECT_EQ(id, "b'id text\\x00'\n");

  TVavodIvIO back;
  back.LoadFromFile(file.string());
  ASSERT_FALSE(back.Aborting);
  const TIOParamsVals& q = back.Params();
  EXPECT_EQ(q.TGA_Author, "Zoë Author");
  EXPECT_EQ(q.TGA_ImageName, "job 7");
  EXPECT_EQ(q.TGA_ImageID, "id text");
  EXPECT_DOUBLE_EQ(q.TGA_Gamma, 2.2);
  EXPECT_DOUBLE_EQ(q.TGA_AspectRatio, 0.5);
  EXPECT_DOUBLE_EQ(q.TGA_Date, 45000.75);
  EXPECT_EQ(q.TGA_Background.r, 10);
  EXPECT_EQ(q.TGA_Background.b, 30);
  EXPECT_EQ(q.TGA_XPos, 12);
  EXPECT_EQ(q.TGA_YPos, 34);
}

TEST_F(TgaTest, AFileWithoutFooterGetsTheDefaults) {
  ReadResult r;
  r.params.TGA_Gamma = 9;
  r.params.TGA_AspectRatio = 9;
  r.params.TGA_Author = "stale";
  r.params.TGA_Date = 45000.75;  // a date from a file read before
  Read(Cat({Header(2, 24, 1, 1, 0), {1, 2, 3}}), r);
  ASSERT_FALSE(r.aborted);
  EXPECT_DOUBLE_EQ(r.params.TGA_Gamma, 2.2);
  EXPECT_DOUBLE_EQ(r.params.TGA_AspectRatio, 1.0);
  EXPECT_EQ(r.params.TGA_Author, "");
  EXPECT_DOUBLE_EQ(r.params.TGA_Date, IECurrentDate());
  EXPECT_EQ(Rgb(r.image), (Bytes{3, 2, 1}));
}

// ---------------------------------------------------------------------------------------------
// Row order, mirroring and packets

TEST_F(TgaTest, RowOrderFollowsBitFiveAndMirroringBitFourOnly) {
  // Two rows of two pixels: A B / C D as stored.
  const Bytes pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  struct Case {
    const char* name;
    uint8_t descriptor;
    Bytes firstColumn;  // blue of the top row, then of the bottom row, left pixel first
  };
  const Case cases[] = {
      {"BottomUp", 0x00, {3, 4, 1, 2}},
      {"TopDown", 0x20, {1, 2, 3, 4}},
      {"BottomUpMirrored", 0x10, {4, 3, 2, 1}},
      {"TopDownMirrored", 0x30, {2, 1, 4, 3}},
  };
  for (const Case& c : cases) {
    ReadResult r;
    Read(Cat({Header(2, 24, 2, 2, c.descriptor), pixels}), r);
    ASSERT_FALSE(r.aborted) << c.name;
    const Bytes rgb = Rgb(r.image);
    EXPECT_EQ((Bytes{rgb[2], rgb[5], rgb[8], rgb[11]}), c.firstColumn) << c.name;
  }
}

TEST_F(TgaTest, MirroringTurnsAlphaAndBilevelRowsToo) {
  ReadResult rgba;
  Read(Cat({Header(2, 32, 3, 1, 0x38), {1, 1, 1, 10, 2, 2, 2, 20, 3, 3, 3, 30}}), rgba);
  ASSERT_FALSE(rgba.aborted);
  ASSERT_NE(rgba.mask, nullptr);
  EXPECT_EQ((Bytes{rgba.mask->GetPixel(0, 0), rgba.mask->GetPixel(1, 0), rgba.mask->GetPixel(2, 0)}), (Bytes{30, 20, 10}));
  EXPECT_EQ(rgba.image.GetPixelAsRGB(0, 0).b, 3);
  ReadResult bilevel;
  Read(Cat({Header(3, 1, 10, 1, 0x30), {0xC0, 0x40}}), bilevel);
  ASSERT_FALSE(bilevel.aborted);
  ASSERT_EQ(bilevel.image.GetPixelFormat(), ie1g);
  // 1100000001 mirrored is 1000000011.
  EXPECT_EQ(bilevel.image.GetScanline(0)[0], 0x80);
  EXPECT_EQ(bilevel.image.GetScanline(0)[1] & 0xC0, 0xC0);
}

// The caller hears of the rows after every IERowAskBytes of them, also inside one percent, and
// a stop it asks for there ends the read at that row: run-length rows of 64 pixels (192 bytes
// stored), 900 of them (nine rows a percent), the handler asked after every second row.
TEST_F(TgaTest, AStopAskedWithinAPercentEndsTheReadAtOnce) {
  constexpr int32_t kWidth = 64, kHeight = 900;
  Bytes file = Header(10, 24, kWidth, kHeight, 0x20);
  for (int32_t y = 0; y < kHeight; ++y) file.insert(file.end(), {0x80 | (kWidth - 1), 40, 120, uint8_t(y)});
  const ScopedValue<int64_t> ask(IERowAskBytes, 2 * kWidth * 3);
  ReadResult r;
  TMemoryStream stream;
  FillStream(stream, file);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  std::vector<int32_t> heard;  // rows done at each report
  progress.OnProgress = [&](void*, int32_t) {
    heard.push_back(progress.Done);
    if (progress.Done >= 31) r.aborted = true;
  };
  ReadTga(stream, r.image, r.params, progress, false, nullptr);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(progress.Done, 31) << "rows read";
  ASSERT_GE(heard.size(), 2u);
  for (size_t i = 1; i < heard.size(); ++i) EXPECT_LE(heard[i] - heard[i - 1], 2) << "report " << i;
}

TEST_F(TgaTest, PacketsThatCrossRowsDecodeLikePacketsThatDoNot) {
  // Three rows of four grey pixels: 5 5 5 5 / 5 5 9 8 / 7 7 7 7.
  const Bytes crossing = {0x85, 5, 0x01, 9, 8, 0x83, 7};
  const Bytes separate = {0x83, 5, 0x81, 5, 0x01, 9, 8, 0x83, 7};
  ReadResult a, b;
  Read(Cat({Header(11, 8, 4, 3, 0x20), crossing}), a);
  Read(Cat({Header(11, 8, 4, 3, 0x20), separate}), b);
  ASSERT_FALSE(a.aborted);
  ASSERT_FALSE(b.aborted);
  EXPECT_EQ(Rgb(a.image), Rgb(b.image));
  EXPECT_EQ(a.image.GetPixelAsRGB(2, 1).r, 9);
  EXPECT_TRUE(a.params.TGA_Compressed);
  EXPECT_TRUE(a.params.TGA_GrayLevel);
}

TEST_F(TgaTest, RowsAreCodedAsRepeatAndRawPackets) {
  struct Case {
    Bytes pixels;
    Bytes coded;
  };
  const Case cases[] = {
      {{10, 10, 20}, {0x81, 10, 0x00, 20}},
      {{1, 2, 3}, {0x02, 1, 2, 3}},
      {{1, 2, 2}, {0x00, 1, 0x81, 2}},
      {Bytes(130, 4), {0xFF, 4, 0x81, 4}},
  };
  for (const Case& c : cases) {
    Bytes out;
    IEEncodeTgaRow(c.pixels, 1, out);
    EXPECT_EQ(out, c.coded);
  }
  Bytes out;
  IEEncodeTgaRow(Bytes{1, 2, 3, 1, 2, 3, 9, 9, 9}, 3, out);
  EXPECT_EQ(out, (Bytes{0x81, 1, 2, 3, 0x00, 9, 9, 9}));
  // A raw stretch holds at most 127 pixels.
  Bytes ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  out.clear();
  IEEncodeTgaRow(ramp, 1, out);
  EXPECT_EQ(out[0], 126);
  EXPECT_EQ(out[128], 126);
}

TEST_F(TgaTest, AlphaAllZeroGivesNoMaskAndAllOpaqueAFullOne) {
  ReadResult clear, opaque;
  Read(Cat({Header(2, 32, 2, 1, 0x28), {1, 2, 3, 0, 4, 5, 6, 0}}), clear);
  Read(Cat({Header(2, 32, 2, 1, 0x28), {1, 2, 3, 255, 4, 5, 6, 255}}), opaque);
  ASSERT_FALSE(clear.aborted);
  EXPECT_EQ(clear.mask, nullptr);
  ASSERT_NE(opaque.mask, nullptr);
  EXPECT_EQ(opaque.mask->GetPixel(1, 0), 255);
}

TEST_F(TgaTest, ColourMapsReachingPastTheLastEntryAreClamped) {
  // A map of 300 24-bit entries from index 200: entries from 256 on are skipped, and the
  // pixels after the map are still found.
  Bytes map(300 * 3);
  for (size_t i = 0; i < 300; ++i) map[3 * i] = static_cast<uint8_t>(i);
  ReadResult r;
  Read(Cat({Header(1, 8, 2, 1, 0x20, 1, 200, 300, 24), map, {255, 210}}), r);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.image.GetPixelAsRGB(0, 0).b, 55);
  EXPECT_EQ(r.image.GetPixelAsRGB(1, 0).b, 10);
  EXPECT_EQ(r.params.ColorMapCount, 256);
}

struct BadCase {
  const char* name;
  Bytes bytes;
  bool topRowRead = false;  // the data ends after the first (top) row
};

TEST_F(TgaTest, DamagedFilesSetTheAbortFlagAndLeaveZeros) {
  const BadCase cases[] = {
      {"ImageType4", Cat({Header(4, 24, 2, 2, 0), Bytes(12, 7)})},
      {"Bits12", Cat({Header(2, 12, 2, 2, 0), Bytes(12, 7)})},
      {"ShortHeader", Bytes(10, 2)},
      {"Truncated", Cat({Header(2, 24, 2, 2, 0x20), {9, 9, 9, 9, 9, 9}}), true},
      {"RunPastTheData", Cat({Header(10, 24, 2, 2, 0x20), {0x83}})},
      {"Huge", Cat({Header(2, 32, 65535, 65535, 0), Bytes(64, 1)})},
  };
  const int64_t limit = IEFormatMemoryLimit;
  IEFormatMemoryLimit = 64 << 20;
  for (const BadCase& c : cases) {
    ReadResult r;
    Read(c.bytes, r);
    EXPECT_TRUE(r.aborted) << c.name;
    if (c.topRowRead) {
      // The top row came from the data; the bottom row is zero.
      EXPECT_EQ(r.image.GetPixelAsRGB(0, 0).b, 9) << c.name;
      EXPECT_EQ(r.image.GetPixelAsRGB(1, 1).b, 0) << c.name;
    }
  }
  IEFormatMemoryLimit = limit;
}

}  // namespace
}  // namespace kestrava::test
