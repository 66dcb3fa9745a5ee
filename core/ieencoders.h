// Bit, byte and number helpers shared by the readers, writers and pixel code: row lengths,
// byte-order swaps, bit reversal, colour-mask analysis, YCbCr pixels, powers, the cosine table
// and small choice helpers. The text encodings, PackBits, GUIDs and number text have files of
// their own (ietextencoding.h, iepackbits.h, ieguid.h, ienumtext.h).
#pragma once

#include <array>
#include <cstdint>

enum TPixelFormat : uint8_t;

// Bytes of one row of width pixels of bitCount bits, rounded up to alignment bits (a positive
// multiple of 8; 32 gives rows padded to four bytes). Computed in 64 bits; -1 when an
// argument is negative, the alignment is not a positive multiple of 8, or the result does
// not fit in int32.
int32_t IEBitmapRowLen(int64_t width, int64_t bitCount, int32_t alignment);
// Bits per pixel of a platform bitmap format (0 for pfDevice).
int32_t IEPixelFormatToBitCount(TPixelFormat format);
// IEBitmapRowLen (width, IEPixelFormatToBitCount (format), 32).
int32_t IEBitmapRowLenForPixelFormat(int64_t width, TPixelFormat format);

// Byte order.
constexpr uint32_t IESwapWord(uint32_t v) { return (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
constexpr uint32_t IESwapDWord(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint32_t IESwapWordIf(uint32_t v, bool swap) { return swap ? IESwapWord(v) : v; }
constexpr uint32_t IESwapDWordIf(uint32_t v, bool swap) { return swap ? IESwapDWord(v) : v; }
// Byte-swaps n 16-bit words in place; returns the address after the last.
uint16_t* IESwapWordArray(uint16_t* words, int64_t n);

// Bit reversal: the eight bits of a byte, or all 32 bits of a double word, in reverse order.
void IEReverseBitsInByte(uint8_t& b);
void IEReverseBitsInDWord(uint32_t& v);

// Consecutive set bits from the lowest set bit (0 for 0, at most 32).
int32_t IEBitMaskWidth(uint32_t mask);
// -1 for 0; the bit's index when one bit is set; otherwise the highest set bit's index + 1.
int32_t IEBitMaskTop(uint32_t mask);

// One YCbCr pixel to three bytes blue, green, red (each truncated and clamped to 0..255).
void IEYCbCrToBGR(uint8_t* bgr, int32_t y, int32_t cb, int32_t cr);

// Powers. IEIntPower: by squaring, the reciprocal for a negative exponent, 1 for 0.
double IEIntPower(double base, int32_t exponent);
// 1 for exponent 0; 0 for base 0 and a positive exponent; exp(exponent x ln base) for a
// fractional or very large exponent; IEIntPower otherwise.
double IEPower(double base, double exponent);
// As IEPower with the special cases of the CIELab conversions (powers 1, 2, -1, -2 directly;
// 2^(exponent x log2 base) for non-integral exponents).
double IEPowerReal(double base, double exponent);
// (2^(a mod 32))^count in 32-bit arithmetic (wrapping).
int32_t IEIntPowerOf2(int32_t a, int32_t count);

// Entry i = std::nearbyint(64 - 64 cos(i pi / 255)): 0 at 0 rising to 128 at 255. Built on first use.
const std::array<int32_t, 256>& IECosineTable();

constexpr int32_t IEIfThenInt(bool flag, int32_t a, int32_t b) { return flag ? a : b; }
constexpr int32_t IEIfThenIntB(bool flag, int32_t a, int32_t b) { return IEIfThenInt(flag, a, b); }
constexpr double IEIfThen(bool flag, double a, double b) { return flag ? a : b; }
