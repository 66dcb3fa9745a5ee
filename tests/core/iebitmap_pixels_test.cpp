// Tests of the pixel-level operations of the image container: single pixels per format, fills,
// rectangle copies between images in memory, in files and in platform bitmaps, alpha
// handling and the scans.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "tests/core/iebitmap_places.h"

namespace {

using kestrava::test::MakeImageIn;
using kestrava::test::Place;
using kestrava::test::PlaceHolds;
using kestrava::test::PlaceName;

// Indexed by the value of GetPixelFormat. The two zeros belong to the formats without whole-byte
// pixels, so PixelBytes would give an empty vector for ie1g; the tests below look at ie1g rows as
// bytes or read them through GetPixelAsRGB instead.
constexpr int32_t kBytesPerPixel[IEPixelFormatCount] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3, 4};

// Gives a copy rather than a pointer into the row, so the bytes of pixels on different rows can be
// held side by side even where a later GetScanline call maps another row.
std::vector<uint8_t> PixelBytes(TIEBitmap& image, int32_t x, int32_t y) {
  const int32_t bpp = kBytesPerPixel[image.GetPixelFormat()];
  const uint8_t* row = image.GetScanline(y);
  return std::vector<uint8_t>(row + x * bpp, row + (x + 1) * bpp);
}

// The offset comes from the number of bytes passed, not from the format table, so the vector must
// hold exactly one pixel: two bytes for ie16g put pixel 1 at offset 2.
void SetPixelBytes(TIEBitmap& image, int32_t x, int32_t y, const std::vector<uint8_t>& bytes) {
  std::memcpy(image.GetScanline(y) + x * static_cast<int32_t>(bytes.size()), bytes.data(), bytes.size());
}

// The bytes come out in the order the machine holds them in memory, as they do in an image row. T
// must be trivially copyable for memcpy to be valid.
template <class T>
std::vector<uint8_t> BytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Every byte of every row set from its position, so that misplaced copies show.
void WritePattern(TIEBitmap& image, int seed) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    // The run covers the padding at the end of the row too, and the value wraps at 256: with seed
    // 5, byte 10 of row 3 is 310 + 51 + 5 = 366, stored as 110. Neighbouring bytes differ by 31
    // and neighbouring rows by 17, so a shift by one shows.
    for (int32_t x = 0; x < image.GetRowLen(); ++x) row[x] = static_cast<uint8_t>(x * 31 + y * 17 + seed);
  }
}

// --- Single pixels ---------------------------------------------------------------------------

struct PixelCase {
  const char* name;
  TIEPixelFormat format;
  // A function per case, because the setters and getters differ in name and value type from format
  // to format.
  std::function<void(TIEBitmap&)> set;           // writes pixel (2, 1)
  std::function<bool(TIEBitmap&)> readsBack;     // the getter returns what was set
  std::vector<uint8_t> stored;                   // the bytes of pixel (2, 1) afterwards
  bool fullAfter;                                // Full after setting on a Full image
};

// Full follows two rules here. The 8-bit, 16-bit, float and RGB48 setters and SetPixelRGB clear it
// when the value is below the maximum, while SetPixel_ie32 and SetPixel24 leave it as it was even
// for a dark colour. Stored bytes run from low to high: 0x1234 gives 0x34, 0x12, and SetPixel24
// drops the top byte, so 0xAA010203 gives 3, 2, 1.
const PixelCase kPixelCases[] = {
    {"ie8g below max clears Full", ie8g, [](TIEBitmap& b) { b.SetPixel_ie8(2, 1, 200); },
     [](TIEBitmap& b) { return b.GetPixel_ie8(2, 1) == 200; }, {200}, false},
    {"ie8p at max keeps Full", ie8p, [](TIEBitmap& b) { b.SetPixel_ie8(2, 1, 255); },
     [](TIEBitmap& b) { return b.GetPixel_ie8(2, 1) == 255; }, {255}, true},
    {"ie16g below max", ie16g, [](TIEBitmap& b) { b.SetPixel_ie16g(2, 1, 0x1234); },
     [](TIEBitmap& b) { return b.GetPixel_ie16g(2, 1) == 0x1234; }, {0x34, 0x12}, false},
    {"ie16g at max", ie16g, [](TIEBitmap& b) { b.SetPixel_ie16g(2, 1, 65535); },
     [](TIEBitmap& b) { return b.GetPixel_ie16g(2, 1) == 65535; }, {0xFF, 0xFF}, true},
    {"ie32f below 1", ie32f, [](TIEBitmap& b) { b.SetPixel_ie32f(2, 1, 0.25f); },
     [](TIEBitmap& b) { return b.GetPixel_ie32f(2, 1) == 0.25f; }, BytesOf(0.25f), false},
    {"ie32f at 1", ie32f, [](TIEBitmap& b) { b.SetPixel_ie32f(2, 1, 1.0f); },
     [](TIEBitmap& b) { return b.GetPixel_ie32f(2, 1) == 1.0f; }, BytesOf(1.0f), true},
    {"ie32RGB keeps Full", ie32RGB, [](TIEBitmap& b) { b.SetPixel_ie32(2, 1, 0x11223344); },
     [](TIEBitmap& b) { return b.GetPixel_ie32(2, 1) == 0x11223344u; }, {0x44, 0x33, 0x22, 0x11}, true},
    {"ieCMYK keeps Full", ieCMYK, [](TIEBitmap& b) { b.SetPixel_ie32(2, 1, 0x01020304); },
     [](TIEBitmap& b) { return b.GetPixel_ie32(2, 1) == 0x01020304u; }, {4, 3, 2, 1}, true},
    {"ie24RGB SetPixel24 keeps Full", ie24RGB, [](TIEBitmap& b) { b.SetPixel24(2, 1, 0xAA010203); },
     [](TIEBitmap& b) { return b.GetPixel24(2, 1) == TIERGBTriple{3, 2, 1}; }, {3, 2, 1}, true},
    {"ieCIELab SetPixel24", ieCIELab, [](TIEBitmap& b) { b.SetPixel24(2, 1, 0x0080FF40); },
     [](TIEBitmap& b) { return b.GetPixel24(2, 1) == TIERGBTriple{0x40, 0xFF, 0x80}; }, {0x40, 0xFF, 0x80}, true},
    {"ie24RGB SetPixelRGB white keeps Full", ie24RGB, [](TIEBitmap& b) { b.SetPixelRGB(2, 1, 0xFFFFFF); },
     [](TIEBitmap& b) { return *b.GetPixelRGBPtr(2, 1) == TIERGBTriple{255, 255, 255}; }, {255, 255, 255}, true},
    {"ie24RGB SetPixelRGB colour clears Full", ie24RGB, [](TIEBitmap& b) { b.SetPixelRGB(2, 1, 0x00FF00FF); },
     [](TIEBitmap& b) {
       TIERGBTriple c;
       b.GetPixelRGB(2, 1, c);
       return c == TIERGBTriple{0xFF, 0x00, 0xFF};
     },
     {0xFF, 0x00, 0xFF}, false},
    {"ieRGB48 white keeps Full", ieRGB48, [](TIEBitmap& b) { b.SetPixel_ieRGB48(2, 1, {65535, 65535, 65535}); },
     [](TIEBitmap& b) {
       TIERGB48 p;
       b.GetPixel_ieRGB48(2, 1, p);
       return p == TIERGB48{65535, 65535, 65535};
     },
     std::vector<uint8_t>(6, 0xFF), true},
    {"ieRGB48 one word below clears Full", ieRGB48,
     [](TIEBitmap& b) { b.SetPixel_ieRGB48(2, 1, {0x0102, 65535, 65535}); },
     [](TIEBitmap& b) {
       TIERGB48 p;
       b.GetPixel_ieRGB48(2, 1, p);
       return p == TIERGB48{0x0102, 65535, 65535};
     },
     {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, false},
};

// The parameter is the place that holds the image; the formats are looped over inside the test and
// named in failures by SCOPED_TRACE.
class SinglePixels : public ::testing::TestWithParam<Place> {};

TEST_P(SinglePixels, EachFormatStoresReadsBackAndMaintainsFull) {
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImageIn(GetParam(), 5, 3, c.format);
    // Not every place can hold every format. The skip has to stand before the null check, or a
    // pairing that is not supported would end the loop for the remaining cases.
    if (!PlaceHolds(GetParam(), c.format)) continue;
    ASSERT_NE(image, nullptr);
    // With all bytes at 0xFF, a setter that writes too wide or at the wrong offset shows up in the
    // pixels to the left, to the right or above, which must still be 0xFF.
    for (int32_t y = 0; y < 3; ++y) std::memset(image->GetScanline(y), 0xFF, image->GetRowLen());
    // Set by hand so that the value checked at the end of the loop is the setter's doing alone.
    image->Full = true;
    c.set(*image);
    EXPECT_TRUE(c.readsBack(*image));
    EXPECT_EQ(PixelBytes(*image, 2, 1), c.stored);
    EXPECT_EQ(PixelBytes(*image, 1, 1), std::vector<uint8_t>(c.stored.size(), 0xFF)) << "left neighbour";
    EXPECT_EQ(PixelBytes(*image, 3, 1), std::vector<uint8_t>(c.stored.size(), 0xFF)) << "right neighbour";
    EXPECT_EQ(PixelBytes(*image, 2, 0), std::vector<uint8_t>(c.stored.size(), 0xFF)) << "row above";
    EXPECT_EQ(image->Full, c.fullAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, SinglePixels,
                         ::testing::Values(Place::Memory, Place::File, Place::PlatformBitmap),
                         [](const auto& info) { return PlaceName(info.param); });

// Reads pixel (1, 0) rather than (0, 0), so a wrong pixel size or bit position in the lookup gives
// a wrong colour.
TEST(PixelAsRGB, EveryFormatGivesItsColour) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    std::vector<uint8_t> stored;  // pixel (1, 0); ie1g: the first byte of the row
    TIERGBTriple expected;
  };
  const TIECIELab white{250, 0, 0};
  const TIECMYK someInk{200, 100, 50, 240};
  // Triples are in blue, green, red order, while TIERGB48 starts with red, so the high bytes 0x11,
  // 0x33, 0x55 come back reversed. Floats are multiplied by 255 and cut to a byte: 0.5 gives
  // 127.5, so 127, and 1.2 gives 306, which wraps to 50.
  const Case cases[] = {
      {"ie1g white bit", ie1g, {0x40}, {255, 255, 255}},
      {"ie1g black bit", ie1g, {0xBF}, {0, 0, 0}},
      {"ie8p palette entry", ie8p, {7}, {10, 20, 30}},
      {"ie8g", ie8g, {77}, {77, 77, 77}},
      {"ie16g high byte", ie16g, {0xFF, 0xAB}, {0xAB, 0xAB, 0xAB}},
      {"ie24RGB", ie24RGB, {1, 2, 3}, {1, 2, 3}},
      {"ie32f half", ie32f, BytesOf(0.5f), {127, 127, 127}},
      {"ie32f above one wraps", ie32f, BytesOf(1.2f), {50, 50, 50}},
      {"ieCMYK", ieCMYK, BytesOf(someInk), IECMYKToRGB(someInk)},
      {"ieRGB48 high bytes", ieRGB48, BytesOf(TIERGB48{0x1122, 0x3344, 0x5566}), {0x55, 0x33, 0x11}},
      {"ieCIELab white", ieCIELab, BytesOf(white), {249, 249, 249}},
      {"ie32RGB first three bytes", ie32RGB, {9, 8, 7, 0}, {9, 8, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image(4, 2, c.format);
    ASSERT_FALSE(image.IsEmpty());
    // A 1-bit pixel is smaller than a byte, so the case sets the whole first byte. The leftmost
    // pixel is the highest bit, which makes pixel 1 the bit 0x40; 0xBF has all the other bits set.
    if (c.format == ie1g)
      image.GetScanline(0)[0] = c.stored[0];
    else
      SetPixelBytes(image, 1, 0, c.stored);
    // Entry 7 is the index that the palette case stores in the pixel.
    if (c.format == ie8p) image.SetPaletteColor(7, {10, 20, 30});
    EXPECT_EQ(image.GetPixelAsRGB(1, 0), c.expected);
  }
  // An image without pixels answers black instead of reading a row.
  TIEBitmap none;
  EXPECT_EQ(none.GetPixelAsRGB(0, 0), (TIERGBTriple{0, 0, 0}));
}

TEST(Alpha, SetAlphaCreatesAnOpaqueChannelAndClearsBothFullFlags) {
  TIEBitmap image(4, 4, ie24RGB);
  image.Fill(0xFFFFFF);
  ASSERT_TRUE(image.Full);
  ASSERT_FALSE(image.HasAlphaChannel());
  // The first SetAlpha on an image without a channel creates one filled with 255, then writes the
  // value. As 128 is below 255, neither the channel nor the image counts as full afterwards.
  image.SetAlpha(1, 2, 128);
  ASSERT_TRUE(image.HasAlphaChannel());
  EXPECT_EQ(image.GetAlpha(1, 2), 128);
  EXPECT_EQ(image.GetAlpha(0, 0), 255);
  EXPECT_FALSE(image.Full);
  EXPECT_FALSE(image.GetAlphaChannel()->Full);
  // On an alpha channel itself the value is the pixel.
  TIEBitmap* alpha = image.GetAlphaChannel();
  // The channel is an 8-bit image of its own, so SetAlpha writes straight into its pixels and must
  // not create a further channel beneath it.
  alpha->SetAlpha(3, 3, 7);
  EXPECT_EQ(alpha->GetPixel_ie8(3, 3), 7);
  EXPECT_FALSE(alpha->HasAlphaChannel());
}

// --- Filling ---------------------------------------------------------------------------------

struct FillCase {
  const char* name;
  TIEPixelFormat format;
  // A double, because the meaning depends on the format: a grey level, a palette index, a fraction
  // for ie32f or a TColor for the colour formats.
  double value;
  std::vector<uint8_t> pixel;  // every pixel's bytes (ie1g: every row byte)
  bool full;
};

// A TColor has red in its lowest byte, so 255 is pure red; it is stored as 0, 0, 255 in 24 bits
// and widened to 65535 in ieRGB48. For ie8g the low byte counts: 300 - 256 = 44. For ie1g a value
// other than 0 sets all bits of the row.
std::vector<FillCase> FillCases() {
  const TIERGBTriple red{0, 0, 255};
  return {
      {"ie1g zero is black", ie1g, 0, {0x00}, false},
      {"ie1g any non-zero is white", ie1g, 5, {0xFF}, true},
      {"ie8g low byte", ie8g, 300, {44}, false},
      {"ie8g 255 is full", ie8g, 255, {255}, true},
      {"ie8p index", ie8p, 3, {3}, false},
      {"ie16g", ie16g, 65535, {0xFF, 0xFF}, true},
      {"ie24RGB TColor red is stored blue, green, red", ie24RGB, 255, {0, 0, 255}, false},
      {"ie24RGB white", ie24RGB, 16777215, {255, 255, 255}, true},
      {"ie24RGB system window colour", ie24RGB, double(0x80000005u), {255, 255, 255}, true},
      {"ie32f keeps the fraction", ie32f, 0.5, BytesOf(0.5f), false},
      {"ie32f one is full", ie32f, 1.0, BytesOf(1.0f), true},
      {"ieRGB48 red", ieRGB48, 255, BytesOf(TIERGB48{65535, 0, 0}), false},
      {"ieCMYK white", ieCMYK, 16777215, BytesOf(IERGBToCMYK({255, 255, 255})), true},
      {"ieCMYK red", ieCMYK, 255, BytesOf(IERGBToCMYK(red)), false},
      {"ieCIELab red", ieCIELab, 255, BytesOf(IERGBToCIELab(red)), false},
  };
}

class Filling : public ::testing::TestWithParam<Place> {};

TEST_P(Filling, FillWritesEveryPixelAndSetsFull) {
  for (const FillCase& c : FillCases()) {
    SCOPED_TRACE(c.name);
    auto image = MakeImageIn(GetParam(), 13, 4, c.format);
    if (!PlaceHolds(GetParam(), c.format)) continue;
    ASSERT_NE(image, nullptr);
    // Starts from the opposite of the expected flag, so a Fill that left Full alone would fail in
    // the cases of either kind.
    image->Full = !c.full;
    image->Fill(c.value);
    EXPECT_EQ(image->Full, c.full);
    // The whole row is compared, padding included: the 13 pixels end inside the second byte, and
    // Fill must set the spare bits and bytes after them too.
    if (c.format == ie1g) {
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < image->GetRowLen(); ++x) ASSERT_EQ(image->GetScanline(y)[x], c.pixel[0]);
      continue;
    }
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(PixelBytes(*image, x, y), c.pixel) << x << "," << y;
  }
}

// Fill on ie32RGB writes the three colour bytes and leaves the fourth, which may hold alpha. Here
// that byte is x + y * 6, from 0 to 17 and different in each pixel, so a fourth byte that is
// overwritten or moved is noticed.
TEST_P(Filling, Fill32RGBKeepsTheFourthByte) {
  auto image = MakeImageIn(GetParam(), 6, 3, ie32RGB);
  ASSERT_NE(image, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) SetPixelBytes(*image, x, y, {1, 2, 3, static_cast<uint8_t>(x + y * 6)});
  image->Fill(0x00FF8040);  // TColor: red 0x40, green 0x80, blue 0xFF
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      ASSERT_EQ(PixelBytes(*image, x, y), (std::vector<uint8_t>{0xFF, 0x80, 0x40, uint8_t(x + y * 6)}));
}

INSTANTIATE_TEST_SUITE_P(Locations, Filling,
                         ::testing::Values(Place::Memory, Place::File, Place::PlatformBitmap),
                         [](const auto& info) { return PlaceName(info.param); });

TEST(FillRect, ClipsFillsCornersInclusiveAndKeepsFull) {
  TIEBitmap image(6, 5, ie8g);
  image.Fill(9);
  // True although the pixels hold 9. FillRect neither clears nor recomputes the flag, so after a
  // partial fill a caller who needs it to match the pixels has to call RecheckFull.
  image.Full = true;
  image.FillRect(-3, 3, 1, 99, 200);  // clipped to columns 0..1, rows 3..4
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x)
      ASSERT_EQ(image.GetPixel_ie8(x, y), (x <= 1 && y >= 3) ? 200 : 9) << x << "," << y;
  EXPECT_TRUE(image.Full);

  // Reversed corners mean an empty rectangle; they are not swapped.
  image.FillRect(4, 2, 3, 2, 0);  // x2 < x1: nothing
  image.FillRect(0, 4, 5, 3, 0);  // y2 < y1: nothing
  EXPECT_EQ(image.GetPixel_ie8(3, 2), 9);
  EXPECT_EQ(image.GetPixel_ie8(0, 4), 200);
}

// The run from 3 to 17 starts inside the first byte, covers the second and ends two bits into the
// third, so it passes through both partial ends and the whole byte between them.
TEST(FillRect, OneBitRunsAreBitExact) {
  TIEBitmap image(21, 2, ie1g);
  image.Fill(0);
  image.FillRect(3, 1, 17, 1, 1);
  for (int32_t x = 0; x < 21; ++x) {
    EXPECT_EQ(image.GetPixelAsRGB(x, 1).r, (x >= 3 && x <= 17) ? 255 : 0) << x;
    EXPECT_EQ(image.GetPixelAsRGB(x, 0).r, 0) << x;
  }
  // This run lies within a single byte, where the masks for the left and right ends have to be
  // combined: pixels 4 and 7 must keep their value.
  image.FillRect(5, 1, 6, 1, 0);
  EXPECT_EQ(image.GetPixelAsRGB(4, 1).r, 255);
  EXPECT_EQ(image.GetPixelAsRGB(5, 1).r, 0);
  EXPECT_EQ(image.GetPixelAsRGB(7, 1).r, 255);
}

// Fill and FillRect differ for ie32f. Fill stores 0.5 as it is, while FillRect cuts the value to a
// whole number first, so the same 0.5 writes 0.
TEST(FillRect, FloatGreyLosesTheFraction) {
  TIEBitmap image(3, 3, ie32f);
  image.Fill(0.5);
  EXPECT_EQ(image.GetPixel_ie32f(1, 1), 0.5f);
  image.FillRect(0, 0, 2, 2, 0.5);
  EXPECT_EQ(image.GetPixel_ie32f(1, 1), 0.0f);
}

TEST(FillRect, ColourFormatsWritePixelByPixel) {
  TIEBitmap image(5, 2, ie32RGB);
  for (int32_t x = 0; x < 5; ++x) SetPixelBytes(image, x, 0, {0, 0, 0, 0x77});
  // Columns 1 to 3 inclusive turn red, stored as 0, 0, 255. As with Fill, the fourth byte stays at
  // 0x77.
  image.FillRect(1, 0, 3, 0, 0x0000FF);
  EXPECT_EQ(PixelBytes(image, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0x77}));
  EXPECT_EQ(PixelBytes(image, 2, 0), (std::vector<uint8_t>{0, 0, 255, 0x77}));
  EXPECT_EQ(PixelBytes(image, 4, 0), (std::vector<uint8_t>{0, 0, 0, 0x77}));
}

// --- Rectangle copies ------------------------------------------------------------------------

TEST(CopyRect, NegativeDestinationShiftsTheSourceAndShortensTheRun) {
  TIEBitmap source(30, 1, ie8g), dest(30, 1, ie8g);
  for (int32_t x = 0; x < 30; ++x) source.SetPixel_ie8(x, 0, static_cast<uint8_t>(x));
  dest.Fill(200);
  // The ten columns left of the destination are dropped from the run and skipped in the source as
  // well: 15 - 10 = 5 pixels are copied, from source columns 10 to 14 into columns 0 to 4.
  source.CopyRectTo(dest, 0, 0, -10, 0, 15, 1);
  for (int32_t x = 0; x < 30; ++x) EXPECT_EQ(dest.GetPixel_ie8(x, 0), x < 5 ? x + 10 : 200) << x;
}

TEST(CopyRect, ClipsAtTheFarEdgesAndCopiesNothingPastThem) {
  TIEBitmap source(8, 8, ie8g), dest(5, 4, ie8g);
  WritePattern(source, 1);
  dest.Fill(0);
  // The destination leaves columns 3 and 4 and rows 2 and 3. Column x takes source column x - 3 +
  // 2 and row y takes source row y - 2 + 3, hence the x - 1 and y + 1 below.
  source.CopyRectTo(dest, 2, 3, 3, 2, 100, 100);  // 2 x 2 fit
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const bool inside = x >= 3 && y >= 2;
      EXPECT_EQ(dest.GetPixel_ie8(x, y), inside ? source.GetPixel_ie8(x - 1, y + 1) : 0) << x << "," << y;
    }
  TIEBitmap untouched(5, 4, ie8g);
  untouched.Fill(0);
  source.CopyRectTo(untouched, 0, 0, 5, 0, 3, 3);    // destination column past the edge
  source.CopyRectTo(untouched, 8, 0, 0, 0, 3, 3);    // source column past the edge
  source.CopyRectTo(untouched, 0, 0, 0, 0, -2, 3);   // negative width
  EXPECT_TRUE(untouched.IsAllZero());
}

TEST(CopyRect, DifferentFormatsCopyNothingExceptOneBitIntoRGB) {
  TIEBitmap grey(4, 4, ie8g), rgb(4, 4, ie24RGB);
  // Not zero, so that pixels copied despite the difference in format would show in the black
  // destination.
  grey.Fill(128);
  rgb.Fill(0);
  grey.CopyRectTo(rgb, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(rgb.IsAllZero());

  TIEBitmap bits(12, 2, ie1g);
  bits.Fill(0);
  bits.FillRect(5, 0, 6, 1, 1);
  bits.CopyRectTo(rgb, 4, 0, 1, 1, 3, 1);  // source columns 4..6 -> black, white, white
  EXPECT_EQ(rgb.GetPixelAsRGB(1, 1), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(rgb.GetPixelAsRGB(2, 1), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(rgb.GetPixelAsRGB(3, 1), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(rgb.GetPixelAsRGB(0, 1), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(rgb.GetPixelAsRGB(2, 0), (TIERGBTriple{0, 0, 0}));
}

// Unlike Fill and FillRect, which keep the fourth byte of the destination, a copy carries all four
// bytes across.
TEST(CopyRect, ThirtyTwoBitRGBCopiesTheAlphaByte) {
  TIEBitmap source(2, 1, ie32RGB), dest(2, 1, ie32RGB);
  source.SetPixel_ie32(1, 0, 0x80102030);
  dest.SetPixel_ie32(0, 0, 0);
  source.CopyRectTo(dest, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(dest.GetPixel_ie32(0, 0), 0x80102030u);
}

TEST(CopyRect, OneBitRectanglesMatchAPixelModelAtOddOffsets) {
  std::mt19937 rng(7);
  TIEBitmap source(45, 9, ie1g);
  WritePattern(source, 3);
  // The start columns give bit offsets 0, 3 and 1 in the source and 0, 5 and 5 in the destination,
  // so both byte-aligned and shifted copies occur. The rectangles stay inside both images and
  // nothing is clipped.
  for (int32_t sx : {0, 3, 9}) {
    for (int32_t dx : {0, 5, 13}) {
      TIEBitmap dest(40, 9, ie1g);
      WritePattern(dest, 11);
      // Kept from before the copy, because the pixels outside the rectangle are checked against
      // it.
      TIEBitmap before(40, 9, ie1g);
      before.Assign(&dest);
      source.CopyRectTo(dest, sx, 2, dx, 1, 19, 6);
      for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          const bool inside = x >= dx && x < dx + 19 && y >= 1 && y < 7;
          const TIERGBTriple expected =
              inside ? source.GetPixelAsRGB(x - dx + sx, y + 1) : before.GetPixelAsRGB(x, y);
          ASSERT_EQ(dest.GetPixelAsRGB(x, y), expected) << "sx " << sx << " dx " << dx << " at " << x << "," << y;
        }
    }
  }
}

// A rectangle copied between images in every pair of storage locations lands in the same
// place with the same bytes.
class CopyBetweenPlaces : public ::testing::TestWithParam<std::tuple<Place, Place, TIEPixelFormat>> {};

TEST_P(CopyBetweenPlaces, RectangleArrivesIntact) {
  const auto [from, to, format] = GetParam();
  auto source = MakeImageIn(from, 17, 11, format);
  auto dest = MakeImageIn(to, 13, 9, format);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(dest, nullptr);
  WritePattern(*source, 5);
  dest->Fill(0);
  // From (4, 3) to (2, 1), so a destination pixel takes the source pixel two columns to the right
  // and two rows down. The zeros filled in above must survive outside the 8 x 6 rectangle.
  source->CopyRectTo(*dest, 4, 3, 2, 1, 8, 6);
  const int32_t bpp = kBytesPerPixel[format];
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 7;
      const auto expected = inside ? PixelBytes(*source, x + 2, y + 2) : std::vector<uint8_t>(bpp, 0);
      ASSERT_EQ(PixelBytes(*dest, x, y), expected) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locations, CopyBetweenPlaces,
    ::testing::Combine(::testing::Values(Place::Memory, Place::File, Place::PlatformBitmap),
                       ::testing::Values(Place::Memory, Place::File, Place::PlatformBitmap),
                       ::testing::Values(ie8g, ie24RGB)),
    [](const auto& info) {
      // Test names in a suite must be unique and made of letters, digits and underscores; the
      // format appears as its enum number.
      return PlaceName(std::get<0>(info.param)) + "To" + PlaceName(std::get<1>(info.param)) + "_Format" +
             std::to_string(std::get<2>(info.param));
    });

// Within one image the rows of source and destination overlap; in the file location only
// one row of the image is mapped at a time.
class CopyWithinOneImage : public ::testing::TestWithParam<std::tuple<Place, TIEPixelFormat>> {};

TEST_P(CopyWithinOneImage, OverlappingMoveEqualsACopyThroughASecondImage) {
  const auto [place, format] = GetParam();
  // The three moves go down and right, up and left, and sideways within the same rows. Moving down
  // needs the rows walked from the bottom up and moving up from the top down, or source rows are
  // overwritten before they are read; the sideways move overlaps within each row.
  for (const auto& [sx, sy, dx, dy] : {std::array<int32_t, 4>{0, 0, 3, 2}, std::array<int32_t, 4>{3, 2, 0, 0},
                                       std::array<int32_t, 4>{1, 1, 6, 1}}) {
    SCOPED_TRACE(testing::Message() << sx << "," << sy << " -> " << dx << "," << dy);
    auto image = MakeImageIn(place, 19, 10, format);
    ASSERT_NE(image, nullptr);
    WritePattern(*image, 2);
    // The copy from original into expected has no overlap, so it gives the right answer whatever
    // the order of rows. Both start as copies of the patterned image, so the bytes outside the
    // rectangle are compared too.
    TIEBitmap original(19, 10, format), expected(19, 10, format);
    original.Assign(image.get());
    expected.Assign(image.get());
    original.CopyRectTo(expected, sx, sy, dx, dy, 12, 7);
    image->CopyRectTo(*image, sx, sy, dx, dy, 12, 7);
    for (int32_t y = 0; y < 10; ++y)
      ASSERT_EQ(0, std::memcmp(image->GetScanline(y), expected.GetScanline(y), expected.GetRowLen())) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, CopyWithinOneImage,
                         ::testing::Combine(::testing::Values(Place::Memory, Place::File),
                                            ::testing::Values(ie1g, ie24RGB)),
                         [](const auto& info) {
                           return PlaceName(std::get<0>(info.param)) + "_Format" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(CopyAlphaRect, MergesByMaximumAndNeverLowers) {
  TIEBitmap source(4, 1, ie24RGB), dest(4, 1, ie24RGB);
  for (int32_t x = 0; x < 4; ++x) {
    source.SetAlpha(x, 0, static_cast<uint8_t>(x * 60));  // 0, 60, 120, 180
    dest.SetAlpha(x, 0, 100);
  }
  // The larger of the two values wins in each pixel: 0 and 60 lose against 100, while 120 and 180
  // replace it.
  source.CopyAlphaRectTo(dest, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(dest.GetAlpha(0, 0), 100);
  EXPECT_EQ(dest.GetAlpha(1, 0), 100);
  EXPECT_EQ(dest.GetAlpha(2, 0), 120);
  EXPECT_EQ(dest.GetAlpha(3, 0), 180);

  TIEBitmap noAlpha(4, 1, ie24RGB);
  source.CopyAlphaRectTo(noAlpha, 0, 0, 0, 0, 4, 1);  // created fully opaque: stays 255
  EXPECT_EQ(noAlpha.GetAlpha(2, 0), 255);
}

TEST(CopyAlphaRect, WithinOneFileImageReadsEachSourceRowBeforeOverwritingIt) {
  const int64_t savedOverride = IEMemoryThresholdOverride;
  // Has to be set before the first SetAlpha, since that call creates the channel and thereby
  // settles where it is stored. The variable is global, so the old value is put back below for the
  // tests that follow.
  IEMemoryThresholdOverride = 0;  // the alpha channel too lives in a file
  TIEBitmap image(2, 4, ie24RGB);
  for (int32_t y = 0; y < 4; ++y) image.SetAlpha(0, y, static_cast<uint8_t>(40 - 10 * y));
  const TIEBitmapLocation alphaLocation = image.GetAlphaChannel()->GetLocation();
  // The rows hold 40, 30, 20, 10. Rows 0 to 2 merge into rows 1 to 3: max(30, 40) = 40, max(20,
  // 30) = 30, max(10, 20) = 20. Walked from the top down, the 40 would spread through all the
  // rows.
  image.CopyAlphaRectTo(image, 0, 0, 0, 1, 1, 3);  // one row down, merging by maximum
  IEMemoryThresholdOverride = savedOverride;
  // Confirms that the case ran on a channel in a file; in memory the result would say nothing
  // about mapped rows.
  EXPECT_EQ(alphaLocation, ieFile);
  const uint8_t expected[] = {40, 40, 30, 20};
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(image.GetAlpha(0, y), expected[y]) << y;
}

TEST(SyncAlpha32, MovesTheFourthByteToAndFromTheAlphaChannel) {
  TIEBitmap image(3, 2, ie32RGB);
  // Fill leaves the fourth byte alone, so the lines below give each of the six pixels its alpha by
  // hand.
  image.Fill(0);
  for (int32_t x = 0; x < 3; ++x) image.SetPixel_ie32(x, 1, 0xFF000000u);
  image.SetPixel_ie32(1, 0, 0x40000000u);
  image.SetPixel_ie32(0, 0, 0xFF000000u);
  image.SetPixel_ie32(2, 0, 0xFF000000u);
  // With true the fourth bytes go into the alpha channel and its Full flag is worked out anew;
  // with false the channel goes back into the fourth bytes, leaving the colour as it is.
  image.SyncAlpha32(true);
  EXPECT_EQ(image.GetAlpha(1, 0), 0x40);
  EXPECT_EQ(image.GetAlpha(1, 1), 0xFF);
  EXPECT_FALSE(image.GetAlphaChannel()->Full);

  image.SetPixel_ie32(1, 0, 0xFF000000u);
  image.SyncAlpha32(true);
  // The single 0x40 is gone, so the second pass must raise the flag again and not just lower it.
  EXPECT_TRUE(image.GetAlphaChannel()->Full);

  image.SetAlpha(2, 1, 0x12);
  image.SyncAlpha32(false);
  EXPECT_EQ(image.GetPixel_ie32(2, 1) >> 24, 0x12u);
  EXPECT_EQ(image.GetPixel_ie32(2, 1) & 0xFFFFFFu, 0u);
}

// --- Scans -----------------------------------------------------------------------------------

TEST(Scans, RecheckFullAndAllZeroLookAtUsedBytesOnly) {
  TIEBitmap image(10, 3, ie8g);  // rows padded from 10 to 12 bytes
  for (int32_t y = 0; y < 3; ++y) std::memset(image.GetScanline(y), 0, image.GetRowLen());
  // The used bytes are 255 and the two padding bytes 0, so a scan that ran to the end of the row
  // would wrongly find the image not full.
  for (int32_t y = 0; y < 3; ++y) std::memset(image.GetScanline(y), 255, 10);
  image.RecheckFull();
  EXPECT_TRUE(image.Full);
  image.SetPixel_ie8(9, 2, 254);
  // SetPixel_ie8 has already cleared the flag for 254; it is raised again so that the result below
  // comes from RecheckFull.
  image.Full = true;
  image.RecheckFull();
  EXPECT_FALSE(image.Full);

  // The reverse arrangement: the padding holds 0x55 and the used bytes 0, so IsAllZero must stop
  // after 10 bytes.
  for (int32_t y = 0; y < 3; ++y) std::memset(image.GetScanline(y), 0x55, image.GetRowLen());
  for (int32_t y = 0; y < 3; ++y) std::memset(image.GetScanline(y), 0, 10);
  EXPECT_TRUE(image.IsAllZero());
  image.SetPixel_ie8(9, 0, 1);
  EXPECT_FALSE(image.IsAllZero());
}

TEST(Scans, OneBitFullNeedsTheWholeLastByte) {
  TIEBitmap image(10, 2, ie1g);
  image.Fill(1);
  image.RecheckFull();
  EXPECT_TRUE(image.Full);
  // Ten pixels take one whole byte and two bits of the next. Pixel 9 is the last one in use, so
  // the scan has to look into that partly used byte to see it cleared.
  image.FillRect(9, 1, 9, 1, 0);
  image.RecheckFull();
  EXPECT_FALSE(image.Full);
}

TEST(Scans, GrayScaleByFormat) {
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.Fill(0x808080);
  EXPECT_TRUE(rgb.IsGrayScale());
  // One step of difference in the lowest byte, blue, is enough: the three values must be equal,
  // with no tolerance.
  rgb.SetPixel24(2, 1, 0x808081);
  EXPECT_FALSE(rgb.IsGrayScale());

  TIEBitmap rgba(3, 2, ie32RGB);
  rgba.Fill(0x404040);
  rgba.SetPixel_ie32(1, 1, 0x12404040);  // the alpha byte does not count
  EXPECT_TRUE(rgba.IsGrayScale());
  rgba.SetPixel_ie32(1, 1, 0x12404041);
  EXPECT_FALSE(rgba.IsGrayScale());

  TIEBitmap deep(2, 2, ieRGB48);
  deep.Fill(0xFFFFFF);
  EXPECT_TRUE(deep.IsGrayScale());
  // The high bytes of 100 and 101 are both 0, so this passes only if the full 16-bit words are
  // compared.
  deep.SetPixel_ieRGB48(0, 1, {100, 100, 101});
  EXPECT_FALSE(deep.IsGrayScale());

  TIEBitmap palette(2, 2, ie8p);
  // For a palette image the answer depends on the 256 entries and not on the pixels, so all of
  // them are made grey first.
  for (int32_t i = 0; i < 256; ++i) palette.SetPaletteColor(i, {uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_TRUE(palette.IsGrayScale());
  palette.SetPaletteColor(255, {1, 2, 3});  // unused by any pixel, still counts
  EXPECT_FALSE(palette.IsGrayScale());

  TIEBitmap grey(2, 2, ie8g);  // never looked at
  EXPECT_TRUE(grey.IsGrayScale());
}

}  // namespace
