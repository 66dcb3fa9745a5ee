// Tests of the row converter: every supported pair of layouts against values worked out from
// the formulas, pairs it does not convert, and rows converted through an image's profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/iecmykprofile.h"
#include "core/iecolorrow.h"
#include "core/iecolorspace.h"
#include "core/ieicc.h"
#include "tests/core/scoped_value.h"

namespace {

using kestrava::test::ScopedValue;

struct RowCase {
  const char* name;
  TIEColorRowFormat from;
  std::vector<uint8_t> source;  // two pixels
  TIEColorRowFormat to;
  std::vector<uint8_t> expected;
};

// Two pixels per row; CMYK by the arithmetic rule (colour management off).
const RowCase kRows[] = {
    {"RGBSwapsRedAndBlue", crfRGB, {200, 100, 50, 1, 2, 3}, crfBGR, {50, 100, 200, 3, 2, 1}},
    {"BGRIsCopied", crfBGR, {50, 100, 200, 1, 2, 3}, crfBGR, {50, 100, 200, 1, 2, 3}},
    {"BGRToInvertedCMYK", crfBGR, {50, 100, 200, 0, 0, 0}, crfCMYK, {255, 127, 63, 200, 0, 0, 0, 1}},
    {"BGRToLab", crfBGR, {255, 255, 255, 0, 0, 255}, crfCIELab, {250, 0, 0, 133, 80, 67}},
    {"BGRToGrey", crfBGR, {0, 0, 255, 255, 255, 255}, crfGray8, {53, 255}},
    {"InvertedCMYKToBGR", crfCMYK, {255, 127, 63, 200, 255, 255, 255, 255}, crfBGR, {49, 99, 200, 255, 255, 255}},
    // Ink amounts in 6-byte cells: no ink is white, full cyan takes red away.
    {"CMYKInkCellsToBGR", crfCMYK6, {0, 0, 0, 0, 9, 9, 255, 0, 0, 0, 9, 9}, crfBGR, {255, 255, 255, 255, 255, 0}},
    {"LabToBGR", crfCIELab, {250, 0, 0, 133, 80, 67}, crfBGR, {249, 249, 249, 0, 0, 251}},
    {"RGB48LittleEndianHighBytes", crfRGB48, {0x11, 0xC8, 0x22, 0x64, 0x33, 0x32, 0, 0, 0, 0, 0xFF, 0xFF}, crfBGR,
     {0x32, 0x64, 0xC8, 0xFF, 0, 0}},
    {"RGB48BigEndianHighBytes", crfRGB48BE, {0xC8, 0x11, 0x64, 0x22, 0x32, 0x33, 0xFF, 0xFF, 0, 0, 0, 0}, crfBGR,
     {0x32, 0x64, 0xC8, 0, 0, 0xFF}},
    // Y 128 with Cr 228: red 128 + 1.402 * 100 = 268 clamps to 255; green 128 - 71.4 = 56.
    {"YCbCrToBGR", crfYCbCr, {128, 128, 228, 76, 85, 255}, crfBGR, {128, 56, 255, 0, 0, 254}},
};

class RowConversion : public testing::TestWithParam<RowCase> {};

TEST_P(RowConversion, GivesTheFormulaValues) {
  const RowCase& c = GetParam();
  const ScopedValue<bool> arithmeticCMYK(IECMYKColorManagement, false);
  const std::vector<uint8_t> source = c.source;
  std::vector<uint8_t> dest(c.expected.size(), 0xEE);
  IEConvertColorRow(source.data(), c.from, dest.data(), c.to, 2, nullptr);
  EXPECT_EQ(dest, c.expected);
  EXPECT_EQ(source, c.source) << "the source row is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowConversion, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(RowConversionPairs, UnsupportedPairsLeaveTheRowUntouched) {
  struct Pair {
    TIEColorRowFormat from, to;
  };
  const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const Pair p : {Pair{crfRGB, crfCMYK}, Pair{crfGray8, crfBGR}, Pair{crfCMYK, crfCIELab},
                       Pair{crfCIELab, crfGray8}, Pair{crfBGR, crfRGB}, Pair{crfBGR, crfYCbCr}}) {
    std::vector<uint8_t> dest(12, 0xEE);
    IEConvertColorRow(source, p.from, dest.data(), p.to, 2, nullptr);
    EXPECT_EQ(dest, std::vector<uint8_t>(12, 0xEE)) << int(p.from) << " to " << int(p.to);
  }
}

// Profiles handed to the converter for a parameter record; the record itself is not looked at.
TIEColorRowProfiles gProfiles;
TIEColorRowProfiles ProfilesOf(TIOParamsVals*) { return gProfiles; }

TEST(RowConversionProfiles, RowsGoThroughTheInputProfileWhenSwitchedOn) {
  TIEICC press, display, unusable;
  ASSERT_TRUE(press.LoadFromBuffer(IEBuildCMYKProfile()));
  display.LoadSRGBProfile();
  const uint8_t junk[4] = {1, 2, 3, 4};
  unusable.LoadFromBuffer(junk);
  ASSERT_FALSE(unusable.IsValid());
  const ScopedValue<TIEColorRowProfileSource> source(IEColorRowProfileSource, ProfilesOf);
  const ScopedValue<bool> arithmeticCMYK(IECMYKColorManagement, false);
  // Any non-null record: the profile source above answers for it.
  int record = 0;
  auto* params = reinterpret_cast<TIOParamsVals*>(&record);
  const uint8_t cyan[4] = {0, 255, 255, 255};  // full cyan ink, stored inverted
  const uint8_t arithmetic[3] = {255, 255, 0};
  const auto convert = [&](bool icc, TIEColorRowProfiles profiles) {
    const ScopedValue<bool> rowIcc(IEColorRowICC, icc);
    gProfiles = profiles;
    std::vector<uint8_t> out(3, 0);
    IEConvertColorRow(cyan, crfCMYK, out.data(), crfBGR, 1, params);
    return out;
  };
  const std::vector<uint8_t> formula(arithmetic, arithmetic + 3);
  EXPECT_EQ(convert(false, {&press, nullptr, &display}), formula);
  const std::vector<uint8_t> managed = convert(true, {&press, nullptr, &display});
  EXPECT_NE(managed, formula);
  EXPECT_LT(managed[2], 128) << "cyan ink keeps little red";
  // The default profile stands in for a missing or unusable input profile.
  EXPECT_EQ(convert(true, {nullptr, &press, &display}), managed);
  EXPECT_EQ(convert(true, {&unusable, &press, &display}), managed);
  // Without a valid output profile the formulas convert.
  EXPECT_EQ(convert(true, {&press, nullptr, &unusable}), formula);
  // A profile already applied to the pixels is not applied again.
  press.FreeTransform();
  ASSERT_TRUE(press.Applied());
  EXPECT_EQ(convert(true, {&press, nullptr, &display}), formula);
}

}  // namespace
