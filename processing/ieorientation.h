// Turning an image upright from the orientation value that EXIF and TIFF store with it; the
// readers call it after decoding a page or a thumbnail.
#pragma once

#include <cstdint>

class TIEBitmap;

// Turns the image (and its alpha channel) upright according to an EXIF orientation value
// (1..8; any other value does nothing).
void IEApplyExifOrientation(TIEBitmap* image, int32_t orientation);
