// Median-cut colour quantization on a 15-bit colour histogram: the box of largest variance is
// split, along the axis that leaves the least variance, until there are as many boxes as
// colours asked for; each box's mean is a palette entry, and a 32K-cell map answers lookups.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/ietypes.h"

class TIEBitmap;

// Most boxes (and so palette entries) one quantization makes.
inline constexpr int32_t IEMedianCutMaxBoxes = 256;

struct TIEMedianCutState {
  // Pixels per 15-bit cell, index (R div 8) * 1024 + (G div 8) * 32 + (B div 8).
  std::vector<int64_t> Histogram;
  // Palette index per 15-bit cell, same index.
  std::vector<uint8_t> InverseMap;
  int32_t BoxCount = 0;
};

// Quantizes an ie24RGB image into at most n colours (n limited to 1 .. palette size and to
// IEMedianCutMaxBoxes) and writes entries 0 .. boxes-1 of the palette; nullptr for another
// format, an empty image or n below 1.
std::unique_ptr<TIEMedianCutState> BuildMedianCutPalette(TIEBitmap& image,
                                                         std::span<TIERGBTriple> palette,
                                                         int32_t n);
// Palette index of a colour (packed blue | green << 8 | red << 16).
int32_t MedianCutLookup(const TIEMedianCutState& state, uint32_t packed);
