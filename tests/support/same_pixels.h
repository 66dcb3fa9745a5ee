// Comparing two images pixel by pixel, for the tests and the fuzz targets that check one load
// path against another. Header-only, so that fuzz targets can use it without the test library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"

namespace kestrava::test {

// True when size, format and every pixel agree; the bits after the last pixel of a row (row
// padding) are not compared.
inline bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetPixelFormat() != b.GetPixelFormat()) {
    return false;
  }
  const int64_t bits = int64_t{a.GetWidth()} * a.GetBitCount();
  const auto whole = static_cast<size_t>(bits / 8);
  const auto lastMask = static_cast<uint8_t>(0xFF00 >> (bits % 8));
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    // A copy: in the file location the second row request releases the first row.
    const uint8_t* first = a.GetScanline(y);
    const std::vector<uint8_t> row(first, first + whole + (bits % 8 != 0 ? 1 : 0));
    const uint8_t* other = b.GetScanline(y);
    if (std::memcmp(row.data(), other, whole) != 0) return false;
    if (bits % 8 != 0 && ((row[whole] ^ other[whole]) & lastMask) != 0) return false;
  }
  return true;
}

// Pixel x of row y: its bit (1-bit images) or its bytes.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& image, int32_t x, int32_t y) {
  const int32_t bits = IEBitsPerPixel[image.GetPixelFormat()];
  const uint8_t* row = image.GetScanline(y);
  if (bits == 1) return {static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1)};
  const auto n = static_cast<size_t>(bits / 8);
  return std::vector<uint8_t>(row + static_cast<size_t>(x) * n, row + static_cast<size_t>(x + 1) * n);
}

// The largest difference of one channel between two images of one size, compared as 24-bit
// colour (lossy coding); a large value for images of different sizes.
inline int32_t LargestDifference(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 1 << 30;
  TIEBitmap ca, cb;
  ca.Assign(&a);
  cb.Assign(&b);
  ca.SetPixelFormat(ie24RGB);
  cb.SetPixelFormat(ie24RGB);
  int32_t largest = 0;
  for (int32_t y = 0; y < ca.GetHeight(); ++y) {
    const std::vector<uint8_t> row(ca.GetScanline(y), ca.GetScanline(y) + ca.GetWidth() * 3);
    const uint8_t* other = cb.GetScanline(y);
    for (size_t i = 0; i < row.size(); ++i) largest = std::max(largest, std::abs(int32_t{row[i]} - other[i]));
  }
  return largest;
}

}  // namespace kestrava::test
