// Layout codes of a row of pixels handed to the row converter and to the colour-profile
// transform. The numeric values are stored by callers, so they are fixed.
#pragma once

#include <cstdint>

enum TIEColorRowFormat : uint8_t {
  crfRGB = 0,      // 3 bytes red, green, blue
  crfBGR = 1,      // 3 bytes blue, green, red (the ie24RGB layout)
  crfCMYK = 2,     // 4 bytes C, M, Y, K stored inverted, 255 = no ink (the ieCMYK layout)
  crfCMYK6 = 3,    // C, M, Y, K as ink amounts in the first 4 bytes of 6-byte cells
  crfCIELab = 4,   // 3 bytes L (L* x 2.5), a*, b* (signed), the ieCIELab layout
  crfGray8 = 5,    // 1 byte grey
  crfRGB48 = 6,    // three 16-bit words red, green, blue, least significant byte first
  crfRGB48BE = 7,  // three 16-bit words red, green, blue, most significant byte first
  crfYCbCr = 8,    // 3 bytes Y, Cb, Cr
};
inline constexpr int IEColorRowFormatCount = 9;
