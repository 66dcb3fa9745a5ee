// Bit-row helpers: see iebits.h.
#include "core/iebits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// 24 bytes per source byte: the eight pixels it expands to, 0 or 255 in blue, green and red.
constexpr std::array<std::array<uint8_t, 24>, 256> BuildExpandTable() {
  std::array<std::array<uint8_t, 24>, 256> table{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) {
      const uint8_t level = (v & (0x80 >> bit)) ? 255 : 0;
      for (int c = 0; c < 3; ++c) table[v][bit * 3 + c] = level;
    }
  return table;
}
constexpr auto kExpandTable = BuildExpandTable();

// The 8 bits that start at bit pos of src, most significant first. Only bytes below
// limitBytes are read; bits beyond them come out as 0.
inline uint8_t Fetch8(const uint8_t* src, int64_t pos, int64_t limitBytes) {
  const int64_t byte = pos >> 3;
  const int shift = static_cast<int>(pos & 7);
  unsigned v = static_cast<unsigned>(src[byte]) << shift;
  if (shift != 0 && byte + 1 < limitBytes) v |= static_cast<unsigned>(src[byte + 1]) >> (8 - shift);
  return static_cast<uint8_t>(v);
}

// Writes the bits of value selected by mask into *d, keeping the others.
inline void Merge(uint8_t* d, uint8_t value, uint8_t mask) {
  *d = static_cast<uint8_t>((*d & ~mask) | (value & mask));
}

}  // namespace

void IECopyBits(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBytes,
                int32_t count, int32_t sourceBit) {
  if (count < 1 || destBit < 0 || sourceBit < 0 || sourceBytes <= 0) return;
  const int64_t limit = sourceBytes;
  int64_t remaining = std::min<int64_t>(count, limit * 8 - sourceBit);
  if (remaining <= 0) return;

  int64_t s = sourceBit;
  uint8_t* d = dest + (destBit >> 3);
  const int head = destBit & 7;
  if (head != 0) {
    const int take = static_cast<int>(std::min<int64_t>(8 - head, remaining));
    const uint8_t mask = static_cast<uint8_t>((0xFF >> head) & (0xFF << (8 - head - take)));
    Merge(d, static_cast<uint8_t>(Fetch8(source, s, limit) >> head), mask);
    ++d;
    s += take;
    remaining -= take;
  }
  if ((s & 7) == 0 && remaining >= 8) {
    const int64_t bytes = remaining >> 3;
    std::memcpy(d, source + (s >> 3), static_cast<size_t>(bytes));
    d += bytes;
    s += bytes * 8;
    remaining -= bytes * 8;
  }
  for (; remaining >= 8; remaining -= 8, s += 8) *d++ = Fetch8(source, s, limit);
  if (remaining > 0)
    Merge(d, Fetch8(source, s, limit), static_cast<uint8_t>(0xFF << (8 - remaining)));
}

void IEExpand1BitRow24(const uint8_t* bitRow, uint8_t* rgbRow, int32_t pixelCount) {
  if (pixelCount <= 0) return;
  const int32_t whole = pixelCount >> 3;
  for (int32_t i = 0; i < whole; ++i, rgbRow += 24)
    std::memcpy(rgbRow, kExpandTable[bitRow[i]].data(), 24);
  if (const int32_t rest = pixelCount & 7)
    std::memcpy(rgbRow, kExpandTable[bitRow[whole]].data(), static_cast<size_t>(rest) * 3);
}

void IEOrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
}
