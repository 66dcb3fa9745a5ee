// The Gaussian blur and the soft shadows built on it: the shadow that annotation objects cast
// (of a rectangle) and the one thumbnails cast (of the whole image). A shadow is the alpha
// channel blurred, shifted, tinted with the shadow colour and put under the content.
#pragma once

#include <cstdint>

#include "processing/ieprocprogress.h"

class TIEBitmap;

// Blurs an ie8g or ie24RGB image (each byte channel apart) with the Gaussian kernel of the
// radius: rows first, then columns; beyond the image edge its edge samples repeat. Progress
// after each row Trunc(row x 100 / (height + width)), then through the columns on to 100.
// Nothing for another format or a radius of 0 or less.
void IEGaussianBlur(TIEBitmap& bitmap, double radius, const TIEProcProgress& progress = {});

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
// blurs with the predefined "Blur" 3 x 3 filter instead of the Gaussian kernel. Pixels within
// the margin around the rectangle change; returns the margin. Nothing (but the margin) for
// other formats or an image without alpha channel.
int32_t IEAddSoftShadow(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, uint32_t color, int32_t intensity,
                        double radius);

// The same shadow for the whole of an ie24RGB or ie1g image (its alpha channel is made fully
// opaque when missing). With growCanvas the canvas first grows by the margin in both
// directions, the content centred and the new area transparent. A radius of 0 does not blur;
// the blur reports its progress. Unlike the rectangle form, pure shadow pixels of an ie1g image
// also take the intensity. Nothing for other formats or an empty image.
void IEAddSoftShadowImage(TIEBitmap& bitmap, int32_t dx, int32_t dy, uint32_t color, bool growCanvas,
                          int32_t intensity, double radius, const TIEProcProgress& progress = {});
