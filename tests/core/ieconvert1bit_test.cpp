// Tests of the black-and-white conversions and the statistics that choose their thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieconvert1bit.h"
#include "core/ieprogress.h"
#include "core/iestatistics.h"

namespace {

// Takes red first, as colours are usually written, and fills the triple in its blue, green, red
// order.
TIERGBTriple Rgb(int r, int g, int b) {
  return TIERGBTriple{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// The leftmost pixel is the top bit of its byte and a set bit is white: x = 9 reads bit 0x40 of
// byte 1.
bool Bit(TIEBitmap& image, int32_t x, int32_t y) { return (image.GetScanline(y)[x >> 3] << (x & 7)) & 0x80; }

// A grey image whose pixel (x, y) is grey(x, y).
template <typename F>
std::unique_ptr<TIEBitmap> GreyImage(int32_t width, int32_t height, F grey) {
  auto image = std::make_unique<TIEBitmap>(width, height, ie8g);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image->GetScanline(y)[x] = static_cast<uint8_t>(grey(x, y));
  return image;
}

// The triple's memory order is the pixel order of ie24RGB, so three bytes are copied as they
// stand. Each row starts from its own scanline because rows may be padded.
std::unique_ptr<TIEBitmap> ColourImage(int32_t width, int32_t height, const TIERGBTriple& c) {
  auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) std::memcpy(image->GetScanline(y) + 3 * x, &c, 3);
  return image;
}

// Counts pixel by pixel up to the width, so padding bits at the end of a row do not matter.
int32_t WhiteCount(TIEBitmap& image) {
  int32_t n = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) n += Bit(image, x, y);
  return n;
}

TEST(Threshold, FixedAverageAndEntropyThresholds) {
  // Columns of grey 0, 60, 200 and 255: average 128.
  auto image = GreyImage(4, 3, [](int32_t x, int32_t) { return std::vector<int>{0, 60, 200, 255}[x]; });
  struct Case {
    int32_t threshold;
    std::vector<bool> white;
  };
  // A pixel is white when its grey is at or above the threshold: 60 turns black at 61 and white at
  // 60. The average 515 / 4 = 128.75 is cut to 128 and falls between 60 and 200. Threshold 0
  // leaves nothing below it.
  const Case cases[] = {{61, {false, false, true, true}},
                        {60, {false, true, true, true}},
                        {ieThresholdAverage, {false, false, true, true}},
                        {0, {true, true, true, true}}};
  for (const Case& c : cases) {
    // The destination must already have the source's size and the format ie1g; the function fills
    // it and does not reshape it.
    TIEBitmap bits(4, 3, ie1g);
    ASSERT_TRUE(IEThresholdInto1Bit(*image, bits, c.threshold, nullptr));
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Bit(bits, x, 2), c.white[x]) << c.threshold << " at " << x;
  }
}

TEST(Threshold, MaximumEntropyOfTwoLevelsSplitsThem) {
  auto twoLevels = GreyImage(10, 10, [](int32_t x, int32_t y) { return (x + y) % 3 ? 0 : 255; });
  // With levels 0 and 255 any threshold from 1 to 255 gives the same split; the lowest of them is
  // expected.
  EXPECT_EQ(IEMaxEntropyThreshold(*twoLevels), 1);
  TIEBitmap bits(10, 10, ie1g);
  ASSERT_TRUE(IEThresholdInto1Bit(*twoLevels, bits, ieThresholdMaxEntropy, nullptr));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(Bit(bits, x, y), (x + y) % 3 == 0);
  // A single level scores no threshold: everything white.
  auto uniform = GreyImage(5, 5, [](int32_t, int32_t) { return 90; });
  TIEBitmap white(5, 5, ie1g);
  ASSERT_TRUE(IEThresholdInto1Bit(*uniform, white, ieThresholdMaxEntropy, nullptr));
  EXPECT_EQ(WhiteCount(white), 25);
}

TEST(Threshold, ReportsRowProgressAndRefusesAWrongDestination) {
  auto image = GreyImage(3, 4, [](int32_t, int32_t y) { return y * 60; });
  std::vector<int32_t> reported;
  TIEProgressInfo progress;
  // The handler captures the list by reference and appends to it during the call, so the list must
  // outlive the conversion.
  progress.OnProgress = [&](void*, int32_t percent) { reported.push_back(percent); };
  TIEBitmap bits(3, 4, ie1g);
  ASSERT_TRUE(IEThresholdInto1Bit(*image, bits, 100, &progress));
  // The divisor is larger than the four rows, so the last report is 88 and this call does not
  // reach 100.
  EXPECT_EQ(reported, (std::vector<int32_t>{22, 44, 66, 88}));  // std::trunc(rows x 100 / 4.5)
  // One destination has a row too many, the other the right size but eight bits per pixel; each
  // mismatch alone is enough for a refusal.
  TIEBitmap wrongSize(3, 5, ie1g), wrongFormat(3, 4, ie8g);
  EXPECT_FALSE(IEThresholdInto1Bit(*image, wrongSize, 100, nullptr));
  EXPECT_FALSE(IEThresholdInto1Bit(*image, wrongFormat, 100, nullptr));
}

TEST(OrderedDither, NearWhiteIsWhiteEverywhere) {
  struct Case {
    TIERGBTriple colour;
    int32_t white;  // of 64 pixels
  };
  // (252, 252, 252) is level 64: always white; (250, 255, 255) is level 63: black only where
  // the matrix holds 63; mid grey (level 32) half white.
  const Case cases[] = {{Rgb(252, 252, 252), 64}, {Rgb(250, 255, 255), 63}, {Rgb(128, 128, 128), 32}, {Rgb(0, 0, 0), 0}};
  for (const Case& c : cases) {
    // The conversion replaces the image's own pixels and format, so each case needs a new image.
    auto image = ColourImage(8, 8, c.colour);
    ASSERT_TRUE(IEConvertToBWOrdered(*image, nullptr));
    EXPECT_EQ(image->GetPixelFormat(), ie1g);
    EXPECT_EQ(WhiteCount(*image), c.white);
  }
  auto level63 = ColourImage(8, 8, Rgb(250, 255, 255));
  IEConvertToBWOrdered(*level63, nullptr);
  // The matrix is indexed by column first: cell [7][0] belongs to x = 7, y = 0.
  EXPECT_FALSE(Bit(*level63, 7, 0));  // the matrix cell [7][0] holds 63
}

TEST(OrderedDither, OnlyColourImagesAreConverted) {
  auto grey = GreyImage(4, 4, [](int32_t, int32_t) { return 128; });
  EXPECT_FALSE(IEConvertToBWOrdered(*grey, nullptr));
  EXPECT_FALSE(IEConvertTo1BitThreshold(*grey, 100, nullptr));
  // A refused conversion leaves the format as it was.
  EXPECT_EQ(grey->GetPixelFormat(), ie8g);
}

TEST(ThresholdConversion, ColourImageBecomesOneBit) {
  // Nine columns put the last pixel into the second byte of its 1-bit row. One white pixel among
  // 18 gives an average near 14 (255 / 18), which keeps the black pixels below the threshold.
  auto image = ColourImage(9, 2, Rgb(0, 0, 0));
  const TIERGBTriple white = Rgb(255, 255, 255);
  std::memcpy(image->GetScanline(1) + 3 * 8, &white, 3);
  ASSERT_TRUE(IEConvertTo1BitThreshold(*image, ieThresholdAverage, nullptr));
  EXPECT_EQ(image->GetPixelFormat(), ie1g);
  EXPECT_EQ(WhiteCount(*image), 1);
  EXPECT_TRUE(Bit(*image, 8, 1));
}

TEST(TwoColours, DarkerColourBecomesBlack) {
  // A white page with dark text, the white met first.
  auto page = ColourImage(12, 3, Rgb(250, 250, 240));
  const TIERGBTriple ink = Rgb(20, 20, 90);
  for (int32_t x = 3; x < 7; ++x) std::memcpy(page->GetScanline(1) + 3 * x, &ink, 3);
  TIERGBTriple c1, c2;
  // c1 receives the darker colour and c2 the lighter, whichever is met first. Black bits stand for
  // c1, so the ink in columns 3 to 6 comes out as zeros.
  auto bits = IEConvertTwoColorsTo1Bit(*page, c1, c2);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(c1, ink);
  EXPECT_EQ(c2, Rgb(250, 250, 240));
  for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(Bit(*bits, x, 1), x < 3 || x >= 7) << x;
  EXPECT_TRUE(Bit(*bits, 5, 0));
}

TEST(TwoColours, OneOrThreeColoursGiveNothing) {
  TIERGBTriple c1{}, c2{};
  auto one = ColourImage(4, 4, Rgb(1, 2, 3));
  EXPECT_EQ(IEConvertTwoColorsTo1Bit(*one, c1, c2), nullptr);
  auto three = ColourImage(4, 4, Rgb(1, 2, 3));
  const TIERGBTriple a = Rgb(9, 9, 9), b = Rgb(200, 0, 0);
  std::memcpy(three->GetScanline(0), &a, 3);
  // Offset 9 is the fourth pixel of the last row, so the third colour appears only at the very end
  // of the scan.
  std::memcpy(three->GetScanline(3) + 9, &b, 3);
  EXPECT_EQ(IEConvertTwoColorsTo1Bit(*three, c1, c2), nullptr);
}

TEST(TwoColours, GreyAndPaletteImagesAreReadAsColours) {
  auto grey = GreyImage(3, 1, [](int32_t x, int32_t) { return x == 1 ? 200 : 10; });
  TIERGBTriple c1, c2;
  auto bits = IEConvertTwoColorsTo1Bit(*grey, c1, c2);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(c1, Rgb(10, 10, 10));
  // Only the top three bits belong to this 3-pixel row, hence the mask 0xE0. The greys 10, 200, 10
  // give the bits 010, which is 0x40.
  EXPECT_EQ(bits->GetScanline(0)[0] & 0xE0, 0x40);
}

TEST(Statistics, AverageColourIsTakenRowByRow) {
  // A 1-bit image half black, half white (by columns, 3 of 6 white): each row averages
  // 765 / 6 = 127.
  TIEBitmap bits(6, 4, ie1g);
  // 0xE0 sets the first three of the six pixels.
  for (int32_t y = 0; y < 4; ++y) bits.GetScanline(y)[0] = 0xE0;
  const TIEAverageRGB half = IEGetAverageRGB(bits);
  EXPECT_EQ(half.R, 127);
  EXPECT_EQ(half.G, 127);
  EXPECT_EQ(half.B, 127);
  // 16-bit grey stays on its own scale.
  TIEBitmap wide(2, 1, ie16g);
  reinterpret_cast<uint16_t*>(wide.GetScanline(0))[0] = 1000;
  reinterpret_cast<uint16_t*>(wide.GetScanline(0))[1] = 3001;
  // 4001 / 2 = 2000.5 is cut to 2000, with no scaling down to eight bits.
  EXPECT_EQ(IEGetAverageRGB(wide).R, 2000);
  auto colour = ColourImage(3, 3, Rgb(30, 60, 90));
  const TIEAverageRGB c = IEGetAverageRGB(*colour);
  EXPECT_EQ(c.R, 30);
  EXPECT_EQ(c.G, 60);
  EXPECT_EQ(c.B, 90);
}

TEST(Statistics, GreyHistogramCountsLevels) {
  TIEBitmap bits(10, 1, ie1g);
  bits.GetScanline(0)[0] = 0xF0;
  bits.GetScanline(0)[1] = 0x00;
  const TIEGrayHistogram h1 = IEGrayHistogram(bits);
  // For a 1-bit image, entry 0 counts black and entry 1 white. The row has ten pixels, so the six
  // unused bits of the second byte must not be counted.
  EXPECT_EQ(h1[0], 6);
  EXPECT_EQ(h1[1], 4);
  auto colour = ColourImage(2, 2, Rgb(255, 0, 0));
  // Pure red lands in level 53, which puts its weight in the grey at about 0.21.
  EXPECT_EQ(IEGrayHistogram(*colour)[53], 4);
}

TEST(InvertBitmap, EveryBitOfEveryRow) {
  TIEBitmap bits(9, 2, ie1g);
  bits.GetScanline(1)[0] = 0x0F;
  bits.GetScanline(1)[1] = 0x80;
  IEInvertBitmap(bits);
  EXPECT_EQ(bits.GetScanline(1)[0], 0xF0);
  // Only the top bit of the second byte is a pixel in a 9-pixel row; the other seven are padding
  // and are not checked.
  EXPECT_EQ(bits.GetScanline(1)[1] & 0x80, 0);
}

}  // namespace
