// 8-bit string helpers.
#include "core/ieansitext.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(IEAnsiTextTest, TrimAndCase) {
  // Characters are cut from the ends only; the blank between a and b stays.
  EXPECT_EQ(IETrimAnsi("\t a b \r\n"), "a b");
  EXPECT_EQ(IETrimAnsi(" \x01 "), "");
  // The literals are split because a "b" right after \xA4 would be read as a further hex digit.
  EXPECT_EQ(IEUpperCaseAnsi("\xC3\xA4" "bz-Q"), "\xC3\xA4" "BZ-Q") << "UTF-8 bytes stay";
  EXPECT_EQ(IELowerCaseAnsi("\xC3\x84" "BZ-q"), "\xC3\x84" "bz-q");
}

TEST(IEAnsiTextTest, StrToIntDef) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // 99 marks a refusal. Hex may fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is
  // out of range; leading blanks pass, trailing ones do not.
  const Case cases[] = {
      {"42", 42},          {"  -7", -7},     {"+5", 5},          {"$FF", 255},          {"0x10", 16},
      {"-$10", -16},       {"$FFFFFFFF", -1}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
      {"2147483648", 99},  {"$100000000", 99}, {"12a", 99},      {"", 99},              {"--5", 99},
      {"42 ", 99},         {"$", 99},        {"0x", 99},          {"- 5", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(IEStrToIntDefAnsi(c.text, 99), c.expected) << c.text;
}

TEST(IEAnsiTextTest, CopyPosHexAndDecimal) {
  // Positions count from 1; a start of 0 is taken as 1, and the count is cut at the end of the
  // text.
  EXPECT_EQ(IECopyAnsi("hello", 2, 3), "ell");
  EXPECT_EQ(IECopyAnsi("hello", 0, 2), "he");
  EXPECT_EQ(IECopyAnsi("hello", 4, 100), "lo");
  EXPECT_EQ(IECopyAnsi("hello", 6, 1), "");
  EXPECT_EQ(IECopyAnsi("hello", 1, -1), "");
  EXPECT_EQ(IEPosAnsi("lo", "hello"), 4);
  EXPECT_EQ(IEPosAnsi("x", "hello"), 0);
  EXPECT_EQ(IEPosAnsi("", "hello"), 0);
  EXPECT_EQ(IEIntToHexAnsi(255, 4), "00FF");
  // The width is a minimum, so no digit is lost.
  EXPECT_EQ(IEIntToHexAnsi(0xABC, 1), "ABC");
  EXPECT_EQ(IEIntToHexAnsi(static_cast<uint32_t>(-1), 2), "FFFFFFFF");
  EXPECT_EQ(IEIntToHexAnsi(0, 0), "0");
  EXPECT_EQ(IEIntToStrAnsi(-2147483648LL), "-2147483648");
}

TEST(IEAnsiTextTest, StrNewCopiesWithItsZero) {
  EXPECT_EQ(IEStrNew(nullptr), nullptr);
  const char text[] = "abc";
  const auto copy = IEStrNew(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), text);
  // Four bytes, to include the closing zero.
  EXPECT_EQ(std::memcmp(copy.get(), text, 4), 0);
}

}  // namespace
