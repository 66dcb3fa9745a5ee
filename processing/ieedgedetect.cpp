// The Shen-Castan edge detector (see iedeskew.h): the grey page padded by wrapping around,
// smoothed by the infinite symmetric exponential filter, a band-limited Laplacian, zero
// crossings weighted by an adaptive gradient, thresholds from the gradient histogram, and
// hysteresis marking along connected edge pixels.
//
// The page goes through in bands of rows that stay in the cache: the filter down the columns,
// the filter along the rows, the Laplacian, the zero crossings and their gradients are done on
// each band before the next, in a ring of rows, and only the zero crossings (a small share of
// the pixels) are kept, with their gradients, for the thresholds and the marking. The filter
// down the columns runs from both ends; the run from the bottom, made with the grey page from
// its last row up, is kept at the first row of every band and taken again from there for the
// band, so that no whole page of filtered values is held. Every value is computed with the same
// single-precision operations in the same order as a filter over whole planes, so the edge map
// is the same.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorspace.h"
#include "processing/iedeskew.h"

namespace {

// Interior tests exclude rows and columns closer than this to the padded image's edge.
constexpr int32_t kBorder = 25;
// The page is padded by this many pixels on each side.
constexpr int32_t kPadding = kBorder + 2;
// Bins of the gradient histogram the thresholds come from.
constexpr int32_t kHistogramBins = 256;
// Rows of the exponential filter's pass along rows that are run side by side: each row's
// recursion waits on its previous value, rows do not wait on each other (a multiple of the
// widest vector's eight lanes).
constexpr int32_t kIsefRows = 16;
// Rows of a band, filtered along side by side.
constexpr int32_t kBandRows = kIsefRows;
// The window sums are taken in double precision. Filtered values are positive, and each is at
// least the smoothing factor b times its neighbour's, so the values under a window of span s
// pixels (s rows and s columns, and the row the sliding sum takes in before it lets one go)
// lie within a factor (1 / b)^(2s + 1) of each other. While that factor stays below 2^kExactBits,
// every partial sum of those single-precision values is a double without rounding, and the
// sums come out the same in any order: then a narrow window is summed with vectors (all its
// values and those where bli is 1, the others being the difference) and a wide one slides down
// the columns; otherwise each window is summed anew, in order.
constexpr double kExactBits = 20;

// A plane of Rows x Cols values, left for the caller to fill.
template <typename T>
struct Plane {
  int32_t rows, cols;
  std::unique_ptr<T[]> v;
  Plane(int32_t r, int32_t c) : rows(r), cols(c), v(std::make_unique_for_overwrite<T[]>(size_t(r) * size_t(c))) {}
  T operator()(int32_t r, int32_t c) const { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  T* row(int32_t r) { return v.get() + size_t(r) * size_t(cols); }
  const T* row(int32_t r) const { return v.get() + size_t(r) * size_t(cols); }
};

// The exponential filter's coefficients for the smoothing factor b, in single precision.
struct TIsef {
  float b1, b2, bf;
  explicit TIsef(double b) {
    const double b1Wide = (1 - b) / (1 + b);
    b1 = static_cast<float>(b1Wide);
    b2 = static_cast<float>(b * b1Wide);
    bf = static_cast<float>(b);
  }
};

// A zero crossing of the interior with a gradient other than 0: where it lies in the padded
// image, and its gradient.
struct TCrossing {
  int32_t r, c;
  float g;
};

// The zero crossings of the interior whose gradient is not 0, rows then columns in ascending
// order, and the range of all gradients (0 among them: at (20, 20), for one).
struct TCrossings {
  std::vector<TCrossing> list;
  float lowest = 0, highest = 0;
};

// Compiled twice: for any processor, and for those with 256-bit vectors (AVX2, without fused
// multiply-adds, so that every value is rounded as in the other).
namespace plain {
#include "processing/ieedgedetect_crossings.inc"
}  // namespace plain
#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define EDGE_WIDE_VECTORS 1
namespace wide {
#include "processing/ieedgedetect_crossings.inc"
}  // namespace wide
#undef EDGE_WIDE_VECTORS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Wide vectors are used where the processor has them, unless the tests ask for the other code.
bool UseWideVectors() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool haveWide = __builtin_cpu_supports("avx2");
  return haveWide && IEEdgeDetectWideVectors;
#else
  return false;
#endif
}

TCrossings Crossings(TIEBitmap& source, double smoothing, int32_t windowSize) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseWideVectors()) return wide::Crossings(source, smoothing, windowSize);
#endif
  return plain::Crossings(source, smoothing, windowSize);
}

// One bit per pixel of the padded image.
class TBitPlane {
 public:
  TBitPlane(int32_t rows, int32_t cols) : words_((size_t(cols) + 63) / 64), bits_(size_t(rows) * words_) {}
  bool Get(int32_t r, int32_t c) const { return (bits_[size_t(r) * words_ + size_t(c) / 64] >> (size_t(c) % 64)) & 1; }
  void Set(int32_t r, int32_t c) { bits_[size_t(r) * words_ + size_t(c) / 64] |= uint64_t{1} << (size_t(c) % 64); }
  // Clears the bit; whether it was set.
  bool Take(int32_t r, int32_t c) {
    uint64_t& word = bits_[size_t(r) * words_ + size_t(c) / 64];
    const uint64_t bit = uint64_t{1} << (size_t(c) % 64);
    const bool set = (word & bit) != 0;
    word &= ~bit;
    return set;
  }
  // Clears the bits of columns c - 1, c and c + 1 (1 <= c, c + 1 < cols) of rows r - 1, r and
  // r + 1 (1 <= r, r + 1 < rows); those that were set, row by row, as bits 0, 1 and 2 of the
  // three bytes of the result.
  uint32_t TakeAround(int32_t r, int32_t c) {
    const size_t first = size_t(c - 1);
    uint32_t taken = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // The sixteen bits from the byte that holds column c - 1 on, read and written as bytes.
      auto* bytes = reinterpret_cast<unsigned char*>(bits_.data() + size_t(r - 1) * words_) + first / 8;
      const size_t shift = first % 8, stride = words_ * sizeof(uint64_t);
      for (uint32_t k = 0; k < 3; ++k, bytes += stride) {
        uint16_t sixteen;
        std::memcpy(&sixteen, bytes, sizeof sixteen);
        const uint32_t three = (uint32_t(sixteen) >> shift) & 7;
        sixteen = static_cast<uint16_t>(sixteen & ~(three << shift));
        std::memcpy(bytes, &sixteen, sizeof sixteen);
        taken |= three << (8 * k);
      }
    } else {
      for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t j = 0; j < 3; ++j)
          taken |= uint32_t(Take(r - 1 + int32_t(k), c - 1 + int32_t(j))) << (8 * k + j);
    }
    return taken;
  }
  uint64_t Word(int32_t r, size_t w) const { return bits_[size_t(r) * words_ + w]; }
  size_t Words() const { return words_; }

 private:
  size_t words_;
  std::vector<uint64_t> bits_;
};

// What the marking walk knows of the pixels: a gradient other than 0 and not marked yet
// (pending), one above the low threshold (which has a gradient other than 0); and what it has
// found: marked pixels (no longer pending) above the low threshold are edge pixels, unless
// thinning made them carriers of the walk (the carrier plane has rows only with thinning). Only
// zero crossings of the interior have a gradient, so the walk never leaves the padded image.
struct TMarks {
  TMarks(int32_t r, int32_t c, bool thinning) : pending(r, c), aboveLow(r, c), carrier(thinning ? r : 0, c) {}
  bool TryMark(int32_t r, int32_t c) { return pending.Take(r, c); }
  TBitPlane pending, aboveLow, carrier;
};

// A pixel of the marking walk: where it is, how deep, the next neighbour to try, and whether a
// neighbour was marked from it.
struct TMarkFrame {
  int32_t r, c, level, next;
  bool anyMarked;
};

// Marks the edge pixels reachable from (r0, c0) through non-zero gradients. An explicit stack
// visits the neighbours in the same order as a recursive walk would, so thinning sees the same
// levels.
void MarkFrom(int32_t r0, int32_t c0, TMarks& marks, int32_t thin, std::vector<TMarkFrame>& stack) {
  constexpr int32_t kNeighbourR[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  constexpr int32_t kNeighbourC[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  if (!marks.TryMark(r0, c0)) return;
  stack.assign(1, {r0, c0, 0, 0, false});
  while (!stack.empty()) {
    TMarkFrame& top = stack.back();
    if (top.next < 8) {
      const int32_t k = top.next++;
      const int32_t r = top.r + kNeighbourR[k], c = top.c + kNeighbourC[k];
      if (marks.TryMark(r, c)) {
        top.anyMarked = true;
        stack.push_back({r, c, top.level + 1, 0, false});
      }
      continue;
    }
    if (top.anyMarked && top.level > 0 && thin > 0 && top.level % thin != 0)
      marks.carrier.Set(top.r, top.c);
    stack.pop_back();
  }
}

// The marks of MarkFrom without thinning, where the order of the walk makes no difference:
// every pixel reachable from (r0, c0) through non-zero gradients, in any order, taken from the
// pending pixels around each pixel at once. Carriers are not set: without thinning they
// are the marked pixels not above the low threshold. pixels is the walk's stack.
void Flood(int32_t r0, int32_t c0, TMarks& marks, std::vector<std::pair<int32_t, int32_t>>& pixels) {
  pixels.clear();
  if (marks.TryMark(r0, c0)) pixels.emplace_back(r0, c0);
  while (!pixels.empty()) {
    const auto [r, c] = pixels.back();
    pixels.pop_back();
    for (uint32_t taken = marks.pending.TakeAround(r, c); taken != 0; taken &= taken - 1) {
      const int32_t at = std::countr_zero(taken);
      pixels.emplace_back(r - 1 + at / 8, c - 1 + at % 8);
    }
  }
}

}  // namespace

void IEEdgeDetectShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                            double ratio, double smoothing, bool hysteresis, const TIEProcProgress& progress) {
  if (source.GetPixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  const int32_t R = H + 2 * kPadding, C = W + 2 * kPadding;

  const TCrossings found = Crossings(source, smoothing, windowSize);
  const std::vector<TCrossing>& crossings = found.list;
  progress.Report(16);
  progress.Report(33);
  progress.Report(50);
  progress.Report(66);

  // Thresholds: the high one where the histogram of gradients, counted from the top, reaches
  // the ratio of the padded image's pixels. Every other pixel of the interior (and the pixel
  // at (20, 20), where the range starts) has the gradient 0.
  const double vmin = found.lowest, vmax = found.highest;
  const double scale = kHistogramBins / (vmax - vmin + 1);
  const auto bin = [vmin, scale](float v) {
    return size_t(std::clamp(static_cast<int32_t>((v - vmin) * scale), 0, kHistogramBins - 1));
  };
  // The crossings are the pending pixels of the marking walk.
  TMarks marks(R, C, thinFactor > 0);
  std::vector<int64_t> histogram(kHistogramBins);
  for (const TCrossing& crossing : crossings) {
    ++histogram[bin(crossing.g)];
    marks.pending.Set(crossing.r, crossing.c);
  }
  const int64_t interior = int64_t{R - 2 * kBorder} * (C - 2 * kBorder);
  histogram[bin(0)] += interior - static_cast<int64_t>(crossings.size());
  const auto target = static_cast<int64_t>(R * ratio * C);
  int32_t k = kHistogramBins - 1;
  int64_t count = histogram[size_t(k)];
  while (count < target) {
    if (--k < 0) break;
    count += histogram[size_t(k)];
  }
  const double high = k / scale + vmin;
  const double low = hysteresis ? high / 2 : high;

  // Marking from every crossing above the high threshold, rows then columns in ascending order
  // (the walk does not look at the low threshold).
  std::vector<TMarkFrame> stack;
  std::vector<std::pair<int32_t, int32_t>> pixels;
  for (const TCrossing& crossing : crossings) {
    if (crossing.g > low) marks.aboveLow.Set(crossing.r, crossing.c);
    if (!(crossing.g > high)) continue;
    if (thinFactor > 0) {
      MarkFrom(crossing.r, crossing.c, marks, thinFactor, stack);
    } else {
      Flood(crossing.r, crossing.c, marks, pixels);
    }
  }
  progress.Report(83);
  progress.Report(100);

  // Edge pixels (marked, above the low threshold, and no carrier) black on white; column 0 and
  // the last row stay white.
  // Every byte of every row is written below: the rows are not cleared first.
  if (!dest.AllocateForOverwrite(W, H, ie1g)) return;
  TIEAccessScope writing(dest, ieaWrite);
  for (int32_t r = 0; r < H; ++r) {
    uint8_t* row = dest.GetScanline(r);
    std::memset(row, 0xFF, size_t(dest.GetRowLen()));
    if (r == H - 1) continue;
    const int32_t at = r + kPadding;
    for (size_t w = 0; w < marks.pending.Words(); ++w) {
      const uint64_t carried = thinFactor > 0 ? marks.carrier.Word(at, w) : 0;
      uint64_t edges = marks.aboveLow.Word(at, w) & ~marks.pending.Word(at, w) & ~carried;
      while (edges != 0) {
        const int32_t c = int32_t(w * 64) + std::countr_zero(edges) - kPadding;
        edges &= edges - 1;
        if (c >= 1 && c < W) row[c >> 3] &= static_cast<uint8_t>(~(0x80 >> (c & 7)));
      }
    }
  }
}
