// Conversions between packed bilevel rows and change lists, 64 pixels at a time.
#include "io/tiff/ccitt_runs.h"

#include "io/tiff/bit_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Sets (or clears) the bits of pixels [start, end) of a row, first pixel in the top bit.
void PaintSpan(uint8_t* row, int32_t start, int32_t end, bool set) {
  if (start >= end) return;
  const size_t first = size_t(start) >> 3;
  const size_t last = size_t(end - 1) >> 3;
  const uint8_t firstMask = uint8_t(0xFF >> (start & 7));
  const uint8_t lastMask = uint8_t(0xFF << (7 - ((end - 1) & 7)));
  auto apply = [&](size_t i, uint8_t mask) { row[i] = set ? (row[i] | mask) : (row[i] & ~mask); };
  if (first == last) {
    apply(first, firstMask & lastMask);
    return;
  }
  apply(first, firstMask);
  if (last > first + 1) std::memset(row + first + 1, set ? 0xFF : 0x00, last - first - 1);
  apply(last, lastMask);
}

}  // namespace

int32_t CCITTRowChanges(std::span<const uint8_t> row, int32_t width, CCITTWhiteBit whiteBit,
                        int32_t* changes) {
  const size_t bytes = CCITTRowBytes(width);
  // After the flip a black pixel is a 1 bit.
  const uint64_t flip = whiteBit == CCITTWhiteBit::One ? ~uint64_t(0) : 0;
  uint64_t previous = 0;  // colour of the pixel before the chunk: white before the row
  int32_t count = 0;
  for (size_t byte = 0; byte < bytes && byte < row.size(); byte += 8) {
    const size_t take = std::min<size_t>({8, bytes - byte, row.size() - byte});
    const uint8_t* p = row.data() + byte;
    const uint64_t pixels = (take == 8 ? LoadBigEndian64(p) : LoadBigEndianPartial(p, take)) ^ flip;
    uint64_t transitions = pixels ^ ((pixels >> 1) | (previous << 63));
    previous = pixels & 1;
    const int32_t base = int32_t(byte * 8);
    const int32_t valid = width - base;
    if (valid < 64) transitions &= ~uint64_t(0) << (64 - valid);
    while (transitions != 0) {
      const int zeros = std::countl_zero(transitions);
      changes[count++] = base + zeros;
      transitions &= ~(uint64_t(1) << (63 - zeros));
    }
  }
  std::fill_n(changes + count, kCCITTChangeSentinels, width);
  return count;
}

void CCITTFillRow(std::span<uint8_t> row, int32_t width, const int32_t* changes, int32_t count,
                  CCITTWhiteBit whiteBit) {
  const bool whiteIsOne = whiteBit == CCITTWhiteBit::One;
  std::memset(row.data(), whiteIsOne ? 0xFF : 0x00, CCITTRowBytes(width));
  for (int32_t i = 0; i < count; i += 2) {
    const int32_t end = i + 1 < count ? changes[i + 1] : width;
    PaintSpan(row.data(), changes[i], end, !whiteIsOne);
  }
}
