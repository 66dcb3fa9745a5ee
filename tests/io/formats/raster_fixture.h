// Fixtures of the raster-format tests: pictures drawn by the test with a known number of
// colours, an image's pixels in the form of an outside decode, and little-endian fields of
// file bytes. Header-only: the test programs are built from *_test.cpp files alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "tests/io/formats/image_oracle.h"

namespace kestrava::test {

inline uint32_t Le32At(const oracle::Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void PutLe32At(oracle::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A picture of exactly `colours` colours (up to 256; every colour differs in red), or a smooth
// one for 0.
inline std::unique_ptr<TIEBitmap> Picture(int32_t width, int32_t height, int32_t colours) {
  auto picture = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  TIEBitmap& image = *picture;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t k = colours > 0 ? (x / 3 + y * 5) % colours : 0;
      const uint32_t packed = colours > 0
                                  ? static_cast<uint32_t>(k * 37 % 256 | (k * 91 % 256) << 8 | (255 - k) << 16)
                                  : static_cast<uint32_t>(x * 255 / std::max(width - 1, 1) | (y * 255 / std::max(height - 1, 1)) << 8 |
                                                          ((x * 7 + y * 13) % 256) << 16);
      image.SetPixel24(x, y, packed);
    }
  }
  return picture;
}

// The image's pixels as a decode, to compare an outside decode against.
inline oracle::Decoded AsDecoded(TIEBitmap& image) {
  oracle::Decoded d{image.GetWidth(), image.GetHeight(), 3, {}};
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      d.samples.insert(d.samples.end(), {c.r, c.g, c.b});
    }
  return d;
}

}  // namespace kestrava::test
