// PackBits encoders (PostScript/PDF form and TIFF row form) and the bounded decoder.
#include "core/iepackbits.h"

#include <algorithm>
#include <cstring>

namespace {

// Longest run or literal one control byte can describe.
constexpr size_t kMaxRun = 128;
// Shortest run the TIFF row form codes as a run; shorter ones cost no more as literals.
constexpr size_t kMinRowRun = 4;
constexpr uint8_t kEndOfData = 128;
// The decoder's copy unit where the destination has room for it.
constexpr size_t kChunk = 16;

size_t RunLength(std::span<const uint8_t> data, size_t at) {
  size_t r = 1;
  while (r < kMaxRun && at + r < data.size() && data[at + r] == data[at]) ++r;
  return r;
}

void AppendLiteral(std::vector<uint8_t>& dest, std::span<const uint8_t> bytes) {
  dest.push_back(static_cast<uint8_t>(bytes.size() - 1));
  dest.insert(dest.end(), bytes.begin(), bytes.end());
}

void AppendRun(std::vector<uint8_t>& dest, size_t run, uint8_t value) {
  dest.push_back(static_cast<uint8_t>(257 - run));
  dest.push_back(value);
}

}  // namespace

int64_t IEPackBitsEncode(std::span<const uint8_t> source, std::vector<uint8_t>& dest) {
  const size_t start = dest.size();
  size_t j = 0;
  while (j < source.size()) {
    const size_t r = RunLength(source, j);
    if (r >= 2) {
      AppendRun(dest, r, source[j]);
      j += r;
      continue;
    }
    size_t count = 1;
    while (count < kMaxRun && j + count < source.size() && source[j + count] != source[j + count - 1]) ++count;
    // The literal stopped before a byte equal to its predecessor, or at the limit or the end.
    AppendLiteral(dest, source.subspan(j, count));
    j += count;
  }
  dest.push_back(kEndOfData);
  return static_cast<int64_t>(dest.size() - start);
}

int64_t IEPackBitsEncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& dest) {
  const size_t start = dest.size();
  size_t literalStart = 0;
  size_t literalCount = 0;
  auto flush = [&] {
    if (literalCount > 0) AppendLiteral(dest, row.subspan(literalStart, literalCount));
    literalCount = 0;
  };
  size_t j = 0;
  while (j < row.size()) {
    const size_t r = RunLength(row, j);
    if (r >= kMinRowRun) {
      flush();
      AppendRun(dest, r, row[j]);
      j += r;
      continue;
    }
    if (literalCount == kMaxRun) flush();
    if (literalCount == 0) literalStart = j;
    ++literalCount;
    ++j;
  }
  flush();
  return static_cast<int64_t>(dest.size() - start);
}

TIEPackBitsDecodeResult IEPackBitsDecode(std::span<const uint8_t> source, std::span<uint8_t> dest) {
  const uint8_t* src = source.data();
  uint8_t* dst = dest.data();
  const size_t inSize = source.size();
  const size_t outSize = dest.size();
  size_t in = 0;
  size_t out = 0;
  // Document pages code mostly short runs and literals. Where both spans have room, a code is
  // copied in whole 16-byte chunks (one move for the common short ones) instead of a copy of
  // exactly its length; the few bytes written past the code are written again by the codes
  // that follow, and any left past the end of the data are cleared at the end.
  size_t written = 0;
  while (out < outSize && in < inSize) {
    const auto n = static_cast<int8_t>(src[in++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      const size_t chunked = (count + kChunk - 1) & ~(kChunk - 1);
      if (chunked <= inSize - in && chunked <= outSize - out) {
        for (size_t k = 0; k < chunked; k += kChunk) std::memcpy(dst + out + k, src + in + k, kChunk);
        written = std::max(written, out + chunked);
        in += count;
        out += count;
        continue;
      }
      const size_t available = std::min(count, inSize - in);
      const size_t stored = std::min(available, outSize - out);
      std::memcpy(dst + out, src + in, stored);
      in += available;
      out += stored;
    } else if (n != -128) {
      if (in >= inSize) break;
      const uint8_t value = src[in++];
      const size_t count = static_cast<size_t>(1 - n);
      const size_t chunked = (count + kChunk - 1) & ~(kChunk - 1);
      if (chunked <= outSize - out) {
        uint8_t fill[kChunk];
        std::memset(fill, value, kChunk);
        for (size_t k = 0; k < chunked; k += kChunk) std::memcpy(dst + out + k, fill, kChunk);
        written = std::max(written, out + chunked);
        out += count;
        continue;
      }
      const size_t stored = std::min(count, outSize - out);
      std::memset(dst + out, value, stored);
      out += stored;
    }
  }
  if (written > out) std::memset(dst + out, 0, written - out);
  return {static_cast<int64_t>(in), static_cast<int64_t>(out)};
}
