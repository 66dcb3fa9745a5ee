// Base64 and ASCII85 encoders.
#include "core/ietextencoding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/tstream.h"

namespace {

// Turns binary data into printable text in two ways, each built on a function that encodes one
// small group. The Base64 side pulls bytes from a stream and writes one finished line at a time;
// the ASCII85 side takes a whole buffer and appends to a string. Only the last group may be short,
// since a short group ends the encoded data.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A line of ASCII85 output is broken once it holds more than this many characters.
constexpr int64_t kASCII85MaxColumn = 74;

}  // namespace

void IEBase64EncodeGroup(std::span<const uint8_t> group, char out[4]) {
  const size_t count = std::min<size_t>(group.size(), 3);
  if (count == 0) return;
  // Missing bytes count as zero bits: the single byte 4D gives the indexes 19 and 16, hence
  // "TQ==".
  uint8_t b[3] = {0, 0, 0};
  std::copy_n(group.begin(), count, b);
  out[0] = kBase64Alphabet[b[0] >> 2];
  out[1] = kBase64Alphabet[((b[0] & 0x03) << 4) | (b[1] >> 4)];
  out[2] = count < 2 ? '=' : kBase64Alphabet[((b[1] & 0x0F) << 2) | (b[2] >> 6)];
  out[3] = count < 3 ? '=' : kBase64Alphabet[b[2] & 0x3F];
}

void IEBase64EncodeStreamToText(TStream& stream, TStream& text, int32_t lineLength) {
  // A lineLength of 0 or less still gives one group per line, so the buffer is never empty.
  const int64_t groupsPerLine = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(lineLength / 4.0)));
  std::vector<uint8_t> bytes(static_cast<size_t>(groupsPerLine * 3));
  std::string line;
  for (;;) {
    // A line's worth of bytes; a short read is repeated so that only the end of the data
    // leaves a partial group.
    int64_t got = 0;
    while (got < static_cast<int64_t>(bytes.size())) {
      const int64_t n = stream.Read(bytes.data() + got, static_cast<int64_t>(bytes.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    if (got == 0) return;
    line.clear();
    for (int64_t at = 0; at < got; at += 3) {
      char chars[4];
      IEBase64EncodeGroup(std::span(bytes).subspan(static_cast<size_t>(at), static_cast<size_t>(std::min<int64_t>(3, got - at))), chars);
      line.append(chars, 4);
    }
    line += '\n';
    text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    // A partly filled buffer means the data has ended. Data that fills its last line exactly ends
    // at the empty read above, so no blank line is added.
    if (got < static_cast<int64_t>(bytes.size())) return;
  }
}

int32_t IEASCII85EncodeGroup(std::span<const uint8_t> group, char out[5]) {
  const size_t count = std::min<size_t>(group.size(), 4);
  if (count == 0) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | (i < count ? group[i] : 0);
  // The short form is for full groups only: two zero bytes give "!!!", whose length tells how many
  // bytes there were.
  if (value == 0 && count == 4) {
    out[0] = 'z';
    return 1;
  }
  char digits[5];
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(value % 85 + 33);
    value /= 85;
  }
  // The single byte 01 is taken as 01000000 hex, whose first digits are 0 and 27, giving "!<".
  std::copy_n(digits, count + 1, out);
  return static_cast<int32_t>(count + 1);
}

int64_t IEASCII85EncodeBuffer(std::span<const uint8_t> source, std::string& out, int64_t& charCount) {
  const size_t start = out.size();
  int64_t column = 0;
  for (size_t at = 0; at < source.size(); at += 4) {
    char chars[5];
    const int32_t n = IEASCII85EncodeGroup(source.subspan(at, std::min<size_t>(4, source.size() - at)), chars);
    out.append(chars, static_cast<size_t>(n));
    charCount += n;
    column += n;
    // Groups are never split, so a line can run to 79 characters: 74 does not break yet, and five
    // more may follow.
    if (column > kASCII85MaxColumn) {
      out += "\r\n";
      column = 0;
    }
  }
  out += "~>\r\n";
  return static_cast<int64_t>(out.size() - start);
}
