// Content tests. Each one copies the few bytes it needs from the stream position into memory
// (putting the position back at once) and decides on that copy, so no test can leave the
// stream elsewhere or read past what the stream holds.
#include "io/iocontenttests.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/tstream.h"

namespace {

// Bytes of a PNM header that the test looks through (comments may be long, not endless).
constexpr int64_t kPnmProbeBytes = 4096;
// Entries of a DCX page table at most.
constexpr int64_t kDcxMaxPages = 1024;
// The stream starts with the bytes B1 68 DE 3A, which Le32 joins to 0x3ADE68B1 = 987654321.
constexpr uint32_t kDcxMagic = 987654321;
constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
// The placeable metafile header that precedes a metafile header.
constexpr int64_t kWmfPlaceableSize = 22;

// Bytes from the position to the end, or -1 when the stream cannot tell.
int64_t Remaining(TStream& stream) {
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  return position < 0 || size < 0 ? -1 : std::max<int64_t>(0, size - position);
}

// Up to count bytes from offset bytes after the position; the position is put back. Fewer
// bytes (possibly none) when the stream ends or fails.
std::vector<uint8_t> Peek(TStream& stream, int64_t count, int64_t offset = 0) {
  std::vector<uint8_t> bytes;
  const int64_t start = stream.Position();
  if (start < 0) return bytes;
  try {
    const int64_t remaining = Remaining(stream);
    // With 130 bytes left, count 4 and offset 128 this gives 2. An unknown length (-1) or an
    // offset past the end gives n below 1 and so an empty result.
    const int64_t n = std::min(count, remaining - offset);
    if (n > 0 && stream.Seek(start + offset, soBeginning) == start + offset) {
      bytes.resize(static_cast<size_t>(n));
      // Shrinks the copy to what Read delivered, a negative return counting as none, so its size
      // tells callers which bytes they may index.
      bytes.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(bytes.data(), n))));
    }
  } catch (const std::exception&) {
    bytes.clear();
  }
  // Stands after the try block so that it also runs after a short read or a caught exception.
  stream.Seek(start, soBeginning);
  return bytes;
}

// These four readers check no bounds: the caller must know that at + 1, or at + 3 for the 32-bit
// ones, lies within b.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would run
  // into the sign bit.
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text, size_t at = 0) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Peeks twice because the directory's length depends on the count in its header: first the 6
// header bytes, then header and entries together.
bool IsIconDirectory(TStream& stream, uint16_t type) {
  constexpr size_t kHeader = 6;
  constexpr size_t kEntry = 16;
  // One byte more than the header and a single entry take (6 + 16 = 22).
  constexpr int64_t kMinimum = 23;
  if (Remaining(stream) < kMinimum) return false;
  const std::vector<uint8_t> header = Peek(stream, kHeader);
  if (header.size() < kHeader || Le16(header, 0) != 0 || Le16(header, 2) != type) return false;
  const size_t count = Le16(header, 4);
  if (count == 0) return false;
  // The 16-bit count bounds this copy to 6 + 16 * 65535 = 1048566 bytes; two entries need 38.
  const std::vector<uint8_t> dir = Peek(stream, static_cast<int64_t>(kHeader + kEntry * count));
  if (dir.size() < kHeader + kEntry * count) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kHeader + kEntry * i;
    const uint32_t entryEnd = static_cast<uint32_t>(entry + kEntry);
    // Image offsets count from the first byte of the directory: the first entry needs at least 22,
    // the second at least 38. One bad entry rejects the whole directory.
    if (dir[entry + 3] != 0 || Le32(dir, entry + 8) == 0 || Le32(dir, entry + 12) < entryEnd) return false;
  }
  return true;
}

// Splits a PNM header into tokens, skipping white space and "#" comments.
class TPnmTokens {
 public:
  // Holds only a view, and Next returns views into the same bytes, so the buffer must outlive the
  // object and its tokens.
  explicit TPnmTokens(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The next token, empty at the end of the bytes.
  std::string_view Next() {
    while (at_ < bytes_.size()) {
      const char c = static_cast<char>(bytes_[at_]);
      // Stops at the line end without consuming it; the next round skips it as white space and can
      // then meet another comment.
      if (c == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else {
        break;
      }
    }
    // A "#" ends a token just as white space does, so "P5#x", a line end and "640 480" give P5,
    // 640 and 480.
    const size_t start = at_;
    while (at_ < bytes_.size() && !std::isspace(bytes_[at_]) && bytes_[at_] != '#') ++at_;
    return {reinterpret_cast<const char*>(bytes_.data()) + start, at_ - start};
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

bool IsPositiveNumber(std::string_view token) {
  // Nine digits keep the value at 999999999 or less, which fits a signed 32-bit integer.
  if (token.empty() || token.size() > 9) return false;
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Leading zeros are fine, so "007" passes, but "000" is the value 0 and fails.
  return token.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

bool IsPngStream(TStream& stream) {
  constexpr uint8_t kSignature[4] = {0x89, 0x50, 0x4E, 0x47};
  const std::vector<uint8_t> b = Peek(stream, 8);
  return b.size() == 8 && std::memcmp(b.data(), kSignature, sizeof kSignature) == 0;
}

bool IsDicomStream(TStream& stream) {
  constexpr int64_t kPreamble = 128;
  // Needs 132 bytes from the position; with fewer, the copy is short and StartsWith fails on its
  // length.
  return StartsWith(Peek(stream, 4, kPreamble), "DICM");
}

bool IsIcoStream(TStream& stream) { return IsIconDirectory(stream, 1); }

bool IsCurStream(TStream& stream) { return IsIconDirectory(stream, 2); }

// TGA has no magic number at its start, so this can only ask whether several header fields are
// plausible together. Other data may pass by chance, which makes this test's place in a detection
// order matter.
bool IsTgaStream(TStream& stream) {
  const std::vector<uint8_t> h = Peek(stream, 18);
  if (h.size() < 18) return false;
  const uint8_t mapType = h[1];
  const uint8_t imageType = h[2];
  const uint8_t bits = h[16];
  // Types 9 to 11 are the run-length encoded forms of 1 to 3.
  const bool typeOk = (imageType >= 1 && imageType <= 3) || (imageType >= 9 && imageType <= 11);
  const bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return typeOk && bitsOk && mapType <= 1 && Le16(h, 12) != 0 && Le16(h, 14) != 0;
}

bool IsPnmStream(TStream& stream) {
  const std::vector<uint8_t> bytes = Peek(stream, kPnmProbeBytes);
  if (bytes.empty() || bytes[0] != 'P') return false;
  TPnmTokens tokens(bytes);
  const std::string_view magic = tokens.Next();
  if (magic.size() != 2 || magic[1] < '1' || magic[1] > '6') return false;
  // The left operand runs first, so width is read before height. The maximum value that follows in
  // the grey and colour kinds is not looked at.
  return IsPositiveNumber(tokens.Next()) && IsPositiveNumber(tokens.Next());
}

bool IsJp2Stream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 12);
  // The box gives its own length, 12, then its type "jP" with two spaces, then the fixed bytes 0D
  // 0A 87 0A.
  return b.size() == 12 && Be32(b, 0) == 12 && Be32(b, 4) == 0x6A502020 && Be32(b, 8) == 0x0D0A870A;
}

bool IsJ2kStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 4);
  return b.size() == 4 && Be16(b, 0) == 0xFF4F && Be16(b, 2) == 0xFF51;
}

bool IsDcxStream(TStream& stream) {
  const int64_t size = stream.Size();
  // Magic and longest table take 4 + 4 * 1024 = 4100 bytes; a shorter copy still passes if it
  // contains the end mark.
  const std::vector<uint8_t> b = Peek(stream, 4 + 4 * kDcxMaxPages);
  if (b.size() < 4 || Le32(b, 0) != kDcxMagic) return false;
  for (size_t at = 4; at + 4 <= b.size(); at += 4) {
    const uint32_t offset = Le32(b, at);
    // Whatever follows the end mark is not judged. A table that begins with 0 passes too, with no
    // pages.
    if (offset == 0) return true;
    if (offset >= size) return false;
  }
  // A table of the full length needs no end mark; a shorter one cut by the stream's end fails.
  return b.size() == 4 + 4 * kDcxMaxPages;
}

bool IsWmfStream(TStream& stream) {
  const std::vector<uint8_t> first = Peek(stream, 20);
  if (first.size() < 20) return false;
  const int64_t at = Le32(first, 0) == kWmfPlaceableKey ? kWmfPlaceableSize : 0;
  const std::vector<uint8_t> h = Peek(stream, 18, at);
  // The second word is the header's size in 16-bit words: 9 words are the 18 bytes copied here.
  return h.size() == 18 && Le16(h, 0) == 1 && Le16(h, 2) == 9 && Le16(h, 16) == 0;
}

bool IsEmfStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 100);
  // Read little-endian, this number is the bytes 20 45 4D 46, a space and "EMF".
  return b.size() == 100 && Le32(b, 0) == 1 && Le32(b, 40) == 0x464D4520;
}

bool IsPsdStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 26);
  if (b.size() < 26 || !StartsWith(b, "8BPS") || Be16(b, 4) != 1) return false;
  const uint16_t channels = Be16(b, 12);
  const uint16_t depth = Be16(b, 22);
  return channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && Be16(b, 24) < 10;
}

bool IsAviStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 12);
  // Bytes 4 to 7 hold the RIFF chunk's size, which varies from file to file, so they are skipped.
  return StartsWith(b, "RIFF") && StartsWith(b, "AVI ", 8);
}

bool IsIEVStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 4);
  return StartsWith(b, "IEV") && b.size() == 4 && b[3] >= '1' && b[3] <= 'Q';
}

bool IsImageAndObjectsStream(TStream& stream) {
  const int64_t start = stream.Position();
  const std::vector<uint8_t> b = Peek(stream, 4);
  if (start < 0 || b.size() < 4) return false;
  // A value with its top bit set turns negative here and is refused below.
  const int32_t offset = static_cast<int32_t>(Le32(b, 0));
  if (offset < 0 || offset > stream.Size()) return false;
  bool result = false;
  try {
    // The layers stream is sought relative to the starting position, the annotation block by its
    // absolute position in the stream. The second Seek therefore does not depend on where
    // IEIsLayersStream leaves off.
    if (stream.Seek(start + 4, soBeginning) == start + 4 && IEIsLayersStream(stream) &&
        stream.Seek(offset, soBeginning) == offset)
      result = IsIEVStream(stream);
  } catch (const std::exception&) {
    result = false;
  }
  // The seeks above moved the stream themselves, so the inner tests' own restoring would not bring
  // it back here.
  stream.Seek(start, soBeginning);
  return result;
}
