/*
 * Checks the colour helpers in three groups: conversion between packed colours and blue-green-red
 * triples, byte swaps over pixel rows, and HSL in both directions. The packed forms differ, so the
 * expected values matter: a TColor has red in its low byte, while the HSL input has red in bits 16
 * to 23. Row helpers take a count of pixels, not bytes, and are run on buffers with spare bytes at
 * the end to catch overruns. HSL is tested on hand-worked values first and then against Python's
 * colorsys over a grid.
 */
#include "core/iecolors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;

TEST(IEColorsTest, ColorToRGBKeepsRedInTheLowByteAndResolvesSystemColours) {
  struct Case {
    const char* name;
    TColor color;
    TIERGBTriple expected;  // blue, green, red
  };
  // In 0x123456 red is 0x56, green 0x34 and blue 0x12, and the triple lists blue first. A top byte
  // of 0x1F is dropped, but 0x80 turns the low bits into a system colour index: 5 is the window, 8
  // its text.
  const Case cases[] = {
      {"pure red", 0x0000FF, {0, 0, 255}},
      {"pure blue", 0xFF0000, {255, 0, 0}},
      {"mixed", 0x123456, {0x12, 0x34, 0x56}},
      {"top byte ignored", 0x1F123456, {0x12, 0x34, 0x56}},
      {"system window colour", 0x80000005, {255, 255, 255}},
      {"system window text", 0x80000008, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(IEColorToRGB(c.color), c.expected) << c.name;
}

TEST(IEColorsTest, MakeRGBStoresBlueGreenRed) {
  const TIERGBTriple t = IEMakeRGB(1, 2, 3);
  // Reads raw memory instead of the fields, because pixel rows are copied as bytes and depend on
  // this layout.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
  EXPECT_EQ((std::array<uint8_t, 3>{bytes[0], bytes[1], bytes[2]}),
            (std::array<uint8_t, 3>{3, 2, 1}));
}

TEST(IEColorsTest, SwapRB32ExchangesOuterBytesAndClearsTheTop) {
  EXPECT_EQ(IESwapRB32(0xAA112233u), 0x00332211u);
  // Two swaps restore the value only because its top byte is already zero.
  EXPECT_EQ(IESwapRB32(IESwapRB32(0x00ABCDEFu)), 0x00ABCDEFu);
}

TEST(IEColorsTest, SwapAndCopySwappedExchangeFirstAndThirdBytes) {
  std::vector<uint8_t> row{1, 2, 3, 4, 5, 6, 7};
  // Two pixels are six bytes, so the seventh must stay 7.
  IESwapRBInPlace(row.data(), 2);
  EXPECT_EQ(row, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
  std::vector<uint8_t> copy(7, 0);
  IECopyRGBSwapped(copy.data(), row.data(), 2);
  EXPECT_EQ(copy, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0}));
  // Rows of every length up to a few shuffles wide, the bytes after them untouched.
  for (int32_t count = 0; count <= 23; ++count) {
    std::vector<uint8_t> pixels(static_cast<size_t>(count) * 3 + 2), expected;
    // Up to 71 bytes are filled, and steps of 7 do not repeat a byte value within 256, so a
    // misplaced byte always shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    expected = pixels;
    for (int32_t k = 0; k < count; ++k) std::swap(expected[size_t(k) * 3], expected[size_t(k) * 3 + 2]);
    std::vector<uint8_t> copied(pixels.size(), 0xEE);
    // The copy has to come before the in-place swap below, which changes its source.
    IECopyRGBSwapped(copied.data(), pixels.data(), count);
    for (size_t i = size_t(count) * 3; i < copied.size(); ++i) EXPECT_EQ(copied[i], 0xEE) << count;
    copied.resize(size_t(count) * 3);
    EXPECT_EQ(copied, std::vector<uint8_t>(expected.begin(), expected.begin() + count * 3)) << count;
    IESwapRBInPlace(pixels.data(), count);
    EXPECT_EQ(pixels, expected) << count;
  }
  std::vector<uint8_t> wide{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  // Swaps whole 16-bit channels and keeps the byte order inside each: 1,2 and 5,6 change places as
  // pairs.
  IESwapRB48(wide.data(), 2);
  EXPECT_EQ(wide, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2, 11, 12, 9, 10, 7, 8, 13}));
}

TEST(IEColorsTest, HSLOfGreysAndPrimaries) {
  struct Case {
    const char* name;
    uint32_t packed;
    double h, s, l;
  };
  const Case cases[] = {
      {"black", 0x000000, 0, 0, 0},
      {"mid grey", 0x808080, 0, 0, 128 / 255.0},
      {"red", 0xFF0000, 0, 1, 0.5},
      {"green", 0x00FF00, 1 / 3.0, 1, 0.5},
      {"blue", 0x0000FF, 2 / 3.0, 1, 0.5},
      {"magenta wraps to the top of the hue circle", 0xFF00FF, 5 / 6.0, 1, 0.5},
  };
  for (const auto& c : cases) {
    // Starting at -1, outside the expected results, makes an output that is never set fail.
    double h = -1, s = -1, l = -1;
    IERGBToHSL(h, s, l, c.packed);
    EXPECT_NEAR(h, c.h, 1e-12) << c.name;
    EXPECT_NEAR(s, c.s, 1e-12) << c.name;
    EXPECT_NEAR(l, c.l, 1e-12) << c.name;
  }
}

TEST(IEColorsTest, HSLToRGBWrapsHueOnceAndLimitsTheRest) {
  // Hue 4/3 loses one turn and becomes 1/3, green; below, -1/3 gains one and becomes 2/3, blue.
  // Saturation 5 then acts as 1, and lightness 2 as 1.
  EXPECT_EQ(IEHSLToRGB(1.0 + 1 / 3.0, 1, 0.5), IEMakeRGB(0, 255, 0));
  EXPECT_EQ(IEHSLToRGB(-1 / 3.0, 1, 0.5), IEMakeRGB(0, 0, 255));
  EXPECT_EQ(IEHSLToRGB(0, 5, 0.5), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(IEHSLToRGB(0.3, 0, 2), IEMakeRGB(255, 255, 255));
  EXPECT_EQ(IEHSLToRGB(0.3, 0, 0.5), IEMakeRGB(128, 128, 128)) << "127.5 rounds to even";
}

// Python's colorsys uses the same HLS model; compare both directions over a colour grid.
TEST(IEColorsTest, HSLAgreesWithPythonColorsys) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  // colorsys returns h, l, s, but the script prints h, s, l. Saturation is scaled by 0.7 so that
  // the way back yields new colours instead of a plain round trip.
  const std::string script =
      "import colorsys\n"
      "for r in range(0,256,17):\n"
      " for g in range(0,256,51):\n"
      "  for b in range(0,256,85):\n"
      "   h,l,s=colorsys.rgb_to_hls(r/255,g/255,b/255)\n"
      "   x=colorsys.hls_to_rgb(h,l,s*0.7)\n"
      "   print(r,g,b,repr(h),repr(s),repr(l),*[round(c*255) for c in x])\n";
  std::string out;
  ASSERT_EQ(RunTool({"python3", "-c", script}, &out), 0);
  std::istringstream in(out);
  int r, g, b, r2, g2, b2, lines = 0;
  double h, s, l;
  while (in >> r >> g >> b >> h >> s >> l >> r2 >> g2 >> b2) {
    ++lines;
    double ch, cs, cl;
    IERGBToHSL(ch, cs, cl, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    ASSERT_NEAR(ch, h, 1e-9) << r << "," << g << "," << b;
    ASSERT_NEAR(cs, s, 1e-9) << r << "," << g << "," << b;
    ASSERT_NEAR(cl, l, 1e-9) << r << "," << g << "," << b;
    const TIERGBTriple back = IEHSLToRGB(ch, cs * 0.7, cl);
    ASSERT_NEAR(back.r, r2, 1) << r << "," << g << "," << b;
    ASSERT_NEAR(back.g, g2, 1) << r << "," << g << "," << b;
    ASSERT_NEAR(back.b, b2, 1) << r << "," << g << "," << b;
  }
  // The loop also ends on empty or malformed output, so the count proves that the whole grid was
  // compared: 16 reds, 6 greens and 4 blues.
  EXPECT_EQ(lines, 16 * 6 * 4);
}

}  // namespace
