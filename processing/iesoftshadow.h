// The soft shadow that annotation objects cast: the alpha channel of a rectangle is blurred
// with a Gaussian kernel, shifted, tinted with the shadow colour and put under the content.
// The Gaussian blur of a rectangle of an 8-bit plane that it uses is here as well.
#pragma once

#include <cstdint>

class TIEBitmap;

// Blurs the rectangle (x1, y1)-(x2, y2) (corners inclusive, clamped into the image) of an ie8g
// image: rows first, then columns, each within the rectangle (its edge samples repeat beyond
// it). Nothing for another format or a radius of 0 or less.
void IEGaussianBlurGray8Rect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             double radius);

// The margin a shadow needs around its rectangle: max(2 * max(|dx|, |dy|) + Trunc(radius * 5),
// 1), a radius of 0 counting as 2.
int32_t IESoftShadowMargin(int32_t dx, int32_t dy, double radius);

// Casts the shadow of the rectangle (left, top)-(right, bottom) of an ie24RGB or ie1g image
// that has an alpha channel, offset by (dx, dy), in color (packed red << 16 | green << 8 |
// blue) at intensity 0..100 (clamped; lower values give a fainter shadow). A radius of 0
// blurs with a 3 x 3 box instead of the Gaussian kernel. Pixels within the margin around the
// rectangle change; returns the margin. Nothing (but the margin) for other formats or an
// image without alpha channel.
int32_t IEAddSoftShadow(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, uint32_t color, int32_t intensity,
                        double radius);
