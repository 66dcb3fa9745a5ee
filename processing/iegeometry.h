// Mirroring and rotation of whole images, as the readers need them to turn images
// upright (EXIF and TIFF orientation). Quarter turns are exact row and column moves for every
// pixel format; other angles use a plain nearest-neighbour rotation.
#pragma once

#include <cstdint>

#include "core/ietypes.h"

class TIEBitmap;

// Mirrors in place, the alpha channel too: direction 0 exchanges left and right, 1 top and
// bottom. The palette is kept.
void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction);

// Turns the image in place by angle degrees (positive turns counter-clockwise on the screen).
// Whole quarter turns are exact; the rest (within -45..45 degrees) is a nearest-neighbour
// rotation onto a larger image whose uncovered area takes the background. The alpha channel
// is not turned (callers turn it themselves). Nothing for angle 0. antialias is accepted for
// the callers' sake; this rotation does not interpolate.
void IERotateSmooth(TIEBitmap* bitmap, bool antialias, const TIERGBTriple& background, double angle);
