// Base64 and ASCII85: the cases that matter by hand, then the coreutils base64 tool and
// Python's base64.a85encode (Adobe framing) as outside encoders.
#include "core/ietextencoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/tstream.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kestrava::test::TempDir;

// Encodes from start to the end of data and returns the text. The input stream reads the caller's
// bytes through a pointer, so data must stay alive during the call; the result is copied out
// before the output stream goes.
std::string Base64Text(const Bytes& data, int32_t lineLength, int64_t start = 0) {
  TCustomMemoryStream in(data.data(), static_cast<int64_t>(data.size()));
  in.SetPosition(start);
  TMemoryStream out;
  IEBase64EncodeStreamToText(in, out, lineLength);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  // About one byte in five is forced to zero, to exercise zeros more than even chance would. The
  // fixed seed makes a failing input repeatable.
  for (auto& b : v) b = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng());
  return v;
}

TEST(IEBase64Test, GroupsAndLines) {
  struct Case {
    const char* what;
    Bytes data;
    int32_t lineLength;
    std::string text;
  };
  // A length of 5 rounds up to 8, or two groups, so nine bytes give 12 characters split 8 and 4.
  // Any output ends with a line break, even a short last line, but empty input gives none.
  const Case cases[] = {
      {"three bytes", {'M', 'a', 'n'}, 76, "TWFu\n"},
      {"two bytes", {'M', 'a'}, 76, "TWE=\n"},
      {"one byte", {'M'}, 76, "TQ==\n"},
      {"empty", {}, 76, ""},
      {"line length rounds up to groups", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, "AQIDBAUG\nBwgJ\n"},
      {"line length 0 gives one group a line", {1, 2, 3, 4}, 0, "AQID\nBA==\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Text(c.data, c.lineLength), c.text) << c.what;
}

TEST(IEBase64Test, SixtyBytesMakeAFullLineAndAShortOne) {
  // 60 bytes are 20 groups, or 80 characters: 76 fill the first line and 4 go to the second.
  const std::string text = Base64Text(Bytes(60, 0xAB), 76);
  const size_t first = text.find('\n');
  EXPECT_EQ(first, 76u);
  EXPECT_EQ(text.size() - first - 1, 5u) << "four characters and the line break";
}

TEST(IEBase64Test, StartsAtTheStreamPosition) {
  // Position 2 skips both x bytes, so only Man is encoded.
  EXPECT_EQ(Base64Text({'x', 'x', 'M', 'a', 'n'}, 76, 2), "TWFu\n");
}

TEST(IEBase64Test, GroupEncoderPadsShortGroups) {
  // These bits reach the last two characters of the alphabet: 0xFF starts with 63, "/", and the
  // six bits after it in 0xFF 0xEE are 62, "+".
  const uint8_t bytes[3] = {0xFF, 0xEE, 0xDD};
  char out[4];
  IEBase64EncodeGroup(std::span(bytes, 1), out);
  // The group has no terminating zero, so the length is given.
  EXPECT_EQ(std::string(out, 4), "/w==");
  IEBase64EncodeGroup(std::span(bytes, 2), out);
  EXPECT_EQ(std::string(out, 4), "/+4=");
  IEBase64EncodeGroup(std::span(bytes, 3), out);
  EXPECT_EQ(std::string(out, 4), "/+7d");
}

TEST(IEBase64Test, MatchesCoreutilsBase64) {
  if (!kestrava::test::HaveTool("base64")) GTEST_SKIP() << "base64 is not installed";
  TempDir dir;
  struct Case {
    size_t size;
    int32_t lineLength;
  };
  // 57 bytes fill a 76-character line exactly, so 56, 57 and 58 test both sides of a line end.
  const Case cases[] = {{0, 76}, {1, 76}, {56, 76}, {57, 76}, {58, 76}, {1000, 76}, {4097, 76}, {100, 64}, {100, 10}, {100, 4}};
  for (const Case& c : cases) {
    const Bytes data = RandomBytes(c.size, static_cast<unsigned>(c.size));
    kestrava::test::WriteFileBytes(dir / "data", data);
    std::string expected;
    // The tool breaks at exactly the width given, so it gets the length already rounded up to
    // whole groups: 10 becomes 12, while 64 and 76 stay.
    const int32_t wrap = (c.lineLength + 3) / 4 * 4;
    ASSERT_EQ(kestrava::test::RunTool({"base64", "-w", std::to_string(wrap), (dir / "data").string()}, &expected), 0);
    EXPECT_EQ(Base64Text(data, c.lineLength), expected) << c.size << " bytes, lines of " << c.lineLength;
  }
}

TEST(IEBase64Test, WriteErrorsThrow) {
  const Bytes data(10, 1);
  TCustomMemoryStream in(data.data(), 10);
  char block[4];
  // Ten bytes need 16 characters and a line break, but this fixed block takes only 4.
  TCustomMemoryStream out(block, 4);
  EXPECT_THROW(IEBase64EncodeStreamToText(in, out, 76), EWriteError);
}

TEST(IEASCII85Test, GroupsByHand) {
  struct Case {
    const char* what;
    Bytes group;
    std::string text;
  };
  // A short group of n bytes gives n + 1 characters, and z stands only for a full group of zeros.
  // For ".", 46 padded with zero bytes is 771751936; its first two base-85 digits are 14 and 66,
  // which plus 33 are "/" and "c".
  const Case cases[] = {
      {"four zero bytes", {0, 0, 0, 0}, "z"},
      {"one zero byte", {0}, "!!"},
      {"three zero bytes", {0, 0, 0}, "!!!!"},
      {"Man ", {'M', 'a', 'n', ' '}, "9jqo^"},
      {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
      {"one byte", {'.'}, "/c"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    char out[5];
    const int32_t n = IEASCII85EncodeGroup(c.group, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text) << c.what;
  }
}

TEST(IEASCII85Test, FourZeroBytesGiveZAndTheMarker) {
  const Bytes zeros(4, 0);
  std::string out = "prefix";
  // Starting from 10 and a filled string shows that both are added to. The count grows by the z
  // alone, while the return value 5 also covers the marker and CR LF.
  int64_t count = 10;
  EXPECT_EQ(IEASCII85EncodeBuffer(zeros, out, count), 5);
  EXPECT_EQ(out, "prefixz~>\r\n");
  EXPECT_EQ(count, 11);
}

TEST(IEASCII85Test, LinesBreakOnceTheyReach75Characters) {
  const Bytes data = RandomBytes(400, 3);
  std::string out;
  int64_t count = 0;
  IEASCII85EncodeBuffer(data, out, count);
  size_t start = 0;
  std::vector<std::string> lines;
  // start ends up just behind the last break, so comparing it with the output size shows whether
  // anything follows.
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(out.substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(start, out.size()) << "the output ends with CR LF";
  EXPECT_EQ(lines.back().substr(lines.back().size() - 2), "~>");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // A line is broken only after a whole group: one of 74 characters can still take five more,
    // which gives 79. The last line is left out because it holds whatever remains.
    EXPECT_GE(lines[i].size(), 75u) << i;
    EXPECT_LE(lines[i].size(), 79u) << i;
  }
}

// Python's Adobe-framed encoding ("<~" ... "~>", no line breaks) against ours with the line
// breaks taken out; the running count must be every group character.
TEST(IEASCII85Test, MatchesPythonA85Encode) {
  if (kestrava::test::RunTool({"/usr/bin/python3", "-c", "import base64"}) != 0) GTEST_SKIP() << "no python3";
  TempDir dir;
  const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 64, 75, 76, 1001, 5000};
  std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                   "import base64,sys\n"
                                   "for f in sys.argv[1:]: print(base64.a85encode(open(f,'rb').read(), adobe=True).decode())"};
  std::vector<Bytes> inputs;
  for (size_t size : sizes) {
    Bytes data = RandomBytes(size, static_cast<unsigned>(size) + 100);
    // Bytes 4 to 7 are exactly the second group, so each of these inputs is sure to contain a z.
    if (size >= 8) std::fill_n(data.begin() + 4, 4, uint8_t{0});
    const std::string name = (dir / ("data" + std::to_string(size))).string();
    kestrava::test::WriteFileBytes(name, data);
    args.push_back(name);
    inputs.push_back(data);
  }
  std::string all;
  ASSERT_EQ(kestrava::test::RunTool(args, &all), 0);
  size_t at = 0;
  for (const Bytes& data : inputs) {
    // Python prints one line per file in argument order, the order of inputs.
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string expected = all.substr(at, end - at);
    at = end + 1;
    std::string out;
    int64_t count = 0;
    const int64_t written = IEASCII85EncodeBuffer(data, out, count);
    EXPECT_EQ(written, static_cast<int64_t>(out.size()));
    std::string joined;
    for (char c : out) {
      if (c != '\r' && c != '\n') joined += c;
    }
    // Our output has the closing marker but not the opening one, so that is put in front.
    EXPECT_EQ("<~" + joined, expected) << data.size() << " bytes";
    // The 4 are the characters of both markers; z counts as one, so "<~z~>" would give 5 - 4 = 1.
    EXPECT_EQ(count, static_cast<int64_t>(expected.size()) - 4) << data.size() << " bytes";
  }
}

}  // namespace
