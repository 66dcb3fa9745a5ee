// Image statistics: see iestatistics.h.
#include "core/iestatistics.h"

#include <algorithm>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorspace.h"
#include "core/iepixelrow.h"

namespace {

// Runs visit(colours, rawRow) for every row, the row read as colours.
template <typename F>
void ForEachColourRow(TIEBitmap& image, F visit) {
  TIEAccessScope readOnly(image, ieaRead);
  const int32_t height = image.GetHeight();
  // One buffer serves all rows and is overwritten by the next, so visit must finish with the
  // colours before it returns.
  std::vector<TIERGBTriple> colours(static_cast<size_t>(image.GetWidth()));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    if (row == nullptr) continue;
    IEImageRowToBGR(image, row, colours.data());
    visit(colours, row);
  }
}

}  // namespace

TIEAverageRGB IEGetAverageRGB(TIEBitmap& image) {
  TIEAverageRGB average;
  // Also keeps a zero width or height out of the divisions below.
  if (image.IsEmpty()) return average;
  const int32_t width = image.GetWidth(), height = image.GetHeight();
  const TIEPixelFormat format = image.GetPixelFormat();
  int64_t r = 0, g = 0, b = 0;
  ForEachColourRow(image, [&](const std::vector<TIERGBTriple>& colours, const uint8_t* row) {
    int64_t sr = 0, sg = 0, sb = 0;
    // Sums the raw samples, because the converted row holds only their high bytes. One sum serves
    // all three channels.
    if (format == ie16g) {
      const auto* p = reinterpret_cast<const uint16_t*>(row);
      for (int32_t x = 0; x < width; ++x) sr += p[x];
      sg = sb = sr;
    } else if (format == ieRGB48) {
      const auto* p = reinterpret_cast<const TIERGB48*>(row);
      for (int32_t x = 0; x < width; ++x) {
        // Scaled per sample and truncated: 32768 gives 127, where the high byte in colours would
        // give 128.
        sr += p[x].r * 255 / 65535;
        sg += p[x].g * 255 / 65535;
        sb += p[x].b * 255 / 65535;
      }
    } else {
      for (const TIERGBTriple& c : colours) {
        sr += c.r;
        sg += c.g;
        sb += c.b;
      }
    }
    // Truncates per row and again over the rows, so the result can fall below a single division:
    // two rows of width 2 with sums 3 and 1 give (1 + 0) / 2 = 0, not 4 / 4 = 1.
    r += sr / width;
    g += sg / width;
    b += sb / width;
  });
  average.R = static_cast<int32_t>(r / height);
  average.G = static_cast<int32_t>(g / height);
  average.B = static_cast<int32_t>(b / height);
  return average;
}

TIEGrayHistogram IEGrayHistogram(TIEBitmap& image) {
  TIEGrayHistogram counts{};
  if (image.IsEmpty()) return counts;
  const bool bits = image.GetPixelFormat() == ie1g;
  ForEachColourRow(image, [&](const std::vector<TIERGBTriple>& colours, const uint8_t*) {
    // An ie1g pixel reads as 0 or 255, so testing red alone picks bin 0 or 1. For other formats
    // the minimum puts a level above 255 into the last bin, inside the array.
    for (const TIERGBTriple& c : colours) ++counts[bits ? (c.r != 0) : std::min(IEGray8(c), 255)];
  });
  return counts;
}
