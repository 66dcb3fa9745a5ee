// PackBits encoders (PostScript/PDF form and TIFF row form) and the bounded decoder.
#include "core/iepackbits.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Longest run or literal one control byte can describe.
constexpr size_t kMaxRun = 128;
// Shortest run the TIFF row form codes as a run; shorter ones cost no more as literals.
constexpr size_t kMinRowRun = 4;
constexpr uint8_t kEndOfData = 128;
// The decoder's copy unit where the destination has room for it.
constexpr size_t kChunk = 16;
// Literals up to this length are copied as this many bytes, longer ones as kMaxRun bytes.
constexpr size_t kShortLiteral = 2 * kChunk;

// The scans below test eight bytes at a time in a 64-bit word.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// 0x80 in every byte of x that is not zero, 0 in the others (no carry crosses a byte).
uint64_t NonZeroBytes(uint64_t x) { return (((x & kLow7) + kLow7) | x) & ~kLow7; }

uint64_t ZeroBytes(uint64_t x) { return NonZeroBytes(x) ^ ~kLow7; }

// Position, in memory order, of the first byte marked in a mask made by the two above.
size_t FirstMarked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little)
    return size_t(std::countr_zero(marks)) / 8;
  return size_t(std::countl_zero(marks)) / 8;
}

// Bytes from `at` equal to data[at], at most kMaxRun.
size_t RunLength(std::span<const uint8_t> data, size_t at) {
  const uint8_t* p = data.data();
  const size_t end = std::min(data.size(), at + kMaxRun);
  const uint64_t repeated = p[at] * kOnes;
  size_t i = at + 1;
  for (; i + 8 <= end; i += 8) {
    const uint64_t differ = NonZeroBytes(Load64(p + i) ^ repeated);
    if (differ != 0) return i + FirstMarked(differ) - at;
  }
  while (i < end && p[i] == p[at]) ++i;
  return i - at;
}

// The first position from `from` on where kMinRowRun equal bytes start, or the row's size.
size_t NextRowRun(std::span<const uint8_t> row, size_t from) {
  static_assert(kMinRowRun == 4);
  const uint8_t* p = row.data();
  const size_t size = row.size();
  size_t k = from;
  for (; k + 11 <= size; k += 8) {
    const uint64_t a = Load64(p + k);
    const uint64_t same = ZeroBytes(a ^ Load64(p + k + 1)) & ZeroBytes(a ^ Load64(p + k + 2)) &
                          ZeroBytes(a ^ Load64(p + k + 3));
    if (same != 0) return k + FirstMarked(same);
  }
  for (; k + 3 < size; ++k)
    if (p[k] == p[k + 1] && p[k] == p[k + 2] && p[k] == p[k + 3]) return k;
  return size;
}

// Bytes bytes in whole chunks, a count the compiler unrolls.
template <size_t Bytes>
void CopyChunks(uint8_t* dest, const uint8_t* source) {
  for (size_t k = 0; k < Bytes; k += kChunk) std::memcpy(dest + k, source + k, kChunk);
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
  // At most one control byte per kMaxRun bytes of literal comes on top of the row.
  dest.reserve(start + row.size() + row.size() / kMaxRun + 1);
  size_t j = 0;
  while (j < row.size()) {
    // Everything up to the next run of kMinRowRun or more equal bytes is literal.
    const size_t run = NextRowRun(row, j);
    for (size_t k = j; k < run; k += kMaxRun)
      AppendLiteral(dest, row.subspan(k, std::min(kMaxRun, run - k)));
    if (run == row.size()) break;
    const size_t r = RunLength(row, run);
    AppendRun(dest, r, row[run]);
    j = run + r;
  }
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
  // copied in whole 16-byte chunks (one move for the common short runs) instead of a copy of
  // exactly its length: a literal as two chunks when it is short, else as the longest literal
  // there is, so that its length, which no branch can foresee on a scanned page, picks no
  // loop count. The bytes written past the code are written again by the codes that follow,
  // and any left past the end of the data are cleared at the end.
  size_t written = 0;
  while (out < outSize && in < inSize) {
    const auto n = static_cast<int8_t>(src[in++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      const bool shortLiteral = count <= kShortLiteral;
      const size_t chunked = shortLiteral ? kShortLiteral : kMaxRun;
      if (chunked <= inSize - in && chunked <= outSize - out) {
        if (shortLiteral)
          CopyChunks<kShortLiteral>(dst + out, src + in);
        else
          CopyChunks<kMaxRun>(dst + out, src + in);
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

int64_t TIEPackBitsReader::Read(std::span<uint8_t> dest) {
  size_t done = 0;
  while (done < dest.size()) {
    if (pending_ == 0) {
      if (at_ >= source_.size()) break;
      const auto n = static_cast<int8_t>(source_[at_++]);
      if (n == -128) continue;
      literal_ = n >= 0;
      if (!literal_) {
        if (at_ >= source_.size()) break;
        value_ = source_[at_++];
      }
      pending_ = literal_ ? static_cast<size_t>(n) + 1 : static_cast<size_t>(1 - n);
    }
    size_t count = std::min(pending_, dest.size() - done);
    if (literal_) {
      count = std::min(count, source_.size() - at_);
      if (count == 0) break;
      std::memcpy(dest.data() + done, source_.data() + at_, count);
      at_ += count;
    } else {
      std::memset(dest.data() + done, value_, count);
    }
    pending_ -= count;
    done += count;
  }
  return static_cast<int64_t>(done);
}
