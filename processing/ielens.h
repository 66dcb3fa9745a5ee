// Effects that move or light pixels by a small model: the lens (refraction through an elliptic
// lens) and the bump map (the image's own relief lit by a radial light).
#pragma once

#include <cstdint>

#include "core/ietypes.h"
#include "processing/ieprocprogress.h"

class TIEBitmap;

// Shows an ie24RGB image through an elliptic lens of width x height centred at (x, y) (the
// area clamped into the image): each pixel inside the ellipse takes the one seen through a
// lens of the refraction index. Nothing for another format or -1 < refraction < 1. Progress
// after each column of the area.
void IELens(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t width, int32_t height, double refraction,
            const TIEProcProgress& progress = {});

// The source point (sx, sy) seen through the lens at (dx, dy) from its centre (dy upwards),
// for a lens of half sizes halfHeight, halfWidth. (dx, dy) itself outside the ellipse, or a
// refraction index below 1 in magnitude, gives the point back unmoved.
void IELensRefract(double& sx, double& sy, double dy, double dx, double halfHeight, double halfWidth,
                   double refraction);

// Lights the relief of the rectangle x1, y1 (inclusive) to x2, y2 (exclusive) of an ie24RGB
// image by a round light that spans lightWidth x lightHeight from (lightLeft, lightTop): the
// grey-level slopes, offset by the pixel's place under the light, look up the light's
// brightness; quantity (percent) of the picture is kept and the rest is the light in colour.
// Nothing for another format or a light of zero width or height.
void IEBumpMap(TIEBitmap& bitmap, int32_t lightLeft, int32_t lightTop, int32_t lightWidth, int32_t lightHeight,
               int32_t quantity, const TIERGBTriple& colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TIEProcProgress& progress = {});
