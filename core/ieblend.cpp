// Blend modes (see ieblend.h). Divisions by 128 and 256 are shifts of values that are never
// negative; the cosine sum reads the table built once at start-up.
#include "core/ieblend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ieencoders.h"
#include "core/iecolors.h"

namespace {

// Keeps sums in byte range for boAdd, boSubtractive and IEBlendStamp, whose raw results run from
// -256 to 510.
constexpr int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// The channel result of operations 0 to 30.
int32_t BlendChannel(int32_t s, int32_t d, TIEBlendOperation operation) {
  // Inputs must be 0 to 255. Cases without a clamp rely on their arithmetic staying in that range.
  switch (operation) {
    case boCopy: return s;
    case boAdd: return Clamp255(d + s);
    case boDifference: return std::abs(d - s);
    // A source of 0 divides by 1 and so leaves d as it is.
    case boDivide: return d / std::max(s, 1);
    // The shift divides by 256, not 255, so 255 with 255 gives 254.
    case boMultiply: return (d * s) >> 8;
    case boOr: return d | s;
    case boAnd: return d & s;
    case boXor: return d ^ s;
    case boMax: return std::max(d, s);
    case boMin: return std::min(d, s);
    case boAverage: return (d + s) >> 1;
    case boScreen: return 255 - (((255 - d) * (255 - s)) >> 8);
    // Peaks where s + d is 255 and falls off on both sides: 200 and 100 give 255 - 45 = 210.
    case boNegation: return 255 - std::abs(255 - s - d);
    case boExclusion: return s + d - ((s * d) >> 7);
    // The destination picks the branch here, the source in boHardLight; the formulas are the same.
    case boOverlay: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case boHardLight: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case boSoftLight: return IEBlendSoftLight(s, d);
    case boSoftLightB: return IEBlendSoftLightB(s, d);
    case boColorDodge: return IEBlendColorDodge(s, d);
    case boColorBurn: return IEBlendColorBurn(s, d);
    case boColorDodgeSwapped: return IEBlendColorDodgeSwapped(s, d);
    case boColorBurnSwapped: return IEBlendColorBurnSwapped(s, d);
    case boSoftDodge: return IEBlendSoftDodge(s, d);
    case boSoftDodgeSwapped: return IEBlendSoftDodgeSwapped(s, d);
    case boReflect: return IEBlendReflect(s, d);
    case boGlow: return IEBlendGlow(s, d);
    case boFreeze: return IEBlendFreeze(s, d);
    case boHeat: return IEBlendHeat(s, d);
    case boSubtractive: return Clamp255(d + s - 256);
    case boCosineSum: return IEBlendTableSum(s, d);
    case boStamp: return IEBlendStamp(s, d);
    default: return d;
  }
}

// Red goes into the highest of the three bytes: blue 10, green 20, red 30 become 0x1E140A.
uint32_t PackedRGB(const uint8_t* bgr) { return uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0]; }

// Operations 34 to 37: hue, saturation and lightness picked from either pixel.
void BlendHSL(const uint8_t* source, uint8_t* destination, TIEBlendOperation operation) {
  // Both pixels are converted before any byte is written, so source and destination may be the
  // same pixel.
  double sh = 0, ss = 0, sl = 0, dh = 0, ds = 0, dl = 0;
  IERGBToHSL(sh, ss, sl, PackedRGB(source));
  IERGBToHSL(dh, ds, dl, PackedRGB(destination));
  TIERGBTriple result;
  switch (operation) {
    case boHue: result = IEHSLToRGB(sh, ds, dl); break;
    case boSaturation: result = IEHSLToRGB(dh, ss, dl); break;
    case boColor: result = IEHSLToRGB(sh, ss, dl); break;
    // Reached for boHueLightness: only the saturation stays from the destination.
    default: result = IEHSLToRGB(sh, ds, sl); break;
  }
  destination[0] = result.b;
  destination[1] = result.g;
  destination[2] = result.r;
}

}  // namespace

// Whole-pixel operations return from the switch; the rest run BlendChannel once per channel.
void IEBlendPixel(const uint8_t* source, uint8_t* destination, TIEBlendOperation operation) {
  switch (operation) {
    case boCopyRed: destination[2] = source[2]; return;
    case boCopyGreen: destination[1] = source[1]; return;
    case boCopyBlue: destination[0] = source[0]; return;
    case boHue:
    case boSaturation:
    case boColor:
    case boHueLightness: BlendHSL(source, destination, operation); return;
    default: break;
  }
  if (operation >= IEBlendOperationCount) return;
  // Read the source first: it may be the destination pixel itself.
  const int32_t s0 = source[0], s1 = source[1], s2 = source[2];
  destination[0] = static_cast<uint8_t>(BlendChannel(s0, destination[0], operation));
  destination[1] = static_cast<uint8_t>(BlendChannel(s1, destination[1], operation));
  destination[2] = static_cast<uint8_t>(BlendChannel(s2, destination[2], operation));
}

// Both branches work on fractions of 1 and truncate at the end: s 0 with d 128 squares 0.502 and
// gives 64.
int32_t IEBlendSoftLight(int32_t s, int32_t d) {
  const double a = s / 255.0;
  const double b = d / 255.0;
  const double e = a < 0.5 ? b * b * (1 - 2 * a) + 2 * a * b : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
  return static_cast<int32_t>(std::trunc(e * 255));
}

// Moves from the multiply result m towards the screen result, in proportion to d. For s 200, d 64:
// m is 50, screen 214, c 164, result 50 + 41 = 91.
int32_t IEBlendSoftLightB(int32_t s, int32_t d) {
  const int32_t m = (s * d) >> 8;
  const int32_t c = 255 - (((255 - d) * (255 - s)) >> 8) - m;
  return m + ((c * d) >> 8);
}

// The test for 255 keeps the divisor above 0, and makes the result 255 even for d 0. For s 127, d
// 100: 25600 / 128 = 200.
int32_t IEBlendColorDodge(int32_t s, int32_t d) { return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s)); }

// Source 0 returns 0 before the division, even for d 255. For s 128, d 200: 255 - 14080 / 128 =
// 145.
int32_t IEBlendColorBurn(int32_t s, int32_t d) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s); }

int32_t IEBlendColorDodgeSwapped(int32_t s, int32_t d) { return IEBlendColorDodge(d, s); }

int32_t IEBlendColorBurnSwapped(int32_t s, int32_t d) { return IEBlendColorBurn(d, s); }

// In the first branch d is at most 255 - s, so the quotient stays within 128. In the second, s + d
// of 256 or more means d is at least 1 and can divide: s 200, d 100 give 255 - 70 = 185.
int32_t IEBlendSoftDodge(int32_t s, int32_t d) {
  if (s + d < 256) return s == 255 ? 255 : std::min(255, (d * 128) / (255 - s));
  return std::max(0, 255 - ((255 - s) * 128) / d);
}

int32_t IEBlendSoftDodgeSwapped(int32_t s, int32_t d) { return IEBlendSoftDodge(d, s); }

// Squares the destination: s 205, d 100 give 10000 / 50 = 200.
int32_t IEBlendReflect(int32_t s, int32_t d) { return s == 255 ? 255 : std::min(255, (d * d) / (255 - s)); }

int32_t IEBlendGlow(int32_t s, int32_t d) { return IEBlendReflect(d, s); }

// Squares the inverted destination: s 200, d 155 give 255 - 10000 / 200 = 205.
int32_t IEBlendFreeze(int32_t s, int32_t d) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * (255 - d)) / s); }

int32_t IEBlendHeat(int32_t s, int32_t d) { return IEBlendFreeze(d, s); }

// Both channels index the table directly, without a range check; only the upper end of the sum is
// capped.
int32_t IEBlendTableSum(int32_t s, int32_t d) {
  const auto& t = IECosineTable();
  return std::min(255, t[static_cast<size_t>(s)] + t[static_cast<size_t>(d)]);
}

// The source counts twice, so s 128 leaves d unchanged, while s 100 lowers d 100 to 44.
int32_t IEBlendStamp(int32_t s, int32_t d) { return Clamp255(d + 2 * s - 256); }
