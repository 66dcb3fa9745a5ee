// The filtered resample (see ieresample.h): kernel functions, contributor lists with integer
// weights (kernel value x 256), the two passes (columns into an intermediate image of the
// destination's width and the source's height, then rows), and the dispatchers that choose a
// routine by filter and pixel format.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "processing/iecolorops.h"
#include "processing/ieresample.h"

namespace {

// Weights are kernel values in 1/256ths.
constexpr double kWeightOne = 256;

struct TIEFilterEntry {
  double (*kernel)(double);
  double support;
};
// Kernel and support of the filters rfTriangle .. rfLinear.
constexpr TIEFilterEntry IEResampleFilters[] = {
    {IEFilterTriangle, 1}, {IEFilterHermite, 1}, {IEFilterBell, 1.5}, {IEFilterBSpline, 2},
    {IEFilterLanczos3, 3}, {IEFilterMitchell, 2}, {IEFilterBox, 1}, {IEFilterLinear, 1},
};

bool IsKernelFilter(TResampleFilter filter) { return filter >= rfTriangle && filter <= rfLinear; }

// Division of a weighted total by the sum of its weights, truncated toward zero and limited to
// 0..255, done with a multiply and a shift instead of a division for every sample. For a
// positive sum d, with l = ceil(log2 d), m = floor(2^(31+l) / d) + 1 gives t / d exactly as
// (t * m) >> (31 + l) for every 0 <= t < 2^31; totals of 8-bit samples stay far below that.
// A total at or below zero gives 0 either way. Sums of zero or below keep the plain routine.
struct TIEWeightDivider {
  int32_t sum = 0;
  uint64_t multiplier = 0;
  int32_t shift = 0;

  explicit TIEWeightDivider(int32_t s) : sum(s) {
    if (s <= 0) return;
    const auto d = static_cast<uint32_t>(s);
    const int32_t l = d <= 1 ? 0 : 32 - std::countl_zero(d - 1);
    shift = 31 + l;
    multiplier = (uint64_t{1} << shift) / d + 1;
  }
};

// total / sum truncated toward zero, or total >> 8 (as an unsigned 32-bit value) when the
// weights cancel out, limited to 0..255.
inline uint8_t Normalise(int64_t total, int32_t sum) {
  const int64_t v = sum != 0 ? total / sum : static_cast<int64_t>(static_cast<uint32_t>(total) >> 8);
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

inline uint8_t Normalise(int32_t total, const TIEWeightDivider& divider) {
  if (divider.sum <= 0) return Normalise(int64_t{total}, divider.sum);
  if (total <= 0) return 0;
  const uint64_t q = (static_cast<uint64_t>(total) * divider.multiplier) >> divider.shift;
  return static_cast<uint8_t>(std::min<uint64_t>(q, 255));
}

// For every destination index: its (source index, weight) pairs, and the divider of the sum of
// its weights.
struct Contributors {
  std::vector<int32_t> first;  // position of index's first pair; first[n] = pair count
  std::vector<int32_t> source;
  std::vector<int32_t> weight;
  std::vector<TIEWeightDivider> sum;
};

Contributors BuildContributors(int32_t sourceSize, int32_t destSize, const TIEFilterEntry& filter) {
  const double scale = sourceSize == 1 || destSize == 1 ? double(destSize) / sourceSize
                                                        : double(destSize - 1) / (sourceSize - 1);
  const double reach = scale >= 1 ? filter.support : filter.support / scale;
  Contributors c;
  c.first.reserve(size_t(destSize) + 1);
  c.sum.reserve(size_t(destSize));
  for (int32_t i = 0; i < destSize; ++i) {
    c.first.push_back(static_cast<int32_t>(c.source.size()));
    const double centre = i / scale;
    int32_t sum = 0;
    for (int32_t j = IEFloorInt(centre - reach); j <= IECeilInt(centre + reach); ++j) {
      const double value = scale >= 1 ? filter.kernel(centre - j) : filter.kernel((centre - j) * scale) * scale;
      const auto w = static_cast<int32_t>(std::nearbyint(value * kWeightOne));
      if (w == 0) continue;
      // Mirrored at the edges, then held inside the image.
      const int32_t mirrored = j < 0 ? -j : (j >= sourceSize ? 2 * sourceSize - j - 1 : j);
      c.source.push_back(std::clamp(mirrored, 0, sourceSize - 1));
      c.weight.push_back(w);
      sum += w;
    }
    c.sum.emplace_back(sum);
  }
  c.first.push_back(static_cast<int32_t>(c.source.size()));
  return c;
}

// The two passes over a source of Channels bytes per pixel given row by row by readRow(y, buffer)
// (which returns the row's bytes); writeRow(j, values) stores destination row j. Progress is
// reported through report(step, value) as the colour path wants it.
template <int Channels, typename Read, typename Write, typename Report>
void TwoPass(int32_t sw, int32_t sh, int32_t dw, int32_t dh, TResampleFilter filter, Read readRow, Write writeRow,
             Report report) {
  const TIEFilterEntry& entry = IEResampleFilters[filter - rfTriangle];
  const Contributors across = BuildContributors(sw, dw, entry);
  const Contributors down = BuildContributors(sh, dh, entry);
  const size_t interRow = size_t(dw) * Channels;
  std::vector<uint8_t> intermediate(interRow * size_t(sh));
  std::vector<uint8_t> buffer(size_t(sw) * Channels);
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t* in = readRow(y, buffer.data());
    uint8_t* out = intermediate.data() + size_t(y) * interRow;
    for (int32_t i = 0; i < dw; ++i) {
      int32_t total[Channels] = {};
      for (int32_t k = across.first[size_t(i)]; k < across.first[size_t(i) + 1]; ++k) {
        const uint8_t* p = in + size_t(across.source[size_t(k)]) * Channels;
        const int32_t w = across.weight[size_t(k)];
        for (int c = 0; c < Channels; ++c) total[c] += w * p[c];
      }
      for (int c = 0; c < Channels; ++c) out[size_t(i) * Channels + size_t(c)] = Normalise(total[c], across.sum[size_t(i)]);
    }
    report(y + 1);
  }
  std::vector<int32_t> totals(interRow);
  std::vector<uint8_t> row(interRow);
  for (int32_t j = 0; j < dh; ++j) {
    std::fill(totals.begin(), totals.end(), 0);
    for (int32_t k = down.first[size_t(j)]; k < down.first[size_t(j) + 1]; ++k) {
      const uint8_t* in = intermediate.data() + size_t(down.source[size_t(k)]) * interRow;
      const int32_t w = down.weight[size_t(k)];
      for (size_t n = 0; n < interRow; ++n) totals[n] += w * in[n];
    }
    const TIEWeightDivider& divider = down.sum[size_t(j)];
    for (size_t n = 0; n < interRow; ++n) row[n] = Normalise(totals[n], divider);
    writeRow(j, row.data());
    report(sh + j + 1);
  }
}

bool TooSmall(TIEBitmap& source) {
  return source.IsEmpty() || (source.GetWidth() <= 1 && source.GetHeight() <= 1);
}

// The colour two-pass filter of an ie24RGB source into an ie24RGB destination.
void FilterRGB24(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProcProgress& reporter) {
  const int32_t dw = dest.GetWidth(), sh = source.GetHeight();
  TIEProcProgress progress = reporter;
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  TwoPass<3>(
      source.GetWidth(), sh, dw, dest.GetHeight(), filter,
      [&](int32_t y, uint8_t*) { return source.GetScanline(y); },
      [&](int32_t j, const uint8_t* values) { std::memcpy(dest.GetScanline(j), values, size_t(dw) * 3); },
      [&](int32_t step) { progress.ReportChanged(step * 100.0 / (dw + sh + 0.5)); });
}

}  // namespace

double IESinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double IEFilterTriangle(double x) { return std::abs(x) < 1 ? 1 - std::abs(x) : 0; }

double IEFilterHermite(double x) { return std::abs(x) < 1 ? (2 * std::abs(x) - 3) * x * x + 1 : 0; }

double IEFilterBell(double x) {
  const double a = std::abs(x);
  if (a < 0.5) return 0.75 - x * x;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}

double IEFilterBSpline(double x) {
  const double a = std::abs(x);
  if (a < 1) return a * a * a / 2 - x * x + 2.0 / 3;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}

double IEFilterLanczos3(double x) { return std::abs(x) < 3 ? IESinc(x) * IESinc(x / 3) : 0; }

double IEFilterMitchell(double x) {
  const double a = std::abs(x);
  if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3) / 6;
  if (a < 2) return (-7.0 / 3 * a * a * a + 12 * x * x - 20 * a + 32.0 / 3) / 6;
  return 0;
}

double IEFilterBox(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

double IEFilterLinear(double x) {
  if (x >= 0 && x < 1) return 1 - x;
  if (x >= -1 && x < 0) return x + 1;
  return 0;
}

void IEResampleFilterGray8(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.GetPixelFormat() != ie8g || dest.GetPixelFormat() != ie8g || dest.IsEmpty() || TooSmall(source)) return;
  if (filter == rfNone) {
    IEStretchNearest(source, dest);
    return;
  }
  if (!IsKernelFilter(filter)) {
    IEResampleFastGray8(source, dest);
    return;
  }
  const int32_t dw = dest.GetWidth();
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  TwoPass<1>(
      source.GetWidth(), source.GetHeight(), dw, dest.GetHeight(), filter,
      [&](int32_t y, uint8_t*) { return source.GetScanline(y); },
      [&](int32_t j, const uint8_t* values) { std::memcpy(dest.GetScanline(j), values, size_t(dw)); },
      [](int32_t) {});
}

void IEResampleFilterRGB24(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.GetPixelFormat() != ie1g || dest.IsEmpty() || TooSmall(source)) return;
  if (filter == rfProjectBW || filter == rfProjectWB) {
    IEResampleProject1Bit(source, dest, filter == rfProjectWB);
    return;
  }
  if (dest.GetPixelFormat() != ie24RGB && !dest.Allocate(dest.GetWidth(), dest.GetHeight(), ie24RGB)) return;
  if (filter == rfFastLinear || filter == rfBilinear || filter == rfBicubic) {
    IEResampleFast1Bit(source, dest);
    return;
  }
  if (!IsKernelFilter(filter)) filter = rfTriangle;
  const int32_t sw = source.GetWidth(), dw = dest.GetWidth();
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  TwoPass<1>(
      sw, source.GetHeight(), dw, dest.GetHeight(), filter,
      [&](int32_t y, uint8_t* buffer) {
        const uint8_t* bits = source.GetScanline(y);
        for (int32_t x = 0; x < sw; ++x) buffer[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        return static_cast<const uint8_t*>(buffer);
      },
      [&](int32_t j, const uint8_t* values) {
        uint8_t* out = dest.GetScanline(j);
        for (int32_t i = 0; i < dw; ++i) std::memset(out + size_t(i) * 3, values[i], 3);
      },
      [](int32_t) {});
}

void IEResample(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProcProgress& progress) {
  if (TooSmall(source) || dest.IsEmpty()) return;
  const TIEPixelFormat format = source.GetPixelFormat();
  if (filter == rfNone) {
    if (format == dest.GetPixelFormat()) IEStretchNearest(source, dest, progress);
    return;
  }
  if (filter == rfBilinear || filter == rfBicubic) {
    if (format == ie24RGB || format == ie8g) {
      if (dest.GetPixelFormat() == format || dest.Allocate(dest.GetWidth(), dest.GetHeight(), format))
        IEResampleBilinearBicubic8(source, dest, filter == rfBicubic, progress);
      return;
    }
    if (format == ieRGB48 || format == ie16g) {
      if (dest.GetPixelFormat() == format || dest.Allocate(dest.GetWidth(), dest.GetHeight(), format))
        IEResampleBilinearBicubic16(source, dest, filter == rfBicubic, progress);
      return;
    }
    filter = rfTriangle;
  }
  if (format == ie8g) {
    if (dest.GetPixelFormat() == ie8g || dest.Allocate(dest.GetWidth(), dest.GetHeight(), ie8g))
      IEResampleFilterGray8(source, dest, filter);
    return;
  }
  // Everything else is worked on as 24-bit colour.
  TIEBitmap converted;
  TIEBitmap* work = &source;
  if (format != ie24RGB) {
    if (!converted.Allocate(source.GetWidth(), source.GetHeight(), ie24RGB) || !converted.CopyAndConvertFormat(source))
      return;
    work = &converted;
  }
  if (filter == rfProjectBW || filter == rfProjectWB) {
    IEResampleProject24(*work, dest, filter == rfProjectWB, progress);
    return;
  }
  if (dest.GetPixelFormat() != ie24RGB && !dest.Allocate(dest.GetWidth(), dest.GetHeight(), ie24RGB)) return;
  if (filter == rfFastLinear) {
    IEResampleFastLinear24(*work, dest, progress);
  } else {
    FilterRGB24(*work, dest, IsKernelFilter(filter) ? filter : rfTriangle, progress);
  }
}

void IEResampleBitmap(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProcProgress& progress) {
  if (source.IsEmpty() || dest.IsEmpty()) return;
  if (source.GetWidth() == dest.GetWidth() && source.GetHeight() == dest.GetHeight()) {
    dest.Assign(&source);
    return;
  }
  if (filter == rfNone) {
    if (dest.GetPixelFormat() != source.GetPixelFormat())
      dest.Allocate(dest.GetWidth(), dest.GetHeight(), source.GetPixelFormat());
    IEStretchNearest(source, dest, progress);
  } else if (source.GetPixelFormat() == ie1g) {
    const TIEPixelFormat to = filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB;
    if (dest.GetPixelFormat() != to) dest.Allocate(dest.GetWidth(), dest.GetHeight(), to);
    IEResampleFilterRGB24(source, dest, filter);
  } else {
    IEResample(source, dest, filter, progress);
  }
  if (!source.HasAlphaChannel()) return;
  TIEBitmap* from = source.GetAlphaChannel();
  TIEBitmap* to = dest.GetAlphaChannel();
  if (to->GetWidth() != dest.GetWidth() || to->GetHeight() != dest.GetHeight())
    to->Allocate(dest.GetWidth(), dest.GetHeight(), ie8g);
  if (filter == rfNone) {
    IEStretchNearest(*from, *to);
  } else {
    IEResampleFilterGray8(*from, *to, filter);
  }
  to->Full = from->Full;
}
