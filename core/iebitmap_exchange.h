// Helpers of the exchange between images and platform bitmaps: the scratch bitmap of the
// resampling filters and the display gamma of drawn pictures. The TIEBitmap members of this
// topic (CopyToTBitmap, CopyFromTBitmap, the simple drawing forms, RenderToCanvas) are declared
// in iebitmap.h.
#pragma once

#include <cstdint>
#include <vector>

class TIEBitmap;

// A bare bitmap of any bit depth, rows 32-bit aligned and stored bottom-up; zeroed when made.
class TIEWorkBitmap {
 public:
  TIEWorkBitmap() = default;
  // Allocates at once when width and height are above 0.
  TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Nothing when the three values are unchanged; false (and no rows) when they are not positive
  // or the memory cannot be had.
  bool Allocate(int32_t width, int32_t height, int32_t bitsPerPixel);
  void FreeBits();
  // Row y, 0 = top.
  uint8_t* GetScanline(int32_t y);
  uint8_t* GetPixelAddress8(int32_t row, int32_t column) { return GetScanline(row) + column; }
  uint8_t* GetPixelAddress32(int32_t row, int32_t column) { return GetScanline(row) + 4 * column; }

  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  int32_t RowLen = 0;

 private:
  std::vector<uint8_t> Bits;
};

// Every byte v of an ie24RGB image becomes Round(255 x (v / 255)^(1 / gamma)), limited to
// 0..255.
void IEApplyGamma24(TIEBitmap& image, double gamma);
