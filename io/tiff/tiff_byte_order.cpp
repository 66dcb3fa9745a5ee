// In-place byte-order change of TIFF value arrays (see tiff_byte_order.h).
#include "io/tiff/tiff_byte_order.h"

#include <algorithm>

#include "io/tiff/tiff_ifd.h"

// Picks a unit size from the field type and reverses each complete unit in place, so a second
// identical call restores the bytes. count is in bytes, not values: one RATIONAL is 8 bytes,
// swapped as two units of 4.
void TIFFSwapValues(uint8_t* bytes, size_t count, uint16_t type) {
  size_t unit = 0;
  switch (type) {
    case tftShort:
    case tftSShort:
      unit = 2;
      break;
    case tftLong:
    case tftSLong:
    case tftFloat:
    case tftIFD:
    case tftRational:
    case tftSRational:
      unit = 4;
      break;
    case tftDouble:
      unit = 8;
      break;
    default:
      return;
  }
  for (size_t i = 0; i + unit <= count; i += unit) std::reverse(bytes + i, bytes + i + unit);
}
