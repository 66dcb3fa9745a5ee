// The pictures of image marks as packed device-independent bitmaps (a 40-byte header, a
// colour table for 8 bits or fewer, rows bottom-up and 32-bit aligned), as annotation data
// stores them; IECopyDIBToBitmap (processing/iedib.h) reads them.
#pragma once

#include <cstdint>
#include <vector>

class TIEBitmap;

// The picture as a packed bitmap at the given resolution: black and white as 1 bit, palette
// and grey as 8 bits, everything else as 24 bits. Empty for an empty or oversized picture.
std::vector<uint8_t> IEAnnotBitmapToDIB(TIEBitmap& picture, int32_t dpi);

