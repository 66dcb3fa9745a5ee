// The pictures of image marks as packed device-independent bitmaps (a 40-byte header, a
// colour table for 8 bits or fewer, rows bottom-up and 32-bit aligned), as annotation data
// stores them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TIEBitmap;

// The picture as a packed bitmap at the given resolution: black and white as 1 bit, palette
// and grey as 8 bits, everything else as 24 bits. Empty for an empty or oversized picture.
std::vector<uint8_t> IEAnnotBitmapToDIB(TIEBitmap& picture, int32_t dpi);

// Reads an uncompressed packed bitmap of 1, 4, 8, 24 or 32 bits: 1 bit becomes ie1g (white
// where the colour table's entry is light), the others ie24RGB. False, with the picture left
// alone, when the header, the colour table or the rows do not fit the data or describe no
// picture this reader knows.
bool IEAnnotDIBToBitmap(std::span<const uint8_t> dib, TIEBitmap& picture);
