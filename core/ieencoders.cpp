// Bit, byte and number helpers.
#include "core/ieencoders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/tbitmap.h"

namespace {

// Largest exponent magnitude handled by repeated squaring; larger ones go through logarithms.
constexpr double kMaxIntegralExponent = 2147483647.0;

// Moves bit n to bit 7 - n for every byte value, at compile time: 0x01 becomes 0x80 and 0x06
// becomes 0x60.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (b & (1 << bit)) r |= 0x80 >> bit;
    }
    table[b] = static_cast<uint8_t>(r);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kReverseBits = MakeReverseTable();

uint8_t ClampByte(double v) {
  // Limited while still a double, because converting a value outside the range of the byte type is
  // undefined.
  const double t = std::trunc(v);
  return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
}

bool IsIntegral(double v) { return std::isfinite(v) && std::trunc(v) == v; }

}  // namespace

// Rounds the bits up to whole alignment units, then turns units into bytes. Ten pixels of 24 bits
// at alignment 32: (240 + 31) / 32 = 8 units of 4 bytes, 32 in all.
int32_t IEBitmapRowLen(int64_t width, int64_t bitCount, int32_t alignment) {
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  if (width < 0 || bitCount < 0 || alignment <= 0 || alignment % 8 != 0) return -1;
  // width x bitCount is checked before it is formed, so no product can overflow.
  if (bitCount != 0 && width > (std::numeric_limits<int64_t>::max() - alignment) / bitCount) return -1;
  const int64_t bytes = (width * bitCount + alignment - 1) / alignment * (alignment / 8);
  return bytes > kLimit ? -1 : static_cast<int32_t>(bytes);
}

int32_t IEPixelFormatToBitCount(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf8bit: return 8;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

int32_t IEBitmapRowLenForPixelFormat(int64_t width, TPixelFormat format) {
  // A format that maps to 0 bits gives a length of 0 here, not -1.
  return IEBitmapRowLen(width, IEPixelFormatToBitCount(format), 32);
}

uint16_t* IESwapWordArray(uint16_t* words, int64_t n) {
  for (int64_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(IESwapWord(words[i]));
  // A negative n swaps nothing and returns words itself.
  return words + std::max<int64_t>(n, 0);
}

void IEReverseBitsInByte(uint8_t& b) { b = kReverseBits[b]; }

void IEReverseBitsInDWord(uint32_t& v) {
  // Reverses the bits inside each byte and also the order of the bytes, so 0x00000001 becomes
  // 0x80000000.
  v = uint32_t{kReverseBits[v & 0xFF]} << 24 | uint32_t{kReverseBits[(v >> 8) & 0xFF]} << 16 |
      uint32_t{kReverseBits[(v >> 16) & 0xFF]} << 8 | uint32_t{kReverseBits[v >> 24]};
}

int32_t IEBitMaskWidth(uint32_t mask) {
  // Zero has 32 trailing zeros, and a shift by 32 would be undefined. For 0x7E0 the shift by 5
  // leaves 0x3F, so the width is 6; a gap ends the count, so 5 gives 1.
  if (mask == 0) return 0;
  return std::countr_one(mask >> std::countr_zero(mask));
}

int32_t IEBitMaskTop(uint32_t mask) {
  if (mask == 0) return -1;
  const int32_t highest = 31 - std::countl_zero(mask);
  return std::has_single_bit(mask) ? highest : highest + 1;
}

// Chroma 128 is neutral and leaves grey. For y 100, cb 128, cr 228 the red is 240.2, cut to 240,
// the green 28.586, cut to 28, and the blue 100.
void IEYCbCrToBGR(uint8_t* bgr, int32_t y, int32_t cb, int32_t cr) {
  bgr[0] = ClampByte(y + 1.772 * (cb - 128));
  bgr[1] = ClampByte(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
  bgr[2] = ClampByte(y + 1.402 * (cr - 128));
}

double IEIntPower(double base, int32_t exponent) {
  // Widened before negation, because the lowest int32 has no positive counterpart in 32 bits.
  uint64_t e = exponent < 0 ? uint64_t(-int64_t{exponent}) : uint64_t(exponent);
  double result = 1.0;
  double square = base;
  while (e != 0) {
    // Each set bit of the exponent multiplies in the matching square. For 3 to the 5th, bits 1 and
    // 4 give 3 x 81 = 243.
    if (e & 1) result *= square;
    square *= square;
    e >>= 1;
  }
  return exponent < 0 ? 1.0 / result : result;
}

double IEPower(double base, double exponent) {
  // Tested before the base, so 0 to the power 0 is 1.
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  if (!IsIntegral(exponent) || std::fabs(exponent) > kMaxIntegralExponent) {
    return std::exp(exponent * std::log(base));
  }
  return IEIntPower(base, static_cast<int32_t>(exponent));
}

double IEPowerReal(double base, double exponent) {
  if (IsIntegral(exponent) && std::fabs(exponent) < kMaxIntegralExponent) {
    // Unlike IEPower, base 0 gives 0 for negative exponents too, so the reciprocals below never
    // divide by a zero base.
    if (base == 0.0 && exponent != 0.0) return 0.0;
    switch (static_cast<int32_t>(exponent)) {
      case 0: return 1.0;
      case 1: return base;
      case 2: return base * base;
      case -1: return 1.0 / base;
      case -2: return 1.0 / (base * base);
      default: return IEIntPower(base, static_cast<int32_t>(exponent));
    }
  }
  if (base == 0.0) return 0.0;
  return std::exp2(exponent * std::log2(base));
}

int32_t IEIntPowerOf2(int32_t a, int32_t count) {
  // Unsigned arithmetic makes the wrapping well defined: a = 3, count = 2 gives 64, while a = 16,
  // count = 2 wraps to 0. A count of 0 or less gives 1.
  uint32_t square = uint32_t{1} << (a & 31);
  uint32_t result = 1;
  for (uint32_t e = count > 0 ? uint32_t(count) : 0; e != 0; e >>= 1) {
    if (e & 1) result *= square;
    square *= square;
  }
  return static_cast<int32_t>(result);
}

const std::array<int32_t, 256>& IECosineTable() {
  // A local static is initialised once even when several threads arrive together. Entry 85 is a
  // third of the way, where the cosine is 0.5, and holds 32.
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      t[i] = static_cast<int32_t>(std::nearbyint(64.0 - 64.0 * std::cos(i * std::numbers::pi / 255.0)));
    }
    return t;
  }();
  return table;
}
