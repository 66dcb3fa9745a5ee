/*
 * Tests a list of JPEG markers, each a type code with its data bytes. Small builders make ICC,
 * Exif and text payloads, and a helper turns a list into short readable names so that a whole
 * order can be compared at once. Sorting goes by marker code first, then puts an Exif block ahead
 * of other APP1 data and ICC chunks in sequence order. The remaining tests cover the size limit
 * and copying between lists.
 */
#include "core/iemarkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes a view so that zero bytes inside the payload are kept; callers with embedded zeros pass an
// explicit length, as a plain literal would end at the first one.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The 12-byte signature includes its closing zero, which puts the sequence number at index 12 and
// the total at 13.
Bytes IccChunk(uint8_t sequence, uint8_t total) {
  Bytes b = Text(std::string_view("ICC_PROFILE\0", 12));
  b.push_back(sequence);
  b.push_back(total);
  b.push_back(0xAA);
  return b;
}

Bytes Exif(char tag) { return Text(std::string("Exif\0\0MM", 8) + tag); }

// The order of the markers after sorting, each named by its first bytes.
std::vector<std::string> Order(const TIEMarkerList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto d = list.GetMarkerData(i);
    std::string name = std::to_string(list.GetMarkerType(i)) + ":";
    // Bytes below 32 become dots, including the sequence and total, so all ICC chunks here get the
    // same name and their order must be checked through byte 12.
    for (size_t k = 0; k < d.size() && k < 14; ++k) name += d[k] >= 32 ? char(d[k]) : '.';
    out.push_back(name);
  }
  return out;
}

TEST(IEMarkerListTest, SortPutsExifFirstAmongAPP1AndICCChunksInSequence) {
  TIEMarkerList list;
  list.AddMarker(kJpegMarkerAPP2, IccChunk(2, 2));
  list.AddMarker(kJpegMarkerAPP2, IccChunk(1, 2));
  list.AddMarker(kJpegMarkerAPP1, Text(std::string_view("http://ns.adobe.com/xap/1.0/\0<x/>", 33)));
  list.AddMarker(kJpegMarkerAPP1, Exif('A'));
  list.AddMarker(0xE0, Text("JFIF"));
  list.Sort();
  EXPECT_EQ(Order(list),
            (std::vector<std::string>{"224:JFIF", "225:Exif..MMA", "225:http://ns.adob",
                                      "226:ICC_PROFILE...", "226:ICC_PROFILE..."}));
  EXPECT_EQ(list.GetMarkerData(3)[12], 1);
  EXPECT_EQ(list.GetMarkerData(4)[12], 2);
}

TEST(IEMarkerListTest, ManyICCChunksAndForeignAPP2SortByCodeThenSequence) {
  TIEMarkerList list;
  for (uint8_t s : {5, 3, 1, 4, 2}) list.AddMarker(kJpegMarkerAPP2, IccChunk(s, 5));
  list.AddMarker(0xFE, Text("comment"));
  list.AddMarker(0xDB, Text("q"));
  list.Sort();
  ASSERT_EQ(list.Count(), 7);
  // 0xDB is below 0xE2 (APP2), so it takes index 0 and chunk i lands at index i.
  EXPECT_EQ(list.GetMarkerType(0), 0xDB);
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(list.GetMarkerType(i), kJpegMarkerAPP2);
    EXPECT_EQ(list.GetMarkerData(i)[12], i);
  }
  EXPECT_EQ(list.GetMarkerType(6), 0xFE);
}

TEST(IEMarkerListTest, WithSeveralAPP1MarkersAnExifBlockComesFirst) {
  TIEMarkerList list;
  list.AddMarker(0xFE, Text("c"));
  list.AddMarker(kJpegMarkerAPP1, Text("other"));
  list.AddMarker(kJpegMarkerAPP1, Text("more"));
  list.AddMarker(kJpegMarkerAPP1, Exif('A'));
  list.AddMarker(0xE0, Text("JFIF"));
  list.AddMarker(kJpegMarkerAPP1, Text("last"));
  list.Sort();
  const auto order = Order(list);
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0], "224:JFIF");
  EXPECT_EQ(order[1], "225:Exif..MMA");
  EXPECT_EQ(order[5], "254:c");
  // The order among the other APP1 markers is left open, so they are sorted before comparing.
  std::vector<std::string> rest(order.begin() + 2, order.end() - 1);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"225:last", "225:more", "225:other"}));
}

// A JPEG segment's 16-bit length counts its own two bytes, leaving 65535 - 2 = 65533 for data. A
// refused SetMarker must keep the old type as well as the old data.
TEST(IEMarkerListTest, DataLongerThanASegmentIsRefused) {
  TIEMarkerList list;
  EXPECT_EQ(list.AddMarker(kJpegMarkerAPP1, Bytes(65533, 1)), 0);
  EXPECT_EQ(list.AddMarker(kJpegMarkerAPP1, Bytes(65534, 1)), -1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(list.SetMarker(0, kJpegMarkerAPP13, Bytes(70000, 2)));
  EXPECT_EQ(list.GetMarkerType(0), kJpegMarkerAPP1);
  EXPECT_EQ(list.GetMarkerLength(0), 65533);
  EXPECT_TRUE(list.SetMarker(0, kJpegMarkerAPP13, Bytes(3, 2)));
  EXPECT_EQ(list.GetMarkerType(0), kJpegMarkerAPP13);
  EXPECT_EQ(list.GetMarkerLength(0), 3);
}

TEST(IEMarkerListTest, AssignCopiesEveryMarkerInOrder) {
  TIEMarkerList source;
  source.AddMarker(0xFE, Text("one"));
  source.AddMarker(kJpegMarkerAPP13, Text("two"));
  source.AddMarker(0xFE, Text("three"));
  TIEMarkerList copy;
  copy.AddMarker(0xE0, Text("old"));
  copy.Assign(source);
  // Deleting from the source after the copy shows that the copy keeps its own markers.
  source.DeleteMarker(0);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(Order(copy), (std::vector<std::string>{"254:one", "237:two", "254:three"}));
  EXPECT_EQ(copy.IndexOf(0xFE), 0);
  EXPECT_EQ(copy.IndexOf(kJpegMarkerAPP13), 1);
  EXPECT_EQ(copy.IndexOf(0xE0), -1);
  EXPECT_EQ(source.IndexOf(0xFE), 1);
}

}  // namespace
