// Rotation kernels: exact quarter turns, the nearest-pixel rotation, the interpolating rotations
// with an antialias mode, the quick rotations with quantised sine and cosine, and the three-shear
// rotation (see ierotate.h).
#include "processing/ierotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iebits.h"
#include "processing/iecolorops.h"
#include "core/iecolors.h"
#include "processing/ierowtable.h"

namespace {

// Degrees to radians for the interpolating kernels, and the quick kernels' own divisor.
constexpr double kDegreesPerRadian = 57.295779513082320877;
// Sine and cosine of the quick kernels are cut to this many steps.
constexpr double kQuantSteps = 10000.0;
// Border of background the interpolating kernels put around the picture while they work.
constexpr int32_t kAntialiasMargin = 3;

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Replaces image's pixels (and palette) by result's, keeping Full.
void TakePixels(TIEBitmap& image, TIEBitmap& result) {
  const bool full = image.Full;
  image.AssignImage(&result);
  image.Full = full;
}

// --- Three-shear rotation -------------------------------------------------------------------

// Pixels of Channels bytes, blended with 12-bit weights.
template <int Channels>
struct Px {
  uint8_t c[Channels];
};

template <int Channels>
Px<Channels> Blend(const Px<Channels>& previous, const Px<Channels>& current, int32_t f, int32_t g) {
  Px<Channels> out;
  for (int k = 0; k < Channels; ++k) {
    const double v = (double(previous.c[k]) * f + double(current.c[k]) * g + 2048) / 4096.0;
    out.c[k] = IEClampByte(RoundEven(v));
  }
  return out;
}

// A plain buffer of Channels-byte pixels, filled with one pixel.
template <int Channels>
struct Raster {
  int32_t w, h;
  std::vector<Px<Channels>> px;
  Raster(int32_t width, int32_t height, const Px<Channels>& fill)
      : w(width), h(height), px(size_t(width) * size_t(height), fill) {}
  Px<Channels>& at(int32_t x, int32_t y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Shears one line: source pixel k (read by get) goes to position D + k when inside 0..limit - 1
// (written by put), blended with the pixel before it by the weights f and g (12-bit fractions)
// when antialias is set; the pixel after the last one blends into the background.
template <int Channels, typename Get, typename Put>
void ShearLine(int32_t count, int32_t D, int32_t limit, int32_t f, int32_t g, bool antialias,
               const Px<Channels>& bg, Get get, Put put) {
  Px<Channels> previous = bg;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t t = D + k;
    if (t < 0 || t >= limit) continue;
    if (antialias) {
      put(t, Blend(previous, get(k), f, g));
      previous = get(k);
    } else {
      put(t, get(k));
    }
  }
  if (antialias && f > 0 && D + count < limit && D + count >= 0) put(D + count, Blend(previous, bg, f, g));
}

// Rotates image (an image of Channels bytes per pixel) in place by degrees within -45..45; false,
// with the image as it was, when its rows or the new picture cannot be had.
template <int Channels>
bool ThreeShears(TIEBitmap& image, bool antialias, const Px<Channels>& bg,
                 const TIEProcProgress& progress, double degrees) {
  const double theta = Radians(degrees);
  const double T = std::abs(std::sin(theta / 2) / std::cos(theta / 2));
  const double S = std::abs(std::sin(theta));
  const int32_t W = image.GetWidth(), H = image.GetHeight();
  const int32_t W1 = RoundEven(H * T + W + 1);
  const int32_t L = RoundEven((W1 - W) * S);
  const int32_t H1 = RoundEven(S * W1 + H + 1);
  const int32_t U = RoundEven(T * (H1 - H - L));
  const int32_t H2 = H1 - 2 * L;
  const int32_t W2 = RoundEven(T * H2 + W1 + 1 - 2 * U);
  if (W1 < 1 || H2 < 1 || W2 < 1) return false;
  const double F = 100.0 / (H + W1 + H2);
  const bool positive = theta > 0;

  // First shear: rows move right by s.
  Raster<Channels> first(W1, H, bg);
  {
    TIERowTable rows(image, ieaRead);
    if (!rows.Complete()) return false;
    for (int32_t y = 0; y < H; ++y) {
      const double s = (positive ? y : H - y) * T;
      const int32_t n = RoundEven(s);
      const auto* source = reinterpret_cast<const Px<Channels>*>(rows[y]);
      const auto f = static_cast<int32_t>((s - n) * 4096);
      ShearLine<Channels>(W, n, W1, f, static_cast<int32_t>(4096 - f), antialias, bg,
                          [&](int32_t x) { return source[x]; },
                          [&](int32_t t, const Px<Channels>& p) { first.at(t, y) = p; });
      progress.Report(y * F);
    }
  }

  // Second shear: columns move down by s - L.
  Raster<Channels> second(W1, H2, bg);
  for (int32_t x = 0; x < W1; ++x) {
    const double s = (positive ? W1 - x : x) * S;
    const int32_t n = RoundEven(s);
    const int32_t f = RoundEven((s - n) * 4096), g = 4096 - f;
    ShearLine<Channels>(H, n - L, H2, f, g, antialias, bg, [&](int32_t y) { return first.at(x, y); },
                        [&](int32_t t, const Px<Channels>& p) { second.at(x, t) = p; });
    progress.Report((H + x) * F);
  }
  first.px = {};

  // Third shear into the image at its final size.
  TIEBitmap result(W2, H2, image.GetPixelFormat());
  if (result.IsEmpty()) return false;
  image.CopyPaletteTo(&result);
  {
    TIERowTable rows(result, ieaWrite);
    if (!rows.Complete()) return false;
    for (int32_t y = 0; y < H2; ++y) {
      auto* out = reinterpret_cast<Px<Channels>*>(rows[y]);
      std::fill(out, out + W2, bg);
      const double s = (positive ? y : H2 - y) * T;
      const int32_t n = RoundEven(s);
      const int32_t f = RoundEven((s - n) * 4096), g = 4096 - f;
      ShearLine<Channels>(W1, n - U, W2, f, g, antialias, bg, [&](int32_t x) { return second.at(x, y); },
                          [&](int32_t t, const Px<Channels>& p) { out[t] = p; });
      progress.Report((H + W1 + y) * F);
    }
  }
  TakePixels(image, result);
  return true;
}

// ThreeShears, also false when the buffers the shears work in are more than the machine can give.
template <int Channels>
bool ShearRotate(TIEBitmap& image, bool antialias, const Px<Channels>& bg,
                 const TIEProcProgress& progress, double degrees) {
  try {
    return ThreeShears<Channels>(image, antialias, bg, progress, degrees);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Exact quarter turns for thousandths of a degree taken modulo a full turn (the sign following
// the angle); rest becomes the remainder within -45..45 degrees. False, with the image as it
// was, when the turned picture cannot be had.
bool TurnQuarters(TIEBitmap& image, double angle, double& rest) {
  rest = static_cast<double>(static_cast<int64_t>(angle * 1000) % 360000) / 1000.0;
  int32_t quarters = 0;  // counter-clockwise
  for (; rest > 45; rest -= 90) ++quarters;
  for (; rest < -45; rest += 90) --quarters;
  quarters = ((quarters % 4) + 4) % 4;
  if (quarters == 2) {
    // The second quarter is written into the image's own rows, which keep their size: it
    // writes every row or, when the rows cannot be had, none.
    TIEBitmap once;
    return IERotate90(image, once, false) && IERotate90(once, image, false);
  }
  if (quarters != 0) {
    TIEBitmap turned;
    if (!IERotate90(image, turned, quarters == 3)) return false;
    TakePixels(image, turned);
  }
  return true;
}

// --- Interpolating rotation -----------------------------------------------------------------

// The value at (sx, sy) of channel k of a Channels-byte image, reading outside pixels as bg.
template <int Channels>
struct Sampler {
  const TIERowTable& rows;
  int32_t w, h;
  const Px<Channels>& bg;
  const Px<Channels>& at(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return bg;
    return reinterpret_cast<const Px<Channels>*>(rows[y])[x];
  }
};

template <int Channels>
Px<Channels> Bilinear(const Sampler<Channels>& s, double sx, double sy) {
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const auto x0 = static_cast<int32_t>(fx0), y0 = static_cast<int32_t>(fy0);
  const double fx = sx - fx0, fy = sy - fy0;
  const Px<Channels>&p00 = s.at(x0, y0), &p10 = s.at(x0 + 1, y0), &p01 = s.at(x0, y0 + 1), &p11 = s.at(x0 + 1, y0 + 1);
  Px<Channels> out;
  for (int k = 0; k < Channels; ++k) {
    const double top = (p10.c[k] - p00.c[k]) * fx + p00.c[k];
    const double bottom = (p11.c[k] - p01.c[k]) * fx + p01.c[k];
    out.c[k] = IEClampByte(static_cast<int32_t>(top + (bottom - top) * fy));
  }
  return out;
}

void CubicWeights(double t, double w[4]) {
  w[0] = -t * (1 - t) * (1 - t);
  w[1] = 1 - 2 * t * t + t * t * t;
  w[2] = t * (1 + t - t * t);
  w[3] = -(1 - t) * t * t;
}

// Cubic convolution (a = -1) on the 4 x 4 neighbourhood; a negative overshoot is cut to 0, one
// above 255 to 255.
template <int Channels>
Px<Channels> Bicubic(const Sampler<Channels>& s, double sx, double sy) {
  const auto x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
  double wx[4], wy[4];
  CubicWeights(sx - x0, wx);
  CubicWeights(sy - y0, wy);
  Px<Channels> out;
  for (int k = 0; k < Channels; ++k) {
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
      double row = 0;
      for (int i = 0; i < 4; ++i) row += s.at(x0 - 1 + i, y0 - 1 + j).c[k] * wx[i];
      sum += row * wy[j];
    }
    out.c[k] = IEClampByte(static_cast<int32_t>(sum));
  }
  return out;
}

// False, with the image as it was, for another mode or when the new picture cannot be had.
template <int Channels>
bool AntialiasRotate(TIEBitmap& image, const Px<Channels>& bg, int32_t mode,
                     const TIEProcProgress& progress, double angle) {
  if (mode != 1 && mode != 2) return false;
  const int32_t W = image.GetWidth(), H = image.GetHeight();
  const int32_t W2 = W + 2 * kAntialiasMargin, H2 = H + 2 * kAntialiasMargin;
  // The picture with a border of background on every side.
  TIEBitmap grown(W2, H2, image.GetPixelFormat());
  if (grown.IsEmpty()) return false;
  {
    TIERowTable in(image, ieaRead), out(grown, ieaWrite);
    if (!in.Complete() || !out.Complete()) return false;
    for (int32_t y = 0; y < H2; ++y) {
      auto* row = reinterpret_cast<Px<Channels>*>(out[y]);
      std::fill(row, row + W2, bg);
      if (y >= kAntialiasMargin && y < H + kAntialiasMargin)
        std::memcpy(row + kAntialiasMargin, in[y - kAntialiasMargin], size_t(W) * Channels);
    }
  }
  const double theta = Radians(angle);
  const double c = std::cos(theta), s = std::sin(theta);
  const int32_t nw = RoundEven(std::abs(c) * (W2 - 1) + std::abs(s) * (H2 - 1));
  const int32_t nh = RoundEven(std::abs(s) * (W2 - 1) + std::abs(c) * (H2 - 1));
  if (nw <= 2 * kAntialiasMargin || nh <= 2 * kAntialiasMargin) return false;
  const double scx = (W2 - 1) / 2.0, scy = (H2 - 1) / 2.0;
  const double dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  // Only the rows and columns inside the margin that is cut away afterwards are computed.
  const int32_t ow = nw - 2 * kAntialiasMargin, oh = nh - 2 * kAntialiasMargin;
  TIEBitmap result(ow, oh, image.GetPixelFormat());
  if (result.IsEmpty()) return false;
  image.CopyPaletteTo(&result);
  {
    TIERowTable in(grown, ieaRead), out(result, ieaWrite);
    if (!in.Complete() || !out.Complete()) return false;
    const Sampler<Channels> sampler{in, W2, H2, bg};
    std::vector<double> colX(static_cast<size_t>(ow)), colY(static_cast<size_t>(ow));
    for (int32_t j = 0; j < ow; ++j) {
      const double dx = j + kAntialiasMargin - dcx;
      colX[size_t(j)] = dx * c + scx;
      colY[size_t(j)] = dx * s + scy;
    }
    for (int32_t i = 0; i < oh; ++i) {
      const double dy = i + kAntialiasMargin - dcy;
      auto* row = reinterpret_cast<Px<Channels>*>(out[i]);
      for (int32_t j = 0; j < ow; ++j) {
        const double sx = colX[size_t(j)] - dy * s, sy = colY[size_t(j)] + dy * c;
        row[j] = mode == 1 ? Bilinear(sampler, sx, sy) : Bicubic(sampler, sx, sy);
      }
      progress.Report((i + kAntialiasMargin) * 100.0 / nh);
    }
  }
  TakePixels(image, result);
  return true;
}

// --- Quick rotation ---------------------------------------------------------------------------

// The source pixel of every destination pixel of the quick kernels, through column tables.
struct QuickMap {
  int32_t nw = 0, nh = 0;
  std::vector<int32_t> colX, colY;
  double sinQ = 0, cosQ = 0, baseX0 = 0, baseY0 = 0, rowCentre = 0;

  QuickMap(int32_t w, int32_t h, double angle) {
    const double phi = -angle / kDegreesPerRadian;
    cosQ = std::trunc(std::cos(phi) * kQuantSteps) / kQuantSteps;
    sinQ = std::trunc(std::sin(phi) * kQuantSteps) / kQuantSteps;
    nw = static_cast<int32_t>(std::abs(w * cosQ) + std::abs(h * sinQ));
    nh = static_cast<int32_t>(std::abs(w * sinQ) + std::abs(h * cosQ));
    colX.resize(size_t(std::max(nw, 0)));
    colY.resize(size_t(std::max(nw, 0)));
    for (int32_t j = 0; j < nw; ++j) {
      const double u = j - (nw / 2.0 - 0.5);
      colX[size_t(j)] = static_cast<int32_t>(cosQ * u);
      colY[size_t(j)] = static_cast<int32_t>(-sinQ * u);
    }
    baseX0 = w / 2.0 - 0.5;
    baseY0 = h / 2.0 - 0.5;
    rowCentre = nh / 2.0 - 0.5;
  }
  void Row(int32_t k, int32_t& baseX, int32_t& baseY) const {
    const double v = k - rowCentre;
    baseX = static_cast<int32_t>(baseX0 + sinQ * v);
    baseY = static_cast<int32_t>(baseY0 + cosQ * v);
  }
};

// Exact quarter turns and half turns of the quick kernels: nothing for any other angle, else
// whether the image was turned (false, with the image as it was, when the turned picture
// cannot be had).
std::optional<bool> QuickRightAngle(TIEBitmap& bitmap, double angle) {
  if (angle == 90 || angle == -90 || angle == 270) {
    TIEBitmap turned;
    if (!IERotate90(bitmap, turned, angle != 90)) return false;
    TakePixels(bitmap, turned);
    return true;
  }
  if (angle == 180 || angle == -180) {
    // The second quarter is written into the image's own rows (see TurnQuarters).
    TIEBitmap once;
    return IERotate90(bitmap, once, false) && IERotate90(once, bitmap, false);
  }
  return std::nullopt;
}

// Rotates bitmap by the quick kernels' mapping into a new picture of its pixel format: prepare
// sets the new picture up, put(out row, j, source row, x) writes destination pixel j from source
// pixel x of the row (a null row outside the picture).
template <typename Prepare, typename Put>
bool QuickRotate(TIEBitmap& bitmap, double angle, const TIEProcProgress& progress, Prepare prepare,
                 Put put) {
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const QuickMap map(W, H, angle);
  TIEBitmap result;
  result.SetLocation(ieMemory);
  if (map.nw < 1 || map.nh < 1 || !result.Allocate(map.nw, map.nh, bitmap.GetPixelFormat()))
    return false;
  prepare(result);
  {
    const TIERowTable src(bitmap, ieaRead);
    const TIERowTable dst(result, ieaReadWrite);
    if (!src.Complete() || !dst.Complete()) return false;
    for (int32_t k = 0; k < map.nh; ++k) {
      int32_t baseX = 0, baseY = 0;
      map.Row(k, baseX, baseY);
      uint8_t* out = dst[k];
      for (int32_t j = 0; j < map.nw; ++j) {
        const int32_t x = baseX + map.colX[size_t(j)], y = baseY + map.colY[size_t(j)];
        put(out, j, x >= 0 && y >= 0 && x < W && y < H ? src[y] : nullptr, x);
      }
      progress.Report(k * 100.0 / map.nh);
    }
  }
  TakePixels(bitmap, result);
  return true;
}

}  // namespace

double IEBackgroundFillValue(TIEBitmap& image, TColor background) {
  const TIERGBTriple colour = IEColorToRGB(background);
  const int32_t grey = IEGray8(colour);
  switch (image.GetPixelFormat()) {
    case ie1g: return colour.r != 0 && colour.g != 0 && colour.b != 0 ? 1 : 0;
    case ie8g: return grey;
    case ie16g: return grey * 257;
    case ie32f: return grey / 255.0;
    case ie8p: {
      const TIERGBTriple* palette = image.GetPaletteBuffer();
      const std::span<const TIERGBTriple> entries(palette, palette != nullptr ? size_t(image.GetPaletteLength()) : 0);
      return IEFindNearestColorIndex(entries, IETripleToPacked(colour));
    }
    default: return ColorToRGB(background);
  }
}

bool IERotateNearestInto(TIEBitmap& source, TIEBitmap& dest, TColor background,
                         const TIEProcProgress& progress, double angle) {
  if (source.IsEmpty() || &source == &dest) return false;
  // A picture that could not be made whole is none.
  const auto made = [&dest](bool whole) {
    if (!whole) dest.FreeImage(true);
    return whole;
  };
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  // At right angles the nearest pixels are exactly those of a quarter or half turn.
  if (IEIsRightAngle(angle)) {
    const int32_t quarters = ((static_cast<int32_t>(std::fmod(angle, 360.0)) / 90) % 4 + 4) % 4;
    if (quarters == 0) {
      dest.Assign(&source);
      dest.RemoveAlphaChannel(false, clWhite);
      return made(!dest.IsEmpty());
    }
    if (quarters == 2) {
      TIEBitmap once;
      return made(IERotate90(source, once, false) && IERotate90(once, dest, false));
    }
    return made(IERotate90(source, dest, quarters == 3));
  }
  const double theta = Radians(angle);
  const double c = std::cos(theta), s = std::sin(theta);
  const int32_t nw = RoundEven(std::abs(W * c) + std::abs(H * s));
  const int32_t nh = RoundEven(std::abs(W * s) + std::abs(H * c));
  const TIEPixelFormat format = source.GetPixelFormat();
  dest.MemoryThreshold = source.MemoryThreshold;
  if (nw < 1 || nh < 1 || !dest.Allocate(nw, nh, format)) return made(false);
  source.CopyPaletteTo(&dest);
  dest.Fill(IEBackgroundFillValue(dest, background));
  const double scx = (W - 1) / 2.0, scy = (H - 1) / 2.0;
  const double dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  std::vector<double> colX(static_cast<size_t>(nw)), colY(static_cast<size_t>(nw));
  for (int32_t j = 0; j < nw; ++j) {
    colX[size_t(j)] = (j - dcx) * c + scx;
    colY[size_t(j)] = (j - dcx) * s + scy;
  }
  const size_t bytes = size_t(IEBitsPerPixel[format] / 8);
  const TIERowTable src(source, ieaRead);
  const TIERowTable dst(dest, ieaReadWrite);
  if (!src.Complete() || !dst.Complete()) return made(false);
  for (int32_t i = 0; i < nh; ++i) {
    const double dy = i - dcy;
    uint8_t* out = dst[i];
    for (int32_t j = 0; j < nw; ++j) {
      const int32_t x = RoundEven(colX[size_t(j)] - dy * s);
      const int32_t y = RoundEven(colY[size_t(j)] + dy * c);
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      if (format == ie1g) {
        IESetBit(out, j, IEGetBit(src[y], x));
      } else {
        std::memcpy(out + size_t(j) * bytes, src[y] + size_t(x) * bytes, bytes);
      }
    }
    progress.Report(i * 100.0 / nh);
  }
  return true;
}

bool IERotatePlain(TIEBitmap& bitmap, TColor background, const TIEProcProgress& progress,
                   double angle) {
  if (bitmap.IsEmpty()) return false;
  TIEBitmap turned;
  if (!IERotateNearestInto(bitmap, turned, background, progress, angle)) return false;
  TakePixels(bitmap, turned);
  return true;
}

bool IERotateAntialiasMode(TIEBitmap& bitmap, TColor background, int32_t antialiasMode,
                           const TIEProcProgress& progress, double angle) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return false;
  const TIERGBTriple c = IEColorToRGB(background);
  return AntialiasRotate<3>(bitmap, Px<3>{{c.b, c.g, c.r}}, antialiasMode, progress, angle);
}

bool IERotateAntialiasModeGray8(TIEBitmap& bitmap, uint8_t background, int32_t antialiasMode,
                                double angle) {
  if (IEBitsPerPixel[bitmap.GetPixelFormat()] != 8 || bitmap.IsEmpty()) return false;
  return AntialiasRotate<1>(bitmap, Px<1>{{background}}, antialiasMode, {}, angle);
}

bool IERotate1Bit(TIEBitmap& bitmap, bool backgroundWhite, const TIEProcProgress& progress,
                  double angle) {
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty()) return false;
  if (const std::optional<bool> right = QuickRightAngle(bitmap, angle)) return *right;
  return QuickRotate(
      bitmap, angle, progress, [](TIEBitmap& result) { result.Fill(0); },
      [backgroundWhite](uint8_t* out, int32_t j, const uint8_t* source, int32_t x) {
        if (source ? IEGetBit(source, x) : backgroundWhite)
          out[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
      });
}

bool IERotateGray8(TIEBitmap& bitmap, uint8_t background, double angle) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie8g && format != ie8p) || bitmap.IsEmpty()) return false;
  if (const std::optional<bool> right = QuickRightAngle(bitmap, angle)) return *right;
  return QuickRotate(
      bitmap, angle, {}, [&bitmap](TIEBitmap& result) { bitmap.CopyPaletteTo(&result); },
      [background](uint8_t* out, int32_t j, const uint8_t* source, int32_t x) {
        out[j] = source ? source[x] : background;
      });
}

bool IERotateSmoothGray8(TIEBitmap& bitmap, bool antialias, uint8_t background,
                         const TIEProcProgress& progress, double angle) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie8g && format != ie8p) || bitmap.IsEmpty()) return false;
  if (angle == 0) return true;
  double rest = 0;
  if (!TurnQuarters(bitmap, angle, rest)) return false;
  return rest == 0 || ShearRotate<1>(bitmap, antialias, Px<1>{{background}}, progress, rest);
}

bool IERotateSmooth(TIEBitmap& bitmap, bool antialias, const TIEProcProgress& progress,
                    const TIERGBTriple& background, double angle) {
  if (bitmap.IsEmpty()) return false;
  if (angle == 0) return true;
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format == ie1g)
    return IERotate1Bit(bitmap, background.r != 0 && background.g != 0 && background.b != 0,
                        progress, angle);
  double rest = 0;
  if (!TurnQuarters(bitmap, angle, rest)) return false;
  if (rest == 0) return true;
  if (format == ie24RGB)
    return ShearRotate<3>(bitmap, antialias, Px<3>{{background.b, background.g, background.r}},
                          progress, rest);
  return IERotatePlain(bitmap, IESwapRB32(IETripleToPacked(background)), progress, rest);
}
