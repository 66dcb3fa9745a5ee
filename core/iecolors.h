// Small colour helpers shared by the imaging code: platform colours to pixel triples, red and
// blue exchange between the stored orders, and the HSL colour space used by blend modes and
// the adjustment previews.
#pragma once

#include <cstdint>

#include "core/ietypes.h"
#include "platform/tcolor.h"

// The blue, green and red bytes of a platform colour; system colours resolve to their RGB.
TIERGBTriple IEColorToRGB(TColor color);
// The platform colour of a triple (red in the low byte).
constexpr TColor IERGBToColor(const TIERGBTriple& c) {
  return static_cast<TColor>(c.r) | static_cast<TColor>(c.g) << 8 | static_cast<TColor>(c.b) << 16;
}

// The triple of the given channel values (stored blue, green, red).
TIERGBTriple IEMakeRGB(uint8_t red, uint8_t green, uint8_t blue);

// Bytes 0 and 2 exchanged, byte 1 kept, byte 3 cleared: turns a packed RGB value
// (0x00RRGGBB) into a TColor (0x00BBGGRR) and back.
uint32_t IESwapRB32(uint32_t value);

// Exchanges the first and third byte of count 3-byte pixels in place.
void IESwapRBInPlace(uint8_t* triples, int32_t count);

// Copies count 3-byte pixels, exchanging the first and third byte of each (dest and source do
// not overlap, or are the same).
void IECopyRGBSwapped(uint8_t* dest, const uint8_t* source, int32_t count);

// Exchanges the first and third 16-bit sample of count 6-byte pixels in place.
void IESwapRB48(uint8_t* pixels, int32_t count);

// Hue, saturation and lightness (each 0..1; hue one turn, greys have hue and saturation 0)
// of a colour packed as red << 16 | green << 8 | blue.
void IERGBToHSL(double& hue, double& saturation, double& lightness, uint32_t packedRGB);

// The colour of the given hue (wrapped once into 0..1), saturation and lightness (limited to
// 0..1), each channel rounded to the nearest byte.
TIERGBTriple IEHSLToRGB(double hue, double saturation, double lightness);
