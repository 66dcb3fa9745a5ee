// Bit-row helpers shared by the 1-bit image code: single bits, runs of bits between rows at
// any bit offset, and the expansion of a bit row into 24-bit pixels. Bits are numbered from
// the most significant bit of the first byte (bit n lies in byte n / 8, mask 0x80 >> n % 8).
#pragma once

#include <cstdint>

// True when bit n of the row is set. Inline: pixel loops call it for every pixel.
inline bool IEGetBit(const uint8_t* row, int32_t n) { return (row[n >> 3] & (0x80 >> (n & 7))) != 0; }

// Sets bit n of the row when value is true, else clears it.
inline void IESetBit(uint8_t* row, int32_t n, bool value) {
  const auto mask = static_cast<uint8_t>(0x80 >> (n & 7));
  if (value)
    row[n >> 3] |= mask;
  else
    row[n >> 3] &= static_cast<uint8_t>(~mask);
}

// Copies count bits from bit sourceBit of source to bit destBit of dest. Destination bits
// outside the run keep their values. At most sourceBytes bytes of source are read (counted
// from its first byte); a run reaching past them is shortened to the bits that are there.
// Nothing happens for count < 1 or a negative offset. Source and dest must not overlap.
void IECopyBits(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBytes,
                int32_t count, int32_t sourceBit);

// Expands the first pixelCount bits of a 1-bit row (0 black, 1 white) into blue, green, red
// pixels of 0 or 255.
void IEExpand1BitRow24(const uint8_t* bitRow, uint8_t* rgbRow, int32_t pixelCount);

// Orders two corners in place so that x1 <= x2 and y1 <= y2.
void IEOrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
