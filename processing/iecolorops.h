// Colour and tone kernels: grey conversion, negative, blending with another image, colour-range
// replacement, channel offsets, contrast and HSL adjustments, the HSV colour space of the colour
// box, the colour histogram, and the small number and colour helpers the imaging code shares.
//
// Kernels work on the rectangle x1, y1 (inclusive) to x2, y2 (exclusive), limited to the image,
// report row progress when a handler is given, and leave images of other pixel formats alone.
// A packed RGB value holds red in bits 16..23, green in 8..15 and blue in 0..7.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "core/ietypes.h"
#include "platform/tcolor.h"
#include "processing/ieprocprogress.h"

class TIEBitmap;
class TIEMask;

// Red, green, blue and grey counts of one level.
struct TIEHistogramItem {
  int32_t Red = 0;
  int32_t Green = 0;
  int32_t Blue = 0;
  int32_t Gray = 0;
};
using TIEHistogram = TIEHistogramItem[256];


// --- Helpers ---

// The smallest integer not below x, and the largest not above it.
inline int32_t IECeilInt(double x) { return static_cast<int32_t>(std::ceil(x)); }
inline int32_t IEFloorInt(double x) { return static_cast<int32_t>(std::floor(x)); }
// b0 + b1 x 2^8 + b2 x 2^16 + b3 x 2^24.
constexpr uint32_t IEPackBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return b0 | (uint32_t{b1} << 8) | (uint32_t{b2} << 16) | (uint32_t{b3} << 24);
}
// lo when v <= lo; v when v < hi; else hi.
constexpr int32_t IEClampInt(int32_t v, int32_t lo, int32_t hi) { return v <= lo ? lo : (v < hi ? v : hi); }
constexpr uint8_t IEClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The grey level of a packed RGB colour with the process-wide weights.
int32_t IERGBToGray(uint32_t packedRGB);
// Red, green and blue of two packed colours are equal.
constexpr bool IESameRGB(uint32_t a, uint32_t b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }
// The triple as a packed RGB value, and back.
constexpr uint32_t IETripleToPacked(const TIERGBTriple& c) { return IEPackBytes(c.b, c.g, c.r, 0); }
constexpr TIERGBTriple IEPackedToTriple(uint32_t v) {
  return TIERGBTriple{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}
// A platform colour (system colours resolved) with an alpha value: blue in bits 0..7, then
// green, red and alpha.
uint32_t IEColorToRGBA(TColor color, uint8_t alpha);
// Arc cosine and arc sine as angles of a point, so that values a rounding step outside -1..1
// give 0 or pi (pi/2) rather than NaN.
double IEProcArcCos(double x);
double IEProcArcSin(double x);

// --- Colour spaces ---

// HSV on the colour box's integer scales: hue 0..359 degrees, saturation and value 0..99.
void IERGBToHSV(int32_t& h, int32_t& s, int32_t& v, uint32_t packedRGB);
TIERGBTriple IEHSVToRGB(int32_t h, int32_t s, int32_t v);
void IEMaxMin3(int32_t a, int32_t b, int32_t c, int32_t& max, int32_t& min);

// --- Kernels ---

// ie24RGB: every pixel becomes its grey level in all three channels.
void IEConvertToGray24(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const TIEProcProgress& progress = {});
// Every format: the pixels (ie8p: the palette) take their inverse colour.
void IENegative(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                const TIEProcProgress& progress = {});
// ie24RGB: other, stretched to the rectangle's size, blended in: each channel becomes
// Round(own x percent / 100 + other x (100 - percent) / 100) limited to 0..255.
void IEMergeBitmaps(TIEBitmap& bitmap, TIEBitmap& other, int32_t percent, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, const TIEProcProgress& progress = {});
// ie24RGB: pixels whose three channels lie each between those of beginColor and endColor
// (inclusive) become castColor.
void IECastColorRange(TIEBitmap& bitmap, int32_t x1, int32_t y1, const TIERGBTriple& beginColor,
                      const TIERGBTriple& endColor, const TIERGBTriple& castColor, int32_t x2,
                      int32_t y2, const TIEProcProgress& progress = {});
// ie24RGB: each channel plus its offset, limited to 0..255.
void IEIntensityRGB(TIEBitmap& bitmap, int32_t r, int32_t g, int32_t b, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, const TIEProcProgress& progress = {});
// ie24RGB: each channel c becomes Round((c - centre) x k + centre), with k = contrast / 10 + 1
// for contrast >= 0, else 1 - sqrt(-contrast) / 10.
void IEAdjustContrast(TIEBitmap& bitmap, int32_t centreR, int32_t centreG, double contrast,
                      int32_t centreB, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProcProgress& progress = {});
// ie24RGB: hue (degrees), saturation and lightness (percent) offsets through HSL.
void IEAdjustHSL(TIEBitmap& bitmap, int32_t hueOffset, int32_t satOffset, int32_t lumOffset,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProcProgress& progress = {});
// ie24RGB: channel and grey counts of the rectangle's pixels that the mask selects (every pixel
// without a mask or with an empty one). Other formats: hist unchanged.
void IECalcHistogram(TIEBitmap& bitmap, TIEHistogramItem* hist, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, TIEMask* mask);
// The first palette entry nearest to the colour by the sum of channel differences (0 for an
// empty palette).
int32_t IEFindNearestColorIndex(std::span<const TIERGBTriple> palette, uint32_t packedRGB);
// Same size, same presence of an alpha channel, equal rows and equal alpha rows.
bool IESameBitmaps(TIEBitmap& a, TIEBitmap& b);
// ie24RGB: pixels whose alpha is 0 take the colour.
void IEFillTransparent(TIEBitmap& bitmap, uint32_t packedRGB);
// Inverts count bytes.
void IEInvertBytes(uint8_t* buffer, int64_t count);
