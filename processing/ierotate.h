// Rotation kernels. Angles are degrees; a positive angle turns the picture counter-clockwise on
// the screen (rows counted downwards). Every kernel replaces the image by a new one whose size
// is the bounding box of the turned picture; pixels that fall outside the source take a
// background value. Quarter turns are exact row and column moves for every pixel format.
// Every kernel tells whether it turned the picture: false, with the image as it was, when the
// turned picture (or the memory it is made in) cannot be had, or for a format or mode the kernel
// does not take, so that a caller never counts a turn that did not happen.
#pragma once

#include <cstdint>

#include "core/ietypes.h"
#include "platform/tcolor.h"
#include "processing/iegeometry.h"
#include "processing/ieprocprogress.h"

class TIEBitmap;

// The fill value (for TIEBitmap::Fill and ResizeCanvas) of a background colour in the image's
// own terms: colour formats the colour, grey formats its grey level on their scale, ie8p the
// nearest palette entry, ie1g white when the colour's three channels are all non-zero, else
// black.
double IEBackgroundFillValue(TIEBitmap& image, TColor background);

// Nearest-pixel rotation of every pixel format: dest is re-allocated to the bounding box
// (Round(|W cos| + |H sin|) x Round(|W sin| + |H cos|)) in the source's format (a palette is
// copied), filled with the background, and every destination pixel whose nearest source pixel
// lies inside takes it. The source is not changed. 1-bit images take a white background when the
// colour's three channels are all non-zero, else black. False with dest empty.
bool IERotateNearestInto(TIEBitmap& source, TIEBitmap& dest, TColor background,
                         const TIEProcProgress& progress, double angle);
// The same in place.
bool IERotatePlain(TIEBitmap& bitmap, TColor background, const TIEProcProgress& progress,
                   double angle);

// Interpolating rotation of an ie24RGB image (mode 1 bilinear, 2 bicubic) on a canvas grown by
// a 3-pixel background border that is cut away afterwards. Other formats and modes: nothing.
bool IERotateAntialiasMode(TIEBitmap& bitmap, TColor background, int32_t antialiasMode,
                           const TIEProcProgress& progress, double angle);
// The same for an 8-bit image (an alpha channel), without progress.
bool IERotateAntialiasModeGray8(TIEBitmap& bitmap, uint8_t background, int32_t antialiasMode,
                                double angle);

// Quick rotation of an ie1g image with quantised sine and cosine (exact at 90, -90, 270, 180 and
// -180 degrees). Pixels from outside the source are white when backgroundWhite is set.
bool IERotate1Bit(TIEBitmap& bitmap, bool backgroundWhite, const TIEProcProgress& progress,
                  double angle);
// The same for an ie8g or ie8p image (other formats: nothing); outside pixels take the level.
bool IERotateGray8(TIEBitmap& bitmap, uint8_t background, double angle);

// Three-shear rotation of an ie8g or ie8p image: whole quarter turns exactly, the rest within
// -45..45 degrees by three shears with 12-bit blending weights when antialias is set. Other
// formats: nothing. True for angle 0.
bool IERotateSmoothGray8(TIEBitmap& bitmap, bool antialias, uint8_t background,
                         const TIEProcProgress& progress, double angle);

// Three-shear rotation of an ie24RGB image in place: whole quarter turns exactly, the rest
// within -45..45 degrees by three shears (blended with 12-bit weights when antialias is set),
// the uncovered area in the background. An ie1g image takes the quick 1-bit rotation (white
// outside when the background's three channels are all non-zero); any other format exact
// quarter turns and the nearest-pixel rotation for the rest. Nothing (true) for angle 0.
bool IERotateSmooth(TIEBitmap& bitmap, bool antialias, const TIEProcProgress& progress,
                    const TIERGBTriple& background, double angle);
