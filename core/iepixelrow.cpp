// Rows of any pixel format as colours: see iepixelrow.h.
#include "core/iepixelrow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"

namespace {

// Turns a row of samples into 8-bit blue, green, red triples, so that callers can treat different
// pixel formats alike. The image version takes format, palette and width from the bitmap and
// passes them to the row version, which runs one loop per format; single-channel formats repeat
// their value in all three channels. Nothing is kept between calls, and the caller supplies a dest
// with room for count triples.
TIERGBTriple Grey(int32_t v) {
  const auto g = static_cast<uint8_t>(v);
  return TIERGBTriple{g, g, g};
}

}  // namespace

int32_t IEScaleFloatSample(double value, double factor, int32_t limit) {
  const double scaled = std::trunc(value * factor);
  // The test is negated so that NaN, which fails every comparison, also gives 0 and never reaches
  // the cast.
  if (!(scaled > 0.0)) return 0;
  // Comparing before the cast keeps huge and infinite values out of the integer conversion. With
  // factor 255 and limit 255, 0.5 gives 127 and 1.2 (306) is held at 255.
  return scaled >= limit ? limit : static_cast<int32_t>(scaled);
}

void IEPixelRowToBGR(TIEPixelFormat format, const uint8_t* row,
                     std::span<const TIERGBTriple> palette, int32_t count, TIERGBTriple* dest) {
  switch (format) {
    case ie1g:
      // The leftmost pixel is the top bit of its byte: x = 10 tests byte 1 with 0x80 >> 2 = 0x20.
      for (int32_t x = 0; x < count; ++x) dest[x] = Grey((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0);
      break;
    case ie8p:
      for (int32_t x = 0; x < count; ++x)
        dest[x] = row[x] < palette.size() ? palette[row[x]] : TIERGBTriple{};
      break;
    case ie8g:
      for (int32_t x = 0; x < count; ++x) dest[x] = Grey(row[x]);
      break;
    case ie16g: {
      const auto* p = reinterpret_cast<const uint16_t*>(row);
      for (int32_t x = 0; x < count; ++x) dest[x] = Grey(p[x] >> 8);
      break;
    }
    case ie24RGB:
      std::memmove(dest, row, 3 * static_cast<size_t>(count));
      break;
    case ie32f: {
      const auto* p = reinterpret_cast<const float*>(row);
      for (int32_t x = 0; x < count; ++x) dest[x] = Grey(IEScaleFloatSample(p[x], 255.0, 255));
      break;
    }
    case ieCMYK:
      IECMYKRowToRGB(reinterpret_cast<const TIECMYK*>(row), dest, count);
      break;
    case ieRGB48: {
      const auto* p = reinterpret_cast<const TIERGB48*>(row);
      for (int32_t x = 0; x < count; ++x)
        dest[x] = TIERGBTriple{static_cast<uint8_t>(p[x].b >> 8), static_cast<uint8_t>(p[x].g >> 8),
                               static_cast<uint8_t>(p[x].r >> 8)};
      break;
    }
    case ieCIELab: {
      const auto* p = reinterpret_cast<const TIECIELab*>(row);
      for (int32_t x = 0; x < count; ++x) dest[x] = IECIELabToRGB(p[x]);
      break;
    }
    case ie32RGB:
      for (int32_t x = 0; x < count; ++x, row += 4) dest[x] = TIERGBTriple{row[0], row[1], row[2]};
      break;
    case ieNone:
      std::fill_n(dest, count, TIERGBTriple{});
      break;
  }
}

void IEImageRowToBGR(TIEBitmap& image, const uint8_t* row, TIERGBTriple* dest) {
  const TIERGBTriple* palette = image.GetPaletteBuffer();
  // Without a palette the span is empty, so every ie8p index lies beyond it and reads as black.
  const auto entries = palette ? static_cast<size_t>(image.GetPaletteLength()) : size_t{0};
  IEPixelRowToBGR(image.GetPixelFormat(), row, std::span<const TIERGBTriple>(palette, entries),
                  image.GetWidth(), dest);
}
