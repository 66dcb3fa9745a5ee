// Tests of the UTF-16 string list.
#include "core/iestringlists.h"

#include <gtest/gtest.h>

namespace {

// A negative index, or one at or past the count, gives the same empty string as a stored empty
// one, so only Count tells the two apart.
TEST(IEWideStrings, KeepsCopiesInOrder) {
  TIEWideStrings list;
  std::u16string name = u"scan 1.tif";
  list.Add(name);
  name[0] = u'X';  // the list holds its own copy
  list.Add(u"\u00e9t\u00e9 \U0001F600.tif");
  list.Add(u"");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetString(0), u"scan 1.tif");
  EXPECT_EQ(list.GetString(1), u"\u00e9t\u00e9 \U0001F600.tif");
  EXPECT_EQ(list.GetString(2), u"");
  EXPECT_EQ(list.GetString(3), u"");
  EXPECT_EQ(list.GetString(-1), u"");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(IEWideStrings, StringEndsAtItsFirstZeroCharacter) {
  TIEWideStrings list;
  // The explicit length 5 carries the embedded zero into Add; a view built from the literal alone
  // would already end at ab.
  list.Add(std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(list.GetString(0), u"ab");
}

}  // namespace
