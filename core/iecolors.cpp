// Colour helpers: see iecolors.h.
#include "core/iecolors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// A channel in 0..1 as a byte, rounded to the nearest value (halves to even); out-of-range
// and NaN values are limited (NaN gives 0).
uint8_t UnitToByte(double v) {
  const double x = std::nearbyint(v * 255.0);
  if (!(x > 0.0)) return 0;
  return x >= 255.0 ? 255 : static_cast<uint8_t>(x);
}

// Limits to 0..1; NaN gives 0.
double Clamp01(double v) { return v > 0.0 ? std::min(v, 1.0) : 0.0; }

// Wraps a hue once into 0..1 (values a full turn away or more are not folded further).
double WrapOnce(double h) {
  if (h < 0.0) return h + 1.0;
  if (h > 1.0) return h - 1.0;
  return h;
}

double HueToChannel(double m1, double m2, double h) {
  h = WrapOnce(h);
  if (6.0 * h < 1.0) return m1 + (m2 - m1) * 6.0 * h;
  if (2.0 * h < 1.0) return m2;
  if (3.0 * h < 2.0) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
  return m1;
}

}  // namespace

TIERGBTriple IEColorToRGB(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return IEMakeRGB(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16));
}

TIERGBTriple IEMakeRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return TIERGBTriple{blue, green, red};
}

uint32_t IESwapRB32(uint32_t value) {
  return ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Five pixels at a time through one byte shuffle of 16 bytes (the 16th kept as it is), while at
// least six remain, so that the 16 bytes read and written stay inside the pixels.
using TBytes16 = uint8_t __attribute__((vector_size(16)));
[[maybe_unused]] constexpr TBytes16 kSwapRB = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15};

__attribute__((target("ssse3"))) int32_t CopyRGBSwappedBy5(uint8_t* dest, const uint8_t* source, int32_t count) {
  int32_t done = 0;
  for (; done + 6 <= count; done += 5, dest += 15, source += 15) {
    TBytes16 bytes;
    std::memcpy(&bytes, source, sizeof bytes);
#if defined(__clang__)
    bytes = __builtin_shufflevector(bytes, bytes, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
#else
    bytes = __builtin_shuffle(bytes, kSwapRB);
#endif
    std::memcpy(dest, &bytes, sizeof bytes);
  }
  return done;
}

bool HaveByteShuffle() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

// The pixels the shuffle did (0 where there is none); dest may be source.
int32_t CopyRGBSwappedFast([[maybe_unused]] uint8_t* dest, [[maybe_unused]] const uint8_t* source,
                           [[maybe_unused]] int32_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if (HaveByteShuffle()) return CopyRGBSwappedBy5(dest, source, count);
#endif
  return 0;
}

}  // namespace

void IESwapRBInPlace(uint8_t* triples, int32_t count) {
  const int32_t done = CopyRGBSwappedFast(triples, triples, count);
  triples += 3 * static_cast<ptrdiff_t>(done);
  for (int32_t i = done; i < count; ++i, triples += 3) std::swap(triples[0], triples[2]);
}

void IESwapRB48(uint8_t* pixels, int32_t count) {
  for (int32_t i = 0; i < count; ++i, pixels += 6) {
    std::swap(pixels[0], pixels[4]);
    std::swap(pixels[1], pixels[5]);
  }
}

void IECopyRGBSwapped(uint8_t* dest, const uint8_t* source, int32_t count) {
  const int32_t done = CopyRGBSwappedFast(dest, source, count);
  dest += 3 * static_cast<ptrdiff_t>(done);
  source += 3 * static_cast<ptrdiff_t>(done);
  for (int32_t i = done; i < count; ++i, dest += 3, source += 3) {
    dest[0] = source[2];
    dest[1] = source[1];
    dest[2] = source[0];
  }
}

void IERGBToHSL(double& hue, double& saturation, double& lightness, uint32_t packedRGB) {
  const double r = ((packedRGB >> 16) & 0xFF) / 255.0;
  const double g = ((packedRGB >> 8) & 0xFF) / 255.0;
  const double b = (packedRGB & 0xFF) / 255.0;
  const double hi = std::max({r, g, b});
  const double lo = std::min({r, g, b});
  lightness = (hi + lo) / 2.0;
  if (hi == lo) {
    hue = 0.0;
    saturation = 0.0;
    return;
  }
  const double delta = hi - lo;
  saturation = lightness >= 0.5 ? delta / (2.0 - hi - lo) : delta / (hi + lo);
  double h;
  if (hi == r)
    h = (g - b) / delta;
  else if (hi != g)
    h = (r - g) / delta + 4.0;
  else
    h = (b - r) / delta + 2.0;
  h /= 6.0;
  hue = h < 0.0 ? h + 1.0 : h;
}

TIERGBTriple IEHSLToRGB(double hue, double saturation, double lightness) {
  const double h = WrapOnce(hue);
  const double s = Clamp01(saturation);
  const double l = Clamp01(lightness);
  if (s == 0.0) {
    const uint8_t grey = UnitToByte(l);
    return TIERGBTriple{grey, grey, grey};
  }
  const double m2 = l > 0.5 ? l + s - l * s : l * (1.0 + s);
  const double m1 = 2.0 * l - m2;
  return IEMakeRGB(UnitToByte(HueToChannel(m1, m2, h + 1.0 / 3.0)),
                   UnitToByte(HueToChannel(m1, m2, h)),
                   UnitToByte(HueToChannel(m1, m2, h - 1.0 / 3.0)));
}
