// Tests of the PNG reader and writer over libpng. Files are made at test time by Pillow and
// ImageMagick in every colour type and depth (grey 1-16 bits, palette 1-8 bits, RGB and RGBA 8
// and 16 bits, grey with alpha, tRNS keys, Adam7); Pillow's and ImageMagick's decodes are the
// oracles and pngcheck checks what is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/formats/png.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/support/heap_peak.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class PngTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// The result of one read. The flag starts out false and ReadBytes does not clear it, so each read
// needs a fresh object.
struct PngRead {
  TIEBitmap image;
  TIOParamsVals params;
  bool aborted = false;
};

void ReadBytes(const Bytes& bytes, PngRead& out, bool native = false) {
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEProgressInfo progress;
  progress.Aborting = &out.aborted;
  // Has to be set before the read, since it decides whether grey, palette and 16-bit samples keep
  // their own pixel format.
  out.params.IsNativePixelFormat = native;
  ReadPng(stream, out.image, out.params, progress, false);
}

// The options of the case come after the drawing, because ImageMagick works through its arguments
// in order and they are meant for the finished picture. The gradient changes from row to row only,
// so the yellow point at column 3, row 2 is what shows a shift sideways. The "png:" prefix fixes
// the format whatever the file is called.
bool MagickPng(const std::vector<std::string>& args, const std::filesystem::path& file) {
  std::vector<std::string> all = {"-size", "37x21", "gradient:red-blue", "-fill", "yellow", "-draw", "point 3,2"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("png:" + file.string());
  return Convert(all);
}

struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  // This and the next field are what the parameters must report: the layout of the file, not of
  // the loaded image. A palette counts as one sample; nine colours fit into 4 bits, so PaletteTrns
  // reports 4 and 1 although its image is in colour with alpha.
  int32_t bits;
  int32_t samples;
  bool alpha;        // the image gets an alpha channel
  bool magickOracle; // Pillow cannot give 8-bit samples of this file
  // The largest difference allowed per sample. Only Grey16 needs 1, since two decoders may round
  // differently when they bring 16 bits down to 8.
  int tolerance;
};

// The width of 37 is chosen to end rows inside a byte: at 1 bit a row takes 5 bytes with 3 bits
// unused, at 2 bits 10 bytes with 6 unused, at 4 bits 19 bytes with 4 unused. A reader that mixes
// up row bytes and pixels fails on these.
const MadeCase kMadeCases[] = {
    {"Grey1", [](auto& f) { return PillowSave("1", 37, 21, "PNG", f); }, 1, 1, false, false, 0},
    {"Grey2", [](auto& f) { return MagickPng({"-colorspace", "gray", "-define", "png:bit-depth=2", "-define", "png:color-type=0"}, f); },
     2, 1, false, false, 0},
    {"Grey4", [](auto& f) { return MagickPng({"-colorspace", "gray", "-define", "png:bit-depth=4", "-define", "png:color-type=0"}, f); },
     4, 1, false, false, 0},
    {"Grey8", [](auto& f) { return PillowSave("L", 37, 21, "PNG", f); }, 8, 1, false, false, 0},
    {"Grey16", [](auto& f) { return PillowSave("I", 37, 21, "PNG", f); }, 16, 1, false, true, 1},
    {"GreyKey", [](auto& f) { return PillowSave("L", 37, 21, "PNG", f, "{'transparency': 0}"); }, 8, 1, true, false, 0},
    {"GreyAlpha8", [](auto& f) { return PillowSave("LA", 37, 21, "PNG", f); }, 8, 2, true, false, 0},
    {"Palette1", [](auto& f) { return PillowSave("P", 37, 21, "PNG", f, "{'bits': 1}", 2); }, 1, 1, false, false, 0},
    {"Palette2", [](auto& f) { return PillowSave("P", 37, 21, "PNG", f, "{'bits': 2}", 4); }, 2, 1, false, false, 0},
    {"Palette4", [](auto& f) { return PillowSave("P", 37, 21, "PNG", f, "{'bits': 4}", 16); }, 4, 1, false, false, 0},
    {"Palette8", [](auto& f) { return PillowSave("P", 37, 21, "PNG", f, "{}", 200); }, 8, 1, false, false, 0},
    {"PaletteTrns", [](auto& f) { return PillowSave("PA", 37, 21, "PNG", f, "{'transparency': 1}", 9); }, 4, 1, true,
     false, 0},
    {"Rgb8", [](auto& f) { return PillowSave("RGB", 37, 21, "PNG", f); }, 8, 3, false, false, 0},
    {"RgbKey", [](auto& f) { return PillowSave("RGB", 37, 21, "PNG", f, "{'transparency': (0, 0, 0)}"); }, 8, 3, true,
     false, 0},
    {"Rgba8", [](auto& f) { return PillowSave("RGBA", 37, 21, "PNG", f); }, 8, 4, true, false, 0},
    {"Rgb16Interlaced", [](auto& f) { return MagickPng({"-depth", "16", "-interlace", "PNG"}, f); }, 16, 3, false,
     false, 0},
    {"Rgba16Interlaced", [](auto& f) {
       // The expression makes alpha grow from 0 in the first column to 36/37 in the last, so a
       // wrong order of the interlaced columns shows up in the alpha channel too.
       return MagickPng({"-alpha", "set", "-channel", "A", "-fx", "i/w", "-depth", "16", "-interlace", "PNG"}, f);
     }, 16, 4, true, false, 0},
    // netpbm's pnmtopng writes two colours as a 1-bit palette.
    {"Palette1Interlaced", [](auto& f) {
       const auto ppm = f.parent_path() / "two.ppm";
       // pnmtopng writes to its standard output, so a shell has to redirect it. The two paths are
       // passed as $0 and $1 rather than pasted into the command, which keeps unusual characters
       // in them harmless. The shell runs only if the first conversion worked.
       return Convert({"-size", "37x21", "gradient:red-blue", "-colors", "2", "-depth", "8", "ppm:" + ppm.string()}) &&
              RunTool({"sh", "-c", "pnmtopng -interlace \"$0\" > \"$1\"", ppm.string(), f.string()}) == 0;
     }, 1, 1, false, false, 0},
    // Smaller than a pass's step: several of the seven passes hold no pixel.
    {"Rgba8InterlacedTiny", [](auto& f) {
       // In a picture of 3 x 2 pixels pass 2 would start at column 4, pass 3 at row 4 and pass 5
       // at row 2, so these three passes have no data at all in the file.
       return Convert({"-size", "3x2", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w", "-interlace",
                       "PNG", "png32:" + f.string()});
     }, 8, 4, true, false, 0},
    {"Palette1InterlacedTiny", [](auto& f) {
       // With 5 x 3 pixels only pass 3, which starts at row 4, is empty. Passes 1, 2 and 4 hold a
       // single pixel each, so just one bit of their only data byte counts.
       const auto ppm = f.parent_path() / "two.ppm";
       return Convert({"-size", "5x3", "gradient:red-blue", "-colors", "2", "-depth", "8", "ppm:" + ppm.string()}) &&
              RunTool({"sh", "-c", "pnmtopng -interlace \"$0\" > \"$1\"", ppm.string(), f.string()}) == 0;
     }, 1, 1, false, false, 0},
};

class PngMadeTest : public PngTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(PngMadeTest, ReadsThePixelsOutsideDecodersSee) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.png";
  ASSERT_TRUE(c.make(file));
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  // Checked before the image is touched, as a failed read gives nothing to compare.
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  EXPECT_EQ(io.Params().BitsPerSample, c.bits);
  EXPECT_EQ(io.Params().SamplesPerPixel, c.samples);
  EXPECT_EQ(image.HasAlphaChannel(), c.alpha);
  // The oracle is asked for alpha only where the image must have it, so both sides compare the
  // same channels.
  const Decoded expected = c.magickOracle ? MagickDecode(file, c.alpha) : PillowDecode(file, c.alpha ? "RGBA" : "RGB");
  EXPECT_TRUE(SamePixelsAs(image, expected, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, PngMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An interlaced picture whose rows are converted (here to colour and alpha) takes no second
// page of memory for its passes.
TEST_F(PngTest, InterlacedRowsWithAlphaCostOnePage) {
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_PILLOW();
  if (!HeapPeak::Available()) GTEST_SKIP() << "the heap can be measured in the sanitizer build only";
  const auto file = dir_ / "large.png";
  ASSERT_TRUE(Convert({"-size", "1200x1000", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "j/h",
                       "-interlace", "PNG", "png32:" + file.string()}));
  TVavodIvIO io;
  int64_t peak = 0;
  {
    // The meter lives only as long as the load, so the memory used by the outside decode and the
    // comparison below is not counted.
    HeapPeak meter;
    io.LoadFromFile(file.string());
    peak = meter.Peak();
  }
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(io.GetIEBitmap()->HasAlphaChannel());
  EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file, "RGBA"), 0));
  const int64_t page = IEPageBytes(1200, 1000, ie24RGB, true);
  // The quarter page leaves room for row buffers and the decoder's own state. Collecting the
  // passes in a second full page would bring the peak to about two pages and fail.
  EXPECT_LT(peak, page + page / 4) << "page bytes " << page;
}

TEST_F(PngTest, NativeFormatKeepsGreyPaletteAndSixteenBitSamples) {
  KESTRAVA_NEED_PILLOW();
  const auto file = dir_ / "native.png";
  struct Case {
    const char* mode;
    const char* options;
    TIEPixelFormat format;
  } cases[] = {{"L", "{}", ie8g},
                {"I", "{}", ie16g},
                {"P", "{}", ie8p},
                // Transparency has no place in the native formats: the picture comes in colour with
                // its alpha channel, as the window shows it (the transparency was dropped).
                {"PA", "{'transparency': 1}", ie24RGB},
                {"L", "{'transparency': 0}", ie24RGB},
                {"RGB", "{}", ie24RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.options);
    ASSERT_TRUE(PillowSave(c.mode, 13, 5, "PNG", file, c.options, 200));
    PngRead r;
    ReadBytes(ReadFileBytes(file), r, true);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.image.GetPixelFormat(), c.format);
    // Read from the options text, so each case that asks for transparency is expected to have
    // alpha and no other is.
    const bool transparent = std::string(c.options).find("transparency") != std::string::npos;
    EXPECT_EQ(r.image.HasAlphaChannel(), transparent);
    if (transparent) {
      EXPECT_TRUE(SameVisiblePixels(r.image, PillowDecode(file, "RGBA")));
    } else if (c.format == ie16g) {
      const Decoded wide = PillowDecode(file, "I;16B");
      ASSERT_TRUE(wide.ok());
      // The last pixel of the 13 x 5 picture: index 4 * 13 + 12 = 64, so its bytes are 128 and
      // 129, high byte first. All 16 bits are compared, which a detour through 8 bits would not
      // survive.
      EXPECT_EQ(r.image.GetPixel_ie16g(12, 4), wide.samples[2 * (4 * 13 + 12)] << 8 | wide.samples[2 * (4 * 13 + 12) + 1]);
    } else {
      EXPECT_TRUE(SamePixelsAs(r.image, PillowDecode(file)));
    }
  }
}

TEST_F(PngTest, ResolutionIsKeptInPixelsPerMetre) {
  KESTRAVA_NEED_PILLOW();
  const auto file = dir_ / "dpi.png";
  ASSERT_TRUE(PillowSave("RGB", 4, 4, "PNG", file, "{'dpi': (96, 150)}"));
  PngRead r;
  ReadBytes(ReadFileBytes(file), r);
  // The file stores whole pixels per metre: 96 dpi is 3779.5, kept as 3780, which is 96.01 dpi
  // when turned back. The two directions differ so that swapping them is noticed.
  EXPECT_EQ(r.params.DpiX, 96);
  EXPECT_EQ(r.params.DpiY, 150);
  // Written: 96 DPI is 3780 pixels a metre.
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePng(stream, r.image, r.params, nullptr, progress);
  const Bytes bytes = StreamBytes(stream);
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("pHYs");
  ASSERT_NE(at, std::string::npos);
  // The four bytes after the chunk name are the horizontal value, high byte first.
  EXPECT_EQ(bytes[at + 4] << 24 | bytes[at + 5] << 16 | bytes[at + 6] << 8 | bytes[at + 7], 3780);
}

TEST_F(PngTest, TextsAndBackgroundTravelBothWays) {
  KESTRAVA_NEED_PILLOW();
  const auto picture = Picture(6, 4, 0);
  TIOParamsVals params;
  // Keys and values belong together by position. PNG does not allow a keyword to begin with a
  // space, so the third pair is left out of the file while the other two are still written.
  params.PNG_TextKeys = {"Title", "Author", " bad key"};
  params.PNG_TextValues = {"Page one", "Zoë", "dropped"};
  // The members run blue, green, red: this is red 10, green 20 and blue 30, as the bytes of the
  // chunk show below.
  params.PNG_Background = TIERGBTriple{30, 20, 10};
  const auto file = dir_ / "texts.png";
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePng(stream, *picture, params, nullptr, progress);
  ASSERT_FALSE(aborted);
  WriteFileBytes(file, StreamBytes(stream));
  std::string out;
  // Sorting makes the result independent of the order in the file, and ascii() turns the accented
  // letter into an escape, so the encoding of the output plays no part.
  ASSERT_EQ(RunTool({kPython, "-c", "import sys\nfrom PIL import Image\nsys.stdout.write(ascii(sorted(Image.open(sys.argv[1]).text.items())))",
                     file.string()}, &out), 0);
  EXPECT_EQ(out, "[('Author', 'Zo\\xeb'), ('Title', 'Page one')]");
  // The background of an RGB image: red, green and blue as 16-bit values.
  const Bytes bytes = StreamBytes(stream);
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("bKGD");
  ASSERT_NE(at, std::string::npos);
  // Six bytes follow the chunk name, two for each colour with the high byte first, so 8-bit values
  // have a zero in front.
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 10)),
            (Bytes{0, 10, 0, 20, 0, 30}));
  PngRead back;
  ReadBytes(StreamBytes(stream), back);
  // Reading gives the texts in the order in which they were written, without the dropped pair.
  EXPECT_EQ(back.params.PNG_TextKeys, (std::vector<std::string>{"Title", "Author"}));
  EXPECT_EQ(back.params.PNG_TextValues, (std::vector<std::string>{"Page one", "Zoë"}));
  EXPECT_EQ(back.params.PNG_Background, (TIERGBTriple{30, 20, 10}));
}

// ---------------------------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  // A positive number is handed to Picture as its colour count, and 0 is handed on as it is. -1
  // stands for a picture that is turned grey but stays in the ie24RGB format.
  int32_t colours;
  // This and the next field are a request, which the writer may change: 4 bits become 8, and one
  // sample per pixel gives a grey file instead of a palette when the picture holds only greys.
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  bool alpha;
  bool interlaced;
  // The depth and the colour type expected in the file header. Type 0 is grey, 2 RGB, 3 palette
  // and 6 RGB with alpha.
  int fileDepth;
  int fileType;
};

const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 2, 1, 1, false, false, 1, 0},
    {"ColourAsOneBit", ie24RGB, 2, 1, 1, false, false, 1, 0},
    {"Grey8", ie8g, 0, 8, 1, false, false, 8, 0},
    {"Grey16", ie16g, 0, 16, 1, false, false, 16, 0},
    {"GreyPictureAsPalette", ie24RGB, -1, 8, 1, false, false, 8, 0},
    {"Palette", ie24RGB, 200, 8, 1, false, false, 8, 3},
    {"FourBitsBecomeEight", ie24RGB, 12, 4, 1, false, false, 8, 3},
    {"PaletteWithAlpha", ie24RGB, 60, 8, 1, true, false, 8, 3},
    {"Rgb", ie24RGB, 0, 8, 3, false, false, 8, 2},
    {"RgbInterlaced", ie24RGB, 0, 8, 3, false, true, 8, 2},
    {"Rgba", ie24RGB, 0, 8, 3, true, false, 8, 6},
    {"RgbaInterlaced", ie24RGB, 0, 8, 3, true, true, 8, 6},
    {"Rgb48", ieRGB48, 0, 16, 3, false, false, 16, 2},
    {"CmykAsRgb", ieCMYK, 0, 8, 3, false, false, 8, 2},
};

class PngWriteTest : public PngTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PngWriteTest, OutsideDecodersReadTheSourcePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_TOOL("pngcheck");
  const WriteCase& c = GetParam();
  const auto picture = Picture(61, 23, std::max(c.colours, 0));
  if (c.colours < 0) {
    // Going through ie8g and back leaves a 24-bit picture in which red, green and blue are equal
    // in each pixel.
    ASSERT_TRUE(picture->ConvertToPixelFormat(ie8g) && picture->ConvertToPixelFormat(ie24RGB));
  }
  if (c.format != ie24RGB) {
    ASSERT_TRUE(picture->ConvertToPixelFormat(c.format));
  }
  if (c.alpha) {
    // Diagonal stripes of fully transparent pixels: every fourth one has alpha 0 and the rest 255.
    // Set after the conversions, so that the alpha belongs to the final format.
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 61; ++x) picture->SetAlpha(x, y, (x + y) % 4 == 0 ? 0 : 255);
  }
  TVavodIvIO io(*picture);
  io.Params().BitsPerSample = c.bitsPerSample;
  io.Params().SamplesPerPixel = c.samplesPerPixel;
  io.Params().PNG_Interlaced = c.interlaced;
  const auto file = dir_ / "written.png";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  // The signature takes 8 bytes, the length and name of the first chunk another 8. Its data then
  // starts at 16 with width and height of 4 bytes each, which puts the depth at 24, the colour
  // type at 25 and the interlace method at 28.
  EXPECT_EQ(bytes[24], c.fileDepth);
  EXPECT_EQ(bytes[25], c.fileType);
  EXPECT_EQ(bytes[28], c.interlaced ? 1 : 0);
  EXPECT_EQ(RunTool({"pngcheck", "-q", file.string()}), 0);
  // What the file must show: the picture in black and white, or as it is.
  TIEBitmap expected;
  // A copy, so that turning it into black and white leaves the picture itself alone.
  expected.Assign(picture.get());
  if (c.bitsPerSample == 1) {
    ASSERT_TRUE(expected.ConvertToPixelFormat(ie1g));
  }
  const bool wide = c.fileDepth == 16;
  // Pillow gives 16-bit grey only as integers (SixteenBitGreyKeepsEverySample looks at them).
  if (c.alpha) {
    EXPECT_TRUE(SameVisiblePixels(expected, PillowDecode(file, "RGBA")));
    EXPECT_TRUE(SameVisiblePixels(expected, MagickDecode(file, true)));
    return;
  }
  if (!(wide && c.fileType == 0)) {
    EXPECT_TRUE(SamePixelsAs(expected, PillowDecode(file)));
  }
  // ImageMagick reads all the layouts without alpha, including the 16-bit grey that is skipped
  // above. Samples of 16 bits are compared after reduction, where rounding may differ by one.
  EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file), wide ? 1 : 0));
  if (c.bitsPerSample == 4) {
    // The writer stores the depth that it really used back in the parameters.
    EXPECT_EQ(io.Params().BitsPerSample, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PngTest, SixteenBitGreyKeepsEverySample) {
  KESTRAVA_NEED_PILLOW();
  TIEBitmap image(300, 1, ie16g);
  // The values run from 3 to 299 * 217 + 3 = 64886, so they stay within 16 bits. Both the high and
  // the low byte vary, so losing or swapping either one is noticed.
  for (int32_t x = 0; x < 300; ++x) image.SetPixel_ie16g(x, 0, static_cast<uint16_t>(x * 217 + 3));
  TIOParamsVals params;
  params.BitsPerSample = 16;
  params.SamplesPerPixel = 1;
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePng(stream, image, params, nullptr, progress);
  const auto file = dir_ / "grey16.png";
  WriteFileBytes(file, StreamBytes(stream));
  const Decoded wide = PillowDecode(file, "I;16B");
  ASSERT_TRUE(wide.ok());
  for (int32_t x = 0; x < 300; ++x)
    ASSERT_EQ(wide.samples[2 * x] << 8 | wide.samples[2 * x + 1], x * 217 + 3) << x;
}

// ---------------------------------------------------------------------------------------------
// Damaged files and failing streams

TEST_F(PngTest, DamagedFilesSetTheAbortFlag) {
  const auto picture = Picture(31, 9, 0);
  TIOParamsVals params;
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePng(stream, *picture, params, nullptr, progress);
  const Bytes whole = StreamBytes(stream);
  // The undamaged bytes are read first, so that the failures below can only come from the damage.
  PngRead good;
  ReadBytes(whole, good);
  ASSERT_FALSE(good.aborted);
  // The signature's first four bytes name a PNG; a damaged rest fails the read.
  Bytes signature = whole;
  signature[6] = 0;
  PngRead bad;
  ReadBytes(signature, bad);
  EXPECT_TRUE(bad.aborted);
  Bytes crc = whole;
  // The signature and the header chunk fill bytes 0 to 32, so the second chunk has its length at
  // 33 to 36 and its name at 37 to 40. This flips the last letter of that name, which the chunk's
  // checksum also covers.
  crc[40] ^= 0xFF;
  PngRead badCrc;
  ReadBytes(crc, badCrc);
  EXPECT_TRUE(badCrc.aborted);
  // Without its last chunk (IEND) the image is whole, but the file is not.
  for (size_t n = 0; n < whole.size(); ++n) {
    // Every length from nothing at all up to one byte short of the whole file is tried, each with
    // a fresh result because the flag is not cleared between reads.
    PngRead cut;
    ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), cut);
    EXPECT_TRUE(cut.aborted) << n;
  }
}

// A stream that takes only the first `room` bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // With room for 100 bytes and the position at 90, a request for 20 writes 10. Once the
    // position has reached or passed the limit the difference is zero or negative and is raised to
    // 0.
    const int64_t n = std::max<int64_t>(0, std::min(count, room_ - Position()));
    // Reports the shorter count without throwing, so the writer can learn of the failure only from
    // the returned number.
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t room_;
};

TEST_F(PngTest, AShortWriteSetsTheAbortFlag) {
  const auto picture = Picture(64, 64, 0);
  TIOParamsVals params;
  // 100 bytes hold the signature and the header chunk, which take 33, so the write begins well and
  // fails further on.
  ShortStream stream(100);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePng(stream, *picture, params, nullptr, progress);
  EXPECT_TRUE(aborted);
  EXPECT_LE(stream.Size(), 100);
}

}  // namespace
}  // namespace kestrava::test
