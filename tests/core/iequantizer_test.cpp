// Tests of the colour quantizer: the ways it chooses by image (own palette, grey ramp, exact
// colours, NeuQuant, median cut), its lookups, and the limits it keeps on small and odd inputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemediancut.h"
#include "core/ieneuquant.h"
#include "core/iequantizer.h"
#include "tests/core/scoped_value.h"

namespace {

using kestrava::test::ScopedValue;
using TPalette = std::array<TIERGBTriple, 256>;

TIERGBTriple Rgb(int r, int g, int b) {
  return TIERGBTriple{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

void SetPixel(TIEBitmap& image, int32_t x, int32_t y, const TIERGBTriple& c) {
  std::memcpy(image.GetScanline(y) + 3 * x, &c, 3);
}

TIERGBTriple Pixel(TIEBitmap& image, int32_t x, int32_t y) {
  TIERGBTriple c;
  std::memcpy(&c, image.GetScanline(y) + 3 * x, 3);
  return c;
}

// A 24-bit image with (about) count different colours spread over the colour cube.
std::unique_ptr<TIEBitmap> ManyColours(int32_t width, int32_t height, uint32_t seed = 1) {
  auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetPixel(*image, x, y, Rgb(random() % 256, random() % 256, random() % 256));
  return image;
}

// A smooth photographic-like image: two gradients and a soft disc.
std::unique_ptr<TIEBitmap> SmoothImage(int32_t width, int32_t height) {
  auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const double disc = std::exp(-(dx * dx + dy * dy) / (width * height / 8.0));
      SetPixel(*image, x, y,
               Rgb(static_cast<int>(255.0 * x / width), static_cast<int>(60 + 150 * disc),
                   static_cast<int>(255.0 * y / height)));
    }
  return image;
}

// Mean over all pixels of the sum of channel differences to the palette colour chosen.
double MeanError(TIEBitmap& image, const TIEQuantizer& q, const TPalette& palette) {
  double total = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = Pixel(image, x, y);
      const int32_t i = q.RGBToIndex(c);
      EXPECT_GE(i, 0);
      EXPECT_LT(i, q.ColorCount);
      const TIERGBTriple& p = palette[static_cast<size_t>(i)];
      total += std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
    }
  return total / (static_cast<double>(image.GetWidth()) * image.GetHeight());
}

TEST(Quantizer, FewColoursGiveTheExactPaletteInOrderOfAppearance) {
  TIEBitmap image(4, 2, ie24RGB);
  const TIERGBTriple colours[3] = {Rgb(200, 10, 10), Rgb(0, 0, 0), Rgb(30, 200, 90)};
  const int order[2][4] = {{0, 0, 1, 2}, {2, 1, 0, 0}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) SetPixel(image, x, y, colours[order[y][x]]);
  TPalette palette;
  palette.fill(Rgb(1, 2, 3));
  const TIEQuantizer q(image, palette, 256);
  ASSERT_NE(q.ExactColors(), nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(palette[i], colours[i]);
    EXPECT_EQ(q.RGBToIndex(colours[i]), i);
  }
  // Entries beyond the colours found keep their content.
  EXPECT_EQ(palette[3], Rgb(1, 2, 3));
  // A colour that is not in the image gives the nearest listed one, never -1.
  EXPECT_EQ(q.RGBToIndex(Rgb(190, 20, 15)), 0);
}

TEST(Quantizer, GreyImagesGetAGreyRamp) {
  TIEBitmap image(3, 1, ie24RGB);
  for (int32_t x = 0; x < 3; ++x) SetPixel(image, x, 0, Rgb(x * 100, x * 100, x * 100));
  TPalette palette{};
  const TIEQuantizer q(image, palette, 16);
  EXPECT_TRUE(q.IsGray);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], Rgb(16 * i, 16 * i, 16 * i));
  EXPECT_EQ(q.RGBToIndex(Rgb(200, 200, 200)), 12);
  EXPECT_EQ(q.RGBToIndex(Rgb(255, 255, 255)), 15);
}

TEST(Quantizer, PaletteImagesAnswerThroughTheirOwnPalette) {
  // A grey palette that is not a ramp: lookups must find the entry, not compute a ramp index.
  TIEBitmap image(2, 1, ie8p);
  for (int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(255 - i);
    image.SetPaletteColor(i, TIERGBTriple{v, v, v});
  }
  TPalette palette{};
  const TIEQuantizer q(image, palette, 256);
  EXPECT_EQ(palette[10], Rgb(245, 245, 245));
  EXPECT_EQ(q.RGBToIndex(Rgb(245, 245, 245)), 10);
  EXPECT_EQ(q.RGBToIndex(Rgb(0, 0, 0)), 255);
}

TEST(Quantizer, AutomaticMethodDependsOnTheColourCount) {
  const ScopedValue<int32_t> automatic(IEQuantizerMethod, -1);
  auto image = ManyColours(40, 25);  // 1,000 pixels of random colours
  struct Case {
    int32_t colours;
    int32_t method;
  };
  for (const Case c : {Case{16, 1}, Case{127, 1}, Case{128, 0}, Case{256, 0}}) {
    TPalette palette{};
    const TIEQuantizer q(*image, palette, c.colours);
    EXPECT_TRUE(q.HasState()) << c.colours;
    EXPECT_EQ(q.Method, c.method) << c.colours;
    EXPECT_LT(MeanError(*image, q, palette), 255.0) << c.colours;
  }
}

TEST(Quantizer, BothMethodsApproximateASmoothImage) {
  auto image = SmoothImage(120, 90);
  for (const int32_t method : {0, 1}) {
    const ScopedValue<int32_t> chosen(IEQuantizerMethod, method);
    for (const int32_t colours : {16, 64, 256}) {
      TPalette palette{};
      const TIEQuantizer q(*image, palette, colours);
      ASSERT_TRUE(q.HasState());
      // A 256-colour palette of a smooth image lands within a few steps per channel (Pillow's
      // median cut leaves 12 on this image); fewer colours leave more error, yet far below
      // the 255 of a palette unrelated to the image.
      const double error = MeanError(*image, q, palette);
      EXPECT_LT(error, colours == 256 ? 20.0 : 60.0) << "method " << method << ", " << colours;
    }
  }
}

TEST(Quantizer, NeuQuantSamplingFactor) {
  struct Case {
    int32_t quality;
    int64_t pixels;
    int32_t factor;
  };
  const Case cases[] = {{-1, 1999, 1}, {-1, 2000, 2}, {-1, 150000, 15}, {-1, 10000000, 30},
                        {100, 5000, 1}, {0, 5000, 30}, {50, 5000, 15}};
  for (const Case& c : cases) EXPECT_EQ(NeuQuantSamplingFactor(c.quality, c.pixels), c.factor);
}

TEST(Quantizer, NeuQuantOnImagesSmallerThanItsStep) {
  // 100 pixels, fewer than the prime step through the pixels: the walk must wrap inside.
  const ScopedValue<int32_t> neuQuant(IEQuantizerMethod, 0);
  auto image = ManyColours(10, 10, 7);
  TPalette palette{};
  const TIEQuantizer q(*image, palette, 16);
  ASSERT_TRUE(q.HasState());
  EXPECT_EQ(q.Method, 0);
  EXPECT_LT(MeanError(*image, q, palette), 200.0);
}

TEST(Quantizer, MedianCutOfOneColourStopsAtOneBox) {
  TIEBitmap image(5, 5, ie24RGB);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) SetPixel(image, x, y, Rgb(201, 13, 66));
  TPalette palette{};
  auto state = BuildMedianCutPalette(image, palette, 16);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->BoxCount, 1);
  EXPECT_EQ(palette[0], Rgb(200, 8, 64));
  EXPECT_EQ(MedianCutLookup(*state, 0xC90D42), 0);
}

TEST(Quantizer, MedianCutLookupReadsTheFifteenBitCell) {
  TIEMedianCutState state;
  state.InverseMap.assign(32768, 0);
  state.InverseMap[31 * 1024 + 16 * 32 + 8] = 7;  // cell 32,264
  EXPECT_EQ(MedianCutLookup(state, 0xFF8040), 7);  // R 255, G 128, B 64
  EXPECT_EQ(MedianCutLookup(state, 0xF88747), 7);  // same cell
  EXPECT_EQ(MedianCutLookup(state, 0xF07F40), 0);
}

TEST(Quantizer, MedianCutSplitsTwoClustersApart) {
  // Two well separated colours in unequal amounts, plus noise within each cluster.
  TIEBitmap image(20, 10, ie24RGB);
  std::mt19937 random(3);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const int n = static_cast<int>(random() % 9);
      SetPixel(image, x, y, x < 14 ? Rgb(240 - n, 20 + n, 20) : Rgb(10, 40 + n, 230 - n));
    }
  TPalette palette{};
  auto state = BuildMedianCutPalette(image, palette, 2);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->BoxCount, 2);
  const int32_t red = MedianCutLookup(*state, 0xF01414);
  const int32_t blue = MedianCutLookup(*state, 0x0A28E6);
  EXPECT_NE(red, blue);
  EXPECT_NEAR(palette[red].r, 236, 8);
  EXPECT_NEAR(palette[blue].b, 226, 8);
}

TEST(Quantizer, OddCountsStayInsideThePalette) {
  auto image = ManyColours(30, 30);
  {
    // More colours asked for than the palette holds: limited to the palette.
    std::array<TIERGBTriple, 8> small{};
    const TIEQuantizer q(*image, small, 256);
    EXPECT_EQ(q.ColorCount, 8);
    for (int32_t x = 0; x < 30; ++x) EXPECT_LT(q.RGBToIndex(Pixel(*image, x, 0)), 8);
  }
  {
    TPalette palette{};
    const TIEQuantizer q(*image, palette, 0);
    EXPECT_FALSE(q.HasState());
    EXPECT_EQ(q.RGBToIndex(Pixel(*image, 0, 0)), 0);
  }
  {
    // The median cut has room for 256 boxes, whatever it is asked for.
    std::vector<TIERGBTriple> large(1024);
    auto state = BuildMedianCutPalette(*image, large, 1024);
    ASSERT_NE(state, nullptr);
    EXPECT_LE(state->BoxCount, IEMedianCutMaxBoxes);
  }
}

TEST(Quantizer, ColourImagesInOtherFormatsGetNoPalette) {
  TIEBitmap image(2, 2, ie32RGB);
  const uint8_t colour[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  std::memcpy(image.GetScanline(0), colour, 8);
  std::memcpy(image.GetScanline(1), colour, 8);
  TPalette palette;
  palette.fill(Rgb(9, 9, 9));
  const TIEQuantizer q(image, palette, 16);
  EXPECT_FALSE(q.HasState());
  EXPECT_EQ(palette[0], Rgb(9, 9, 9));
  EXPECT_EQ(q.RGBToIndex(Rgb(1, 2, 3)), 0);
}

}  // namespace
