// The area-integrating bilinear and bicubic resample (see ieresample.h): each destination pixel
// covers gx x gy source pixels; its footprint is cut by the source pixel grid into pieces, and
// each piece contributes its area times a sample: the source pixel itself along an axis that
// shrinks, an interpolated value along an axis that grows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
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

// How the pieces of an axis take their samples.
enum class Sampling { Own, Linear, Cubic };

// A piece made ready for sampling: the sample positions it reads (a source pixel or row
// index, limited to the image) and its interpolation fraction.
struct Tap {
  double width;
  double fraction;
  int32_t at[4];  // Own: at[0]; Linear: at[0], at[1]; Cubic: all four, from one before
};

// The taps of every destination index, pieces in order, and where each index's taps start.
struct Taps {
  std::vector<Tap> taps;
  std::vector<size_t> first;  // destination index i has taps[first[i] .. first[i + 1])
};

Taps MakeTaps(const std::vector<std::vector<Piece>>& pieces, int32_t sourceSize,
              Sampling sampling) {
  Taps t;
  t.first.push_back(0);
  for (const auto& index : pieces) {
    for (const Piece& p : index) {
      Tap tap{p.width, 0, {p.pixel, p.pixel, p.pixel, p.pixel}};
      if (sampling != Sampling::Own) {
        const double f0 = std::floor(p.at);
        const auto x0 = static_cast<int32_t>(f0);
        tap.fraction = p.at - f0;
        for (int32_t k = 0; k < 4; ++k) tap.at[k] = std::clamp(x0 - 1 + k, 0, sourceSize - 1);
        if (sampling == Sampling::Linear) tap.at[0] = tap.at[1], tap.at[1] = tap.at[2];
      }
      t.taps.push_back(tap);
    }
    t.first.push_back(t.taps.size());
  }
  return t;
}

// One source row summed across: each destination column's pieces weighted by their widths (a
// value interpolated along x where x grows, each cubic value rounded).
template <typename T, int Channels, Sampling X>
void SumAcross(const T* row, const Taps& columns, double high, float* out) {
  const auto at = [&](int32_t x, int c) { return double(row[size_t(x) * Channels + size_t(c)]); };
  const size_t dw = columns.first.size() - 1;
  for (size_t i = 0; i < dw; ++i) {
    double sum[Channels] = {};
    for (size_t t = columns.first[i]; t < columns.first[i + 1]; ++t) {
      const Tap& p = columns.taps[t];
      for (int c = 0; c < Channels; ++c) {
        double value;
        if constexpr (X == Sampling::Own) {
          value = at(p.at[0], c);
        } else if constexpr (X == Sampling::Linear) {
          value = at(p.at[0], c) + (at(p.at[1], c) - at(p.at[0], c)) * p.fraction;
        } else {
          value = std::nearbyint(IECubicInterpolate(at(p.at[0], c), at(p.at[1], c), at(p.at[2], c),
                                                    at(p.at[3], c), p.fraction, 0, high));
        }
        sum[c] += p.width * value;
      }
    }
    for (int c = 0; c < Channels; ++c) out[i * Channels + size_t(c)] = static_cast<float>(sum[c]);
  }
}

// One destination row summed down the rows summed across (row(y) gives source row y's): its
// pieces weighted by their widths (a value interpolated along y where y grows).
template <Sampling Y, typename Rows>
void SumDown(const Rows& row, size_t rowValues, const Taps& rows, size_t j, double* sums) {
  constexpr double kUnbounded = 1e300;
  std::fill(sums, sums + rowValues, 0.0);
  for (size_t t = rows.first[j]; t < rows.first[j + 1]; ++t) {
    const Tap& p = rows.taps[t];
    const float* r[4];
    for (int k = 0; k < 4; ++k) r[k] = row(p.at[k]);
    for (size_t k = 0; k < rowValues; ++k) {
      double value;
      if constexpr (Y == Sampling::Own) {
        value = double(r[0][k]);
      } else if constexpr (Y == Sampling::Linear) {
        value = double(r[0][k]) + (double(r[1][k]) - double(r[0][k])) * p.fraction;
      } else {
        value = IECubicInterpolate(double(r[0][k]), double(r[1][k]), double(r[2][k]),
                                   double(r[3][k]), p.fraction, -kUnbounded, kUnbounded);
      }
      sums[k] += p.width * value;
    }
  }
}

// The rows a destination row reads lie in one span of source rows; the longest such span.
size_t LongestSpan(const Taps& rows) {
  size_t longest = 1;
  for (size_t j = 0; j + 1 < rows.first.size(); ++j) {
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (size_t t = rows.first[j]; t < rows.first[j + 1]; ++t)
      for (int32_t at : rows.taps[t].at) low = std::min(low, at), high = std::max(high, at);
    if (low <= high) longest = std::max(longest, size_t(high - low) + 1);
  }
  return longest;
}

template <typename T, int Channels>
void AreaResample(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight();
  const int32_t dw = dest.GetWidth(), dh = dest.GetHeight();
  const double gx = double(sw) / dw, gy = double(sh) / dh;
  const double high = sizeof(T) == 1 ? 255 : 65535;
  const Sampling grown = bicubic ? Sampling::Cubic : Sampling::Linear;
  const Sampling sx = gx < 1 ? grown : Sampling::Own, sy = gy < 1 ? grown : Sampling::Own;
  const Taps columns = MakeTaps(CutAxis(sw, dw), sw, sx), rows = MakeTaps(CutAxis(sh, dh), sh, sy);
  const size_t rowValues = size_t(dw) * Channels;

  // The sum is separable: across every source row, then down the rows. A source row is summed
  // across when a destination row first needs it, into a ring that holds every row one
  // destination row reads (kept in the cache, instead of all rows summed first).
  const TIERowTable in(source, ieaRead);
  if (!in.Complete()) return;
  const size_t ringRows = LongestSpan(rows);
  const auto ring = std::make_unique_for_overwrite<float[]>(ringRows * rowValues);
  std::vector<int32_t> held(ringRows, -1);
  const auto across = [&](int32_t y) -> const float* {
    const size_t slot = size_t(y) % ringRows;
    float* out = ring.get() + slot * rowValues;
    if (held[slot] == y) return out;
    const T* row = reinterpret_cast<const T*>(in[y]);
    switch (sx) {
      case Sampling::Own:
        SumAcross<T, Channels, Sampling::Own>(row, columns, high, out);
        break;
      case Sampling::Linear:
        SumAcross<T, Channels, Sampling::Linear>(row, columns, high, out);
        break;
      case Sampling::Cubic:
        SumAcross<T, Channels, Sampling::Cubic>(row, columns, high, out);
        break;
    }
    held[slot] = y;
    return out;
  };

  const double area = gx * gy;
  TIEAccessScope writing(dest, ieaWrite);
  std::vector<double> sums(rowValues);
  for (int32_t j = 0; j < dh; ++j) {
    switch (sy) {
      case Sampling::Own:
        SumDown<Sampling::Own>(across, rowValues, rows, size_t(j), sums.data());
        break;
      case Sampling::Linear:
        SumDown<Sampling::Linear>(across, rowValues, rows, size_t(j), sums.data());
        break;
      case Sampling::Cubic:
        SumDown<Sampling::Cubic>(across, rowValues, rows, size_t(j), sums.data());
        break;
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
