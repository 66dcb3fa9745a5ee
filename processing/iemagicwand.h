// Magic-wand selection: the pixels of a colour similar to a clicked pixel's (each of red, green
// and blue within the tolerance), either those 4-connected to it (diagonal neighbours alone do
// not connect) or all of the image; with grow the connected region takes a one-pixel border
// (inside the image). The region can go into a selection mask or come back as the polygon of
// its outline.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tpoint.h"

class TIEBitmap;
class TIEMask;

// The outline of the connected region around (x, y) as a closed polygon on the pixel corners
// (a pixel (x, y) spans the corners (x, y) to (x + 1, y + 1)): its vertices in order, the last
// joined to the first. Filled by the even-odd rule it selects the region with any holes in it
// filled. Empty when (x, y) lies outside the image. The trace walks the region's border, so it
// needs a bit per pixel of memory whatever the region's size.
std::vector<TPoint> IEMagicWandOutline(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance, bool grow);
// Sets maskValue in the mask for every pixel of the connected region around (x, y); nothing
// when (x, y) lies outside the image.
void IEMagicWandFill(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TIEMask& mask, int32_t tolerance,
                     bool grow);
// Sets maskValue in the mask for every pixel of the image similar to the one at (x, y);
// nothing when (x, y) lies outside the image.
void IEMagicWandGlobal(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TIEMask& mask, int32_t tolerance);
