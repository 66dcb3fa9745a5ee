// The TIFF page writer checked with libtiff: every pixel format and compression it stores
// gives a file that tiffinfo reads without a complaint, whose samples (decoded by tiffcp) and
// colours (decoded by tiff2rgba) are those of the image, and whose tags tiffdump shows once
// each with the values asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/iestreams.h"
#include "core/ieiptc.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_read.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// Pages above this many pixels skip the RGBA comparison (tiff2rgba's output is 4 bytes a pixel).
constexpr int64_t kLargestColourCheck = 4'000'000;

// Index of the first differing byte, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return int64_t(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return int64_t(i);
  return -1;
}

// The samples a page of the image must hold, row after row, as stored (no predictor).
std::vector<uint8_t> ExpectedSamples(TIEBitmap& image, bool whiteIsZero, bool alpha) {
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image.GetScanline(y);
    switch (image.GetPixelFormat()) {
      case ie1g:
        for (int32_t i = 0; i < (w + 7) / 8; ++i) out.push_back(whiteIsZero ? uint8_t(~row[i]) : row[i]);
        break;
      case ie8g:
      case ie8p:
        out.insert(out.end(), row, row + w);
        break;
      case ie16g:
        out.insert(out.end(), row, row + 2 * w);
        break;
      case ieRGB48:
        out.insert(out.end(), row, row + 6 * w);
        break;
      case ieCMYK:
        for (int32_t i = 0; i < 4 * w; ++i) out.push_back(uint8_t(255 - row[i]));
        break;
      case ie24RGB: {
        const uint8_t* a = alpha ? image.GetAlphaChannel()->GetScanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
          out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
          if (a != nullptr) out.push_back(a[x]);
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// Clears the bits past the width in every row of packed bilevel samples.
void ClearRowPadding(std::vector<uint8_t>& rows, int32_t width) {
  const size_t stride = (size_t(width) + 7) / 8;
  if (width % 8 == 0) return;
  const uint8_t keep = uint8_t(0xFF << (8 - width % 8));
  for (size_t i = stride - 1; i < rows.size(); i += stride) rows[i] &= keep;
}

// What libtiff's RGBA reader must give for the image: its colours, alpha premultiplied the way
// that reader does for unassociated alpha; CMYK by that reader's plain ink formula.
std::vector<uint8_t> ExpectedRGBA(TIEBitmap& image, bool alpha) {
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  std::vector<uint8_t> out;
  out.reserve(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (image.GetPixelFormat() == ieCMYK) {
        const uint32_t v = image.GetPixel_ie32(x, y);
        const uint32_t k = v >> 24;
        out.insert(out.end(), {uint8_t((v & 0xFF) * k / 255), uint8_t(((v >> 8) & 0xFF) * k / 255),
                               uint8_t(((v >> 16) & 0xFF) * k / 255), 255});
        continue;
      }
      TIERGBTriple c = image.GetPixelAsRGB(x, y);
      if (image.GetPixelFormat() == ieRGB48) {
        // That reader's rounding of 16-bit colour samples.
        auto to8 = [](uint16_t v) { return uint8_t((v * 255u + 32767u) / 65535u); };
        TIERGB48 p;
        image.GetPixel_ieRGB48(x, y, p);
        c = TIERGBTriple{to8(p.b), to8(p.g), to8(p.r)};
      }
      if (image.GetPixelFormat() == ie16g) {
        const uint8_t v = uint8_t(image.GetPixel_ie16g(x, y) >> 8);
        c = TIERGBTriple{v, v, v};
      }
      const uint32_t a = alpha ? image.GetAlphaChannel()->GetScanline(y)[x] : 255;
      auto pre = [a](uint8_t v) { return uint8_t((v * a + 127) / 255); };
      out.insert(out.end(), {pre(c.r), pre(c.g), pre(c.b), uint8_t(a)});
    }
  }
  return out;
}

// Largest difference between two byte arrays of the same size (256 when the sizes differ).
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// The colours of the first page as the program's own reader gives them, as RGBA.
std::vector<uint8_t> ReadBackRGBA(const std::vector<uint8_t>& file) {
  TIEMemStream stream(file.data(), int64_t(file.size()));
  TIEBitmap image;
  TIOParamsVals params;
  params.TIFF_LZWDecompress = TIFFLZWDecompress;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  int32_t pages = 0;
  ReadTiffPage(&image, stream, pages, &params, progress);
  if (aborted) return {};
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, 255});
    }
  return out;
}

class TiffWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools not installed";
    // The LZW coder as the I/O unit installs it at start-up.
    IEGlobalTIFFLZWCompress = TIFFLZWCompress;
  }
  void TearDown() override { IEGlobalTIFFLZWCompress = nullptr; }

  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Every stored form, decoded by libtiff

class TiffStorageTest : public TiffWriteTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(TiffStorageTest, LibtiffDecodesTheImage) {
  const StorageCase& c = GetParam();
  const auto [w, h] = PageSize(c);
  auto image = DrawCaseImage(c);
  TIOParamsVals params;
  AskFor(c, params);
  params.SetDpiX(300);
  params.SetDpiY(300);
  const WriteResult written = WriteToMemory(image.get(), params);
  ASSERT_EQ(written.pages, 1);
  ASSERT_FALSE(written.aborted);
  const auto file = dir_ / "page.tif";
  SaveBytes(file, written.bytes);

  const std::string info = TiffInfo(file);
  EXPECT_FALSE(HasLibtiffComplaint(info)) << info;

  const auto dump = TiffDump(file);
  ASSERT_EQ(dump.size(), 1u);
  const auto& tags = dump[0];
  for (uint32_t tag : {256u, 257u, 258u, 259u, 262u, 273u, 277u, 278u, 279u, 282u, 283u, 296u})
    EXPECT_EQ(tags.count(tag), 1u) << "tag " << tag;
  EXPECT_EQ(tags.find(259)->second.values, std::to_string(c.compressionTag));
  EXPECT_EQ(tags.find(262)->second.values, std::to_string(c.photometricTag));
  EXPECT_EQ(tags.find(258)->second.values, c.bitsTag);
  EXPECT_EQ(tags.find(273)->second.count, tags.find(279)->second.count);
  if (c.format != ie1g || h > 3000) {
    EXPECT_GE(tags.find(273)->second.count, c.compressionTag == 32946 ? 1u : 2u) << "strips";
  }
  EXPECT_EQ(tags.count(338), c.alpha ? 1u : 0u);
  if (c.alpha) {
    EXPECT_EQ(tags.find(338)->second.values, "2") << "unassociated alpha";
  }
  const bool predictor = c.compressionTag == 5 && c.format == ie24RGB && !c.alpha;
  EXPECT_EQ(tags.count(317), predictor ? 1u : 0u);
  if (c.photometricTag == 0) {
    EXPECT_EQ(tags.find(266)->second.values, std::to_string(c.fillOrder));
    EXPECT_EQ(tags.find(327)->second.values, "0");
    EXPECT_EQ(tags.count(292), c.compressionTag == 3 ? 1u : 0u);
    EXPECT_EQ(tags.count(293), c.compressionTag == 4 ? 1u : 0u);
    if (c.compressionTag == 3) {
      EXPECT_EQ(tags.find(292)->second.values, c.compression == ioTIFF_G3FAX2D ? "1" : "0");
    }
  }

  const auto decoded = DecodedPage(dir_, file);
  ASSERT_TRUE(decoded.has_value());
  std::vector<uint8_t> samples = JoinStrips(*decoded);
  std::vector<uint8_t> expected = ExpectedSamples(*image, c.photometricTag == 0, c.alpha);
  if (decoded->fillOrder == 2) {
    // tiffcp keeps the fill order, so its uncompressed bytes are bit-reversed.
    for (auto& b : samples) b = uint8_t(((b * 0x0202020202ULL) & 0x010884422010ULL) % 1023);
  }
  if (c.format == ie1g) {
    ClearRowPadding(samples, w);
    ClearRowPadding(expected, w);
  }
  EXPECT_EQ(FirstDifference(samples, expected), -1);
  // The colours a reader sees (photometric interpretation, palette, alpha); the A4 pages repeat
  // what the smaller bilevel pages show.
  if (int64_t(w) * h < kLargestColourCheck) {
    EXPECT_EQ(MaxDifference(RGBAPixels(dir_, file), ExpectedRGBA(*image, c.alpha)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffStorageTest, ::testing::ValuesIn(kStorageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Smaller files at higher levels: the three choices (levels 1, 6 and 9) reach the compressor.
TEST_F(TiffWriteTest, DeflateChoicesGiveTheirLevels) {
  auto image = DrawImage(ie24RGB, 300, 200);
  std::vector<size_t> sizes;
  for (int32_t choice : {0, 1, 2}) {
    TIOParamsVals params;
    params.TIFF_Compression = ioTIFF_ZIP;
    params.TIFF_ZIPCompression = choice;
    sizes.push_back(WriteToMemory(image.get(), params).bytes.size());
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GE(sizes[1], sizes[2]);
}

// ---------------------------------------------------------------------------------------------
// One-sample pages: palette and grey by the quantizer, bilevel from colour

struct OneSampleCase {
  const char* name;
  TIEPixelFormat format;
  int32_t colours;  // distinct colours drawn (0: the drawn image as it is)
  bool grey;
  int32_t bits;
  TIOTIFFCompression compression;
  // Expected.
  uint16_t photometricTag;
  int32_t storedBits;
  TIOTIFFCompression storedCompression;
};

// An image of exactly `colours` colours in blocks (grey levels when grey).
std::unique_ptr<TIEBitmap> DrawFewColours(TIEPixelFormat format, int32_t colours, bool grey) {
  auto image = std::make_unique<TIEBitmap>(96, 64, format);
  if (format == ie8p) {
    // A grey palette in reverse order (index i is level 255 - i, not grey level i), or colours.
    for (int32_t i = 0; i < 256; ++i) {
      const uint8_t v = uint8_t(255 - i);
      image->SetPaletteColor(i, grey ? TIERGBTriple{v, v, v} : TIERGBTriple{uint8_t(i), v, uint8_t(i * 7)});
    }
  }
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 96; ++x) {
      const int32_t k = (x / 6 + (y / 8) * 16) % colours;
      const uint8_t v = uint8_t(k * 255 / std::max(1, colours - 1));
      if (format == ie8p) {
        image->SetPixel_ie8(x, y, uint8_t(k * 3));
      } else if (format == ie8g) {
        image->SetPixel_ie8(x, y, v);
      } else {
        image->SetPixel24(x, y, grey ? v | v << 8 | v << 16 : uint32_t(k * 37 % 256) | uint32_t(v) << 8 | uint32_t(255 - v) << 16);
      }
    }
  }
  return image;
}

const OneSampleCase kOneSampleCases[] = {
    {"Colour8_Palette", ie24RGB, 200, false, 8, ioTIFF_LZW, 3, 8, ioTIFF_LZW},
    {"Colour4_Palette", ie24RGB, 16, false, 4, ioTIFF_PACKBITS, 3, 4, ioTIFF_PACKBITS},
    {"Colour2_Palette", ie24RGB, 4, false, 2, ioTIFF_UNCOMPRESSED, 3, 2, ioTIFF_UNCOMPRESSED},
    // Samples that straddle bytes.
    {"Colour3_Palette", ie24RGB, 8, false, 3, ioTIFF_LZW, 3, 3, ioTIFF_LZW},
    {"Grey7_FromColour", ie24RGB, 128, true, 7, ioTIFF_UNCOMPRESSED, 1, 7, ioTIFF_UNCOMPRESSED},
    {"Colour16_PaletteOf8", ie24RGB, 50, false, 16, ioTIFF_ZIP, 3, 8, ioTIFF_ZIP},
    {"Grey8_FromColour", ie24RGB, 256, true, 8, ioTIFF_UNCOMPRESSED, 1, 8, ioTIFF_UNCOMPRESSED},
    {"Grey4_FromColour", ie24RGB, 16, true, 4, ioTIFF_LZW, 1, 4, ioTIFF_LZW},
    {"Grey16_FromColour", ie24RGB, 256, true, 16, ioTIFF_UNCOMPRESSED, 1, 16, ioTIFF_UNCOMPRESSED},
    {"JPEGRequest_Palette_Uncompressed", ie24RGB, 30, false, 8, ioTIFF_JPEG, 3, 8, ioTIFF_UNCOMPRESSED},
    {"G4Request_Grey_Uncompressed", ie24RGB, 256, true, 8, ioTIFF_G4FAX, 1, 8, ioTIFF_UNCOMPRESSED},
    {"ReversedGreyPalette_StaysPalette", ie8p, 64, true, 8, ioTIFF_UNCOMPRESSED, 3, 8, ioTIFF_UNCOMPRESSED},
    {"Palette8_AsPaletteOf4", ie8p, 16, false, 4, ioTIFF_LZW, 3, 4, ioTIFF_LZW},
    {"GreyPalette8_AsGrey4", ie8p, 16, true, 4, ioTIFF_PACKBITS, 1, 4, ioTIFF_PACKBITS},
    {"Grey4_FromGreyImage", ie8g, 16, true, 4, ioTIFF_UNCOMPRESSED, 1, 4, ioTIFF_UNCOMPRESSED},
};

void PrintTo(const OneSampleCase& c, std::ostream* os) { *os << c.name; }

class TiffOneSampleTest : public TiffWriteTest, public ::testing::WithParamInterface<OneSampleCase> {};

TEST_P(TiffOneSampleTest, ColoursSurvive) {
  const OneSampleCase& c = GetParam();
  auto image = DrawFewColours(c.format, c.colours, c.grey);
  TIOParamsVals params;
  params.TIFF_Compression = c.compression;
  params.BitsPerSample = c.bits;
  params.SamplesPerPixel = 1;
  const WriteResult written = WriteToMemory(image.get(), params);
  ASSERT_EQ(written.pages, 1);
  const auto file = dir_ / "page.tif";
  SaveBytes(file, written.bytes);
  EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));

  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(262)->second.values, std::to_string(c.photometricTag));
  EXPECT_EQ(tags.find(258)->second.values, std::to_string(c.storedBits));
  EXPECT_EQ(tags.find(277)->second.values, "1");
  EXPECT_EQ(tags.count(320), c.photometricTag == 3 ? 1u : 0u);
  if (c.photometricTag == 3) {
    EXPECT_EQ(tags.find(320)->second.count, 3u << c.storedBits);
  }
  // The record says how the page was stored.
  EXPECT_EQ(params.TIFF_Compression, c.storedCompression);
  EXPECT_EQ(params.BitsPerSample, c.storedBits);
  EXPECT_EQ(params.TIFF_PhotometInterpret, c.photometricTag == 3 ? ioTIFF_RGBPALETTE : ioTIFF_BLACKISZERO);

  // Palette pages keep every colour exactly; grey pages below 8 bits keep the level's step.
  // libtiff's RGBA reader takes 1, 2, 4, 8 and 16 bits; the program's reader checks the others.
  const int tolerance = c.photometricTag == 1 && c.storedBits < 8 ? 255 / ((1 << c.storedBits) - 1) : 0;
  const bool libtiffDepth = (c.storedBits & (c.storedBits - 1)) == 0;
  EXPECT_LE(MaxDifference(libtiffDepth ? RGBAPixels(dir_, file) : ReadBackRGBA(written.bytes), ExpectedRGBA(*image, false)),
            tolerance);
}

INSTANTIATE_TEST_SUITE_P(Conversions, TiffOneSampleTest, ::testing::ValuesIn(kOneSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A colour image asked for 1 bit: with two colours the darker is black whatever its place; with
// more it is converted by the general rule (a threshold, so it stays bilevel).
TEST_F(TiffWriteTest, BilevelFromColourKeepsTheDarkerColourBlack) {
  for (const bool threeColours : {false, true}) {
    auto image = std::make_unique<TIEBitmap>(64, 40, ie24RGB);
    image->Fill(0x2080F0);  // a light colour (TColor: blue low byte is 0xF0 ... red)
    image->FillRect(10, 10, 30, 20, 0x400000);  // dark blue
    if (threeColours) image->FillRect(40, 5, 50, 30, 0x000000);
    TIOParamsVals params;
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    params.TIFF_Compression = ioTIFF_G4FAX;
    const auto file = dir_ / "bilevel.tif";
    SaveBytes(file, WriteToMemory(image.get(), params).bytes);
    const auto rgba = RGBAPixels(dir_, file);
    ASSERT_EQ(rgba.size(), 64u * 40u * 4u);
    auto grey = [&](int x, int y) { return rgba[(size_t(y) * 64 + size_t(x)) * 4]; };
    EXPECT_EQ(grey(0, 0), 255) << threeColours;
    EXPECT_EQ(grey(15, 15), 0) << threeColours;
    EXPECT_EQ(TiffDump(file).at(0).find(262)->second.values, "0");
  }
}

// A colour page asked for fax coding is stored uncompressed in its own colours, and the
// record says so.
TEST_F(TiffWriteTest, ColourPageWithFaxCompressionIsStoredUncompressed) {
  auto image = DrawImage(ie24RGB, 120, 80);
  TIOParamsVals params;
  params.TIFF_Compression = ioTIFF_G3FAX2D;
  const auto file = dir_ / "colour.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(259)->second.values, "1");
  EXPECT_EQ(tags.find(262)->second.values, "2");
  EXPECT_EQ(tags.count(266) + tags.count(292) + tags.count(327), 0u);
  EXPECT_EQ(params.TIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(MaxDifference(RGBAPixels(dir_, file), ExpectedRGBA(*image, false)), 0);
}

// A bilevel image asked for a colour layout is stored as RGB from a converted copy; the
// caller's image is not changed.
TEST_F(TiffWriteTest, BilevelImageAskedForRGBIsStoredAsRGB) {
  auto image = DrawImage(ie1g, 200, 100);
  const std::vector<uint8_t> before = ExpectedSamples(*image, false, false);
  TIOParamsVals params;  // 8 bits, 3 samples
  const auto file = dir_ / "rgb.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(258)->second.values, "8 8 8");
  EXPECT_EQ(MaxDifference(RGBAPixels(dir_, file), ExpectedRGBA(*image, false)), 0);
  EXPECT_EQ(image->GetPixelFormat(), ie1g);
  EXPECT_EQ(ExpectedSamples(*image, false, false), before);
}

// CMYK and CIELab pages made from a 24-bit image: the stored samples are the row converter's
// colours (CMYK as ink amounts), in a page libtiff reads without a complaint.
TEST_F(TiffWriteTest, ColourSpacesFromRGB) {
  auto image = DrawImage(ie24RGB, 160, 90);
  for (const auto photometric : {ioTIFF_CMYK, ioTIFF_CIELAB}) {
    const bool cmyk = photometric == ioTIFF_CMYK;
    TIOParamsVals params;
    params.TIFF_PhotometInterpret = photometric;
    params.TIFF_Compression = ioTIFF_LZW;
    const auto file = dir_ / "space.tif";
    SaveBytes(file, WriteToMemory(image.get(), params).bytes);
    EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));
    const auto tags = TiffDump(file).at(0);
    EXPECT_EQ(tags.find(262)->second.values, cmyk ? "5" : "8");
    EXPECT_EQ(tags.find(277)->second.values, cmyk ? "4" : "3");
    EXPECT_EQ(tags.count(317), 0u) << "no predictor outside RGB";

    std::vector<uint8_t> expected;
    std::vector<uint8_t> row(size_t(image->GetWidth()) * 4);
    for (int32_t y = 0; y < image->GetHeight(); ++y) {
      IEConvertColorRow(image->GetScanline(y), crfBGR, row.data(), cmyk ? crfCMYK : crfCIELab, image->GetWidth(), nullptr);
      for (size_t i = 0; i < size_t(image->GetWidth()) * (cmyk ? 4 : 3); ++i)
        expected.push_back(cmyk ? uint8_t(255 - row[i]) : row[i]);
    }
    const auto decoded = DecodedPage(dir_, file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(FirstDifference(JoinStrips(*decoded), expected), -1) << photometric;
  }
}

// Without an LZW coder installed an LZW request is stored uncompressed.
TEST_F(TiffWriteTest, LZWWithoutCoderIsStoredUncompressed) {
  IEGlobalTIFFLZWCompress = nullptr;
  auto image = DrawImage(ie24RGB, 64, 64);
  TIOParamsVals params;
  params.TIFF_Compression = ioTIFF_LZW;
  params.TIFF_LZWCompress = nullptr;
  const auto file = dir_ / "plain.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(259)->second.values, "1");
  EXPECT_EQ(tags.count(317), 0u);
  EXPECT_EQ(params.TIFF_Compression, ioTIFF_UNCOMPRESSED);
}

// ---------------------------------------------------------------------------------------------
// Tags

TEST_F(TiffWriteTest, DescriptiveTagsAreStoredOnceEachInAscendingOrder) {
  auto image = DrawImage(ie24RGB, 40, 30);
  TIOParamsVals params;
  params.SetDpiX(300);
  params.SetDpiY(150);
  params.TIFF_DocumentName = "Contract";          // 8 bytes: out of line
  params.TIFF_PageName = "p1";                     // 2 bytes and NUL: in the entry
  params.TIFF_ImageDescription = "Scanned page";
  params.TIFF_PageNumber = 2;
  params.TIFF_PageCount = 5;
  params.TIFF_XPos = 3;
  // EXIF data carries its own description, resolutions and resolution unit: still one entry
  // per tag, the page's values.
  params.EXIF_HasEXIFData = true;
  params.EXIF_ImageDescription = "Camera text";
  params.EXIF_Make = "Maker";
  const auto file = dir_ / "tags.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));

  const auto tags = TiffDump(file).at(0);
  uint32_t previous = 0;
  for (const auto& [tag, entry] : tags) {
    EXPECT_EQ(tags.count(tag), 1u) << "tag " << tag;
    EXPECT_GT(entry.count, 0u) << "tag " << tag;
    EXPECT_GE(tag, previous);
    previous = tag;
  }
  EXPECT_EQ(tags.find(282)->second.values, "300");
  EXPECT_EQ(tags.find(283)->second.values, "150");
  EXPECT_EQ(tags.find(296)->second.values, "2");
  EXPECT_EQ(tags.find(270)->second.values, "Scanned page\\0");
  EXPECT_EQ(tags.find(269)->second.values, "Contract\\0");
  EXPECT_EQ(tags.find(269)->second.count, 9u);
  EXPECT_EQ(tags.find(285)->second.values, "p1\\0");
  EXPECT_EQ(tags.find(285)->second.count, 3u);
  EXPECT_EQ(tags.find(297)->second.values, "2 5");
  EXPECT_EQ(tags.find(286)->second.values, "3");
  EXPECT_EQ(tags.count(287), 0u) << "a position of 0 is not written";
  EXPECT_EQ(tags.find(254)->second.values, "0");
  EXPECT_EQ(tags.find(271)->second.values, "Maker\\0");
  EXPECT_EQ(tags.count(34665), 0u) << "an EXIF IFD with nothing in it is left out";
}

// The orientation a page carries is stored whether or not it has EXIF data, so that a page read
// from a file that tells viewers how to turn it says so again when written; a page turned
// upright (0) stands as stored, and without EXIF data the default needs no entry.
TEST_F(TiffWriteTest, TheOrientationIsStoredWithOrWithoutExifData) {
  struct Case {
    const char* name;
    bool exif;
    int32_t orientation;
    const char* stored;  // tiffdump's value of tag 274, nullptr for none
  };
  const Case cases[] = {
      {"turned right, no EXIF data", false, 6, "6"},
      {"upside down, no EXIF data", false, 3, "3"},
      {"the default, no EXIF data", false, 1, nullptr},
      {"turned upright, no EXIF data", false, 0, nullptr},
      {"turned left, with EXIF data", true, 8, "8"},
      {"turned upright, with EXIF data", true, 0, "1"},
  };
  auto image = DrawImage(ie8g, 24, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.EXIF_HasEXIFData = c.exif;
    params.EXIF_DateTimeOriginal = c.exif ? "2026:01:02 03:04:05" : "";
    params.SetTIFFOrientation(c.orientation);
    const auto file = dir_ / "orientation.tif";
    SaveBytes(file, WriteToMemory(image.get(), params).bytes);
    EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));
    const auto tags = TiffDump(file).at(0);
    ASSERT_EQ(tags.count(274), c.stored != nullptr ? 1u : 0u);
    if (c.stored != nullptr) {
      EXPECT_EQ(tags.find(274)->second.values, c.stored);
    }
  }
}

// The exact resolution read from a file survives when the page's dots per inch still match it.
TEST_F(TiffWriteTest, ExactResolutionIsKept) {
  auto image = DrawImage(ie8g, 20, 20);
  TIOParamsVals params;
  params.SetEXIFXResolution(72.5);  // as a reader stores 72.5 dpi: DpiX 72
  params.SetDpiY(96);
  params.EXIF_YResolution = 200;    // no longer the page's resolution
  const auto file = dir_ / "res.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(282)->second.values, "72.5");
  EXPECT_EQ(tags.find(283)->second.values, "96");
}

// Without an image the IFD holds only the descriptive tags (the base of an EXIF block).
TEST_F(TiffWriteTest, NoImageWritesDescriptiveTagsOnly) {
  TIOParamsVals params;
  params.SetDpiX(300);
  params.SetDpiY(300);
  params.TIFF_ImageDescription = "Only tags";
  const WriteResult written = WriteToMemory(nullptr, params);
  ASSERT_EQ(written.pages, 1);
  const auto file = dir_ / "tags_only.tif";
  SaveBytes(file, written.bytes);
  const auto tags = TiffDump(file).at(0);
  std::vector<uint32_t> numbers;
  for (const auto& [tag, entry] : tags) numbers.push_back(tag);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{270, 282, 283, 296}));
}

// Pages that cannot be stored are refused with the abort flag: an empty image, and data that
// would lie past the 4 GB a TIFF file can address (a counting stream placed just below them).
TEST_F(TiffWriteTest, PagesThatCannotBeStoredAreRefused) {
  TIEBitmap empty;
  TIOParamsVals params;
  const WriteResult none = WriteToMemory(&empty, params);
  EXPECT_EQ(none.pages, 0);
  EXPECT_TRUE(none.aborted);

  auto image = DrawImage(ie24RGB, 64, 64);
  // The 12288 bytes of pixels cross the limit; the page starts past it.
  for (const int64_t start : {int64_t(0xFFFFFFFF) - 5000, int64_t(0xFFFFFFFF) + 10}) {
    TNulStream stream;
    ASSERT_EQ(stream.Seek(start, soBeginning), start);
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    EXPECT_EQ(WriteTiffPage(stream, false, image.get(), params, progress), 0) << start;
    EXPECT_TRUE(aborted) << start;
  }
}

// IPTC data counts LONGs: a 10-byte record list is padded to 12 bytes, so the count of 3 covers
// only bytes in the file; the data read back is the list.
TEST_F(TiffWriteTest, IPTCIsPaddedToItsCount) {
  auto image = DrawImage(ie8g, 16, 16);
  TIOParamsVals params;
  params.IPTC_Info.AddStringItem(2, 5, "A");  // record version (5 bytes) + this dataset (6)
  const std::vector<uint8_t> data = params.IPTC_Info.SaveToBuffer(false);
  const WriteResult written = WriteToMemory(image.get(), params);
  const auto file = dir_ / "iptc.tif";
  SaveBytes(file, written.bytes);
  const auto tags = TiffDump(file).at(0);
  ASSERT_EQ(tags.count(33723), 1u);
  const DumpedTag& iptc = tags.find(33723)->second;
  EXPECT_EQ(iptc.type, "LONG");
  EXPECT_EQ(iptc.count, (data.size() + 3) / 4);
  EXPECT_FALSE(HasLibtiffComplaint(TiffInfo(file)));
}

}  // namespace
}  // namespace kestrava::test
