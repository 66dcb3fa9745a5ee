// Tests of the pixel-format conversion of the image container: the matrix of every source and
// destination format against values worked out from the conversion formulas (by an independent
// transcription of them), the black-and-white and palette conversions, the display range of
// 16-bit grey, the colour spaces, and what happens when memory for a conversion cannot be had.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecmykprofile.h"
#include "core/iecolorspace.h"
#include "tests/core/iebitmap_places.h"
#include "tests/core/scoped_value.h"

namespace {

using kestrava::test::ScopedValue;

using kestrava::test::MakeImageIn;
using kestrava::test::Place;
using kestrava::test::PlaceName;

// Indexed by TIEPixelFormat, in the same order as kFormatNames, so a new format needs an entry in
// both. The 1 for ie1g is not a real pixel size: eight of its pixels share a byte, and the helpers
// below handle that format apart.
constexpr int32_t kBytesPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 2, 3, 4, 4, 6, 3, 4};
constexpr const char* kFormatNames[IEPixelFormatCount] = {
    "ieNone", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB", "ie32f", "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};

// Gives the bytes as they lie in memory, so expected values follow the machine's byte order: 40000
// is 0x9C40 and comes out as 64, 156 on a little-endian machine. T must be a type that may be
// copied with memcpy.
template <typename T>
std::vector<uint8_t> BytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The stored bytes of the representative pixel of each source format: a 1-bit white pixel,
// palette entry 1 = (R 200, G 100, B 50), grey 100, 16-bit grey 40000, (200, 100, 50), float
// 0.5, CMYK (200, 100, 50, 200), RGB48 (51500, 25800, 12900), Lab (150, 20, -30) and
// (200, 100, 50) with alpha 77.
std::vector<uint8_t> SourceBytes(TIEPixelFormat format) {
  // The 24-bit and 32-bit colour formats store blue first, so (200, 100, 50) is written 50, 100,
  // 200, whereas RGB48 stores red first. Lab's a and b are signed bytes, -30 being stored as 226.
  switch (format) {
    case ie1g: return {0x80};
    case ie8p: return {1};
    case ie8g: return {100};
    case ie16g: return BytesOf(uint16_t{40000});
    case ie24RGB: return {50, 100, 200};
    case ie32f: return BytesOf(0.5f);
    case ieCMYK: return {200, 100, 50, 200};
    case ieRGB48: return BytesOf(TIERGB48{51500, 25800, 12900});
    case ieCIELab: return {150, 20, static_cast<uint8_t>(-30)};
    case ie32RGB: return {50, 100, 200, 77};
    default: return {};
  }
}

// Builds an image whose pixels all hold the representative value of the format. The result is null
// when MakeImageIn gives no image, so a caller that runs over several places has to check it.
std::unique_ptr<TIEBitmap> MakeSource(Place place, TIEPixelFormat format, int32_t width = 1,
                                      int32_t height = 1) {
  auto image = MakeImageIn(place, width, height, format);
  if (!image) return nullptr;
  const std::vector<uint8_t> bytes = SourceBytes(format);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->GetScanline(y);
    std::memset(row, 0, static_cast<size_t>(image->GetRowLen()));
    if (format == ie1g) {
      // Whole bytes are filled, so the unused bits of the last byte are set too: a width of 13
      // fills 2 bytes, or 16 bits.
      std::fill_n(row, (width + 7) / 8, uint8_t{0xFF});
    } else {
      for (int32_t x = 0; x < width; ++x) std::memcpy(row + x * bytes.size(), bytes.data(), bytes.size());
    }
  }
  // An ie8p pixel is only an index, here 1, so its colour must be put in the palette. The triple
  // is written blue, green, red.
  if (format == ie8p) image->SetPaletteColor(1, TIERGBTriple{50, 100, 200});
  return image;
}

// Pixel (x, y) as stored; for ie8p the colour its index shows, for ie1g its bit as 0x80 or 0.
std::vector<uint8_t> ResultBytes(TIEBitmap& image, int32_t x = 0, int32_t y = 0) {
  // For ie1g the leftmost pixel is the highest bit of its byte. Pixel 10 is therefore found in
  // byte 1 and shifted left by 2 to reach 0x80.
  const uint8_t* row = image.GetScanline(y);
  switch (image.GetPixelFormat()) {
    case ie1g: return {static_cast<uint8_t>((row[x >> 3] << (x & 7)) & 0x80)};
    case ie8p: {
      // Starting from 1, 2, 3 makes an entry that GetPaletteColor leaves unwritten visible, since
      // no row of the table expects that colour.
      TIERGBTriple c{1, 2, 3};
      image.GetPaletteColor(row[x], c);
      return {c.b, c.g, c.r};
    }
    default: {
      const int32_t bpp = kBytesPerPixel[image.GetPixelFormat()];
      return std::vector<uint8_t>(row + x * bpp, row + (x + 1) * bpp);
    }
  }
}

// One row of the conversion table: the representative pixel of one format and what it must become
// in another.
struct PairCase {
  TIEPixelFormat from;
  TIEPixelFormat to;
  std::vector<uint8_t> expected;  // as ResultBytes gives it
};

// GoogleTest finds this by argument-dependent lookup when PrintToString is called, so it must stay
// in the namespace of PairCase. A failure then reads "ie8p to ie8g" instead of a dump of the
// struct.
void PrintTo(const PairCase& c, std::ostream* os) { *os << kFormatNames[c.from] << " to " << kFormatNames[c.to]; }

// Worked out from the formulas: grey8 with the weights 21/71/8, grey16 and float grey with
// 212/713/75 and 0.2126/0.7152/0.0722, x 257 widening, CMYK by the arithmetic rule (the table
// runs without colour management), the sRGB/Lab formulas, ordered dither at matrix cell 0.
const PairCase kPairs[] = {
    {ie1g, ie8p, {255, 255, 255}},
    {ie1g, ie8g, {255}},
    {ie1g, ie16g, {255, 255}},
    {ie1g, ie24RGB, {255, 255, 255}},
    {ie1g, ie32f, {0, 0, 128, 63}},
    {ie1g, ieCMYK, {255, 255, 255, 255}},
    {ie1g, ieRGB48, {255, 255, 255, 255, 255, 255}},
    {ie1g, ieCIELab, {250, 0, 0}},
    {ie1g, ie32RGB, {255, 255, 255, 255}},
    {ie8p, ie1g, {128}},
    {ie8p, ie8g, {117}},
    {ie8p, ie16g, {232, 117}},
    {ie8p, ie24RGB, {50, 100, 200}},
    {ie8p, ie32f, {6, 57, 236, 62}},
    {ie8p, ieCMYK, {255, 127, 63, 200}},
    {ie8p, ieRGB48, {200, 200, 100, 100, 50, 50}},
    {ie8p, ieCIELab, {134, 36, 45}},
    {ie8p, ie32RGB, {50, 100, 200, 255}},
    {ie8g, ie1g, {128}},
    {ie8g, ie8p, {100, 100, 100}},
    {ie8g, ie16g, {100, 100}},
    {ie8g, ie24RGB, {100, 100, 100}},
    {ie8g, ie32f, {201, 200, 200, 62}},
    {ie8g, ieCMYK, {255, 255, 255, 100}},
    {ie8g, ieRGB48, {100, 100, 100, 100, 100, 100}},
    {ie8g, ieCIELab, {105, 0, 0}},
    {ie8g, ie32RGB, {100, 100, 100, 255}},
    {ie16g, ie1g, {128}},
    {ie16g, ie8p, {156, 156, 156}},
    {ie16g, ie8g, {156}},
    {ie16g, ie24RGB, {156, 156, 156}},
    {ie16g, ie32f, {156, 64, 28, 63}},
    {ie16g, ieCMYK, {255, 255, 255, 156}},
    {ie16g, ieRGB48, {64, 156, 64, 156, 64, 156}},
    {ie16g, ieCIELab, {160, 0, 0}},
    {ie16g, ie32RGB, {156, 156, 156, 255}},
    {ie24RGB, ie1g, {128}},
    {ie24RGB, ie8p, {50, 100, 200}},
    {ie24RGB, ie8g, {117}},
    {ie24RGB, ie16g, {232, 117}},
    {ie24RGB, ie32f, {6, 57, 236, 62}},
    {ie24RGB, ieCMYK, {255, 127, 63, 200}},
    {ie24RGB, ieRGB48, {200, 200, 100, 100, 50, 50}},
    {ie24RGB, ieCIELab, {134, 36, 45}},
    {ie24RGB, ie32RGB, {50, 100, 200, 255}},
    {ie32f, ie1g, {128}},
    {ie32f, ie8p, {127, 127, 127}},
    {ie32f, ie8g, {127}},
    {ie32f, ie16g, {255, 127}},
    {ie32f, ie24RGB, {127, 127, 127}},
    {ie32f, ieCMYK, {255, 255, 255, 127}},
    {ie32f, ieRGB48, {255, 127, 255, 127, 255, 127}},
    {ie32f, ieCIELab, {132, 0, 0}},
    {ie32f, ie32RGB, {127, 127, 127, 255}},
    {ieCMYK, ie1g, {128}},
    {ieCMYK, ie8p, {39, 78, 156}},
    {ieCMYK, ie8g, {91}},
    {ieCMYK, ie16g, {248, 91}},
    {ieCMYK, ie24RGB, {39, 78, 156}},
    {ieCMYK, ie32f, {245, 64, 184, 62}},
    {ieCMYK, ieRGB48, {156, 156, 78, 78, 39, 39}},
    {ieCMYK, ieCIELab, {105, 29, 36}},
    {ieCMYK, ie32RGB, {39, 78, 156, 255}},
    {ieRGB48, ie1g, {128}},
    {ieRGB48, ie8p, {50, 100, 201}},
    {ieRGB48, ie8g, {117}},
    {ieRGB48, ie16g, {72, 118}},
    {ieRGB48, ie24RGB, {50, 100, 201}},
    {ieRGB48, ie32f, {200, 230, 237, 62}},
    {ieRGB48, ieCMYK, {255, 126, 63, 201}},
    {ieRGB48, ieCIELab, {134, 36, 45}},
    {ieRGB48, ie32RGB, {50, 100, 201, 255}},
    {ieCIELab, ie1g, {128}},
    {ieCIELab, ie8p, {194, 132, 150}},
    {ieCIELab, ie8g, {140}},
    {ieCIELab, ie16g, {3, 141}},
    {ieCIELab, ie24RGB, {194, 132, 150}},
    {ieCIELab, ie32f, {121, 218, 12, 63}},
    {ieCIELab, ieCMYK, {197, 173, 255, 194}},
    {ieCIELab, ieRGB48, {150, 150, 132, 132, 194, 194}},
    {ieCIELab, ie32RGB, {194, 132, 150, 255}},
    {ie32RGB, ie1g, {128}},
    {ie32RGB, ie8p, {50, 100, 200}},
    {ie32RGB, ie8g, {117}},
    {ie32RGB, ie16g, {232, 117}},
    {ie32RGB, ie24RGB, {50, 100, 200}},
    {ie32RGB, ie32f, {6, 57, 236, 62}},
    {ie32RGB, ieCMYK, {255, 127, 63, 200}},
    {ie32RGB, ieRGB48, {200, 200, 100, 100, 50, 50}},
    {ie32RGB, ieCIELab, {134, 36, 45}},
};

// One test per source format and place; each converts to every other format.
class ConversionMatrix : public testing::TestWithParam<std::tuple<TIEPixelFormat, Place>> {};

// Runs the table rows of one source format in one place. As an example, (200, 100, 50) to ie8g is
// (200 x 21 + 100 x 71 + 50 x 8) / 100 = 117. To ie16g the samples are widened by 257 first,
// giving 30184, or 0x75E8, stored as 232, 117.
TEST_P(ConversionMatrix, EveryPairGivesTheFormulaValue) {
  const auto& [from, place] = GetParam();
  const ScopedValue<bool> arithmeticCMYK(IECMYKColorManagement, false);
  int32_t pairs = 0;
  for (const PairCase& c : kPairs) {
    if (c.from != from) continue;
    SCOPED_TRACE(testing::PrintToString(c));
    ++pairs;
    // Conversion changes the image in place, so each row needs a fresh source.
    auto image = MakeSource(place, c.from);
    ASSERT_NE(image, nullptr);
    // Selects the ordered dither, which matters for the ie1g rows alone. Pixel (0, 0) meets matrix
    // value 0, so any grey level above 0 turns white; that is why all those rows expect 128.
    image->BWConversion = 0;
    ASSERT_TRUE(image->ConvertToPixelFormat(c.to));
    EXPECT_EQ(image->GetPixelFormat(), c.to);
    EXPECT_EQ(image->GetWidth(), 1);
    EXPECT_EQ(ResultBytes(*image), c.expected);
  }
  // Without this count a source format whose rows were missing from the table would pass with
  // nothing checked.
  EXPECT_EQ(pairs, IEPixelFormatCount - 2);  // every format but ieNone and the source's own
}

// Ten formats in two places make twenty tests. GoogleTest wants each generated name to be unique
// and made of letters, digits and underscores, which binds both kFormatNames and the text
// PlaceName returns.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConversionMatrix,
    testing::Combine(testing::Values(ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB),
                     testing::Values(Place::Memory, Place::File)),
    [](const testing::TestParamInfo<std::tuple<TIEPixelFormat, Place>>& info) {
      return std::string(kFormatNames[std::get<0>(info.param)]) + "_" + PlaceName(std::get<1>(info.param));
    });

// A wider image gives every pixel of every row the same value, whatever the row padding.
TEST(Conversion, WholeRowsAreConverted) {
  // Thirteen pixels take 39 bytes as 24-bit colour and 78 as RGB48. Neither is a multiple of 4, so
  // rows rounded up to such a boundary have padding that must not be taken for pixels.
  auto image = MakeSource(Place::Memory, ie24RGB, 13, 3);
  ASSERT_TRUE(image->ConvertToPixelFormat(ieRGB48));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x)
      EXPECT_EQ(ResultBytes(*image, x, y), BytesOf(TIERGB48{200 * 257, 100 * 257, 50 * 257})) << x << "," << y;
}

TEST(Conversion, GreyFromColourUsesThePercentWeights) {
  struct Case {
    TIERGBTriple colour;
    uint8_t grey;
  };
  // The triples are blue first, so the first case is pure red: 255 x 21 / 100 is 53.55, cut to 53.
  // The three parts cut one by one add up to 254, so white reaches 255 only if the weighted sum is
  // formed before the division.
  const Case cases[] = {{{0, 0, 255}, 53}, {{0, 255, 0}, 181}, {{255, 0, 0}, 20}, {{255, 255, 255}, 255}};
  for (const Case& c : cases) {
    TIEBitmap image(1, 1, ie24RGB);
    std::memcpy(image.GetScanline(0), &c.colour, 3);
    ASSERT_TRUE(image.ConvertToPixelFormat(ie8g));
    EXPECT_EQ(image.GetScanline(0)[0], c.grey);
  }
}

// An 8 x 8 image of one grey level, dithered.
std::vector<uint8_t> DitheredBlock(uint8_t grey) {
  // Eight pixels of one bit fill exactly one byte, so the returned vector holds one byte per row,
  // with the leftmost pixel in the highest bit.
  TIEBitmap image(8, 8, ie8g);
  for (int32_t y = 0; y < 8; ++y) std::memset(image.GetScanline(y), grey, 8);
  image.BWConversion = 0;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(image.ConvertToPixelFormat(ie1g));
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < 8; ++y) rows.push_back(image.GetScanline(y)[0]);
  return rows;
}

TEST(Conversion, OrderedDitherSetsThePixelsWhoseMatrixValueIsBelowTheLevel) {
  // The 8 x 8 Bayer matrix, indexed [x mod 8][y mod 8] (x the column).
  const int32_t matrix[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  struct Case {
    uint8_t grey;
    int32_t level;
    int32_t white;
  };
  // The level is the grey divided by 4 and cut: 128 gives 32, 255 gives 63 and 7 gives 1. The
  // matrix holds each value from 0 to 63 once, so the number of values below the level, and with
  // it the number of white pixels, equals the level.
  const Case cases[] = {{128, 32, 32}, {255, 63, 63}, {0, 0, 0}, {7, 1, 1}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> rows = DitheredBlock(c.grey);
    int32_t white = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        // Shifting left by x brings pixel x to the top bit; the mask drops what the shift pushed
        // beyond the byte.
        const bool set = ((rows[y] << x) & 0x80) != 0;
        EXPECT_EQ(set, matrix[x][y] < c.level) << int(c.grey) << " at " << x << "," << y;
        white += set;
      }
    EXPECT_EQ(white, c.white) << int(c.grey);
  }
  // White leaves only the cell holding 63 black: column 7 of row 0.
  EXPECT_EQ(DitheredBlock(255)[0], 0xFE);
}

TEST(Conversion, ThresholdUsesTheAverageGrey) {
  // Two columns, grey 40 and 200: the average grey is 120, so only the bright column is white.
  TIEBitmap image(2, 4, ie8g);
  for (int32_t y = 0; y < 4; ++y) {
    image.GetScanline(y)[0] = 40;
    image.GetScanline(y)[1] = 200;
  }
  // Method 1 is the threshold at the average grey, in contrast to the ordered dither of method 0.
  image.BWConversion = 1;
  ASSERT_TRUE(image.ConvertToPixelFormat(ie1g));
  // Only the two highest bits belong to the image, so the mask leaves out the six unused ones.
  // 0x40 means the left pixel is black and the right one white.
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(image.GetScanline(y)[0] & 0xC0, 0x40);
}

TEST(Conversion, ThresholdOfSixteenBitGreyComparesOnTheSameScale) {
  // The average of 16-bit samples is on the 16-bit scale; compared with the samples' high
  // bytes as it stands it would make every pixel black.
  TIEBitmap image(2, 1, ie16g);
  auto* row = reinterpret_cast<uint16_t*>(image.GetScanline(0));
  // The average of 0x1000 and 0xF000 is 0x8000, whose high byte is 0x80. The samples' high bytes
  // 0x10 and 0xF0 lie on either side of it, so just the second pixel becomes white.
  row[0] = 0x1000;
  row[1] = 0xF000;
  image.BWConversion = 1;
  ASSERT_TRUE(image.ConvertToPixelFormat(ie1g));
  EXPECT_EQ(image.GetScanline(0)[0] & 0xC0, 0x40);
}

TEST(Conversion, UnknownBlackAndWhiteMethodKeepsTheImage) {
  auto image = MakeSource(Place::Memory, ie24RGB);
  // Neither of the two methods used above. The refusal has to come before the pixels or the format
  // are touched, as the checks after it show.
  image->BWConversion = 2;
  EXPECT_FALSE(image->ConvertToPixelFormat(ie1g));
  EXPECT_EQ(image->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(ResultBytes(*image), SourceBytes(ie24RGB));
}

TEST(Conversion, SixteenBitGreyUsesTheDisplayRange) {
  struct Case {
    uint16_t sample;
    uint8_t grey;
  };
  // The range 1000 to 2000 is spread over 0 to 255, and samples outside it are held at the ends:
  // 1500 gives 500 x 255 / 1000 = 127.5, cut to 127.
  const Case cases[] = {{500, 0}, {1000, 0}, {1500, 127}, {2000, 255}, {3000, 255}};
  for (const Case& c : cases) {
    TIEBitmap image(1, 1, ie16g);
    std::memcpy(image.GetScanline(0), &c.sample, 2);
    // The range belongs to the image and must be set before the conversion that uses it.
    image.RangeMin = 1000;
    image.RangeMax = 2000;
    ASSERT_TRUE(image.ConvertToPixelFormat(ie24RGB));
    EXPECT_EQ(ResultBytes(image), (std::vector<uint8_t>{c.grey, c.grey, c.grey})) << c.sample;
  }
}

TEST(Conversion, FloatSamplesOutsideTheUnitRangeSaturate) {
  struct Case {
    float sample;
    TIEPixelFormat to;
    std::vector<uint8_t> expected;
  };
  // Values are limited to 0 to 1 before they are scaled, for 8-bit and 16-bit results alike; 255,
  // 255 are the two bytes of 65535.
  const Case cases[] = {
      {1.2f, ie8g, {255}},  // 306 would wrap to 50
      {-0.5f, ie8g, {0}},
      {1.2f, ie16g, {255, 255}},
      {2.0f, ie24RGB, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    TIEBitmap image(1, 1, ie32f);
    std::memcpy(image.GetScanline(0), &c.sample, 4);
    ASSERT_TRUE(image.ConvertToPixelFormat(c.to));
    EXPECT_EQ(ResultBytes(image), c.expected) << c.sample << " to " << kFormatNames[c.to];
  }
}

TEST(Conversion, ColourToPaletteBuildsTheExactPaletteOfFewColours) {
  const TIERGBTriple colours[3] = {{10, 20, 30}, {200, 100, 0}, {0, 255, 0}};
  TIEBitmap image(6, 2, ie24RGB);
  // The first row shows the colours in the order 0, 1, 2, and the palette is expected to list them
  // in that order. Each index can then be foretold as (x + y) % 3.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) std::memcpy(image.GetScanline(y) + 3 * x, &colours[(x + y) % 3], 3);
  ASSERT_TRUE(image.ConvertToPixelFormat(ie8p));
  for (int32_t i = 0; i < 3; ++i) {
    TIERGBTriple entry;
    image.GetPaletteColor(i, entry);
    EXPECT_EQ(entry, colours[i]) << i;
  }
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(image.GetScanline(y)[x], (x + y) % 3);
}

TEST(Conversion, PaletteColourCountLimitsThePalette) {
  // A gradient of 64 colours quantized to 4: no index beyond 3, every pixel near its colour.
  TIEBitmap image(64, 1, ie24RGB);
  for (int32_t x = 0; x < 64; ++x) {
    // Blue and green rise from 0 to 252 while red falls from 255 to 3, so the 64 colours are all
    // different and lie on one line.
    const TIERGBTriple c{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(x * 4), static_cast<uint8_t>(255 - x * 4)};
    std::memcpy(image.GetScanline(0) + 3 * x, &c, 3);
  }
  // The conversion overwrites the pixels, so a copy is kept to compare the shown colours with.
  TIEBitmap original;
  original.Assign(&image);
  image.PaletteColorCount = 4;
  ASSERT_TRUE(image.ConvertToPixelFormat(ie8p));
  for (int32_t x = 0; x < 64; ++x) {
    const uint8_t index = image.GetScanline(0)[x];
    ASSERT_LT(index, 4);
    TIERGBTriple shown;
    image.GetPaletteColor(index, shown);
    const uint8_t* o = original.GetScanline(0) + 3 * x;
    // The three channel differences together may reach 120. Four equal bands of 16 colours span 60
    // per channel, so a colour in the middle of its band is at most 30 away in each, or 90 in all,
    // which leaves some room for uneven bands.
    EXPECT_LE(std::abs(shown.b - o[0]) + std::abs(shown.g - o[1]) + std::abs(shown.r - o[2]), 3 * 40) << x;
  }
}

TEST(Conversion, CopyAndConvertFormatLeavesTheSourceAsItWas) {
  // CMYK to grey has no rule of its own: it goes through 24-bit colour, on a copy.
  auto source = MakeSource(Place::Memory, ieCMYK, 3, 2);
  TIEBitmap grey(3, 2, ie8g);
  // The expected 156, 78, 39 come from the arithmetic rule, such as 200 x 200 / 255 = 156; a
  // conversion through a profile would give other colours.
  const ScopedValue<bool> arithmeticCMYK(IECMYKColorManagement, false);
  ASSERT_TRUE(grey.CopyAndConvertFormat(*source));
  EXPECT_EQ(source->GetPixelFormat(), ieCMYK);
  EXPECT_EQ(ResultBytes(*source, 2, 1), SourceBytes(ieCMYK));
  // 3276 + 5538 + 312 is 9126, which gives 91, the same value the table has for ieCMYK to ie8g.
  EXPECT_EQ(ResultBytes(grey, 2, 1), std::vector<uint8_t>{(156 * 21 + 78 * 71 + 39 * 8) / 100});
}

TEST(Conversion, CopyAndConvertFormatRefusesWhatItCannotConvert) {
  auto source = MakeSource(Place::Memory, ie24RGB, 2, 2);
  struct Case {
    const char* name;
    int32_t width;
    TIEPixelFormat format;
  };
  // The destination must already have the source's size and a different format; each case breaks
  // one of these two conditions.
  const Case cases[] = {{"same format", 2, ie24RGB}, {"other size", 3, ie8g}};
  for (const Case& c : cases) {
    TIEBitmap dest(c.width, 2, c.format);
    // The 7s are a marker: if they are still there after the refusal, the destination was not
    // written to.
    std::memset(dest.GetScanline(0), 7, static_cast<size_t>(dest.GetRowLen()));
    EXPECT_FALSE(dest.CopyAndConvertFormat(*source)) << c.name;
    EXPECT_EQ(dest.GetScanline(0)[0], 7) << c.name;
  }
}

TEST(Conversion, AlphaChannelFollowsTheConversion) {
  auto image = MakeSource(Place::Memory, ie24RGB, 4, 2);
  // The channel is written with no step that creates it first, so a later GetAlphaChannel alone
  // would not prove that it survived. That is why HasAlphaChannel is asserted before each reading.
  image->GetAlphaChannel()->GetScanline(1)[3] = 99;
  ASSERT_TRUE(image->ConvertToPixelFormat(ie16g));
  ASSERT_TRUE(image->HasAlphaChannel());
  EXPECT_EQ(image->GetAlphaChannel()->GetScanline(1)[3], 99);

  TIEBitmap copy(4, 2, ieRGB48);
  ASSERT_TRUE(copy.CopyAndConvertFormat(*image));
  ASSERT_TRUE(copy.HasAlphaChannel());
  EXPECT_EQ(copy.GetAlphaChannel()->GetScanline(1)[3], 99);
  // The channel is copied to the destination, not moved out of the source.
  EXPECT_TRUE(image->HasAlphaChannel());
}

TEST(Conversion, EmptyImageRecordsTheFormat) {
  // With no pixels to convert there is nothing that can fail: the call succeeds, changes the
  // format alone and leaves the image empty.
  TIEBitmap image;
  EXPECT_TRUE(image.ConvertToPixelFormat(ie24RGB));
  EXPECT_EQ(image.GetPixelFormat(), ie24RGB);
  EXPECT_TRUE(image.IsEmpty());
}

// Memory for the converted rows cannot be had: the process-wide allocation switches make every
// new block fail and forbid the fallbacks.
class NoMemory : public testing::Test {
 protected:
  // To be called once the test has made its images, since MakeSource needs pixel memory itself.
  // The guards are members of the fixture, so the switches stay as set here until the test body
  // has ended.
  void Deny() {
    limit_ = std::make_unique<ScopedValue<int64_t>>(IEPixelBlockLimit, 0);
    fileFallback_ = std::make_unique<ScopedValue<bool>>(IEFileFallback, false);
    segments_ = std::make_unique<ScopedValue<bool>>(IESegmentedAllocation, false);
  }
  // Held by pointer so that they come into being in Deny and not with the fixture, which would
  // already stop the test's own images from being made.
  std::unique_ptr<ScopedValue<int64_t>> limit_;
  std::unique_ptr<ScopedValue<bool>> fileFallback_;
  std::unique_ptr<ScopedValue<bool>> segments_;
};

TEST_F(NoMemory, ConvertToPixelFormatKeepsThePixels) {
  auto image = MakeSource(Place::Memory, ie24RGB, 5, 3);
  image->GetAlphaChannel()->GetScanline(2)[4] = 17;
  Deny();
  // The new rows must be obtained before the old ones are given up. After the failure the format,
  // the size, the last pixel and the alpha value are all checked, since a partial change to any of
  // them would leave an unusable image.
  EXPECT_FALSE(image->ConvertToPixelFormat(ieRGB48));
  EXPECT_EQ(image->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(image->GetWidth(), 5);
  EXPECT_EQ(image->GetHeight(), 3);
  EXPECT_EQ(ResultBytes(*image, 4, 2), SourceBytes(ie24RGB));
  ASSERT_TRUE(image->HasAlphaChannel());
  EXPECT_EQ(image->GetAlphaChannel()->GetScanline(2)[4], 17);
}

TEST_F(NoMemory, ConversionThroughColourFailsWithoutItsCopy) {
  // Lab to 16-bit grey needs a 24-bit copy of the source; the destination keeps its rows.
  auto source = MakeSource(Place::Memory, ieCIELab, 4, 2);
  TIEBitmap dest(4, 2, ie16g);
  // Four 16-bit pixels make 8 bytes, and byte 7 is the last of them. The rows exist before Deny,
  // so the destination itself needs no new memory and it is the intermediate copy that fails.
  std::memset(dest.GetScanline(1), 9, 8);
  Deny();
  EXPECT_FALSE(dest.CopyAndConvertFormat(*source));
  EXPECT_EQ(dest.GetScanline(1)[7], 9);
  // The in-place conversion takes the same way through colour and must fail as cleanly, leaving
  // the Lab pixels.
  EXPECT_FALSE(source->ConvertToPixelFormat(ie16g));
  EXPECT_EQ(source->GetPixelFormat(), ieCIELab);
  EXPECT_EQ(ResultBytes(*source, 3, 1), SourceBytes(ieCIELab));
}

TEST(PlatformBitmapConversion, OneBitBecomesColourAndBack) {
  auto image = MakeImageIn(Place::PlatformBitmap, 10, 2, ie1g);
  ASSERT_NE(image, nullptr);
  for (int32_t y = 0; y < 2; ++y) {
    // 0xA5 is 10100101 and the 0x80 after it sets pixel 8 and clears pixel 9, which is the pattern
    // spelled out in the bits array below.
    image->GetScanline(y)[0] = 0xA5;
    image->GetScanline(y)[1] = 0x80;
  }
  ASSERT_TRUE(image->ConvertToPixelFormat(ie24RGB));
  // The converted image must still be a platform bitmap and not move to ordinary memory.
  EXPECT_EQ(image->GetLocation(), ieTBitmap);
  EXPECT_EQ(image->GetPixelFormat(), ie24RGB);
  const uint8_t bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
  for (int32_t x = 0; x < 10; ++x)
    EXPECT_EQ(ResultBytes(*image, x, 1), std::vector<uint8_t>(3, bits[x] ? 255 : 0)) << x;
  image->BWConversion = 0;
  ASSERT_TRUE(image->ConvertToPixelFormat(ie1g));
  EXPECT_EQ(image->GetPixelFormat(), ie1g);
  // Row 1 is the one to compare. White has level 63, and the dither matrix holds 63 at column 7 of
  // row 0, where a white pixel would come back black; the cells met in row 1 are all below 63, so
  // its pattern returns unchanged.
  EXPECT_EQ(image->GetScanline(1)[0], 0xA5);
  EXPECT_EQ(image->GetScanline(1)[1] & 0xC0, 0x80);
}

TEST(PlatformBitmapConversion, ColourBecomesGreyWithAGreyTable) {
  auto image = MakeImageIn(Place::PlatformBitmap, 3, 1, ie24RGB);
  ASSERT_NE(image, nullptr);
  // Pure red in stored order, blue first; its grey is 53 as in the weight test above.
  const uint8_t red[3] = {0, 0, 255};
  for (int32_t x = 0; x < 3; ++x) std::memcpy(image->GetScanline(0) + 3 * x, red, 3);
  ASSERT_TRUE(image->ConvertToPixelFormat(ie8g));
  EXPECT_EQ(image->GetPixelFormat(), ie8g);
  EXPECT_EQ(image->GetScanline(0)[2], 53);
}

TEST(ColourSpaces, LabStoresScaledLightnessAndReadsItBackAsPercentOf255) {
  struct Case {
    TIERGBTriple colour;
    TIECIELab lab;
    TIERGBTriple back;
  };
  // Lightness is stored times 2.5, so white is 250, but it is read back as a share of 255, about
  // 98 percent, which gives 249. A round trip therefore darkens colours slightly, and the third
  // column records that result, not the original colour.
  const Case cases[] = {
      {{255, 255, 255}, {250, 0, 0}, {249, 249, 249}},
      {{0, 0, 255}, {133, 80, 67}, {0, 0, 251}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{50, 100, 200}, {134, 36, 45}, {48, 98, 196}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IERGBToCIELab(c.colour), c.lab);
    EXPECT_EQ(IECIELabToRGB(c.lab), c.back);
  }
}

TEST(ColourSpaces, ArithmeticCMYK) {
  const ScopedValue<bool> arithmetic(IECMYKColorManagement, false);
  // Black has k 1, not 0: the other inks are scaled by dividing by k, the largest of the three
  // colour samples, and a k of 0 would leave no divisor.
  EXPECT_EQ(IERGBToCMYK(TIERGBTriple{0, 0, 0}), (TIECMYK{0, 0, 0, 1}));
  EXPECT_EQ(IERGBToCMYK(TIERGBTriple{255, 255, 255}), (TIECMYK{255, 255, 255, 255}));
  // k is the largest sample, 200, and the others are scaled to it: 100 x 255 / 200 = 127 and 50 x
  // 255 / 200 = 63. Going back multiplies by k / 255 and cuts again, so 127 becomes 99 and 63
  // becomes 49 in the next line.
  EXPECT_EQ(IERGBToCMYK(TIERGBTriple{50, 100, 200}), (TIECMYK{255, 127, 63, 200}));
  EXPECT_EQ(IECMYKToRGB(TIECMYK{255, 127, 63, 200}), (TIERGBTriple{49, 99, 200}));
}

TEST(ColourSpaces, ManagedCMYKGoesThroughTheBuiltInProfile) {
  // This test sets no switch itself, so it relies on colour management being on wherever no
  // ScopedValue has turned it off.
  ASSERT_TRUE(IEInitCMYKTransforms());
  // The same conversion made directly by the colour engine from the profile's bytes.
  const std::vector<uint8_t> bytes = IEBuildCMYKProfile();
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmsGetColorSpace(cmyk), cmsSigCmykData);
  EXPECT_EQ(cmsGetDeviceClass(cmyk), cmsSigOutputClass);
  // Little CMS takes 16-bit CMYK as ink amounts, 0 for none and 65535 for full. The transform
  // works in 16 bits on both sides, and its results are cut to their high byte for the comparison.
  cmsHTRANSFORM toRGB = cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(toRGB, nullptr);
  const TIECMYK inks[] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {128, 200, 90, 40}};
  for (const TIECMYK& ink : inks) {
    // Stored bytes are inverted ink amounts.
    const cmsUInt16Number in[4] = {static_cast<cmsUInt16Number>((255 - ink.c) * 257),
                                   static_cast<cmsUInt16Number>((255 - ink.m) * 257),
                                   static_cast<cmsUInt16Number>((255 - ink.y) * 257),
                                   static_cast<cmsUInt16Number>((255 - ink.k) * 257)};
    cmsUInt16Number out[3];
    cmsDoTransform(toRGB, in, out, 1);
    const TIERGBTriple rgb = IECMYKToRGB(ink);
    // One step of difference is allowed, since the two ways may round their last bit differently.
    EXPECT_NEAR(rgb.r, out[0] >> 8, 1);
    EXPECT_NEAR(rgb.g, out[1] >> 8, 1);
    EXPECT_NEAR(rgb.b, out[2] >> 8, 1);
  }
  cmsDeleteTransform(toRGB);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  // No ink is paper white, and cyan ink takes red away.
  EXPECT_EQ(IECMYKToRGB(TIECMYK{255, 255, 255, 255}), (TIERGBTriple{255, 255, 255}));
  // A stored 0 is full ink, so this is solid cyan.
  const TIERGBTriple cyan = IECMYKToRGB(TIECMYK{0, 255, 255, 255});
  EXPECT_LT(cyan.r, 128);
  EXPECT_GT(cyan.b, 200);
  // Round trips of colours inside the press gamut come back within a few steps.
  for (const TIERGBTriple c : {TIERGBTriple{128, 128, 128}, TIERGBTriple{100, 150, 200}}) {
    // The limit of 4 allows for two passes through the profile with 8-bit values in between.
    const TIERGBTriple back = IECMYKToRGB(IERGBToCMYK(c));
    EXPECT_NEAR(back.r, c.r, 4);
    EXPECT_NEAR(back.g, c.g, 4);
    EXPECT_NEAR(back.b, c.b, 4);
  }
  // White must give exactly no ink, without the tolerance used above, or blank areas would get a
  // tint.
  EXPECT_EQ(IERGBToCMYK(TIERGBTriple{255, 255, 255}), (TIECMYK{255, 255, 255, 255}));
}

}  // namespace
