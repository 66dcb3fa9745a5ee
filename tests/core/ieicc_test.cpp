/*
 * Checks that TIEICC reads texts from a profile's tag table, keeps profile bytes exact through
 * streams and copies, refuses damaged profiles and unfitting layouts, and converts pixel rows
 * correctly. Hand-built profiles test the tag reader, while real ones come from the colour engine
 * or the system. A profile is loaded first; Transform is then called on the source with the target
 * as argument, and the source keeps the resulting transform for later calls. Colour results are
 * compared with Pillow's ImageCms, and those tests skip when a profile or Pillow is not there.
 */
#include "core/ieicc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <string>
#include <ostream>
#include <vector>

#include "platform/tstream.h"
#include "tests/core/icc_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace kestrava::test;

// ICC numbers are stored high byte first, so 1001 is written as 00 00 03 E9. The caller must have
// made room for four bytes at this position.
void Put32(Bytes& b, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * i));
}

// A profile made of a zero header and the given tags; offset and size are computed unless
// given. Only the tag table matters to the description reader.
struct TagSpec {
  std::string signature;
  std::string body;
  // A negative value asks MakeProfile to work out the real one; any other is written as it is,
  // which is how a case describes a broken table entry.
  int64_t offset = -1;
  int64_t size = -1;
};

// The tag table starts after the 128-byte header and its 4-byte count, with 12 bytes per entry:
// signature, offset, size. Bodies follow the table, so with two tags the first body starts at 156.
Bytes MakeProfile(const std::vector<TagSpec>& tags, int64_t count = -1) {
  Bytes p(132 + 12 * tags.size(), 0);
  // Only a negative count is replaced by the real one. The case for a negative count passes
  // 4294967295, which is positive in 64 bits and is stored as FF FF FF FF.
  Put32(p, 128, count < 0 ? static_cast<int64_t>(tags.size()) : count);
  for (size_t t = 0; t < tags.size(); ++t) {
    const size_t entry = 132 + 12 * t;
    std::copy(tags[t].signature.begin(), tags[t].signature.end(), p.begin() + entry);
    // The current end of the data is where this tag's body goes, so the offset has to be taken
    // before the body is appended.
    Put32(p, entry + 4, tags[t].offset >= 0 ? tags[t].offset : static_cast<int64_t>(p.size()));
    Put32(p, entry + 8,
          tags[t].size >= 0 ? tags[t].size : static_cast<int64_t>(tags[t].body.size()));
    p.insert(p.end(), tags[t].body.begin(), tags[t].body.end());
  }
  return p;
}

// The length 12 keeps the zeros, which would otherwise end the string at once. The text's own
// length field at byte 8 stays zero, and the text is still expected back, so the reader cannot
// depend on that field.
std::string Desc(const std::string& text) {
  return std::string("desc\0\0\0\0\0\0\0\0", 12) + text + std::string(1, '\0');
}
std::string Cprt(const std::string& text) {
  return std::string("text\0\0\0\0", 8) + text + std::string(1, '\0');
}

TEST(IEICCTest, DescriptionAndRightsNoticeFromTagTable) {
  struct Case {
    const char* name;
    Bytes profile;
    std::string description;
    std::string rights;
  };
  // A claim of 1001 tags rejects the table, but a claim of 40 still yields the one real tag. An
  // offset of 1 << 20 lies beyond the data and ends the reading, so "late" is not seen although
  // its entry is good. Desc("big") is 16 bytes long, and the padding brings that tag to exactly
  // 1000. Byte A9 comes back as UTF-8, C2 A9.
  const Case cases[] = {
      {"header only (128 bytes)", Bytes(128, 0), "", ""},
      {"both texts", MakeProfile({{"desc", Desc("My profile")}, {"cprt", Cprt("No rights")}}),
       "My profile", "No rights"},
      {"1001 tags claimed", MakeProfile({{"desc", Desc("x")}}, 1001), "", ""},
      {"negative tag count", MakeProfile({{"desc", Desc("x")}}, -1 & 0xFFFFFFFF), "", ""},
      {"tag beyond the data stops the table",
       MakeProfile(
           {{"desc", Desc("kept")}, {"cprt", Cprt("lost"), 1 << 20}, {"cprt", Cprt("late")}}),
       "kept", ""},
      {"tag running past the end",
       MakeProfile({{"cprt", Cprt("ok")}, {"desc", Desc("long"), -1, 500}}), "", "ok"},
      {"count larger than the table", MakeProfile({{"desc", Desc("one")}}, 40), "one", ""},
      {"text without zero ends with its tag",
       MakeProfile({{"desc", std::string("desc\0\0\0\0\0\0\0\x03", 12) + "ABC"}}), "ABC", ""},
      {"tag too short for its text", MakeProfile({{"desc", "desc"}}), "", ""},
      {"description tag of 1000 bytes ignored",
       MakeProfile({{"desc", Desc("big") + std::string(1000 - 16, ' ')}}), "", ""},
      {"later tag replaces", MakeProfile({{"desc", Desc("first")}, {"desc", Desc("second")}}),
       "second", ""},
      {"Windows-1252 text", MakeProfile({{"cprt", Cprt("\xA9 Maker")}}), "", "\xC2\xA9 Maker"},
  };
  for (const Case& c : cases) {
    TIEICC icc;
    // The return value is not checked, because these profiles have all-zero headers; what counts
    // is that the bytes are kept and the texts found.
    icc.LoadFromBuffer(c.profile);
    EXPECT_EQ(icc.DataLength(), static_cast<int32_t>(c.profile.size())) << c.name;
    EXPECT_EQ(icc.Description(), c.description) << c.name;
    EXPECT_EQ(icc.RightsNotice(), c.rights) << c.name;
  }
}

// The description of real version-2 profiles matches what the engine itself reads.
TEST(IEICCTest, DescriptionMatchesEngineForRealProfiles) {
  // The engine's own profile needs no installed file, so there is a candidate even where none of
  // the system profiles exist.
  std::vector<Bytes> profiles = {EngineSRGBProfileBytes()};
  for (const char* name : {"default_cmyk.icc", "default_gray.icc", "a98.icc", "srgb.icc"}) {
    Bytes b = SystemProfile(name);
    if (!b.empty()) profiles.push_back(b);
  }
  int compared = 0;
  for (const Bytes& bytes : profiles) {
    ASSERT_GT(bytes.size(), 128u);
    if (bytes[8] != 2) continue;  // version 4 profiles describe themselves in another tag type
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(h, nullptr);
    char expected[1000] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", expected, sizeof expected);
    cmsCloseProfile(h);
    TIEICC icc;
    ASSERT_TRUE(icc.LoadFromBuffer(bytes));
    EXPECT_EQ(icc.Description(), expected);
    ++compared;
  }
  // Without this the test would pass even if the version check had skipped every profile.
  EXPECT_GE(compared, 1);
}

TEST(IEICCTest, StreamsHoldTheProfileByteExact) {
  const Bytes bytes = EngineSRGBProfileBytes();
  ASSERT_FALSE(bytes.empty());
  TIEICC icc;
  ASSERT_TRUE(icc.LoadFromBuffer(bytes));

  TMemoryStream raw;
  // With true the stream holds the bare profile; with false a four-byte length goes in front of
  // it.
  ASSERT_TRUE(icc.SaveToStream(raw, true));
  ASSERT_EQ(raw.Size(), static_cast<int64_t>(bytes.size()));
  const auto* rawBytes = static_cast<const uint8_t*>(raw.Memory());
  EXPECT_EQ(Bytes(rawBytes, rawBytes + raw.Size()), bytes);

  TMemoryStream prefixed;
  ASSERT_TRUE(icc.SaveToStream(prefixed, false));
  ASSERT_EQ(prefixed.Size(), static_cast<int64_t>(bytes.size()) + 4);
  const auto* p = static_cast<const uint8_t*>(prefixed.Memory());
  // The length is stored low byte first. The top byte is widened to unsigned before the shift,
  // since a value of 0x80 or more would not fit a signed int.
  const uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
  EXPECT_EQ(n, bytes.size());

  TIEICC back;
  // The profile begins after the length field, so loading from p + 4 takes just the bytes the
  // prefix announces.
  ASSERT_TRUE(back.LoadFromBuffer({p + 4, n}));
  EXPECT_EQ(Bytes(back.Data().begin(), back.Data().end()), bytes);
  EXPECT_EQ(back.Description(), icc.Description());

  TIEICC copy;
  copy.Assign(back);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(Bytes(copy.Data().begin(), copy.Data().end()), bytes);
}

TEST(IEICCTest, EmptyAndBuiltInProfilesWriteNoBytes) {
  TIEICC icc;
  icc.LoadSRGBProfile();
  EXPECT_TRUE(icc.IsValid());
  // The built-in sRGB profile is valid without having any bytes, so validity cannot be judged by
  // the data length.
  EXPECT_EQ(icc.DataLength(), 0);
  TMemoryStream s;
  ASSERT_TRUE(icc.SaveToStream(s, false));
  // Nothing but the length field is written.
  EXPECT_EQ(s.Size(), 4);
  TIEICC copy;
  copy.Assign(icc);
  // There are no bytes to load again here, so Assign has to carry over the built-in profile in
  // some other way.
  EXPECT_TRUE(copy.IsValid());
}

// Damaged or truncated profiles are kept as bytes but never opened, and nothing converts.
TEST(IEICCTest, DamagedProfilesStayClosed) {
  const Bytes good = EngineSRGBProfileBytes();
  TIEICC srgb;
  srgb.LoadSRGBProfile();
  uint8_t px[3] = {1, 2, 3};
  // Each length below 300 is tried, which covers the header and the start of the tag table; after
  // that, steps of 13 keep the run short.
  for (size_t n = 0; n < good.size(); n += n < 300 ? 1 : 13) {
    TIEICC icc;
    EXPECT_FALSE(icc.LoadFromBuffer({good.data(), n})) << n;
    EXPECT_EQ(icc.DataLength(), static_cast<int32_t>(n));
    // Here the closed profile is the source; the check at the end of the test makes it the target.
    EXPECT_FALSE(icc.Transform(srgb, crfRGB, crfRGB, 0, 0, px, px, 1)) << n;
  }
  Bytes garbage(4000);
  // The pattern is fixed, so a failure can be repeated.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 31 + 7);
  TIEICC icc;
  EXPECT_FALSE(icc.LoadFromBuffer(garbage));
  EXPECT_FALSE(icc.IsValid());
  EXPECT_FALSE(srgb.Transform(icc, crfRGB, crfRGB, 0, 0, px, px, 1));
}

TEST(IEICCTest, LayoutsThatDoNotFitTheProfilesMakeNoTransform) {
  const Bytes cmyk = SystemProfile("default_cmyk.icc");
  if (cmyk.empty()) GTEST_SKIP() << "Ghostscript profiles not installed";
  TIEICC printer, srgb;
  ASSERT_TRUE(printer.LoadFromBuffer(cmyk));
  srgb.LoadSRGBProfile();
  uint8_t px[8] = {};
  EXPECT_FALSE(printer.Transform(srgb, crfBGR, crfBGR, 0, 0, px, px, 1));
  EXPECT_FALSE(srgb.Transform(printer, crfBGR, crfGray8, 0, 0, px, px, 1));
  // The layouts have the values 0 to 8, so 9 is the first one outside them.
  EXPECT_FALSE(srgb.Transform(srgb, static_cast<TIEColorRowFormat>(9), crfBGR, 0, 0, px, px, 1));
  // The same two profiles do work once the layouts match their colour spaces, which shows that the
  // refusals above came from the layouts.
  EXPECT_TRUE(srgb.Transform(printer, crfBGR, crfCMYK, 0, 0, px, px, 1));
}

TEST(IEICCTest, TransformIsReusedUntilLayoutsIntentOrFlagsChange) {
  TIEICC source, target;
  source.LoadSRGBProfile();
  ASSERT_TRUE(target.LoadFromBuffer(EngineSRGBProfileBytes()));
  uint8_t px[3] = {10, 20, 30};
  ASSERT_TRUE(source.Transform(target, crfRGB, crfRGB, 0, 0, px, px, 1));
  EXPECT_TRUE(source.IsTransformReady());
  ASSERT_TRUE(source.Transform(target, crfRGB, crfRGB, 0, 0, px, px, 1));
  // Freeing a transform marks the profile applied, so no transform was freed yet.
  EXPECT_FALSE(source.Applied());
  // A changed setting means the kept transform must be freed and a new one built, so the profile
  // now counts as applied and is ready again.
  ASSERT_TRUE(source.Transform(target, crfRGB, crfRGB, 1, 0, px, px, 1));
  EXPECT_TRUE(source.Applied());
  EXPECT_TRUE(source.IsTransformReady());
  source.FreeTransform();
  EXPECT_FALSE(source.IsTransformReady());
  EXPECT_TRUE(source.Applied());
  // Freeing the transform keeps the applied mark; only clearing the profile resets it.
  source.Clear();
  EXPECT_FALSE(source.Applied());
  EXPECT_FALSE(source.IsValid());
}

// --- Conversions checked against Pillow's ImageCms ---

struct OracleCase {
  const char* name;
  std::string inProfile;
  std::string outProfile;
  TIEColorRowFormat inLayout;
  TIEColorRowFormat outLayout;
  Bytes input;
};

// GoogleTest calls this to show a parameter, so a failure names the case and does not dump its
// bytes.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class IEICCOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(IEICCOracle, MatchesPillow) {
  const OracleCase& c = GetParam();
  TIEICC in, out;
  if (!LoadNamed(in, c.inProfile) || !LoadNamed(out, c.outProfile)) {
    GTEST_SKIP() << "profile not installed";
  }
  const auto oracle = PillowExpected(c.inProfile, c.outProfile, c.inLayout, c.outLayout, c.input);
  if (!oracle) GTEST_SKIP() << "Pillow with ImageCms not available";
  const Bytes& expected = *oracle;

  // Bytes per pixel of each layout, in TIEColorRowFormat order.
  constexpr size_t kLayoutBytes[] = {3, 3, 4, 6, 3, 1, 6, 6, 3};
  // Transform counts pixels, not bytes: twelve bytes in a three-byte layout are four pixels.
  const auto count = static_cast<int32_t>(c.input.size() / kLayoutBytes[c.inLayout]);
  // The output is sized from Pillow's answer and filled with 0xEE, so bytes that the conversion
  // leaves unwritten stand out.
  Bytes got(expected.size(), 0xEE);
  const Bytes before = c.input;
  ASSERT_TRUE(in.Transform(out, c.inLayout, c.outLayout, 0, 0, c.input.data(), got.data(), count));
  ExpectClose(got, expected, c.name);
  EXPECT_EQ(c.input, before) << "the source row must not change";
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, IEICCOracle,
    ::testing::Values(OracleCase{"AdobeRGBToSRGB", "a98.icc", "sRGB", crfRGB, crfBGR, kRGB},
                      OracleCase{"SRGBToCMYK", "sRGB", "default_cmyk.icc", crfBGR, crfCMYK, kRGB},
                      OracleCase{"CMYKToSRGB", "default_cmyk.icc", "sRGB", crfCMYK, crfBGR,
                                 kCMYKInverted},
                      OracleCase{"CMYKCellsToSRGB", "default_cmyk.icc", "sRGB", crfCMYK6, crfRGB,
                                 CMYKCells(kCMYKInverted)},
                      OracleCase{"GrayToSRGB", "default_gray.icc", "sRGB", crfGray8, crfBGR, kGray},
                      OracleCase{"SRGBToGray", "sRGB", "default_gray.icc", crfRGB, crfGray8, kRGB},
                      OracleCase{"SRGBToLab", "sRGB", "LAB", crfBGR, crfCIELab, kRGB},
                      OracleCase{"LabToSRGB", "LAB", "sRGB", crfCIELab, crfRGB, kLab}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the same profile on both sides the engine gives back its input (to a few units of
// 65535), so the 16-bit layouts must return their words in their own byte order, and the Lab
// layout its bytes.
TEST(IEICCTest, SameProfileBothSidesKeepsSixteenBitWordsAndLab) {
  TIEICC srgb, lab;
  srgb.LoadSRGBProfile();
  ASSERT_TRUE(lab.LoadFromBuffer(EngineLabProfileBytes()));
  // The two bytes of most words differ, so a wrong byte order shows: 0x1234 would come back as
  // 0x3412. Both ends of the range are there too.
  const uint16_t words[] = {0x1234, 0xABCD, 0x0FF0, 0xFFFF, 0x0000, 0x8001};
  for (TIEColorRowFormat layout : {crfRGB48, crfRGB48BE}) {
    Bytes in;
    for (uint16_t w : words) {
      const uint8_t lo = static_cast<uint8_t>(w), hi = static_cast<uint8_t>(w >> 8);
      in.insert(in.end(), layout == crfRGB48 ? std::initializer_list<uint8_t>{lo, hi}
                                             : std::initializer_list<uint8_t>{hi, lo});
    }
    Bytes out(in.size());
    // The six words make two pixels of three channels.
    ASSERT_TRUE(srgb.Transform(srgb, layout, layout, 0, 0, in.data(), out.data(), 2));
    for (size_t i = 0; i < 6; ++i) {
      const int a =
          layout == crfRGB48 ? in[2 * i] | in[2 * i + 1] << 8 : in[2 * i] << 8 | in[2 * i + 1];
      const int b =
          layout == crfRGB48 ? out[2 * i] | out[2 * i + 1] << 8 : out[2 * i] << 8 | out[2 * i + 1];
      // A difference of 4 allows for the engine's rounding but is far too small to hide swapped
      // bytes.
      EXPECT_NEAR(a, b, 4) << "layout " << int(layout) << " word " << i;
    }
  }
  Bytes labOut(kLab.size());
  ASSERT_TRUE(lab.Transform(lab, crfCIELab, crfCIELab, 0, 0, kLab.data(), labOut.data(),
                            static_cast<int32_t>(kLab.size() / 3)));
  // Rounding to eight bits absorbs such small differences, so the Lab bytes have to match exactly.
  EXPECT_EQ(labOut, kLab);
}

}  // namespace
