// Reading a drawn 4-state postal barcode back as the letters its definitions print it with:
// A (ascender), D (descender), F (full bar) and T (tracker only), left to right.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

namespace kestrava::test {

// The bars of the only dark drawing in the image (no text, no other marks). Every bar crosses
// the middle row of the drawing's height; a bar reaching a sixth of that height from the top
// has an ascender, from the bottom a descender.
inline std::string FourStateBars(const QImage& image) {
  const auto dark = [&](int32_t x, int32_t y) { return qGray(image.pixel(x, y)) < 128; };
  int32_t top = -1, bottom = -1;
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      if (!dark(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
      break;
    }
  }
  if (top < 0) return {};
  const int32_t middle = (top + bottom) / 2, reach = (bottom - top) / 6;
  std::string bars;
  for (int32_t x = 0; x < image.width(); ++x) {
    if (!dark(x, middle)) continue;
    int32_t end = x;
    while (end < image.width() && dark(end, middle)) ++end;
    const int32_t centre = (x + end - 1) / 2;
    const bool ascender = dark(centre, top + reach), descender = dark(centre, bottom - reach);
    bars += ascender && descender ? 'F' : ascender ? 'A' : descender ? 'D' : 'T';
    x = end;
  }
  return bars;
}

}  // namespace kestrava::test
