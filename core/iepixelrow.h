// A row of pixels of any format read as colours: the shared first step of the conversions to
// 24-bit colour, of the grey statistics and of the black-and-white conversions.
#pragma once

#include <cstdint>
#include <span>

#include "core/ietypes.h"

class TIEBitmap;
enum TIEPixelFormat : uint8_t;

// Converts the first count pixels of a row of the given format into blue, green, red triples:
// ie1g black or white; ie8p through the palette (entries beyond it read as black); ie8g grey;
// ie16g grey of the high byte; ie32f grey std::trunc(v x 255) limited to 0..255; ieCMYK and ieCIELab
// through their colour conversions; ieRGB48 the high bytes; ie24RGB as it is; ie32RGB without
// its fourth byte; ieNone black.
void IEPixelRowToBGR(TIEPixelFormat format, const uint8_t* row,
                     std::span<const TIERGBTriple> palette, int32_t count, TIERGBTriple* dest);

// The same for the first width pixels of a row of the image, read with the image's format and
// palette.
void IEImageRowToBGR(TIEBitmap& image, const uint8_t* row, TIERGBTriple* dest);

// A float sample scaled by factor, truncated and limited to 0..limit (NaN gives 0).
int32_t IEScaleFloatSample(double value, double factor, int32_t limit);
