// Conversions between packed bilevel rows and change lists, 64 pixels at a time.
#include "io/tiff/ccitt_runs.h"

#include "io/tiff/bit_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
  const size_t bytes = CCITTRowBytes(width);
  uint8_t* out = row.data();
  const bool whiteIsOne = whiteBit == CCITTWhiteBit::One;
  if (count == 0) {
    std::memset(out, whiteIsOne ? 0xFF : 0x00, bytes);
    return;
  }
  // Each change first sets its pixel's bit; a running parity along the row then turns the bits
  // into colours (1 for black from a change to black up to the next change), 64 pixels a word.
  std::memset(out, 0, bytes);
  for (int32_t i = 0; i < count; ++i) out[changes[i] >> 3] ^= uint8_t(0x80 >> (changes[i] & 7));
  const uint64_t flip = whiteIsOne ? ~uint64_t(0) : 0;
  uint64_t before = 0;  // all ones when the pixel before the word is black
  size_t b = 0;
  for (; b + 8 <= bytes; b += 8) {
    uint64_t colours = LoadBigEndian64(out + b);
    colours ^= colours >> 1;
    colours ^= colours >> 2;
    colours ^= colours >> 4;
    colours ^= colours >> 8;
    colours ^= colours >> 16;
    colours ^= colours >> 32;
    colours ^= before;
    before = uint64_t(0) - (colours & 1);
    StoreBigEndian64(out + b, colours ^ flip);
  }
  for (; b < bytes; ++b) {
    auto colours = uint8_t(out[b] ^ (out[b] >> 1));
    colours ^= uint8_t(colours >> 2);
    colours ^= uint8_t(colours >> 4);
    colours ^= uint8_t(before);
    before = uint64_t(0) - (colours & 1);
    out[b] = uint8_t(colours ^ flip);
  }
  // The bits past the width are white.
  if ((width & 7) != 0) {
    const auto pad = uint8_t(0xFF >> (width & 7));
    out[bytes - 1] = whiteIsOne ? uint8_t(out[bytes - 1] | pad) : uint8_t(out[bytes - 1] & ~pad);
  }
}
