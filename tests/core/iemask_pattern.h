// A patterned selection mask for tests that move pixels between images through a mask: 12 x 9,
// box (3, 2)-(8, 6), inside the box a pattern of values with unselected holes and the corners
// selected so that the box is exactly that.
#pragma once

#include <cstdint>
#include <memory>

#include "core/iebitmap.h"
#include "core/iemask.h"

namespace kestrava::test {

inline constexpr int32_t kPatternWidth = 12, kPatternHeight = 9;
inline constexpr int32_t kPatternLeft = 3, kPatternTop = 2, kPatternRight = 8, kPatternBottom = 6;

inline int32_t PatternMaskValue(int32_t x, int32_t y) {
  const bool corner = (x == kPatternLeft || x == kPatternRight) && (y == kPatternTop || y == kPatternBottom);
  if (corner) return 200;
  return (x * 3 + y) % 4 == 0 ? 0 : (x * 37 + y * 11) % 256;
}

inline std::unique_ptr<TIEMask> PatternMask(int32_t depth) {
  auto mask = std::make_unique<TIEMask>();
  if (!mask->AllocateBits(kPatternWidth, kPatternHeight, depth)) return nullptr;
  for (int32_t y = kPatternTop; y <= kPatternBottom; ++y)
    for (int32_t x = kPatternLeft; x <= kPatternRight; ++x) mask->SetPixel(x, y, PatternMaskValue(x, y));
  return mask;
}

// The blend weight of a mask pixel: its byte, or 255 for a selected 1-bit pixel.
inline int32_t MaskWeight(const TIEMask& mask, int32_t x, int32_t y) {
  const uint8_t v = mask.GetPixel(x, y);
  return mask.GetBitsPerPixel() == 8 ? v : (v != 0 ? 255 : 0);
}

// Every byte of every row set from its place, so that misplaced copies show.
inline void WriteBytePattern(TIEBitmap& image, int seed) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(i * 29 + y * 13 + seed);
  }
}

}  // namespace kestrava::test
