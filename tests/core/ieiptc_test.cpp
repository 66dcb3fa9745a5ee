#include "core/ieiptc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Filled(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

struct Dataset {
  int32_t record;
  int32_t dataset;
  Bytes data;
};

std::vector<Dataset> Items(const TIEIPTCInfoList& list) {
  std::vector<Dataset> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto d = list.GetItemData(i);
    out.push_back({list.GetItemRecord(i), list.GetItemDataSet(i), Bytes(d.begin(), d.end())});
  }
  return out;
}

bool operator==(const Dataset& a, const Dataset& b) {
  return a.record == b.record && a.dataset == b.dataset && a.data == b.data;
}

void PrintTo(const Dataset& d, std::ostream* os) {
  *os << d.record << ":" << d.dataset << " (" << d.data.size() << " bytes)";
}

// What reading a serialised list gives: the bare form's record version (2:0, value 2), which
// opens the application record after the envelope's datasets, is read like any other dataset.
std::vector<Dataset> ReadBack(std::vector<Dataset> items, bool withHeader) {
  if (!withHeader) {
    auto at = items.begin();
    while (at != items.end() && at->record < 2) ++at;
    items.insert(at, Dataset{2, 0, Bytes{0, 2}});
  }
  return items;
}

TEST(IEIPTCInfoListTest, OneItemWithPhotoshopHeaderIsPaddedAndSized) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 5, "Ab");
  const Bytes expected = {'P', 'h', 'o',  't', 'o', 's', 'h',  'o',  'p', ' ', '3', '.',
                          '0', 0,   '8',  'B', 'I', 'M', 0x04, 0x04, 0,   0,   0,   0,
                          0,   7,   0x1C, 2,   5,   0,   2,    'A',  'b', 0};
  EXPECT_EQ(list.SaveToBuffer(true), expected);
}

TEST(IEIPTCInfoListTest, OneItemWithoutHeaderStartsWithRecordVersion) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 5, "Ab");
  const Bytes expected = {0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 5, 0, 2, 'A', 'b'};
  EXPECT_EQ(list.SaveToBuffer(false), expected);
}

TEST(IEIPTCInfoListTest, EmptyListSerialisesToNothing) {
  EXPECT_TRUE(TIEIPTCInfoList().SaveToBuffer(true).empty());
  EXPECT_TRUE(TIEIPTCInfoList().SaveToBuffer(false).empty());
}

// The record version the list holds is written as it holds it (a file's version 4 stays 4),
// opening the application record in both forms; an empty item is written as a dataset of no
// bytes (a field cleared on purpose), also as the buffer's last bytes.
TEST(IEIPTCInfoListTest, TheHeldRecordVersionIsWrittenAsHeldAndEmptyItemsAre) {
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 25, {});
  list.AddBufferItem(2, 0, Bytes{0, 4});
  list.AddStringItem(2, 25, "kw");
  list.AddStringItem(2, 120, "");
  for (const bool withHeader : {true, false}) {
    SCOPED_TRACE(withHeader ? "Photoshop" : "bare");
    const Bytes buffer = list.SaveToBuffer(withHeader);
    const size_t start = withHeader ? 26 : 0;
    ASSERT_GE(buffer.size(), start + 7);
    EXPECT_EQ((Bytes(buffer.begin() + start, buffer.begin() + start + 7)),
              (Bytes{0x1C, 2, 0, 0, 2, 0, 4}));
    if (!withHeader) {
      EXPECT_EQ((Bytes(buffer.end() - 5, buffer.end())), (Bytes{0x1C, 2, 120, 0, 0}));
    }
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(buffer));
    EXPECT_EQ(Items(back),
              (std::vector<Dataset>{
                  {2, 0, Bytes{0, 4}}, {2, 25, {}}, {2, 25, ToBytes("kw")}, {2, 120, {}}}));
    EXPECT_EQ(back.SaveToBuffer(withHeader), buffer) << "the version is not written twice";
  }
  list.SetBufferItem(3, ToBytes("\xC3\xBC"));
  EXPECT_EQ(Items(list).back(), (Dataset{2, 120, Bytes{0xC3, 0xBC}}));
}

// Both serialised forms read back to the same datasets, including values around the switch
// to the extended length, binary values holding the tag byte, and the envelope record.
class IEIPTCRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(IEIPTCRoundTrip, DatasetsComeBackIdentical) {
  const bool withHeader = GetParam();
  const std::vector<Dataset> items = {
      {1, 90, ToBytes("\x1B%G")},
      {2, 5, ToBytes("Object name")},
      {2, 25, ToBytes("first keyword")},
      {2, 25, ToBytes("second keyword")},
      {2, 120, Filled(32767, 1)},
      {2, 121, Filled(32768, 2)},
      {2, 122, Filled(40000, 3)},
      {2, 200, Bytes{0x1C, 0x1C, 0x02, 0x00, 0x1C}},
      {9, 10, ToBytes("x")},
  };
  TIEIPTCInfoList list;
  for (const auto& d : items) ASSERT_GE(list.AddBufferItem(d.record, d.dataset, d.data), 0);
  const Bytes buffer = list.SaveToBuffer(withHeader);
  EXPECT_EQ(buffer.size() % 2, 0u);

  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromBuffer(buffer));
  EXPECT_EQ(Items(back), ReadBack(items, withHeader));
  EXPECT_FALSE(back.Changed());
  // Writing the list read back gives the same bytes: the record version is not written twice.
  EXPECT_EQ(back.SaveToBuffer(withHeader), buffer);
}

INSTANTIATE_TEST_SUITE_P(Forms, IEIPTCRoundTrip, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Photoshop" : "Bare"; });

TEST(IEIPTCInfoListTest, LongValueUsesFourByteExtendedLength) {
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 120, Filled(40000, 9));
  const Bytes buffer = list.SaveToBuffer(false);
  // Record version (7 bytes), then tag, record, dataset, 0x80 0x04 and 40000 big-endian.
  const Bytes head(buffer.begin() + 7, buffer.begin() + 16);
  EXPECT_EQ(head, (Bytes{0x1C, 2, 120, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));
  TIEIPTCInfoList with;
  with.AddBufferItem(2, 120, Filled(40000, 9));
  const Bytes ps = with.SaveToBuffer(true);
  // The resource size counts the 9 header bytes and the value, not the padding.
  EXPECT_EQ((Bytes(ps.begin() + 22, ps.begin() + 26)), (Bytes{0, 0, 0x9C, 0x49}));
}

// A resource size whose bytes contain the tag byte must not be mistaken for a dataset: 7175
// bytes of datasets give the size 0x00001C07.
TEST(IEIPTCInfoListTest, ResourceSizeHoldingTagByteIsSkipped) {
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 120, Filled(7175 - 5, 4));
  const Bytes buffer = list.SaveToBuffer(true);
  ASSERT_EQ((Bytes(buffer.begin() + 22, buffer.begin() + 26)), (Bytes{0, 0, 0x1C, 0x07}));
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromBuffer(buffer));
  EXPECT_EQ(Items(back), Items(list));
}

TEST(IEIPTCInfoListTest, ResourceFoundAfterOtherPhotoshopResources) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 5, "Name");
  Bytes iptc = list.SaveToBuffer(true);
  // Insert a resolution resource (0x03ED, name "ab", 4 bytes) before the IPTC resource.
  const Bytes other = {'8', 'B', 'I', 'M', 0x03, 0xED, 2, 'a', 'b', 0, 0, 0, 0, 4, 1, 2, 3, 4};
  iptc.insert(iptc.begin() + 14, other.begin(), other.end());
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromBuffer(iptc));
  EXPECT_EQ(Items(back), Items(list));
}

// Truncated and damaged input: reading stops cleanly at the first dataset that does not fit
// and keeps the datasets before it. Every prefix of a valid buffer yields a prefix of its
// datasets (AddressSanitizer catches any read past the end).
TEST(IEIPTCInfoListTest, EveryTruncationKeepsOnlyWholeDatasets) {
  TIEIPTCInfoList list;
  list.AddStringItem(2, 5, "Name");
  list.AddBufferItem(2, 120, Filled(33000, 5));
  list.AddStringItem(2, 25, "kw");
  for (bool withHeader : {true, false}) {
    const auto full = ReadBack(Items(list), withHeader);
    const Bytes buffer = list.SaveToBuffer(withHeader);
    for (size_t n = 0; n <= buffer.size(); n += (n < 80 || n + 80 > buffer.size()) ? 1 : 997) {
      std::vector<uint8_t> cut(buffer.begin(), buffer.begin() + n);
      TIEIPTCInfoList back;
      const bool any = back.LoadFromBuffer(cut);
      const auto got = Items(back);
      ASSERT_LE(got.size(), full.size()) << n;
      EXPECT_EQ(any, !got.empty());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], full[i]) << "size " << n;
    }
  }
}

TEST(IEIPTCInfoListTest, DamagedBuffersStopCleanly) {
  struct Case {
    const char* name;
    Bytes buffer;
    size_t items;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"no tag byte", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"last dataset claims more than remains",
       {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 25, 0, 50, 'b', 'c'},
       1},
      {"extended length cut short", {0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 120, 0x80, 0x04, 0, 0}, 1},
      {"extended length with zero length bytes", {0x1C, 2, 120, 0x80, 0x00, 'a', 'b'}, 0},
      {"extended length of eight bytes",
       {0x1C, 2, 120, 0x80, 0x08, 0, 0, 0, 0, 0, 0, 0, 1, 'a'},
       0},
      {"four-byte length with top bit set", {0x1C, 2, 120, 0x80, 0x04, 0x80, 0, 0, 0, 'a', 'b'}, 0},
      {"Photoshop header without IPTC resource",
       {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, 0x1C, 2, 5, 0, 1, 'a'},
       0},
      {"IPTC resource id at the very end",
       {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ',
        '3', '.', '0', 0,   '8', 'B', 'I', 'M', 4,   4},
       0},
      {"resource name longer than the buffer",
       {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3',
        '.', '0', 0,   '8', 'B', 'I', 'M', 4,   4,   200, 0x1C},
       0},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    list.AddStringItem(2, 5, "old");
    EXPECT_EQ(list.LoadFromBuffer(c.buffer), c.items > 0) << c.name;
    EXPECT_EQ(static_cast<size_t>(list.Count()), c.items) << c.name;
  }
}

TEST(IEIPTCInfoListTest, NegativeFourByteLengthCountsAsItsMagnitude) {
  // 0xFFFFFFFE is -2: two bytes of data.
  const Bytes buffer = {0x1C, 2, 120, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 'o', 'k'};
  TIEIPTCInfoList list;
  ASSERT_TRUE(list.LoadFromBuffer(buffer));
  EXPECT_EQ(list.GetStringItem(0), "ok");
}

TEST(IEIPTCInfoListTest, ChangedFollowsEditsAndLoads) {
  TIEIPTCInfoList list;
  EXPECT_FALSE(list.Changed());
  list.AddStringItem(2, 5, "a");
  EXPECT_TRUE(list.Changed());
  ASSERT_TRUE(list.LoadFromBuffer(list.SaveToBuffer(true)));
  EXPECT_FALSE(list.Changed());
  list.SetStringItem(0, "b");
  EXPECT_TRUE(list.Changed());
  list.SetChanged(false);
  list.Clear();
  EXPECT_TRUE(list.Changed());
  list.SetChanged(false);
  TIEIPTCInfoList other;
  other.AddStringItem(2, 25, "c");
  list.Assign(other);
  EXPECT_TRUE(list.Changed());
  EXPECT_EQ(Items(list), Items(other));
}

TEST(IEIPTCInfoListTest, TextIsWindows1252UnlessUTF8IsDeclared) {
  TIEIPTCInfoList list;
  const int32_t i = list.AddStringItem(2, 120, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83");
  auto data = list.GetItemData(i);
  EXPECT_EQ(Bytes(data.begin(), data.end()), ToBytes("Caf\xE9 \x80 ?"));
  EXPECT_EQ(list.GetStringItem(i), "Caf\xC3\xA9 \xE2\x82\xAC ?");

  TIEIPTCInfoList utf8;
  utf8.AddStringItem(1, 90, "\x1B%G");
  const int32_t j = utf8.AddStringItem(2, 120, "\xE2\x98\x83");
  data = utf8.GetItemData(j);
  EXPECT_EQ(Bytes(data.begin(), data.end()), ToBytes("\xE2\x98\x83"));
  EXPECT_EQ(utf8.GetStringItem(j), "\xE2\x98\x83");
  EXPECT_EQ(utf8.GetStringItem(5), "");
  EXPECT_EQ(utf8.GetStringItem(-1), "");
}

// Declaring UTF-8 puts 1:90 "ESC % G" first and turns the application record's Windows-1252
// texts into UTF-8 (texts that are UTF-8 already and binary datasets stay); the envelope goes
// out before the application record whatever the list's order, and the texts read as typed.
TEST(IEIPTCInfoListTest, DeclaringUTF8ConvertsTheTextsOnce) {
  const Bytes preview = {0x1C, 0xFC, 0x80, 0x00};
  TIEIPTCInfoList list;
  list.AddBufferItem(2, 90, ToBytes("Z\xFCrich"));                  // Windows-1252
  list.AddBufferItem(2, 25, ToBytes("K\xC3\xB6ln"));               // UTF-8 already
  list.AddBufferItem(2, 202, preview);                             // binary
  list.AddBufferItem(3, 10, ToBytes("\xFC"));                      // another record: as it is
  list.SetChanged(false);
  list.DeclareUTF8();
  EXPECT_TRUE(list.Changed());
  const std::vector<Dataset> expected = {{1, 90, ToBytes("\x1B%G")},
                                         {2, 90, ToBytes("Z\xC3\xBCrich")},
                                         {2, 25, ToBytes("K\xC3\xB6ln")},
                                         {2, 202, preview},
                                         {3, 10, ToBytes("\xFC")}};
  EXPECT_EQ(Items(list), expected);
  EXPECT_EQ(list.GetStringItem(1), "Z\xC3\xBCrich");
  // A second declaration changes nothing.
  list.SetChanged(false);
  list.DeclareUTF8();
  EXPECT_FALSE(list.Changed());
  EXPECT_EQ(Items(list), expected);

  // Another character set named in 1:90 is replaced by UTF-8, where it stands.
  TIEIPTCInfoList latin;
  latin.AddBufferItem(2, 5, ToBytes("Caf\xE9"));
  latin.AddBufferItem(1, 90, ToBytes("\x1B.A"));
  latin.DeclareUTF8();
  EXPECT_EQ(Items(latin), (std::vector<Dataset>{{2, 5, ToBytes("Caf\xC3\xA9")}, {1, 90, ToBytes("\x1B%G")}}));
  for (const bool withHeader : {true, false}) {
    const Bytes buffer = latin.SaveToBuffer(withHeader);
    const Bytes envelope = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'};
    const size_t start = withHeader ? 26 : 0;
    ASSERT_GE(buffer.size(), start + envelope.size());
    EXPECT_EQ(Bytes(buffer.begin() + start, buffer.begin() + start + envelope.size()), envelope);
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(buffer));
    EXPECT_EQ(Items(back), ReadBack({{1, 90, ToBytes("\x1B%G")}, {2, 5, ToBytes("Caf\xC3\xA9")}}, withHeader));
    EXPECT_EQ(back.GetStringItem(back.IndexOf(2, 5)), "Caf\xC3\xA9");
  }
}

TEST(IEIPTCInfoListTest, NumbersOutsideOneByteAreRefused) {
  TIEIPTCInfoList list;
  EXPECT_EQ(list.AddStringItem(256, 5, "a"), -1);
  EXPECT_EQ(list.AddStringItem(2, -1, "a"), -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AddStringItem(2, 255, "a"), 0);
  EXPECT_EQ(list.IndexOf(2, 255), 0);
  EXPECT_EQ(list.IndexOf(2, 254), -1);
}

}  // namespace
