// Numbers of a TIFF file in either byte order: loads and stores of 16- and 32-bit values at a
// byte pointer, and the in-place swap of a value array by its field type, for code that holds
// raw IFD entries and value bytes instead of decoded numbers.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t TIFFGet16(const uint8_t* p, bool littleEndian) {
  return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

inline uint32_t TIFFGet32(const uint8_t* p, bool littleEndian) {
  return littleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void TIFFPut16(uint8_t* p, uint16_t v, bool littleEndian) {
  const uint8_t lo = uint8_t(v), hi = uint8_t(v >> 8);
  p[0] = littleEndian ? lo : hi;
  p[1] = littleEndian ? hi : lo;
}

inline void TIFFPut32(uint8_t* p, uint32_t v, bool littleEndian) {
  for (int i = 0; i < 4; ++i) p[littleEndian ? i : 3 - i] = uint8_t(v >> (8 * i));
}

// Reverses the byte order of every number in bytes (values of the field type, one after the
// other): 16-bit units for SHORT and SSHORT, 32-bit units for LONG, SLONG, FLOAT, IFD and the
// two halves of RATIONAL and SRATIONAL, 64-bit units for DOUBLE. Byte types and unknown types
// are left alone; a tail shorter than one unit is not touched.
void TIFFSwapValues(uint8_t* bytes, size_t count, uint16_t type);
