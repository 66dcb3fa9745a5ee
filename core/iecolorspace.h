// Conversions of single colours and of runs of pixels between 24-bit RGB, the inverted CMYK of
// ieCMYK images and the stored CIE L*a*b* form of ieCIELab images, and the process-wide grey
// weights. CMYK goes through the colour-management transforms of the built-in CMYK profile
// when they can be made (and colour management is on), else through plain arithmetic.
#pragma once

#include <cstdint>

#include "core/ietypes.h"

// Percent weights of grey from colour: grey8 = (R * red + G * green + B * blue) div 100. Set when
// the imaging core starts; nothing else changes them.
inline int32_t IEGrayWeightRed = 21;
inline int32_t IEGrayWeightGreen = 71;
inline int32_t IEGrayWeightBlue = 8;

// When on, CMYK to RGB and back try the colour-management transforms first.
inline bool IECMYKColorManagement = true;

// Grey level 0..255 of a colour with the process-wide weights.
inline int32_t IEGray8(int32_t red, int32_t green, int32_t blue) {
  return (red * IEGrayWeightRed + green * IEGrayWeightGreen + blue * IEGrayWeightBlue) / 100;
}
inline int32_t IEGray8(const TIERGBTriple& c) { return IEGray8(c.r, c.g, c.b); }

// sRGB (D65) colour to the stored L*a*b* form: std::trunc(L* x 2.5), std::trunc(a*), std::trunc(b*).
TIECIELab IERGBToCIELab(const TIERGBTriple& colour);
// Stored L*a*b* back to a colour (L* read as byte x 100 / 255, each channel rounded and limited
// to 0..255).
TIERGBTriple IECIELabToRGB(const TIECIELab& lab);

// Prepares the transforms between the built-in CMYK profile and sRGB, once per process (safe to
// call from several threads). False when the profile cannot be opened.
bool IEInitCMYKTransforms();

// One inverted CMYK pixel to a colour, and a colour to one inverted CMYK pixel.
TIERGBTriple IECMYKToRGB(const TIECMYK& cmyk);
TIECMYK IERGBToCMYK(const TIERGBTriple& colour);

// The same for count pixels: CMYK pixels (4 bytes each) to blue, green, red pixels, and back.
// The results are those of the single-pixel forms; the transforms are called once per run.
void IECMYKRowToRGB(const TIECMYK* source, TIERGBTriple* dest, int32_t count);
void IERGBRowToCMYK(const TIERGBTriple* source, TIECMYK* dest, int32_t count);
