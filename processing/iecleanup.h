// Black-and-white conversion by error diffusion and the cleanup of black-and-white pages:
// isolated pixels, salt-and-pepper noise (kFill), the most frequent colour, the bounds of a
// page's content and of the opaque part of an alpha channel, and the expansion of 1-bit images
// and the colour-count reduction of 24-bit ones. In ie1g images a set bit is white.
#pragma once

#include <cstdint>
#include <span>

#include "core/ietypes.h"
#include "platform/tpoint.h"
#include "processing/ieprocprogress.h"

class TBitmap;
class TIEBitmap;

// ie24RGB: the image becomes ie1g by serpentine Floyd-Steinberg error diffusion of the grey
// levels (white when the level with its error, rounded, is 128 or more); the alpha channel is
// dropped. Other formats: nothing.
void IEFloydSteinbergTo1Bit(TIEBitmap& bitmap, const TIEProcProgress& progress = {});

// ie1g: in the rectangle x1..x2 - 1, y1..y2 - 1 (limited to the image), every pixel of the
// colour (0 black, 1 white) whose 3 x 3 neighbourhood inside the rectangle, itself included,
// holds at most count pixels of that colour takes the other colour.
void IERemoveIsolatedPixels(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count,
                            int32_t color);

// ie1g: salt-and-pepper noise removal by the kFill filter with a 3 x 3 window (a one-pixel core
// and its ring of eight), alternating black and white passes, at most iterations passes; with
// invert the image is inverted first and back afterwards. The outermost rows and columns are
// never changed.
void IEKFill(TIEBitmap& bitmap, bool invert, int32_t iterations);

// ie1g and ie24RGB: the share of the most frequent colour in percent of all pixels, with that
// colour; -1 (colour unchanged) for other formats or an empty image.
double IEDominantColor(TIEBitmap& bitmap, TIERGBTriple& color);

// The bounding rectangle (inclusive corners) of the pixels whose red, green or blue differs from the colour by more
// than the tolerance; false (rect unchanged) when every pixel is within it.
bool IEContentBounds(TIEBitmap& bitmap, int32_t tolerance, const TIERGBTriple& color, TRect& rect);

// The rows and columns that hold a non-zero alpha value; the whole image without an alpha
// channel; Left = width, Right = -1, Top = height, Bottom = -1 when every alpha value is 0.
TRect IEAlphaBoundingBox(TIEBitmap& bitmap);

// Dest becomes an ie24RGB image of source's size (an ie1g image), black and white as 0 and 255.
void IEExpand1BitTo24(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress = {});
// The same between platform bitmaps: a pf1bit source into dest as pf24bit.
void IEConvertTBitmap1To24(TBitmap& source, TBitmap& dest, const TIEProcProgress& progress = {});

// ie24RGB: every pixel replaced by the nearest colour of a palette of nColors built by the
// quantizer, written into palette when one is given (at least nColors entries).
void IEReduceColors(TIEBitmap& bitmap, int32_t nColors, std::span<TIERGBTriple> palette,
                    const TIEProcProgress& progress = {});
