// Mirroring and exact quarter turns of whole images, for every pixel format: the moves that the
// rotation kernels, the page commands and the readers' EXIF and TIFF orientation build on.
#pragma once

#include <cstdint>

class TIEBitmap;

// Mirrors in place, the alpha channel too: direction 0 exchanges left and right, 1 top and
// bottom. The palette is kept.
void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction);

// True when the angle is a whole number of degrees that is a multiple of 90 (0 and negative
// multiples too).
bool IEIsRightAngle(double angle);

// The widest vector instructions that quarter turns of pixels of one, three and four bytes use
// where the processor has them: 2 AVX2, 1 SSSE3 (SSE2 for one byte), 0 none. Process-wide,
// written once at start-up (tests lower it to check the narrower ways on a machine that has
// the wider).
inline int32_t IEQuarterTurnVectors = 2;

// Dest becomes source turned by a quarter turn, for every pixel format (dest is allocated here
// with the source's height as width and its width as height; a palette is copied). Clockwise:
// dest(H - 1 - y, x) = source(x, y); counter-clockwise: dest(y, W - 1 - x) = source(x, y).
// False when dest cannot be allocated.
bool IERotate90(TIEBitmap& source, TIEBitmap& dest, bool clockwise);
