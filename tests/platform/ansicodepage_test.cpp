#include "platform/ansicodepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

TEST(AnsiCodePageTest, EveryByteSurvivesTheRoundTrip) {
  const std::string ansi = AllBytes();
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi);
}

// Python's cp1252 codec is the reference; it leaves the five unassigned bytes undefined, which
// Windows (and we) map to the C1 controls of the same value.
TEST(AnsiCodePageTest, MatchesPythonCodec) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  std::string expected;
  ASSERT_EQ(kestrava::test::RunTool(
                {"/usr/bin/python3", "-c",
                 "import sys; sys.stdout.buffer.write(bytes(range(256)).decode('cp1252', "
                 "errors='ignore').encode('utf-8'))"},
                &expected),
            0);
  std::string got;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    got += AnsiToUtf8(std::string(1, static_cast<char>(b)));
  }
  EXPECT_EQ(got, expected);
}

TEST(AnsiCodePageTest, UnmappableAndMalformedTextBecomesQuestionMarks) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"euro and e acute", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
      {"snowman", "a\xE2\x98\x83z", "a?z"},
      {"emoji", "\xF0\x9F\x98\x80", "?"},
      {"lone continuation byte", "\x80", "?"},
      {"truncated sequence", "\xE2\x82", "??"},
      {"over-long slash", "\xC0\xAF", "??"},
      {"over-long three-byte slash", "\xE0\x80\xAF", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.name;
}

// Which byte strings are whole UTF-8, as Python's strict decoder judges them.
TEST(AnsiCodePageTest, IsUtf8TakesOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"the replacement character \xEF\xBF\xBD itself", true},
      {"Z\xFCrich", false},            // Windows-1252
      {"\x80 5", false},               // a lone continuation byte
      {"ab\xE2\x82", false},          // cut short at the end
      {"\xC0\xAF", false},            // over-long
      {"\xE0\x80\xAF", false},        // over-long, three bytes
      {"\xED\xA0\x80", false},        // a surrogate
      {"\xF4\x90\x80\x80", false},    // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.bytes;
}

// Text outside Windows-1252 is stored with its UTF-8 form after a zero byte, behind what the
// code page shows; stored bytes of other writers read as before.
TEST(AnsiCodePageTest, StoredTextKeepsWhatTheCodePageLacks) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"ASCII", "Total due", "Total due"},
      {"Windows-1252 only", "Z\xC3\xBCrich 5 \xE2\x82\xAC", "Z\xFCrich 5 \x80"},
      {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAE", "????\0\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAE"s},
      {"Cyrillic and the euro", "\xD0\x9F\xD1\x80 \xE2\x82\xAC", "?? \x80\0\xD0\x9F\xD1\x80 \xE2\x82\xAC"s},
      {"beyond 16 bits", "a\xF0\x9F\x98\x80", "a?\0a\xF0\x9F\x98\x80"s},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToStoredAnsi(c.text), c.stored);
    EXPECT_EQ(StoredAnsiToUtf8(c.stored), c.text);
    // What a reader of zero-terminated text sees.
    EXPECT_EQ(std::string(c.stored.c_str()), Utf8ToAnsi(c.text));
  }
  // Bytes after a zero that are not the text behind the code page's form stay bytes.
  const std::string others[] = {"abc\0def"s, "?\0\xC3\xA9"s, "??\0\xCE"s, "\0"s};
  for (const std::string& bytes : others) EXPECT_EQ(StoredAnsiToUtf8(bytes), AnsiToUtf8(bytes));
}

}  // namespace
