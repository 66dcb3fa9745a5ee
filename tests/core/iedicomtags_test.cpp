/*
 * Tests the list of DICOM tags: how a tag keeps its value representation and bytes, how it is
 * found by group and element, and how a list is copied.
 */
#include "core/iedicomtags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(IEDICOMTagsTest, ValueRepresentationKeptOnlyWithTwoCharacters) {
  struct Case {
    const char* vr;
    char expected[2];
  };
  // A text of any other length is stored as two zero bytes; "UID" is not cut to "UI".
  const Case cases[] = {{"PN", {'P', 'N'}}, {"UID", {0, 0}}, {"U", {0, 0}}, {"", {0, 0}}};
  for (const Case& c : cases) {
    TIEDICOMTags tags;
    const int32_t i = tags.AddTag(0x0010, 0x0010, c.vr, Bytes{'A'});
    EXPECT_EQ(tags.GetTag(i).VR[0], c.expected[0]) << c.vr;
    EXPECT_EQ(tags.GetTag(i).VR[1], c.expected[1]) << c.vr;
  }
}

TEST(IEDICOMTagsTest, ValuesEndInAZeroByteAndCopiesAreDeep) {
  TIEDICOMTags tags;
  tags.AddTag(0x0010, 0x0010, "PN", Bytes{'D', 'o', 'e', '^', 'J'});
  tags.AddTag(0x7FE0, 0x0010, "OB", Bytes{});
  ASSERT_EQ(tags.Count(), 2);
  const TIEDICOMTag& name = tags.GetTag(0);
  EXPECT_EQ(name.Length, 5);
  ASSERT_NE(name.Value(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.Value()), "Doe^J");
  EXPECT_EQ(tags.GetTag(1).Length, 0);
  // An empty value gives a null pointer, not a lone zero byte.
  EXPECT_EQ(tags.GetTag(1).Value(), nullptr);

  TIEDICOMTags copy;
  copy.AddTag(1, 1, "XX", Bytes{1});
  copy.Assign(tags);
  // Clearing the source first proves that the copy owns its bytes. Length stays 5, while Data
  // holds 6 with the closing zero.
  tags.Clear();
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.IndexOf(0x0010, 0x0010), 0);
  EXPECT_EQ(copy.IndexOf(0x7FE0, 0x0010), 1);
  EXPECT_EQ(copy.IndexOf(1, 1), -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.GetTag(0).Value()), "Doe^J");
  EXPECT_EQ(copy.GetTag(0).Data.size(), 6u);
}

}  // namespace
