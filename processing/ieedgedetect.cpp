// The Shen-Castan edge detector (see iedeskew.h): the grey page padded by wrapping around,
// smoothed by the infinite symmetric exponential filter, a band-limited Laplacian, zero
// crossings weighted by an adaptive gradient, thresholds from the gradient histogram, and
// hysteresis marking along connected edge pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

// A plane of Rows x Cols values, cleared or left for the caller to fill.
template <typename T>
struct Plane {
  int32_t rows, cols;
  std::unique_ptr<T[]> v;
  Plane(int32_t r, int32_t c, bool cleared = true)
      : rows(r), cols(c),
        v(cleared ? std::make_unique<T[]>(size()) : std::make_unique_for_overwrite<T[]>(size())) {}
  size_t size() const { return size_t(rows) * size_t(cols); }
  T& operator()(int32_t r, int32_t c) { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  T operator()(int32_t r, int32_t c) const { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  T* row(int32_t r) { return v.get() + size_t(r) * size_t(cols); }
  const T* row(int32_t r) const { return v.get() + size_t(r) * size_t(cols); }
};

// Rows of the exponential filter's pass along rows that are run side by side: each row's
// recursion waits on its previous value, rows do not wait on each other.
constexpr int32_t kIsefRows = 8;

// The exponential filter along rows for the rows r0 .. r0 + count - 1 of y, in place: a causal
// run A and an anti-causal run B, y[c] = A[c] + B[c + 1] (y[last] = A[last]). in holds the rows'
// input, column by column (count values per column).
void IsefRows(Plane<float>& y, int32_t r0, int32_t count, std::vector<float>& in, float b1, float b2, float bf) {
  const int32_t C = y.cols;
  float* rows[kIsefRows];
  for (int32_t k = 0; k < count; ++k) {
    rows[k] = y.row(r0 + k);
    for (int32_t c = 0; c < C; ++c) in[size_t(c) * kIsefRows + size_t(k)] = rows[k][c];
  }
  float previous[kIsefRows], next[kIsefRows];
  for (int32_t k = 0; k < count; ++k) previous[k] = rows[k][0] = b1 * in[size_t(k)];
  for (int32_t c = 1; c < C; ++c)
    for (int32_t k = 0; k < count; ++k) previous[k] = rows[k][c] = b1 * in[size_t(c) * kIsefRows + size_t(k)] + bf * previous[k];
  for (int32_t k = 0; k < count; ++k) next[k] = b2 * in[size_t(C - 1) * kIsefRows + size_t(k)];
  for (int32_t c = C - 2; c >= 0; --c)
    for (int32_t k = 0; k < count; ++k) {
      rows[k][c] += next[k];
      next[k] = b2 * in[size_t(c) * kIsefRows + size_t(k)] + bf * next[k];
    }
}

// The exponential filter along columns (rows whole) and then along rows, from x into y. Each
// pass is a causal run A and an anti-causal run B, y[r] = A[r] + B[r + 1] (y[last] = A[last]):
// y holds A, and B is kept one row (or one value) at a time.
void Isef(const Plane<float>& x, Plane<float>& y, double b) {
  const double b1Wide = (1 - b) / (1 + b);
  const auto b1 = static_cast<float>(b1Wide);
  const auto b2 = static_cast<float>(b * b1Wide);
  const auto bf = static_cast<float>(b);
  const int32_t R = x.rows, C = x.cols;
  for (int32_t c = 0; c < C; ++c) y(0, c) = b1 * x(0, c);
  for (int32_t r = 1; r < R; ++r) {
    const float* in = x.row(r);
    const float* above = y.row(r - 1);
    float* out = y.row(r);
    for (int32_t c = 0; c < C; ++c) out[c] = b1 * in[c] + bf * above[c];
  }
  std::vector<float> B(static_cast<size_t>(C));
  for (int32_t c = 0; c < C; ++c) B[size_t(c)] = b2 * x(R - 1, c);
  for (int32_t r = R - 2; r >= 0; --r) {
    const float* in = x.row(r);
    float* out = y.row(r);
    for (int32_t c = 0; c < C; ++c) {
      out[c] = out[c] + B[size_t(c)];
      B[size_t(c)] = b2 * in[c] + bf * B[size_t(c)];
    }
  }
  std::vector<float> in(size_t(C) * kIsefRows);
  for (int32_t r = 0; r < R; r += kIsefRows) IsefRows(y, r, std::min(kIsefRows, R - r), in, b1, b2, bf);
}

// Whether an interior pixel with bli 1 lies on a zero crossing that rises across it.
bool IsCandidate(const Plane<uint8_t>& bli, const Plane<float>& y, int32_t r, int32_t c) {
  if (bli(r + 1, c) == 0) return y(r + 1, c) - y(r - 1, c) > 0;
  if (bli(r, c + 1) == 0) return y(r, c + 1) - y(r, c - 1) > 0;
  if (bli(r - 1, c) == 0) return y(r + 1, c) - y(r - 1, c) < 0;
  if (bli(r, c - 1) == 0) return y(r, c + 1) - y(r, c - 1) < 0;
  return false;
}

// The adaptive gradient: the mean of the filtered values where bli is 0, less their mean where
// it is 1, over the window (a mean is 0 when its sum is 0).
float Gradient(const Plane<uint8_t>& bli, const Plane<float>& y, int32_t r, int32_t c, int32_t half) {
  double on = 0, off = 0;
  int32_t onCount = 0, offCount = 0;
  for (int32_t i = std::max(r - half, 0); i <= std::min(r + half, y.rows - 1); ++i)
    for (int32_t j = std::max(c - half, 0); j <= std::min(c + half, y.cols - 1); ++j) {
      if (bli(i, j) != 0) {
        on += y(i, j);
        ++onCount;
      } else {
        off += y(i, j);
        ++offCount;
      }
    }
  const double onMean = on == 0 ? 0 : on / onCount, offMean = off == 0 ? 0 : off / offCount;
  return static_cast<float>(offMean - onMean);
}

// A pixel of the marking walk: where it is, how deep, the next neighbour to try, and whether a
// neighbour was marked from it.
struct TMarkFrame {
  int32_t r, c, level, next;
  bool anyMarked;
};

// Marks the edge pixels reachable from (r0, c0) through non-zero gradients: 1 above the low
// threshold, 255 (cleared later) at or below it. An explicit stack visits the neighbours in
// the same order as a recursive walk would, so thinning sees the same levels.
void MarkFrom(int32_t r0, int32_t c0, const Plane<float>& g, Plane<uint8_t>& mark, double low, int32_t thin,
              std::vector<TMarkFrame>& stack) {
  constexpr int32_t kNeighbourR[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  constexpr int32_t kNeighbourC[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  const auto tryMark = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= g.rows || c >= g.cols || mark(r, c) != 0 || g(r, c) == 0) return false;
    mark(r, c) = g(r, c) > low ? 1 : 255;
    return true;
  };
  if (!tryMark(r0, c0)) return;
  stack.assign(1, {r0, c0, 0, 0, false});
  while (!stack.empty()) {
    TMarkFrame& top = stack.back();
    if (top.next < 8) {
      const int32_t k = top.next++;
      const int32_t r = top.r + kNeighbourR[k], c = top.c + kNeighbourC[k];
      if (tryMark(r, c)) {
        top.anyMarked = true;
        stack.push_back({r, c, top.level + 1, 0, false});
      }
      continue;
    }
    if (top.anyMarked && top.level > 0 && thin > 0 && top.level % thin != 0) mark(top.r, top.c) = 255;
    stack.pop_back();
  }
}

// The marks of MarkFrom without thinning, where the order of the walk makes no difference:
// every pixel reachable from (r0, c0) through non-zero gradients, in any order. pixels is the
// walk's stack (indices into the planes).
void Flood(int32_t r0, int32_t c0, const Plane<float>& g, Plane<uint8_t>& mark, double low,
           std::vector<size_t>& pixels) {
  const auto cols = size_t(g.cols);
  const auto tryMark = [&](size_t at) {
    if (mark.v[at] != 0 || g.v[at] == 0) return;
    mark.v[at] = g.v[at] > low ? 1 : 255;
    pixels.push_back(at);
  };
  pixels.clear();
  tryMark(size_t(r0) * cols + size_t(c0));
  while (!pixels.empty()) {
    const size_t at = pixels.back();
    pixels.pop_back();
    const auto r = int32_t(at / cols), c = int32_t(at % cols);
    for (int32_t dr = -1; dr <= 1; ++dr)
      for (int32_t dc = -1; dc <= 1; ++dc)
        if ((dr != 0 || dc != 0) && r + dr >= 0 && r + dr < g.rows && c + dc >= 0 && c + dc < g.cols)
          tryMark(size_t(r + dr) * cols + size_t(c + dc));
  }
}

}  // namespace

void IEEdgeDetectShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                            double ratio, double smoothing, bool hysteresis, const TIEProcProgress& progress) {
  if (source.GetPixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  const int32_t R = H + 2 * kPadding, C = W + 2 * kPadding;

  // The grey page, wrapped around into the padding: each padded row is a page row with the
  // columns of the wrap-around map.
  Plane<float> x(R, C, false);
  {
    const auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
    std::vector<int32_t> column(static_cast<size_t>(C));
    for (int32_t c = 0; c < C; ++c) column[size_t(c)] = wrap(c - kPadding, W);
    std::vector<float> grey(static_cast<size_t>(W));
    TIEAccessScope reading(source, ieaRead);
    for (int32_t r = 0; r < H; ++r) {
      const auto* p = reinterpret_cast<const TIERGBTriple*>(source.GetScanline(r));
      for (int32_t c = 0; c < W; ++c) grey[size_t(c)] = static_cast<float>(IEGray8(p[c]));
      for (int32_t padded = r + kPadding; padded < R; padded += H) {
        float* out = x.row(padded);
        for (int32_t c = 0; c < C; ++c) out[c] = grey[size_t(column[size_t(c)])];
      }
    }
    // The rows above the page take the rows the wrap-around gives them, copied from below.
    for (int32_t padded = 0; padded < kPadding; ++padded) {
      const int32_t same = wrap(padded - kPadding, H) + kPadding;
      std::copy(x.row(same), x.row(same) + C, x.row(padded));
    }
  }
  progress.Report(16);
  Plane<float> y(R, C, false);
  Isef(x, y, smoothing);
  progress.Report(33);

  Plane<uint8_t> bli(R, C);
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) bli(r, c) = y(r, c) - x(r, c) > 0 ? 1 : 0;
  progress.Report(50);

  // The gradient image reuses x.
  Plane<float>& g = x;
  std::fill_n(g.v.get(), g.size(), 0.0f);
  const int32_t half = windowSize / 2;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      if (bli(r, c) == 1 && IsCandidate(bli, y, r, c)) g(r, c) = Gradient(bli, y, r, c, half);
  progress.Report(66);

  // Thresholds: the high one where the histogram of gradients, counted from the top, reaches
  // the ratio of the padded image's pixels.
  double vmin = std::abs(g(20, 20)), vmax = vmin;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r) {
    const float* gradient = g.row(r);
    float low = gradient[kBorder], high = low;
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
      low = std::min(low, gradient[c]);
      high = std::max(high, gradient[c]);
    }
    vmin = std::min<double>(vmin, low);
    vmax = std::max<double>(vmax, high);
  }
  const double scale = kHistogramBins / (vmax - vmin + 1);
  const auto bin = [vmin, scale](float v) {
    return size_t(std::clamp(static_cast<int32_t>((v - vmin) * scale), 0, kHistogramBins - 1));
  };
  // Most pixels are no zero crossing and have the gradient 0: they are counted apart, into
  // their bin at the end, rather than one after the other into the same counter.
  std::vector<int64_t> histogram(kHistogramBins);
  int64_t zeros = 0;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r) {
    const float* gradient = g.row(r);
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
      if (gradient[c] == 0) {
        ++zeros;
      } else {
        ++histogram[bin(gradient[c])];
      }
    }
  }
  histogram[bin(0)] += zeros;
  const auto target = static_cast<int64_t>(R * ratio * C);
  int32_t k = kHistogramBins - 1;
  int64_t count = histogram[size_t(k)];
  while (count < target) {
    if (--k < 0) break;
    count += histogram[size_t(k)];
  }
  const double high = k / scale + vmin;
  const double low = hysteresis ? high / 2 : high;

  Plane<uint8_t> mark(R, C);
  std::vector<TMarkFrame> stack;
  std::vector<size_t> pixels;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      if (g(r, c) > high) {
        if (thinFactor > 0) {
          MarkFrom(r, c, g, mark, low, thinFactor, stack);
        } else {
          Flood(r, c, g, mark, low, pixels);
        }
      }
  progress.Report(83);
  std::replace(mark.v.get(), mark.v.get() + mark.size(), uint8_t{255}, uint8_t{0});
  progress.Report(100);

  // Edge pixels black on white; column 0 and the last row stay white.
  if (!dest.Allocate(W, H, ie1g)) return;
  TIEAccessScope writing(dest, ieaWrite);
  for (int32_t r = 0; r < H; ++r) {
    uint8_t* row = dest.GetScanline(r);
    std::memset(row, 0xFF, size_t(dest.GetRowLen()));
    if (r == H - 1) continue;
    for (int32_t c = 1; c < W; ++c)
      if (mark(r + kPadding, c + kPadding) != 0) row[c >> 3] &= static_cast<uint8_t>(~(0x80 >> (c & 7)));
  }
}
