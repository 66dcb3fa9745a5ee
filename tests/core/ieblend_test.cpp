// Tests of the blend modes: every operation on a table of channel pairs (values worked out by
// hand from the formulas), the channel-copy and colour-space operations, and unknown values.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/ieblend.h"

namespace {

// Source and destination channel values of the three channels of one test pixel, and of a
// second pixel for the extremes.
constexpr std::array<int, 5> kSource = {200, 30, 255, 0, 128};
// Paired with kSource by index: pair 0 is source 200 over destination 50.
constexpr std::array<int, 5> kDest = {50, 220, 255, 0, 128};

struct Case {
  TIEBlendOperation operation;
  std::array<int, 5> expected;  // result for each (source, destination) pair above
};

// The expected values carry the rounding of the integer formulas. Multiply fits a product shifted
// right by 8: 200 * 50 = 10000 gives 39, and 255 * 255 gives 254, not 255. Screen does the same on
// the complements, so 0 over 0 gives 255 - 254 = 1. A change to exact division by 255 would break
// such rows.
const Case kCases[] = {
    {boCopy, {200, 30, 255, 0, 128}},
    {boAdd, {250, 250, 255, 0, 255}},
    {boDifference, {150, 190, 0, 0, 0}},
    {boDivide, {0, 7, 1, 0, 1}},
    {boMultiply, {39, 25, 254, 0, 64}},
    {boOr, {250, 222, 255, 0, 128}},
    {boAnd, {0, 28, 255, 0, 128}},
    {boXor, {250, 194, 0, 0, 0}},
    {boMax, {200, 220, 255, 0, 128}},
    {boMin, {50, 30, 255, 0, 128}},
    {boAverage, {125, 125, 255, 0, 128}},
    {boScreen, {211, 225, 255, 1, 192}},
    {boNegation, {250, 250, 0, 0, 254}},
    {boExclusion, {172, 199, 2, 0, 128}},
    {boOverlay, {78, 194, 255, 0, 129}},
    {boHardLight, {167, 51, 255, 0, 129}},
    {boSoftLight, {85, 196, 255, 0, 128}},
    {boSoftLightB, {72, 196, 254, 0, 128}},
    {boColorDodge, {232, 250, 255, 0, 255}},
    {boColorBurn, {0, 0, 255, 0, 1}},
    {boColorDodgeSwapped, {249, 219, 255, 0, 255}},
    {boColorBurnSwapped, {0, 0, 255, 0, 1}},
    {boSoftDodge, {116, 125, 255, 0, 128}},
    {boSoftDodgeSwapped, {124, 109, 255, 0, 128}},
    {boReflect, {45, 215, 255, 0, 129}},
    {boGlow, {195, 25, 255, 0, 129}},
    {boFreeze, {45, 215, 255, 0, 129}},
    {boHeat, {195, 25, 255, 0, 129}},
    {boSubtractive, {0, 0, 254, 0, 0}},
    {boCosineSum, {126, 126, 255, 0, 128}},
    {boStamp, {194, 24, 255, 0, 128}},
};

class BlendOperation : public ::testing::TestWithParam<Case> {};

TEST_P(BlendOperation, EachChannelFollowsTheFormula) {
  const Case& c = GetParam();
  // Pixel one carries pairs 0..2 in blue, green, red; pixel two pairs 3, 4 and 0.
  const uint8_t s1[3] = {uint8_t(kSource[0]), uint8_t(kSource[1]), uint8_t(kSource[2])};
  // The destination arrays are both input and output: the blend overwrites them in place, so each
  // operation needs fresh copies.
  uint8_t d1[3] = {uint8_t(kDest[0]), uint8_t(kDest[1]), uint8_t(kDest[2])};
  const uint8_t s2[3] = {uint8_t(kSource[3]), uint8_t(kSource[4]), uint8_t(kSource[0])};
  uint8_t d2[3] = {uint8_t(kDest[3]), uint8_t(kDest[4]), uint8_t(kDest[0])};
  IEBlendPixel(s1, d1, c.operation);
  IEBlendPixel(s2, d2, c.operation);
  EXPECT_EQ(d1[0], c.expected[0]);
  EXPECT_EQ(d1[1], c.expected[1]);
  EXPECT_EQ(d1[2], c.expected[2]);
  EXPECT_EQ(d2[0], c.expected[3]);
  EXPECT_EQ(d2[1], c.expected[4]);
  // Pair 0 was already checked in the blue channel of pixel one; repeating it in red shows that
  // the result does not depend on the channel's position.
  EXPECT_EQ(d2[2], c.expected[0]);
}

// The numeric value of the operation goes into the test name, so an operation may appear only once
// in kCases: googletest requires unique names.
INSTANTIATE_TEST_SUITE_P(Table, BlendOperation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "op" + std::to_string(info.param.operation); });

TEST(BlendChannels, DodgesAndBurnsAtTheirLimits) {
  // The usual dodge and burn formulas divide by zero at such limits, 255 - 255 for a dodge and 0
  // for a burn. The results are pinned to the ends of the range instead.
  EXPECT_EQ(IEBlendColorDodge(255, 17), 255);
  EXPECT_EQ(IEBlendColorBurn(0, 240), 0);
  EXPECT_EQ(IEBlendSoftDodge(255, 0), 255);
  EXPECT_EQ(IEBlendTableSum(255, 255), 255);
  EXPECT_EQ(IEBlendTableSum(0, 0), 0);
}

// Blue, green, red of one pixel.
struct Pixel {
  uint8_t b, g, r;
};

TEST(BlendChannels, CopyOperationsTouchOneChannelOnly) {
  // No value is shared between source and destination except 3 positions apart in meaning: each
  // channel differs, so a copy into the wrong channel or an extra write changes the result.
  const uint8_t source[3] = {10, 20, 30};
  uint8_t red[3] = {1, 2, 3}, green[3] = {1, 2, 3}, blue[3] = {1, 2, 3};
  IEBlendPixel(source, red, boCopyRed);
  IEBlendPixel(source, green, boCopyGreen);
  IEBlendPixel(source, blue, boCopyBlue);
  EXPECT_EQ((std::array<int, 3>{red[0], red[1], red[2]}), (std::array<int, 3>{1, 2, 30}));
  EXPECT_EQ((std::array<int, 3>{green[0], green[1], green[2]}), (std::array<int, 3>{1, 20, 3}));
  EXPECT_EQ((std::array<int, 3>{blue[0], blue[1], blue[2]}), (std::array<int, 3>{10, 2, 3}));
}

struct HSLCase {
  // Used as the test name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  TIEBlendOperation operation;
  Pixel source, dest, expected;
};

// Pure red (hue 0, saturation 1, lightness 0.5) against blue and mid grey.
const HSLCase kHSLCases[] = {
    {"HueOfRedOnBlue", boHue, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
    {"HueOnGreyStaysGrey", boHue, {0, 0, 255}, {128, 128, 128}, {128, 128, 128}},
    {"SaturationOfRedOnBlue", boSaturation, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}},
    {"ColorOfRedOnGrey", boColor, {0, 0, 255}, {128, 128, 128}, {1, 1, 255}},
    {"HueLightnessOfRedOnGrey", boHueLightness, {0, 0, 255}, {128, 128, 128}, {128, 128, 128}},
};

class BlendHSL : public ::testing::TestWithParam<HSLCase> {};

// Grey has no saturation, so a hue taken from red cannot show on it. With boColor the grey keeps
// only its lightness, 128 / 255 = 0.502; at full saturation the smallest channel is 2 * 0.502 - 1
// = 0.004, which scales to 1, hence {1, 1, 255}. With boHueLightness the lightness 0.5 comes from
// red and the zero saturation from grey, so 127.5 rounds to 128.
TEST_P(BlendHSL, TakesHueSaturationAndLightnessFromTheNamedPixel) {
  const HSLCase& c = GetParam();
  const uint8_t s[3] = {c.source.b, c.source.g, c.source.r};
  uint8_t d[3] = {c.dest.b, c.dest.g, c.dest.r};
  IEBlendPixel(s, d, c.operation);
  EXPECT_EQ(d[0], c.expected.b);
  EXPECT_EQ(d[1], c.expected.g);
  EXPECT_EQ(d[2], c.expected.r);
}

INSTANTIATE_TEST_SUITE_P(Table, BlendHSL, ::testing::ValuesIn(kHSLCases), [](const auto& info) { return info.param.name; });

TEST(BlendChannels, UnknownOperationLeavesTheDestination) {
  // Source and destination differ in each channel, so even a fallback to a plain copy would be
  // noticed. Both calls share one destination, which must survive them in turn.
  const uint8_t s[3] = {1, 2, 3};
  uint8_t d[3] = {7, 8, 9};
  IEBlendPixel(s, d, static_cast<TIEBlendOperation>(38));
  IEBlendPixel(s, d, static_cast<TIEBlendOperation>(255));
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[1], 8);
  EXPECT_EQ(d[2], 9);
}

}  // namespace
