// Bilevel pages drawn for the TIFF codec tests and benchmarks: text-like content that codes
// the way a scanned letter does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrava::test {

// A bilevel page in the image container layout: rows of packed bits, 1 = white.
struct BilevelPage {
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;

  BilevelPage(int32_t w, int32_t h) : width(w), height(h), stride((size_t(w) + 7) / 8) {
    bits.assign(stride * size_t(h), 0xFF);
  }
  bool Black(int32_t x, int32_t y) const {
    return (bits[size_t(y) * stride + size_t(x) / 8] & (0x80 >> (x % 8))) == 0;
  }
  void SetBlack(int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      bits[size_t(y) * stride + size_t(x) / 8] &= uint8_t(~(0x80 >> (x % 8)));
  }
  void FillBlack(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) SetBlack(x, y);
  }
  std::span<const uint8_t> Row(int32_t y) const { return {bits.data() + size_t(y) * stride, stride}; }
};

// Deterministic pseudo-random numbers for the drawings.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

// A page that codes like a scanned letter: lines of glyph-like strokes in words, a rule across
// the whole width (long black runs with make-up codes), a slanted line (vertical-mode codes
// that drift), and a checkered patch (one-pixel runs).
inline BilevelPage DrawTextPage(int32_t width, int32_t height, uint32_t seed) {
  BilevelPage page(width, height);
  Lcg rng(seed);
  const int32_t margin = width / 12;
  const int32_t glyph = std::clamp(height / 40, 6, 28);  // about 10 pt at 300 dpi at most
  for (int32_t line = margin; line + glyph < height - margin; line += glyph * 2) {
    int32_t x = margin;
    while (x < width - margin - glyph) {
      const int32_t letters = 1 + int32_t(rng.Next(8));
      for (int32_t l = 0; l < letters && x < width - margin - glyph; ++l) {
        const int32_t w = glyph / 2 + int32_t(rng.Next(uint32_t(glyph / 2)));
        const int32_t strokes = 1 + int32_t(rng.Next(3));
        for (int32_t s = 0; s < strokes; ++s) {
          const int32_t sx = x + int32_t(rng.Next(uint32_t(w)));
          page.FillBlack(sx, line + int32_t(rng.Next(3)), sx + 1 + int32_t(rng.Next(2)), line + glyph);
        }
        const int32_t bar = line + int32_t(rng.Next(uint32_t(glyph)));
        page.FillBlack(x, bar, x + w, bar + 1 + int32_t(rng.Next(2)));
        x += w + 2;
      }
      x += glyph;
    }
  }
  page.FillBlack(0, height / 2, width, height / 2 + 3);
  for (int32_t y = 0; y < height; ++y) page.SetBlack(y * width / height, y);
  for (int32_t y = height - 20; y < height - 4; ++y)
    for (int32_t x = width - 40; x < width - 4; ++x)
      if ((x + y) % 2 == 0) page.SetBlack(x, y);
  return page;
}

}  // namespace kestrava::test
