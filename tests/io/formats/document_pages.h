// Pages for the PDF and PostScript writer tests: black-and-white, grey and colour images with
// content that tells rows, columns and pages apart, a strip holding them with the parameters of
// each page, and the comparison of a page rendered by an outside program with its image.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/iebitmap.h"
#include "tests/support/pnm_image.h"

namespace kestrava::test {

// A page of the format: bars and blocks of every run length on the bilevel page (so that CCITT
// codes every mode), gradients with a page-dependent shift on the others.
inline std::unique_ptr<TIEBitmap> MakeDocumentPage(TIEPixelFormat format, int32_t width, int32_t height,
                                                   int32_t seed = 0) {
  auto page = std::make_unique<TIEBitmap>(width, height, format == ie1g ? ie1g : format);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t v = (x * 7 + y * 3 + seed * 29) & 0xFF;
      if (format == ie1g) {
        const bool black = ((x / (1 + y % 13)) + y / 9 + seed) % 3 == 0;
        uint8_t& byte = page->GetScanline(y)[x / 8];
        const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        byte = black ? (byte & ~bit) : (byte | bit);
      } else if (format == ie8g) {
        page->SetPixel_ie8(x, y, static_cast<uint8_t>(v));
      } else {
        page->SetPixel24(x, y, static_cast<uint32_t>(v) | uint32_t((x * 5) & 0xFF) << 8 | uint32_t((y * 11) & 0xFF) << 16);
      }
    }
  }
  return page;
}

// How far a rendered page is from its image: the largest and the mean difference of a sample.
struct PixelDistance {
  int32_t largest = 0;
  double mean = 0;
  bool sizeDiffers = false;
};

// Compares every sample of the rendering (grey or RGB) with the image's colour. A rendering at
// `blocks` times the image's resolution shows each pixel as a square of blocks x blocks; its
// centre is compared.
inline PixelDistance CompareRendering(const PnmImage& rendered, TIEBitmap& image, int32_t blocks = 1) {
  PixelDistance d;
  if (rendered.width != image.GetWidth() * blocks || rendered.height != image.GetHeight() * blocks) {
    d.sizeDiffers = true;
    return d;
  }
  int64_t total = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      const uint8_t expected[3] = {c.r, c.g, c.b};
      const uint8_t* got = rendered.At(x * blocks + blocks / 2, y * blocks + blocks / 2);
      for (int32_t k = 0; k < rendered.channels; ++k) {
        const int32_t diff = std::abs(int32_t{got[k]} - int32_t{expected[rendered.channels == 3 ? k : 0]});
        d.largest = std::max(d.largest, diff);
        total += diff;
      }
    }
  }
  d.mean = double(total) / (double(image.GetWidth()) * image.GetHeight() * rendered.channels);
  return d;
}

}  // namespace kestrava::test
