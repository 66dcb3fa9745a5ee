// Small helpers for the bit streams of the TIFF codecs: big-endian loads that never read past
// a buffer, big-endian stores, and the bit reversal of FillOrder 2 data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The eight bytes at p as a big-endian number.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// The `count` (at most 8) bytes at p as the top bytes of a big-endian number, the rest zero.
inline uint64_t LoadBigEndianPartial(const uint8_t* p, size_t count) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, p, count < 8 ? count : 8);
  return LoadBigEndian64(bytes);
}

// Stores v at p, most significant byte first.
inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Stores v at p, most significant byte first.
inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Reverses the bit order inside each byte of v (FillOrder 2 to FillOrder 1 and back).
inline uint64_t ReverseBitsInBytes(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  return v;
}

// Reverses the bit order inside each of `count` bytes in place.
inline void ReverseBitsInPlace(uint8_t* bytes, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word = ReverseBitsInBytes(word);
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < count; ++i) bytes[i] = uint8_t(ReverseBitsInBytes(bytes[i]));
}
