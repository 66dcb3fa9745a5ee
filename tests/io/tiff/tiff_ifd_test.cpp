// TIFF directories: typed tag access in both byte orders, the bounds every value read keeps,
// and the walk along the IFD chain with its loops, truncations and limits.
#include <gtest/gtest.h>

#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

using Entry = TiffBuilder::Entry;

// One IFD holding a value of every kind the accessors meet, well formed or not.
std::vector<Entry> ValueEntries(const TiffBuilder& b) {
  const std::vector<uint8_t> wide = {'H', 0, 0xE9, 0, 0, 0};  // "Hé" and its terminator
  return {
      b.Short(300, {7}),
      b.Short(301, {7, 9}),
      b.Short(302, {1, 2, 3}),
      b.Long(303, {70000}),
      b.Long(304, {1, 2, 3}),
      b.Bytes(305, tftByte, {200}),
      b.Bytes(306, tftSByte, {0xFF}),
      Entry{307, tftSShort, 1, b.Numbers({0xFFFE}, 2)},
      b.Rational(308, {0xFFFFFFFF, 1}),
      b.Rational(309, {3, 0}),
      b.Rational(310, {uint32_t(-6), 4}, tftSRational),
      b.Ascii(311, "hi"),
      b.Rational(312, {1, 2}),
      b.Ascii(314, "Kestrava"),
      b.Bytes(316, tftUndefined, {'N', 0}),
      b.Bytes(317, tftByte, wide),
      b.Raw(318, tftLong, 5, 0x7FFFFFF0),            // values past the end of the stream
      b.Raw(319, tftAscii, kTIFFMaxTextBytes + 1, 8),  // a text longer than texts may be
      b.Raw(320, tftLong, 0x40000000, 8),            // a count the stream cannot hold
      b.Raw(321, 99, 1, 5),                          // a field type nobody knows
      b.Bytes(322, tftAscii, {'a', 'b', 0, 0, 0, 0, 0}),
  };
}

class TiffIFDValues : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TiffBuilder b(GetParam());
    b.AddIFD(ValueEntries(b));
    bytes_ = b.bytes;
    stream_ = std::make_unique<TCustomMemoryStream>(bytes_.data(), int64_t(bytes_.size()));
    context_ = std::make_unique<TIFFIFDContext>(*stream_, GetParam(), 0);
    const uint32_t first = context_->Get32(bytes_.data() + 4);
    ASSERT_TRUE(TIFFLoadIFD(0, first, *context_).Found);
  }
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TCustomMemoryStream> stream_;
  std::unique_ptr<TIFFIFDContext> context_;
};

TEST_P(TiffIFDValues, IntegersByIndexOfEveryTypeAndPlace) {
  struct Case {
    uint16_t tag;
    uint32_t index;
    int64_t want;
  };
  const Case cases[] = {
      {300, 0, 7},     {301, 0, 7},   {301, 1, 9},   {301, 2, -5},  // past the count: the default
      {302, 2, 3},     {303, 0, 70000}, {304, 1, 2}, {305, 0, 200},  {306, 0, -1},
      {307, 0, -2},    {311, 0, -5},  // ASCII is no number
      {312, 0, -5},                   // a RATIONAL is no number (never its offset)
      {318, 0, -5},    {320, 0, -5},  {321, 0, -5}, {999, 0, -5},  // absent
  };
  for (const Case& c : cases) EXPECT_EQ(context_->TIFFTagValueAt(c.tag, c.index, -5), c.want) << c.tag << "[" << c.index << "]";
  EXPECT_EQ(context_->TIFFTagValue(302, -5), 1);
  EXPECT_EQ(context_->TIFFTagValues(304), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(context_->TIFFTagValues(302), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(context_->TIFFTagValues(318).empty());
  EXPECT_TRUE(context_->TIFFTagValues(320).empty());
}

TEST_P(TiffIFDValues, RationalsAreUnsignedUnlessSigned) {
  EXPECT_DOUBLE_EQ(context_->TIFFTagRational(308), 4294967295.0);
  EXPECT_DOUBLE_EQ(context_->TIFFTagRationalAt(309, 0, -1), -1.0);  // 3/0 is no number: absent
  EXPECT_DOUBLE_EQ(context_->TIFFTagRational(310), -1.5);
  EXPECT_DOUBLE_EQ(context_->TIFFTagRational(300), 0.0);  // a SHORT is no rational
  EXPECT_DOUBLE_EQ(context_->TIFFTagRationalAt(308, 1, -1), -1.0);
}

TEST_P(TiffIFDValues, TextsInlineAtOffsetsAndWide) {
  EXPECT_EQ(context_->TIFFTagText(314), "Kestrava");
  EXPECT_EQ(context_->TIFFTagText(311), "hi");
  EXPECT_EQ(context_->TIFFTagText(322), "ab");  // every trailing zero goes
  EXPECT_EQ(context_->TIFFTagInlineText(316), std::string("N\0", 2));
  EXPECT_EQ(context_->TIFFTagInlineText(314), "");  // not inline
  EXPECT_EQ(context_->TIFFTagWideText(317), "H\xC3\xA9");
  EXPECT_EQ(context_->TIFFTagText(319), "");
  EXPECT_EQ(context_->TIFFTagText(300), "");  // a SHORT is no text
  EXPECT_EQ(context_->TIFFTagBytes(305), (std::vector<uint8_t>{200}));
  EXPECT_TRUE(context_->TIFFTagBytes(318).empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffIFDValues, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

// A chain of `count` one-entry IFDs whose entry tag 500 holds the IFD's number.
TiffBuilder Chain(int32_t count) {
  TiffBuilder b;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t at = b.AddIFD({b.Short(500, {uint32_t(i)})});
    if (i > 0) b.Link(i - 1, at);
  }
  return b;
}

TIFFChainWalk Walk(const std::vector<uint8_t>& bytes, int32_t index, int64_t* tag = nullptr) {
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TIFFIFDContext c(stream, true, 0);
  const TIFFChainWalk walk = TIFFLoadIFD(index, c.Get32(bytes.data() + 4), c);
  if (tag != nullptr) *tag = c.TIFFTagValue(500, -1);
  return walk;
}

TEST(TiffIFDChain, FindsThePageAndCountsTheWholeChain) {
  const TiffBuilder b = Chain(3);
  int64_t tag = -1;
  const TIFFChainWalk walk = Walk(b.bytes, 1, &tag);
  EXPECT_TRUE(walk.Found);
  EXPECT_EQ(walk.PageCount, 3);
  EXPECT_FALSE(walk.Damaged);
  EXPECT_EQ(tag, 1);
  EXPECT_FALSE(Walk(b.bytes, 3).Found);
  EXPECT_EQ(Walk(b.bytes, -1).PageCount, 3);
}

// Every piece of code that reads a page chain (the page reader, the chain view of multi-page
// loads, the page-chain handler behind page removal and insertion) finds the same pages.
TEST(TiffIFDChain, DamagedChainsEndWhereTheyBreakForEveryChainReader) {
  struct Case {
    const char* what;
    std::function<void(TiffBuilder&)> damage;
    int32_t pages;
    bool damaged;
  };
  const Case cases[] = {
      {"IFD linked to itself", [](TiffBuilder& b) { b.Link(0, 8); }, 1, true},
      {"two IFDs in a loop", [](TiffBuilder& b) { b.Link(1, 8); }, 2, true},
      {"link past the end", [](TiffBuilder& b) { b.Link(1, 0x10000000); }, 2, true},
      {"link into the header", [](TiffBuilder& b) { b.Link(1, 4); }, 2, true},
      {"last IFD cut after its entries",
       [](TiffBuilder& b) { b.bytes.erase(b.bytes.end() - 4, b.bytes.end()); }, 2, false},
      {"last IFD cut inside its entries",
       [](TiffBuilder& b) { b.bytes.erase(b.bytes.end() - 6, b.bytes.end()); }, 1, true},
      {"first IFD past the end", [](TiffBuilder& b) { b.Link(-1, 0x7FFFFFF0); }, 0, true},
      {"an IFD without entries ends the chain", [](TiffBuilder& b) { b.Link(0, b.AddIFD({})); }, 1, true},
      {"a first IFD without entries", [](TiffBuilder& b) { b.Link(-1, b.AddIFD({})); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffBuilder b = Chain(2);
    c.damage(b);
    const TIFFChainWalk walk = Walk(b.bytes, 0);
    EXPECT_EQ(walk.PageCount, c.pages);
    EXPECT_EQ(walk.Damaged, c.damaged);
    TCustomMemoryStream stream(b.bytes.data(), int64_t(b.bytes.size()));
    bool littleEndian = false;
    EXPECT_EQ(TIFFWalkChain(stream, littleEndian).size(), size_t(c.pages));
    stream.Seek(0, soBeginning);
    TIETIFFHandler handler;
    const bool loaded = handler.LoadFromStream(stream);
    EXPECT_EQ(loaded ? handler.CountPages() : 0, c.pages);
  }
}

TEST(TiffIFDChain, LongChainsStopAtThePageLimit) {
  const TiffBuilder b = Chain(kTIFFMaxPages + 10);
  const TIFFChainWalk walk = Walk(b.bytes, -1);
  EXPECT_EQ(walk.PageCount, kTIFFMaxPages);
  EXPECT_TRUE(walk.Damaged);
}

TEST(TiffIFD, GpsVersionText) {
  const uint8_t version[] = {2, 2, 0, 0};
  EXPECT_EQ(TIFFGPSVersionToText(version), "2.2.0.0");
  EXPECT_EQ(TIFFTextToGPSVersion("2.2.0.0"), (std::vector<uint8_t>{2, 2, 0, 0}));
  EXPECT_EQ(TIFFTextToGPSVersion("1.x.3"), (std::vector<uint8_t>{1, 0, 3}));
}

TEST(TiffIFD, SortKeepsTheOrderOfEqualTags) {
  std::vector<TIFFIFDEntry> entries = {{700, 1, 1, {}}, {256, 3, 1, {1}}, {40000, 3, 1, {}}, {256, 3, 1, {2}}};
  TIFFSortEntries(entries);
  EXPECT_EQ(entries[0].Tag, 256);
  EXPECT_EQ(entries[0].Value[0], 1);
  EXPECT_EQ(entries[1].Value[0], 2);
  EXPECT_EQ(entries[2].Tag, 700);
  EXPECT_EQ(entries[3].Tag, 40000);  // compared unsigned
}

}  // namespace
}  // namespace kestrava::test
