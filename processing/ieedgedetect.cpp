// The Shen-Castan edge detector (see iedeskew.h): the grey page padded by wrapping around,
// smoothed by the infinite symmetric exponential filter, a band-limited Laplacian, zero
// crossings weighted by an adaptive gradient, thresholds from the gradient histogram, and
// hysteresis marking along connected edge pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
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

// A plane of Rows x Cols values.
template <typename T>
struct Plane {
  int32_t rows, cols;
  std::vector<T> v;
  Plane(int32_t r, int32_t c) : rows(r), cols(c), v(size_t(r) * size_t(c)) {}
  T& operator()(int32_t r, int32_t c) { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  T operator()(int32_t r, int32_t c) const { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  T* row(int32_t r) { return v.data() + size_t(r) * size_t(cols); }
};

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
  for (int32_t r = 1; r < R; ++r)
    for (int32_t c = 0; c < C; ++c) y(r, c) = b1 * x(r, c) + bf * y(r - 1, c);
  std::vector<float> B(static_cast<size_t>(C));
  for (int32_t c = 0; c < C; ++c) B[size_t(c)] = b2 * x(R - 1, c);
  for (int32_t r = R - 2; r >= 0; --r)
    for (int32_t c = 0; c < C; ++c) {
      y(r, c) = y(r, c) + B[size_t(c)];
      B[size_t(c)] = b2 * x(r, c) + bf * B[size_t(c)];
    }
  std::vector<float> in(static_cast<size_t>(C));
  for (int32_t r = 0; r < R; ++r) {
    float* row = y.row(r);
    std::copy(row, row + C, in.begin());
    row[0] = b1 * in[0];
    for (int32_t c = 1; c < C; ++c) row[c] = b1 * in[size_t(c)] + bf * row[c - 1];
    float next = b2 * in[size_t(C) - 1];
    for (int32_t c = C - 2; c >= 0; --c) {
      row[c] += next;
      next = b2 * in[size_t(c)] + bf * next;
    }
  }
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

// Marks the edge pixels reachable from (r0, c0) through non-zero gradients: 1 above the low
// threshold, 255 (cleared later) at or below it. An explicit stack visits the neighbours in
// the same order as a recursive walk would, so thinning sees the same levels.
void MarkFrom(int32_t r0, int32_t c0, const Plane<float>& g, Plane<uint8_t>& mark, double low, int32_t thin) {
  constexpr int32_t kNeighbourR[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  constexpr int32_t kNeighbourC[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  struct Frame {
    int32_t r, c, level, next;
    bool anyMarked;
  };
  const auto tryMark = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= g.rows || c >= g.cols || mark(r, c) != 0 || g(r, c) == 0) return false;
    mark(r, c) = g(r, c) > low ? 1 : 255;
    return true;
  };
  if (!tryMark(r0, c0)) return;
  std::vector<Frame> stack = {{r0, c0, 0, 0, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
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

}  // namespace

void IEEdgeDetectShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                            double ratio, double smoothing, bool hysteresis, const TIEProcProgress& progress) {
  if (source.GetPixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  const int32_t R = H + 2 * kPadding, C = W + 2 * kPadding;

  // The grey page, wrapped around into the padding.
  Plane<float> x(R, C);
  {
    Plane<uint8_t> grey(H, W);
    TIEAccessScope reading(source, ieaRead);
    for (int32_t r = 0; r < H; ++r) {
      const auto* p = reinterpret_cast<const TIERGBTriple*>(source.GetScanline(r));
      for (int32_t c = 0; c < W; ++c) grey(r, c) = static_cast<uint8_t>(IEGray8(p[c]));
    }
    const auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
    for (int32_t r = 0; r < R; ++r)
      for (int32_t c = 0; c < C; ++c) x(r, c) = grey(wrap(r - kPadding, H), wrap(c - kPadding, W));
  }
  progress.Report(16);
  Plane<float> y(R, C);
  Isef(x, y, smoothing);
  progress.Report(33);

  const auto interior = [&](int32_t r, int32_t c) { return r >= kBorder && r <= R - 1 - kBorder && c >= kBorder && c <= C - 1 - kBorder; };
  Plane<uint8_t> bli(R, C);
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) bli(r, c) = y(r, c) - x(r, c) > 0 ? 1 : 0;
  progress.Report(50);

  // The gradient image reuses x.
  Plane<float>& g = x;
  std::fill(g.v.begin(), g.v.end(), 0.0f);
  const int32_t half = windowSize / 2;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      if (bli(r, c) == 1 && IsCandidate(bli, y, r, c)) g(r, c) = Gradient(bli, y, r, c, half);
  progress.Report(66);

  // Thresholds: the high one where the histogram of gradients, counted from the top, reaches
  // the ratio of the padded image's pixels.
  double vmin = std::abs(g(20, 20)), vmax = vmin;
  for (int32_t r = 0; r < R; ++r)
    for (int32_t c = 0; c < C; ++c)
      if (interior(r, c)) {
        vmin = std::min<double>(vmin, g(r, c));
        vmax = std::max<double>(vmax, g(r, c));
      }
  const double scale = kHistogramBins / (vmax - vmin + 1);
  std::vector<int64_t> histogram(kHistogramBins);
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      ++histogram[size_t(std::clamp(static_cast<int32_t>((g(r, c) - vmin) * scale), 0, kHistogramBins - 1))];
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
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      if (g(r, c) > high) MarkFrom(r, c, g, mark, low, thinFactor);
  progress.Report(83);
  for (uint8_t& m : mark.v)
    if (m == 255) m = 0;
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
