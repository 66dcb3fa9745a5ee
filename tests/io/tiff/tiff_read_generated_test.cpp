// TIFF files made at test time by libtiff's tiffcp, ImageMagick and Pillow from pictures the
// test draws, in every compression, byte order, strip and tile layout, sample layout and bit
// depth the reader decodes, each read back and compared with what libtiff decodes from the
// same file (and bilevel pages with the drawn page itself).
#include <gtest/gtest.h>

#include <fstream>

#include "core/iecolorrow.h"
#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

// Odd sizes, so that the last byte of a bilevel row, the last tile column and row, the last
// strip and the last YCbCr block are all partial.
constexpr int32_t kMonoWidth = 613;
constexpr int32_t kMonoHeight = 401;
constexpr int32_t kWidth = 150;
constexpr int32_t kHeight = 101;

enum class Source { Mono, MonoMH, Grey8, Grey4, Grey2, Grey16, GreyAlpha8, GreyAlpha16, Rgb, Rgb16, Rgba, Palette, Cmyk };

// How a decoded page is checked.
enum class Check {
  Bilevel,      // ie1g equal to the drawn page
  Colours,      // colours equal to tiff2rgba's within the tolerance
  Samples,      // native pixel format equal to libtiff's stored samples
  RgbaSamples,  // colours and mask equal to libtiff's stored RGBA samples
};

struct MadeCase {
  const char* name;
  Source source;
  std::vector<std::string> tiffcp;  // arguments of tiffcp; empty: the source file as it is
  Check check;
  int tolerance = 0;
};

const MadeCase kCases[] = {
    {"G3_1D", Source::Mono, {"-c", "g3:1d"}, Check::Bilevel},
    {"G3_2D", Source::Mono, {"-c", "g3:2d"}, Check::Bilevel},
    {"G3_2D_FillBits", Source::Mono, {"-c", "g3:2d:fill"}, Check::Bilevel},
    {"G3_2D_FillOrder2", Source::Mono, {"-c", "g3:2d", "-f", "lsb2msb"}, Check::Bilevel},
    {"G4", Source::Mono, {"-c", "g4"}, Check::Bilevel},
    {"G4_FillOrder2", Source::Mono, {"-c", "g4", "-f", "lsb2msb"}, Check::Bilevel},
    {"G4_Strips", Source::Mono, {"-c", "g4", "-r", "37"}, Check::Bilevel},
    {"G4_Tiles", Source::Mono, {"-c", "g4", "-t", "-w", "128", "-l", "64"}, Check::Bilevel},
    {"G4_BigEndian", Source::Mono, {"-B", "-c", "g4"}, Check::Bilevel},
    {"ModifiedHuffman", Source::MonoMH, {}, Check::Bilevel},
    {"Mono_None_FillOrder2", Source::Mono, {"-c", "none", "-f", "lsb2msb"}, Check::Bilevel},
    {"Mono_LZW", Source::Mono, {"-c", "lzw"}, Check::Bilevel},
    {"Mono_PackBits", Source::Mono, {"-c", "packbits"}, Check::Bilevel},
    {"Mono_Deflate", Source::Mono, {"-c", "zip"}, Check::Bilevel},

    {"Grey8_None", Source::Grey8, {"-c", "none"}, Check::Colours},
    {"Grey8_LZW", Source::Grey8, {"-c", "lzw"}, Check::Colours},
    {"Grey8_LZW_Predictor", Source::Grey8, {"-c", "lzw:2"}, Check::Samples},
    {"Grey8_Deflate_Predictor", Source::Grey8, {"-c", "zip:2"}, Check::Samples},
    {"Grey8_PackBits", Source::Grey8, {"-c", "packbits"}, Check::Colours},
    {"Grey8_Tiles", Source::Grey8, {"-c", "lzw:2", "-t", "-w", "64", "-l", "32"}, Check::Samples},
    {"Grey8_BigEndian", Source::Grey8, {"-B", "-c", "lzw:2"}, Check::Colours},
    {"Grey4", Source::Grey4, {"-c", "packbits"}, Check::Colours},
    {"Grey2", Source::Grey2, {"-c", "lzw"}, Check::Colours},
    {"Grey16_LZW_Predictor", Source::Grey16, {"-c", "lzw:2"}, Check::Samples},
    {"Grey16_BigEndian_Predictor", Source::Grey16, {"-B", "-c", "lzw:2"}, Check::Samples},
    {"Grey16_Deflate_Predictor", Source::Grey16, {"-c", "zip:2"}, Check::Colours, 1},
    {"GreyAlpha8", Source::GreyAlpha8, {}, Check::Colours},
    {"GreyAlpha16", Source::GreyAlpha16, {}, Check::Colours, 1},
    {"GreyAlpha16_LZW_Predictor", Source::GreyAlpha16, {"-c", "lzw:2"}, Check::Colours, 1},

    {"RGB_None", Source::Rgb, {"-c", "none"}, Check::Colours},
    {"RGB_LZW", Source::Rgb, {"-c", "lzw"}, Check::Colours},
    {"RGB_LZW_Predictor", Source::Rgb, {"-c", "lzw:2"}, Check::Colours},
    {"RGB_Deflate_Predictor", Source::Rgb, {"-c", "zip:2"}, Check::Colours},
    {"RGB_PackBits", Source::Rgb, {"-c", "packbits"}, Check::Colours},
    {"RGB_JPEG_YCbCr", Source::Rgb, {"-c", "jpeg", "-r", "16"}, Check::Colours},
    {"RGB_JPEG_RGB", Source::Rgb, {"-c", "jpeg:r:90", "-r", "16"}, Check::Colours},
    {"RGB_Tiles", Source::Rgb, {"-c", "lzw:2", "-t", "-w", "64", "-l", "32"}, Check::Colours},
    {"RGB_Tiles_JPEG", Source::Rgb, {"-c", "jpeg", "-t", "-w", "64", "-l", "64"}, Check::Colours},
    {"RGB_Planar", Source::Rgb, {"-c", "lzw:2", "-p", "separate"}, Check::Colours},
    {"RGB_Planar_Tiles", Source::Rgb, {"-c", "zip", "-p", "separate", "-t", "-w", "64", "-l", "64"}, Check::Colours},
    {"RGB_BigEndian", Source::Rgb, {"-B", "-c", "lzw:2"}, Check::Colours},
    {"RGB16_Predictor", Source::Rgb16, {"-c", "lzw:2"}, Check::Samples},
    {"RGB16_BigEndian_Predictor", Source::Rgb16, {"-B", "-c", "zip:2"}, Check::Samples},
    {"RGBA_LZW_Predictor", Source::Rgba, {"-c", "lzw:2"}, Check::RgbaSamples},
    {"RGBA_Planar", Source::Rgba, {"-c", "packbits", "-p", "separate"}, Check::RgbaSamples},
    {"Palette_LZW", Source::Palette, {"-c", "lzw"}, Check::Colours},
    {"Palette_PackBits", Source::Palette, {"-c", "packbits"}, Check::Samples},
    {"CMYK_LZW_Predictor", Source::Cmyk, {"-c", "lzw:2"}, Check::Samples},
    {"CMYK_Planar", Source::Cmyk, {"-c", "zip", "-p", "separate"}, Check::Samples},
};

// Pixel values of the drawings: flat blocks (runs for PackBits and LZW) among gradients and
// pattern (work for the predictor).
uint8_t Level(int32_t x, int32_t y, int32_t channel) {
  if (((x / 24) + (y / 16)) % 4 == 0) return uint8_t(60 + 50 * channel);
  switch (channel) {
    case 0:
      return uint8_t(x * 255 / (kWidth - 1));
    case 1:
      return uint8_t(y * 255 / (kHeight - 1));
    case 2:
      return uint8_t((x ^ y) * 3);
    default:
      return uint8_t(x * 5 + y * 7);
  }
}

void WritePnm(const std::filesystem::path& file, const char* magic, int32_t channels, int32_t maxval,
              const std::function<uint32_t(int32_t, int32_t, int32_t)>& value) {
  std::string header;
  if (channels == 4)
    header = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  else
    header = std::string(magic) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " +
             std::to_string(maxval) + "\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t c = 0; c < channels; ++c) {
        const uint32_t v = value(x, y, c);
        if (maxval > 255) bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
      }
  WriteFileBytes(file, bytes);
}

class TiffMadeFiles : public ::testing::TestWithParam<MadeCase> {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba") || !HaveTool("convert")) return;
    dir_ = new TempDir;
    page_ = new BilevelPage(DrawTextPage(kMonoWidth, kMonoHeight, 11));
    // The bilevel page as white-is-zero samples, uncompressed, one strip.
    WriteFileBytes(Path(Source::Mono),
                   BuildTiff({{256, kMonoWidth}, {257, kMonoHeight}, {258, 1}, {259, 1}, {262, 0}, {277, 1},
                              {278, kMonoHeight}},
                             {Samples(*page_, false)}));
    const auto grey = *dir_ / "grey.pgm";
    const auto grey16 = *dir_ / "grey16.pgm";
    const auto rgb = *dir_ / "rgb.ppm";
    const auto rgb16 = *dir_ / "rgb16.ppm";
    const auto rgba = *dir_ / "rgba.pam";
    const auto few = *dir_ / "few.ppm";
    WritePnm(grey, "P5", 1, 255, [](int32_t x, int32_t y, int32_t) { return Level(x, y, 3); });
    WritePnm(grey16, "P5", 1, 65535, [](int32_t x, int32_t y, int32_t) { return Level(x, y, 3) * 257u + uint32_t(x % 7); });
    WritePnm(rgb, "P6", 3, 255, [](int32_t x, int32_t y, int32_t c) { return Level(x, y, c); });
    WritePnm(rgb16, "P6", 3, 65535, [](int32_t x, int32_t y, int32_t c) { return Level(x, y, c) * 256u + uint32_t(y % 5); });
    WritePnm(rgba, "P7", 4, 255, [](int32_t x, int32_t y, int32_t c) { return Level(x, y, c); });
    // Few colours, so that the file can hold them in a palette.
    WritePnm(few, "P6", 3, 255, [](int32_t x, int32_t y, int32_t c) { return uint32_t(Level(x, y, c) & 0xC0); });
    const auto make = [](const std::filesystem::path& in, std::vector<std::string> options, Source source) {
      std::vector<std::string> argv = {"convert", in.string()};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.insert(argv.end(), {"-compress", "none", Path(source).string()});
      EXPECT_EQ(RunTool(argv), 0) << Path(source);
    };
    make(grey, {"-depth", "8"}, Source::Grey8);
    make(grey, {"-depth", "4"}, Source::Grey4);
    make(grey, {"-depth", "2"}, Source::Grey2);
    make(grey16, {"-depth", "16"}, Source::Grey16);
    // Grey with an opaque alpha channel, so that libtiff's colours need no compositing.
    make(grey, {"-depth", "8", "-alpha", "opaque"}, Source::GreyAlpha8);
    make(grey16, {"-depth", "16", "-alpha", "opaque"}, Source::GreyAlpha16);
    make(rgb, {"-depth", "8"}, Source::Rgb);
    make(rgb16, {"-depth", "16"}, Source::Rgb16);
    make(rgba, {"-depth", "8"}, Source::Rgba);
    make(few, {"-type", "Palette"}, Source::Palette);
    make(rgb, {"-colorspace", "CMYK"}, Source::Cmyk);
    // Modified Huffman (compression 2) through Pillow's libtiff.
    RunTool({"/usr/bin/python3", "-c",
             "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], compression='tiff_ccitt')",
             Path(Source::Mono).string(), Path(Source::MonoMH).string()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete page_;
    dir_ = nullptr;
    page_ = nullptr;
  }
  static std::filesystem::path Path(Source s) { return *dir_ / ("source" + std::to_string(int(s)) + ".tif"); }

  static TempDir* dir_;
  static BilevelPage* page_;
};

TempDir* TiffMadeFiles::dir_ = nullptr;
BilevelPage* TiffMadeFiles::page_ = nullptr;

TEST_P(TiffMadeFiles, DecodesAsLibtiff) {
  const MadeCase& c = GetParam();
  if (dir_ == nullptr) GTEST_SKIP() << "tiffcp, tiff2rgba or convert missing";
  std::filesystem::path file = Path(c.source);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  if (!c.tiffcp.empty()) {
    file = *dir_ / (std::string(c.name) + ".tif");
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), c.tiffcp.begin(), c.tiffcp.end());
    argv.insert(argv.end(), {Path(c.source).string(), file.string()});
    ASSERT_EQ(RunTool(argv), 0);
  }
  const bool native = c.check == Check::Samples;
  const bool alpha = c.check == Check::RgbaSamples;
  TiffRead r = ReadTiffFile(file, TiffReadOptions().Native(native).WantMask(alpha));
  ASSERT_FALSE(r.aborted);
  ASSERT_FALSE(r.image->IsEmpty());
  TempDir dir;
  switch (c.check) {
    case Check::Bilevel: {
      ASSERT_EQ(r.image->GetPixelFormat(), ie1g);
      ASSERT_EQ(r.image->GetWidth(), page_->width);
      ASSERT_EQ(r.image->GetHeight(), page_->height);
      for (int32_t y = 0; y < page_->height; ++y) {
        const uint8_t* row = r.image->GetScanline(y);
        for (int32_t x = 0; x < page_->width; ++x)
          ASSERT_EQ((row[x / 8] >> (7 - x % 8)) & 1, page_->Black(x, y) ? 0 : 1) << x << "," << y;
      }
      break;
    }
    case Check::Colours: {
      const auto oracle = LibtiffRgba(dir, file);
      ASSERT_TRUE(oracle);
      ASSERT_EQ(r.image->GetWidth(), oracle->width);
      ASSERT_EQ(r.image->GetHeight(), oracle->height);
      const ColourDiff d = CompareColours(*r.image, *oracle);
      EXPECT_LE(d.max, c.tolerance) << "at " << d.x << "," << d.y;
      break;
    }
    case Check::Samples: {
      const auto oracle = LibtiffSamples(dir, file);
      ASSERT_TRUE(oracle);
      const bool inverted = r.image->GetPixelFormat() == ieCMYK || oracle->photometric == 0;
      EXPECT_EQ(NativeSampleMismatch(*r.image, *oracle, inverted), "");
      break;
    }
    case Check::RgbaSamples: {
      const auto oracle = LibtiffSamples(dir, file);
      ASSERT_TRUE(oracle);
      ASSERT_EQ(oracle->samples, 4);
      ASSERT_TRUE(r.mask);
      for (int32_t y = 0; y < oracle->height; ++y)
        for (int32_t x = 0; x < oracle->width; ++x) {
          const uint8_t* s = oracle->Pixel(x, y);
          const TIERGBTriple ours = r.image->GetPixelAsRGB(x, y);
          const TIERGBTriple want{s[2], s[1], s[0]};
          ASSERT_EQ(want, ours) << x << "," << y;
          ASSERT_EQ(r.mask->GetPixel(x, y), s[3]) << x << "," << y;
        }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffMadeFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file whose pages are stored in different ways: each page decodes like the file it came from.
TEST(TiffMadeMultiPage, EveryPageDecodesWithItsOwnCompression) {
  if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "tiffcp or tiff2rgba missing";
  TempDir dir;
  const BilevelPage page = DrawTextPage(300, 200, 5);
  const auto mono = dir / "mono.tif";
  WriteFileBytes(mono, BuildTiff({{256, 300}, {257, 200}, {258, 1}, {259, 1}, {262, 0}, {277, 1}, {278, 200}},
                                 {Samples(page, false)}));
  std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) grey[size_t(y) * kWidth + size_t(x)] = Level(x, y, 1);
  const auto greyFile = dir / "grey.tif";
  WriteFileBytes(greyFile, BuildTiff({{256, kWidth}, {257, kHeight}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, kHeight}},
                                     {grey}));
  const std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> pages = {
      {mono, {"-c", "g4"}}, {greyFile, {"-c", "lzw:2"}}, {mono, {"-c", "packbits"}}, {greyFile, {"-c", "zip"}}};
  std::vector<std::string> argv = {"tiffcp"};
  std::vector<std::filesystem::path> singles;
  for (size_t i = 0; i < pages.size(); ++i) {
    singles.push_back(dir / ("page" + std::to_string(i) + ".tif"));
    std::vector<std::string> one = {"tiffcp"};
    one.insert(one.end(), pages[i].second.begin(), pages[i].second.end());
    one.insert(one.end(), {pages[i].first.string(), singles.back().string()});
    ASSERT_EQ(RunTool(one), 0);
    argv.push_back(singles.back().string());
  }
  const auto multi = dir / "multi.tif";
  argv.push_back(multi.string());
  ASSERT_EQ(RunTool(argv), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(multi);
  const TIOTIFFCompression expected[] = {ioTIFF_G4FAX, ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_DEFLATE};
  for (int32_t i = 0; i < int32_t(pages.size()); ++i) {
    TiffRead r = ReadTiffBytes(bytes, TiffReadOptions().Page(i));
    ASSERT_FALSE(r.aborted) << "page " << i;
    EXPECT_EQ(r.pages, int32_t(pages.size()));
    EXPECT_EQ(r.params->TIFF_Compression, expected[i]) << "page " << i;
    const auto oracle = LibtiffRgba(dir, singles[size_t(i)]);
    ASSERT_TRUE(oracle);
    EXPECT_EQ(CompareColours(*r.image, *oracle).max, 0) << "page " << i;
  }
  EXPECT_EQ(ReadTiffBytes(bytes, TiffReadOptions().Page(4)).aborted, false);
}

// JPEG colour rows reach the image either straight from the JPEG decoder in the image's order
// or, when colour profiles may apply, through the row converter; without a profile both agree.
TEST(TiffMadeJpeg, RowsThroughTheRowConverterAgree) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "tiffcp or convert missing";
  TempDir dir;
  WritePnm(dir / "rgb.ppm", "P6", 3, 255, [](int32_t x, int32_t y, int32_t c) { return Level(x, y, c); });
  ASSERT_EQ(RunTool({"convert", (dir / "rgb.ppm").string(), "-compress", "none", (dir / "rgb.tif").string()}), 0);
  ASSERT_EQ(RunTool({"tiffcp", "-c", "jpeg", "-r", "16", (dir / "rgb.tif").string(), (dir / "jpeg.tif").string()}), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(dir / "jpeg.tif");
  TiffRead direct = ReadTiffBytes(bytes);
  IEColorRowICC = true;
  TiffRead converted = ReadTiffBytes(bytes);
  IEColorRowICC = false;
  ASSERT_FALSE(direct.aborted);
  ASSERT_FALSE(converted.aborted);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(direct.image->GetPixelAsRGB(x, y), converted.image->GetPixelAsRGB(x, y)) << x << "," << y;
}

// A grey page of the test's size (the pattern of channel `channel`) coded by tiffcp as JPEG
// at `quality`, `stripRows` rows to a strip, into the file jpeg; false when tiffcp failed.
bool WriteGreyJpegPage(const TempDir& dir, const std::filesystem::path& jpeg, int32_t channel, int32_t quality,
                       int32_t stripRows) {
  std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) grey[size_t(y) * kWidth + size_t(x)] = Level(x, y, channel);
  const auto plain = dir / "grey.tif";
  WriteFileBytes(
      plain,
      BuildTiff(
          {{256, kWidth}, {257, kHeight}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, kHeight}},
          {grey}));
  return RunTool({"tiffcp", "-c", "jpeg:" + std::to_string(quality), "-r", std::to_string(stripRows),
                  plain.string(), jpeg.string()}) == 0;
}

// A grey JPEG page of the test's size with the given strips and shared tables.
std::vector<uint8_t> GreyJpegPage(const std::vector<std::vector<uint8_t>>& strips, int32_t stripRows,
                                  const std::vector<uint8_t>& tables) {
  TiffBuilder b;
  std::vector<uint32_t> offsets, counts;
  for (const auto& strip : strips) {
    offsets.push_back(b.Data(strip));
    counts.push_back(uint32_t(strip.size()));
  }
  b.AddIFD({b.Long(256, {uint32_t(kWidth)}), b.Long(257, {uint32_t(kHeight)}), b.Short(258, {8}),
            b.Short(259, {7}), b.Short(262, {1}), b.LongArray(273, offsets), b.Short(277, {1}),
            b.Long(278, {uint32_t(stripRows)}), b.LongArray(279, counts), b.Bytes(347, 7, tables)});
  return b.bytes;
}

// The strips of a JPEG page share the page's tables, but a strip may bring tables of its own
// (pages pieced together from several files): that strip decodes with its own tables and the
// strips after it with the shared ones again, each as libtiff decodes the file it came from.
TEST(TiffMadeJpeg, StripWithTablesOfItsOwnLeavesTheSharedOnesToTheOthers) {
  if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "tiffcp or tiff2rgba missing";
  constexpr int32_t kStripRows = 16;
  TempDir dir;
  // The same page at a fine and at a coarse quality: the two files' tables differ.
  const auto fine = dir / "fine.tif";
  const auto coarse = dir / "coarse.tif";
  ASSERT_TRUE(WriteGreyJpegPage(dir, fine, 2, 95, kStripRows));
  ASSERT_TRUE(WriteGreyJpegPage(dir, coarse, 2, 10, kStripRows));
  const auto finePage = ParseStoredPage(ReadFileBytes(fine));
  const auto coarsePage = ParseStoredPage(ReadFileBytes(coarse));
  ASSERT_TRUE(finePage && coarsePage);
  ASSERT_GE(finePage->strips.size(), 3u);
  ASSERT_GE(coarsePage->jpegTables.size(), 4u);
  // The fine page with its second strip taken from the coarse one, made a complete JPEG stream
  // by the coarse tables (without their end marker) in front of the strip (without its start).
  std::vector<std::vector<uint8_t>> strips = finePage->strips;
  std::vector<uint8_t> own(coarsePage->jpegTables.begin(), coarsePage->jpegTables.end() - 2);
  own.insert(own.end(), coarsePage->strips[1].begin() + 2, coarsePage->strips[1].end());
  strips[1] = own;
  TiffRead r = ReadTiffBytes(GreyJpegPage(strips, kStripRows, finePage->jpegTables));
  ASSERT_FALSE(r.aborted);
  const auto fineOracle = LibtiffRgba(dir, fine);
  const auto coarseOracle = LibtiffRgba(dir, coarse);
  ASSERT_TRUE(fineOracle && coarseOracle);
  for (int32_t y = 0; y < kHeight; ++y) {
    const OracleImage& oracle = y / kStripRows == 1 ? *coarseOracle : *fineOracle;
    for (int32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(r.image->GetPixelAsRGB(x, y).r, oracle.Pixel(x, y)[0]) << x << "," << y;
  }
}

// A strip whose coded data is cut short decodes as far as its data goes, each of its rows as
// libtiff shows it (libjpeg's own ending of data that stops early); the page counts as damaged
// and the rows after that strip are cleared.
TEST(TiffMadeJpeg, StripCutShortDecodesAsFarAsItsDataGoes) {
  if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "tiffcp or tiff2rgba missing";
  constexpr int32_t kStripRows = 16;
  constexpr size_t kCut = 2;
  TempDir dir;
  const auto jpeg = dir / "jpeg.tif";
  ASSERT_TRUE(WriteGreyJpegPage(dir, jpeg, 1, 90, kStripRows));
  const auto page = ParseStoredPage(ReadFileBytes(jpeg));
  ASSERT_TRUE(page);
  ASSERT_GT(page->strips.size(), kCut + 1);
  std::vector<std::vector<uint8_t>> strips = page->strips;
  strips[kCut].resize(strips[kCut].size() / 2);
  const std::vector<uint8_t> bytes = GreyJpegPage(strips, kStripRows, page->jpegTables);
  const auto cut = dir / "cut.tif";
  WriteFileBytes(cut, bytes);
  TiffRead r = ReadTiffBytes(bytes);
  EXPECT_TRUE(r.aborted);
  const auto oracle = LibtiffRgba(dir, cut);
  ASSERT_TRUE(oracle);
  for (int32_t y = 0; y < kHeight; ++y) {
    const bool decoded = y < int32_t(kCut + 1) * kStripRows;
    for (int32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(r.image->GetPixelAsRGB(x, y).r, decoded ? oracle->Pixel(x, y)[0] : 0) << x << "," << y;
  }
}

// A CIE L*a*b* page (Pillow) shows about the colours it was made from; its 8-bit samples keep
// the colours only roughly.
TEST(TiffMadeLab, ShowsTheColoursItWasMadeFrom) {
  TempDir dir;
  const auto rgb = dir / "rgb.ppm";
  const auto lab = dir / "lab.tif";
  WritePnm(rgb, "P6", 3, 255, [](int32_t x, int32_t y, int32_t c) { return Level(x, y, c); });
  if (RunTool({"/usr/bin/python3", "-c",
               "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('LAB').save(sys.argv[2])",
               rgb.string(), lab.string()}) != 0)
    GTEST_SKIP() << "Pillow missing";
  TiffRead r = ReadTiffFile(lab);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params->TIFF_PhotometInterpret, ioTIFF_CIELAB);
  double sum = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const TIERGBTriple c = r.image->GetPixelAsRGB(x, y);
      sum += std::abs(c.r - Level(x, y, 0)) + std::abs(c.g - Level(x, y, 1)) + std::abs(c.b - Level(x, y, 2));
    }
  EXPECT_LT(sum / (3.0 * kWidth * kHeight), 6.0);
}

}  // namespace
}  // namespace kestrava::test
