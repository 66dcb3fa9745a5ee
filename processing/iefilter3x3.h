// 3 x 3 convolution filters: the filter record, its 43-byte file, the list of predefined
// filters, and the convolution of a rectangle of a 24-bit or 8-bit grey image.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "processing/ieprocprogress.h"

class TIEBitmap;

// Nine coefficients row by row (above-left, above, above-right, left, centre, right, below-left,
// below, below-right; "above" is the row with the smaller index), then the divisor (0 acts as 1).
struct TIEFilter3x3 {
  std::array<int32_t, 9> Values{};
  int32_t Divisor = 0;
  friend bool operator==(const TIEFilter3x3&, const TIEFilter3x3&) = default;
};

// Convolves the rectangle x1, y1 (inclusive) to x2, y2 (exclusive), limited to the image, of an
// ie24RGB image: each channel becomes |sum of coefficient x neighbour| div divisor, held in
// 0..255. Neighbours outside the rectangle are read from the image; beyond the image edge its
// own edge pixels repeat. Other formats are left alone. Row progress as the image operations.
void IEApplyFilter3x3(TIEBitmap& bitmap, const TIEFilter3x3& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProcProgress& progress = {});
// The same for an ie8g image, without progress.
void IEApplyFilter3x3Gray8(TIEBitmap& bitmap, const TIEFilter3x3& filter, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2);

// Reads a filter file: exactly 43 bytes, the bytes 1, 3, 3, then the nine coefficients and the
// divisor as little-endian 32-bit integers. True with filter set; false, filter unchanged, for a
// file of another size or header. A file that cannot be opened throws EFOpenError.
bool IELoadFilter3x3(const std::string& fileName, TIEFilter3x3& filter);
// Writes the filter file through a temporary file in the same folder, renamed over fileName
// when complete. Throws EFCreateError or EWriteError on failure (fileName then unchanged).
void IESaveFilter3x3(const std::string& fileName, const TIEFilter3x3& filter);

// The predefined filters: "None", "Blur", "Edges", "Emboss", "High Pass 1" to "High Pass 3",
// "Low Pass 1" and "Low Pass 2".
inline constexpr int32_t IEPredefinedFilterCount = 9;
// The filter at index 0..8; "None" (the identity) for an index outside the list.
TIEFilter3x3 IEGetPredefinedFilter(int32_t index);
// The filter's name; an empty text outside the list.
std::string IEGetPredefinedFilterName(int32_t index);
