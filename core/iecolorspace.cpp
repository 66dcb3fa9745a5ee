// Colour-space conversions of single colours and pixel runs: see iecolorspace.h.
#include "core/iecolorspace.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/iecmykprofile.h"
#include "core/ieicc.h"

namespace {

// sRGB transfer function: the linear segment ends at this encoded value ...
constexpr double kSRGBLinearLimit = 0.03928;
// ... and, going back, at this linear value.
constexpr double kLinearSRGBLimit = 0.0031308;
// CIE Lab: the cube-root segment starts above this ratio; below, the linear segment's slope
// and offset (16 / 116).
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabSlope = 7.787;
constexpr double kLabOffset = 0.13793103448275862;
// Lightness of a luminance below kLabEpsilon.
constexpr double kLabKappa = 903.3;
// The D65 white point as the encoder and the decoder use it (Z differs in the last digit).
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteZEncode = 1.088883;
constexpr double kWhiteZDecode = 1.08883;

double SRGBToLinear(uint8_t c) {
  const double v = c / 255.0;
  return v <= kSRGBLinearLimit ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LabF(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabSlope * t + kLabOffset; }

double LabFInverse(double f) {
  const double cube = f * f * f;
  return cube > kLabEpsilon ? cube : (f - 0.13793103448) / kLabSlope;
}

uint8_t LinearToSRGBByte(double v) {
  v = v <= kLinearSRGBLimit ? v * 12.92 : 1.055 * std::pow(v, 0.41666666667) - 0.055;
  const double byte = std::nearbyint(v * 255.0);
  if (!(byte > 0.0)) return 0;
  return byte >= 255.0 ? 255 : static_cast<uint8_t>(byte);
}

// The process-wide profiles of the CMYK conversions: the built-in CMYK profile with its
// transform to sRGB, and sRGB with its transform to CMYK. Made once; each object is only ever
// used with one pair of layouts, so its transform is never remade and may be used from
// several threads.
struct CMYKTransforms {
  TIEICC cmyk;
  TIEICC srgb;
  bool profileValid = false;
  bool ready = false;
};

CMYKTransforms& Transforms() {
  static CMYKTransforms transforms;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::vector<uint8_t> bytes = IEBuildCMYKProfile();
    transforms.cmyk.LoadFromBuffer(bytes);
    transforms.profileValid = transforms.cmyk.IsValid();
    if (!transforms.profileValid) return;
    transforms.srgb.LoadSRGBProfile();
    const TIECMYK black{};
    TIERGBTriple rgb{};
    TIECMYK cmyk{};
    const bool toRGB =
        transforms.cmyk.Transform(transforms.srgb, crfCMYK, crfBGR, 0, 0, &black, &rgb, 1);
    const bool toCMYK =
        transforms.srgb.Transform(transforms.cmyk, crfBGR, crfCMYK, 0, 0, &rgb, &cmyk, 1);
    transforms.ready = toRGB && toCMYK;
  });
  return transforms;
}

// The transforms when colour management is on and they can be made, else nullptr.
CMYKTransforms* ManagedTransforms() {
  if (!IECMYKColorManagement) return nullptr;
  CMYKTransforms& t = Transforms();
  return t.ready ? &t : nullptr;
}

TIERGBTriple CMYKToRGBArithmetic(const TIECMYK& p) {
  return TIERGBTriple{static_cast<uint8_t>(p.y * p.k / 255), static_cast<uint8_t>(p.m * p.k / 255),
                      static_cast<uint8_t>(p.c * p.k / 255)};
}

TIECMYK RGBToCMYKArithmetic(const TIERGBTriple& c) {
  const int32_t k = std::max({c.r, c.g, c.b, uint8_t{1}});
  return TIECMYK{static_cast<uint8_t>(c.r * 255 / k), static_cast<uint8_t>(c.g * 255 / k),
                 static_cast<uint8_t>(c.b * 255 / k), static_cast<uint8_t>(k)};
}

}  // namespace

TIECIELab IERGBToCIELab(const TIERGBTriple& colour) {
  const double r = SRGBToLinear(colour.r);
  const double g = SRGBToLinear(colour.g);
  const double b = SRGBToLinear(colour.b);
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / kWhiteX;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / kWhiteZEncode;
  const double l = y > kLabEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kLabKappa * y;
  const double a = 500.0 * (LabF(x) - LabF(y));
  const double bb = 200.0 * (LabF(y) - LabF(z));
  // Only the low 8 bits of each truncated value are stored.
  return TIECIELab{static_cast<uint8_t>(static_cast<int32_t>(l * 2.5)),
                   static_cast<int8_t>(static_cast<uint8_t>(static_cast<int32_t>(a))),
                   static_cast<int8_t>(static_cast<uint8_t>(static_cast<int32_t>(bb)))};
}

TIERGBTriple IECIELabToRGB(const TIECIELab& lab) {
  const double fy = (lab.l * 0.39215686275 + 16.0) / 116.0;
  const double fx = fy + lab.a / 500.0;
  const double fz = fy - lab.b / 200.0;
  const double x = LabFInverse(fx) * kWhiteX;
  const double y = LabFInverse(fy);
  const double z = LabFInverse(fz) * kWhiteZDecode;
  return TIERGBTriple{LinearToSRGBByte(0.0557 * x - 0.204 * y + 1.057 * z),
                      LinearToSRGBByte(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                      LinearToSRGBByte(3.2406 * x - 1.5372 * y - 0.4986 * z)};
}

bool IEInitCMYKTransforms() { return Transforms().profileValid; }

TIERGBTriple IECMYKToRGB(const TIECMYK& cmyk) {
  TIERGBTriple rgb;
  IECMYKRowToRGB(&cmyk, &rgb, 1);
  return rgb;
}

TIECMYK IERGBToCMYK(const TIERGBTriple& colour) {
  TIECMYK cmyk;
  IERGBRowToCMYK(&colour, &cmyk, 1);
  return cmyk;
}

void IECMYKRowToRGB(const TIECMYK* source, TIERGBTriple* dest, int32_t count) {
  if (count <= 0) return;
  CMYKTransforms* t = ManagedTransforms();
  if (t && t->cmyk.Transform(t->srgb, crfCMYK, crfBGR, 0, 0, source, dest, count)) return;
  for (int32_t i = 0; i < count; ++i) dest[i] = CMYKToRGBArithmetic(source[i]);
}

void IERGBRowToCMYK(const TIERGBTriple* source, TIECMYK* dest, int32_t count) {
  if (count <= 0) return;
  CMYKTransforms* t = ManagedTransforms();
  if (t && t->srgb.Transform(t->cmyk, crfBGR, crfCMYK, 0, 0, source, dest, count)) return;
  for (int32_t i = 0; i < count; ++i) dest[i] = RGBToCMYKArithmetic(source[i]);
}
