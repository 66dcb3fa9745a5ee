// Reduction of black-and-white images to grey by box averaging, and the resampler the scaled
// drawing routines call for the other filters. Shrinking a 1-bit page this way is how pages
// are shown reduced (the page view at fit, every thumbnail), so it is kept fast: bits are
// counted a byte at a time.
#pragma once

#include <cstdint>

#include "core/ietypes.h"

class TIEBitmap;

// Fills dest (ie24RGB, any size) from the rectangle x1..x2, y1..y2 (inclusive) of an ie1g
// source: with fx = (x2 - x1 + 1) / dest width and fy likewise, destination row i covers the
// source rows y1 + Trunc(fy i - fy / 2) .. y1 + Trunc(Trunc(fy) / 2 + fy i) and column j the
// columns x1 + Trunc(fx j - fx / 2) .. x1 + Trunc(fx / 2 + fx j), each bound kept inside the
// source; the grey is 255 x (white pixels) div (pixels) of that span. Nothing when either image
// is empty, the source is not ie1g or the destination not ie24RGB.
void IEResampleBoxAverage(TIEBitmap& source, int32_t x1, int32_t y1, TIEBitmap& dest, int32_t y2, int32_t x2);

// Fills dest, already allocated at the target size, with the whole source resampled by filter:
// an ie1g source into an ie24RGB dest (or ie1g under the two projection filters), an ie24RGB
// source into ie24RGB, an ie8g source into ie8g: an alpha channel as alpha channels are
// resampled, any other grey image exactly as each channel of its colour form would be.
using TIEDrawResampler = void (*)(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);
// Installed once at start-up by a higher library that has the resampling filters; while none
// is installed, drawing with a filter other than box averaging draws nearest-neighbour.
inline TIEDrawResampler IEDrawResampler = nullptr;
