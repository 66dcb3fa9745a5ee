// UTF-8 and UTF-16 conversions, with malformed input on both sides.
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Test, WellFormedTextRoundTrips) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, é, €, U+1F600
  const std::u16string units = Utf8ToUtf16(text);
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, make 0xD83D and its lower ten,
  // 0x200, make 0xDE00.
  EXPECT_EQ(units, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(std::string("a\0b", 3))), std::string("a\0b", 3)) << "zeros are text";
}

TEST(Utf16Test, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::u16string units;
  };
  // Each byte of a refused sequence gives its own replacement character, so the cut E2 82 gives
  // two. The first literal is split before the b because the hex escape would take it as another
  // digit.
  const Case cases[] = {
      {"stray continuation byte", "a\x80" "b", {u'a', 0xFFFD, u'b'}},
      {"over-long slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"over-long three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"cut sequence at the end", "x\xE2\x82", {u'x', 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.text), c.units) << c.what;
}

TEST(Utf16Test, UnpairedSurrogatesBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a?b");
  // A low surrogate before a high one is no pair, so each gives its own mark.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, 0xD800}), "??");
}

}  // namespace
