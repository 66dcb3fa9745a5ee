// The area-integrating bilinear and bicubic resample (see ieresample.h): each destination pixel
// covers gx x gy source pixels; its footprint is cut by the source pixel grid into pieces, and
// each piece contributes its area times a sample: the source pixel itself along an axis that
// shrinks, an interpolated value along an axis that grows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/iebitmap.h"
#include "processing/ieresample.h"
#include "core/iebitmap_access.h"
#include "processing/ierowtable.h"

namespace {

// Pieces narrower than this (in source pixels) are dropped: rounding slivers at the cuts.
constexpr double kPieceTolerance = 1e-4;

// One piece of a destination pixel's footprint along one axis.
struct Piece {
  int32_t pixel;   // the source pixel the piece lies in
  double width;    // its length in source pixels
  double at;       // its centre, in source pixel-centre coordinates (pixel k at k)
};

// The pieces of every destination index along an axis of sourceSize pixels.
std::vector<std::vector<Piece>> CutAxis(int32_t sourceSize, int32_t destSize) {
  const double g = double(sourceSize) / destSize;
  std::vector<std::vector<Piece>> pieces(static_cast<size_t>(destSize));
  for (int32_t i = 0; i < destSize; ++i) {
    const double start = i * g, end = std::min((i + 1) * g, double(sourceSize));
    for (double from = start; from < end - kPieceTolerance;) {
      const auto pixel = static_cast<int32_t>(std::floor(from + kPieceTolerance));
      const double to = std::min(end, double(pixel + 1));
      if (to - from > kPieceTolerance)
        pieces[size_t(i)].push_back({std::clamp(pixel, 0, sourceSize - 1), to - from, (from + to) / 2 - 0.5});
      from = to;
    }
  }
  return pieces;
}

template <typename T, int Channels>
void AreaResample(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight();
  const int32_t dw = dest.GetWidth(), dh = dest.GetHeight();
  const double gx = double(sw) / dw, gy = double(sh) / dh;
  const bool growX = gx < 1, growY = gy < 1;
  const double high = sizeof(T) == 1 ? 255 : 65535;
  const auto columns = CutAxis(sw, dw), rows = CutAxis(sh, dh);
  const size_t rowValues = size_t(dw) * Channels;

  // The sum is separable: first, for every source row, each destination column's pieces
  // weighted by their widths (interpolated along x where x grows, each cubic value rounded).
  std::vector<float> across(rowValues * size_t(sh));
  {
    const TIERowTable in(source, ieaRead);
    if (!in.Complete()) return;
    for (int32_t y = 0; y < sh; ++y) {
      const T* row = reinterpret_cast<const T*>(in[y]);
      const auto at = [&](int32_t x, int c) { return double(row[size_t(std::clamp(x, 0, sw - 1)) * Channels + size_t(c)]); };
      float* out = across.data() + size_t(y) * rowValues;
      for (int32_t i = 0; i < dw; ++i) {
        for (int c = 0; c < Channels; ++c) {
          double sum = 0;
          for (const Piece& p : columns[size_t(i)]) {
            double value;
            if (!growX) {
              value = at(p.pixel, c);
            } else {
              const double f0 = std::floor(p.at);
              const auto x0 = static_cast<int32_t>(f0);
              const double u = p.at - f0;
              value = bicubic ? std::nearbyint(IECubicInterpolate(at(x0 - 1, c), at(x0, c), at(x0 + 1, c), at(x0 + 2, c), u, 0, high))
                              : at(x0, c) + (at(x0 + 1, c) - at(x0, c)) * u;
            }
            sum += p.width * value;
          }
          out[size_t(i) * Channels + size_t(c)] = static_cast<float>(sum);
        }
      }
    }
  }

  // Then down the rows: each destination row's pieces, interpolated along y where y grows.
  const auto acrossAt = [&](int32_t y, size_t k) { return double(across[size_t(std::clamp(y, 0, sh - 1)) * rowValues + k]); };
  const double area = gx * gy;
  constexpr double kUnbounded = 1e300;
  TIEAccessScope writing(dest, ieaWrite);
  std::vector<double> sums(rowValues);
  for (int32_t j = 0; j < dh; ++j) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (const Piece& p : rows[size_t(j)]) {
      const double f0 = std::floor(p.at);
      const auto y0 = static_cast<int32_t>(f0);
      const double v = p.at - f0;
      for (size_t k = 0; k < rowValues; ++k) {
        double value;
        if (!growY) {
          value = acrossAt(p.pixel, k);
        } else if (bicubic) {
          value = IECubicInterpolate(acrossAt(y0 - 1, k), acrossAt(y0, k), acrossAt(y0 + 1, k), acrossAt(y0 + 2, k), v,
                                     -kUnbounded, kUnbounded);
        } else {
          value = acrossAt(y0, k) + (acrossAt(y0 + 1, k) - acrossAt(y0, k)) * v;
        }
        sums[k] += p.width * value;
      }
    }
    T* out = reinterpret_cast<T*>(dest.GetScanline(j));
    for (size_t k = 0; k < rowValues; ++k) out[k] = static_cast<T>(std::clamp(std::nearbyint(sums[k] / area), 0.0, high));
    progress.Report(double(j + 1) / dh * 100);
  }
}

bool SameFormatNotEmpty(TIEBitmap& source, TIEBitmap& dest) {
  return !source.IsEmpty() && !dest.IsEmpty() && source.GetPixelFormat() == dest.GetPixelFormat();
}

}  // namespace

double IECubicInterpolate(double pm1, double p0, double p1, double p2, double t, double low, double high) {
  const auto k = [](double d) {
    d = std::abs(d);
    if (d < 1) return d * d * d - 2 * d * d + 1;
    if (d < 2) return -d * d * d + 5 * d * d - 8 * d + 4;
    return 0.0;
  };
  const double value = pm1 * k(t + 1) + p0 * k(t) + p1 * k(t - 1) + p2 * k(t - 2);
  return std::clamp(value, low, high);
}

void IEResampleBilinearBicubic8(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress) {
  if (!SameFormatNotEmpty(source, dest)) return;
  if (source.GetPixelFormat() == ie8g) AreaResample<uint8_t, 1>(source, dest, bicubic, progress);
  if (source.GetPixelFormat() == ie24RGB) AreaResample<uint8_t, 3>(source, dest, bicubic, progress);
}

void IEResampleBilinearBicubic16(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress) {
  if (!SameFormatNotEmpty(source, dest)) return;
  if (source.GetPixelFormat() == ie16g) AreaResample<uint16_t, 1>(source, dest, bicubic, progress);
  if (source.GetPixelFormat() == ieRGB48) AreaResample<uint16_t, 3>(source, dest, bicubic, progress);
}
