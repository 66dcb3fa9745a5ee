// The Shen-Castan edge detector (see iedeskew.h): the grey page padded by wrapping around,
// smoothed by the infinite symmetric exponential filter, a band-limited Laplacian, zero
// crossings weighted by an adaptive gradient, thresholds from the gradient histogram, and
// hysteresis marking along connected edge pixels.
//
// The page goes through in bands of rows that stay in the cache: the filter down the columns,
// the filter along the rows, the Laplacian, the zero crossings and their gradients are done on
// each band before the next, in a ring of rows, and only the zero crossings (a small share of
// the pixels) are kept, with their gradients, for the thresholds and the marking. The filter
// down the columns runs from both ends; the run from the bottom is kept at the first row of
// every band and taken again from there for the band, so that no whole page of filtered values
// is held. Every value is computed with the same single-precision operations in the same order
// as a filter over whole planes, so the edge map is the same.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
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
// Rows of the exponential filter's pass along rows that are run side by side: each row's
// recursion waits on its previous value, rows do not wait on each other.
constexpr int32_t kIsefRows = 8;
// Rows of a band (a multiple of kIsefRows).
constexpr int32_t kBandRows = 32;
// The window sums are taken in double precision. Filtered values are positive, and each is at
// least the smoothing factor b times its neighbour's, so the values under a window of span s
// pixels (s rows and s columns, and the row the sliding sum takes in before it lets one go)
// lie within a factor (1 / b)^(2s + 1) of each other. While that factor stays below 2^kExactBits,
// every partial sum of those single-precision values is a double without rounding, and the
// sums come out the same in any order: then they slide down the columns; otherwise each window
// is summed anew.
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

// The grey page (IEGray8), wrapped around into the padding: each padded row is a page row with
// the columns of the wrap-around map.
Plane<uint8_t> PaddedGrey(TIEBitmap& source) {
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  const int32_t R = H + 2 * kPadding, C = W + 2 * kPadding;
  Plane<uint8_t> x(R, C);
  const auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  std::vector<int32_t> column(static_cast<size_t>(C));
  for (int32_t c = 0; c < C; ++c) column[size_t(c)] = wrap(c - kPadding, W);
  std::vector<uint8_t> grey(static_cast<size_t>(W));
  // IEGray8 by tables of each weight's products, and of their sum for the pixels of a grey
  // page (three equal samples). The grey weights sum to 100, so the grey values are bytes.
  int32_t red[256], green[256], blue[256];
  uint8_t same[256];
  const auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int32_t v = 0; v < 256; ++v) {
    red[v] = v * IEGrayWeightRed;
    green[v] = v * IEGrayWeightGreen;
    blue[v] = v * IEGrayWeightBlue;
    same[v] = byte((red[v] + green[v] + blue[v]) / 100);
  }
  bool sameIsIdentity = true;
  for (int32_t v = 0; v < 256; ++v) sameIsIdentity &= same[v] == v;
  // A row of a grey page (three equal samples in every pixel) is told by comparing every byte
  // with the next one, except the last byte of each pixel, all in one pass.
  const auto bytes = size_t(W) * 3;
  std::vector<uint8_t> firstTwo(bytes - 1);
  for (size_t i = 0; i + 1 < bytes; ++i) firstTwo[i] = i % 3 != 2 ? 0xFF : 0;
  TIEAccessScope reading(source, ieaRead);
  for (int32_t r = 0; r < H; ++r) {
    // Blue, green, red.
    const uint8_t* __restrict p = source.GetScanline(r);
    uint8_t differs = 0;
    for (size_t i = 0; i + 1 < bytes; ++i) differs |= static_cast<uint8_t>((p[i] ^ p[i + 1]) & firstTwo[i]);
    if (differs == 0 && sameIsIdentity) {
      for (int32_t c = 0; c < W; ++c) grey[size_t(c)] = p[3 * size_t(c)];
    } else if (differs == 0) {
      for (int32_t c = 0; c < W; ++c) grey[size_t(c)] = same[p[3 * size_t(c)]];
    } else {
      for (int32_t c = 0; c < W; ++c, p += 3) grey[size_t(c)] = byte((red[p[2]] + green[p[1]] + blue[p[0]]) / 100);
    }
    for (int32_t padded = r + kPadding; padded < R; padded += H) {
      uint8_t* out = x.row(padded);
      if (W >= kPadding) {
        // The page's last columns, the page, its first columns.
        std::copy(grey.end() - kPadding, grey.end(), out);
        std::copy(grey.begin(), grey.end(), out + kPadding);
        std::copy(grey.begin(), grey.begin() + kPadding, out + kPadding + W);
      } else {
        for (int32_t c = 0; c < C; ++c) out[c] = grey[size_t(column[size_t(c)])];
      }
    }
  }
  // The rows above the page take the rows the wrap-around gives them, copied from below.
  for (int32_t padded = 0; padded < kPadding; ++padded) {
    const int32_t copied = wrap(padded - kPadding, H) + kPadding;
    std::copy(x.row(copied), x.row(copied) + C, x.row(padded));
  }
  return x;
}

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

// Four single-precision values worked on at once: one from each of four rows.
using TFloat4 = float __attribute__((vector_size(16)));

TFloat4 Load4(const float* p) {
  TFloat4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 4 x 4 block of a, b, c, d turned about its diagonal.
void Transpose4(TFloat4& a, TFloat4& b, TFloat4& c, TFloat4& d) {
  const TFloat4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const TFloat4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The exponential filter along kIsefRows rows of C values, in place: a causal run A and an
// anti-causal run B, y[c] = A[c] + B[c + 1] (y[last] = A[last]). The rows are filtered side by
// side, four at a time: `in` holds, for every column, the rows' values in groups of four, and
// `later` the anti-causal run.
void IsefRows(float* const* rows, int32_t C, std::vector<TFloat4>& in, std::vector<TFloat4>& later, const TIsef& f) {
  constexpr auto kGroups = size_t(kIsefRows / 4);
  const auto n = size_t(C);
  TFloat4* __restrict v = in.data();
  TFloat4* __restrict b = later.data();
  // Rows to lanes, a block of four columns of four rows at a time.
  for (size_t g = 0; g < kGroups; ++g) {
    const float *r0 = rows[4 * g], *r1 = rows[4 * g + 1], *r2 = rows[4 * g + 2], *r3 = rows[4 * g + 3];
    size_t c = 0;
    for (; c + 4 <= n; c += 4) {
      TFloat4 w0 = Load4(r0 + c), w1 = Load4(r1 + c), w2 = Load4(r2 + c), w3 = Load4(r3 + c);
      Transpose4(w0, w1, w2, w3);
      v[c * kGroups + g] = w0;
      v[(c + 1) * kGroups + g] = w1;
      v[(c + 2) * kGroups + g] = w2;
      v[(c + 3) * kGroups + g] = w3;
    }
    for (; c < n; ++c) v[c * kGroups + g] = TFloat4{r0[c], r1[c], r2[c], r3[c]};
  }
  const TFloat4 b1 = {f.b1, f.b1, f.b1, f.b1}, b2 = {f.b2, f.b2, f.b2, f.b2}, bf = {f.bf, f.bf, f.bf, f.bf};
  // The anti-causal run: later[c] = B[c + 1].
  for (size_t g = 0; g < kGroups; ++g) {
    TFloat4 next = b2 * v[(n - 1) * kGroups + g];
    for (size_t c = n - 1; c-- > 0;) {
      b[c * kGroups + g] = next;
      next = b2 * v[c * kGroups + g] + bf * next;
    }
  }
  // The causal run, B added (A + B is B + A, bit for bit), and back to the rows.
  TFloat4 previous[kGroups];
  const auto result = [&](size_t c, size_t g) {
    const TFloat4 x = v[c * kGroups + g];
    previous[g] = c == 0 ? b1 * x : b1 * x + bf * previous[g];
    return c + 1 == n ? previous[g] : previous[g] + b[c * kGroups + g];
  };
  size_t c = 0;
  for (; c + 4 <= n; c += 4)
    for (size_t g = 0; g < kGroups; ++g) {
      TFloat4 w0 = result(c, g), w1 = result(c + 1, g), w2 = result(c + 2, g), w3 = result(c + 3, g);
      Transpose4(w0, w1, w2, w3);
      std::memcpy(rows[4 * g] + c, &w0, sizeof w0);
      std::memcpy(rows[4 * g + 1] + c, &w1, sizeof w1);
      std::memcpy(rows[4 * g + 2] + c, &w2, sizeof w2);
      std::memcpy(rows[4 * g + 3] + c, &w3, sizeof w3);
    }
  for (; c < n; ++c)
    for (size_t g = 0; g < kGroups; ++g) {
      const TFloat4 w = result(c, g);
      for (size_t k = 0; k < 4; ++k) rows[4 * g + k][c] = w[k];
    }
}

// The rows near the one being worked on, each in the slot its number gives: the filtered rows
// y, the band-limited Laplacian rows bli (1 where the filtered value exceeds the grey one,
// inside the interior; 0 elsewhere), and the filtered values split by bli for the window sums.
class TRowRing {
 public:
  TRowRing(int32_t slots, int32_t cols)
      : slots_(slots), cols_(cols), y_(size_t(slots) * size_t(cols)), on_(y_.size()), off_(y_.size()),
        bli_(y_.size()) {}
  float* Y(int32_t r) { return y_.data() + Slot(r); }
  const float* Y(int32_t r) const { return y_.data() + Slot(r); }
  uint8_t* Bli(int32_t r) { return bli_.data() + Slot(r); }
  const uint8_t* Bli(int32_t r) const { return bli_.data() + Slot(r); }
  // The filtered values where bli is 1 (else 0), and where it is 0 (else 0).
  float* On(int32_t r) { return on_.data() + Slot(r); }
  const float* On(int32_t r) const { return on_.data() + Slot(r); }
  float* Off(int32_t r) { return off_.data() + Slot(r); }
  const float* Off(int32_t r) const { return off_.data() + Slot(r); }

  // The Laplacian of row r (of a padded image of `rows` rows), whose grey row is given, and the
  // split of its filtered values.
  void Laplacian(int32_t r, const uint8_t* grey, int32_t rows) {
    uint8_t* __restrict laplacian = Bli(r);
    float* __restrict on = On(r);
    float* __restrict off = Off(r);
    const float* __restrict filtered = Y(r);
    const int32_t n = cols_;
    const bool interior = r >= kBorder && r <= rows - 1 - kBorder;
    const int32_t from = interior ? kBorder : n, to = interior ? n - kBorder : n;
    const auto outside = [&](int32_t c) {
      laplacian[c] = 0;
      on[c] = 0;
      off[c] = filtered[c];
    };
    for (int32_t c = 0; c < from; ++c) outside(c);
    // filtered - grey > 0: the difference of two singles is positive exactly when the first is
    // the larger.
    for (int32_t c = from; c < to; ++c) {
      const float value = filtered[c];
      const bool isOn = value > static_cast<float>(grey[c]);
      laplacian[c] = static_cast<uint8_t>(isOn);
      on[c] = isOn ? value : 0.0f;
      off[c] = isOn ? 0.0f : value;
    }
    for (int32_t c = to; c < n; ++c) outside(c);
  }

 private:
  size_t Slot(int32_t r) const { return size_t(r % slots_) * size_t(cols_); }
  int32_t slots_, cols_;
  std::vector<float> y_, on_, off_;
  std::vector<uint8_t> bli_;
};

// The adaptive gradient from a window's sums: the mean of the filtered values where bli is 0,
// less their mean where it is 1 (a mean is 0 when its sum is 0).
float GradientOf(double on, int32_t onCount, double off, int32_t offCount) {
  const double onMean = on == 0 ? 0 : on / onCount, offMean = off == 0 ? 0 : off / offCount;
  return static_cast<float>(offMean - onMean);
}

// The sums of each column over the rows of a window (clipped to the padded image), kept for
// one row after another down the page.
class TColumnSums {
 public:
  TColumnSums(const TRowRing& ring, int32_t rows, int32_t cols, int32_t half)
      : ring_(ring), rows_(rows), cols_(cols), half_(half), on_(size_t(cols)), off_(size_t(cols)),
        onCount_(size_t(cols)) {}
  // From the window of row r - 1 (none for the first row) to the window of row r.
  void Move(int32_t r, bool first) {
    if (first) {
      first_ = std::max(r - half_, 0);
      last_ = std::min(r + half_, rows_ - 1);
      for (int32_t i = first_; i <= last_; ++i) Add(i, 1.0, 1);
      return;
    }
    const bool in = r + half_ < rows_, out = r - half_ - 1 >= 0;
    if (in && out) {
      Replace(r - half_ - 1, r + half_);
    } else if (in) {
      Add(r + half_, 1.0, 1);
    } else if (out) {
      Add(r - half_ - 1, -1.0, -1);
    }
    first_ = std::max(r - half_, 0);
    last_ = std::min(r + half_, rows_ - 1);
  }
  // The gradient of the window around column c.
  float GradientAt(int32_t c) const {
    double on = 0, off = 0;
    int32_t onCount = 0;
    const int32_t from = std::max(c - half_, 0), to = std::min(c + half_, cols_ - 1);
    for (int32_t j = from; j <= to; ++j) {
      on += on_[size_t(j)];
      off += off_[size_t(j)];
      onCount += onCount_[size_t(j)];
    }
    return GradientOf(on, onCount, off, (to - from + 1) * (last_ - first_ + 1) - onCount);
  }

 private:
  void Add(int32_t i, double sign, int32_t count) {
    const float *on = ring_.On(i), *off = ring_.Off(i);
    const uint8_t* laplacian = ring_.Bli(i);
    const int32_t n = cols_;
    for (int32_t c = 0; c < n; ++c) on_[size_t(c)] += sign * on[c];
    for (int32_t c = 0; c < n; ++c) off_[size_t(c)] += sign * off[c];
    for (int32_t c = 0; c < n; ++c) onCount_[size_t(c)] += count * laplacian[c];
  }
  // Lets row `out` go and takes row `in`: the difference of two values of one column a few
  // rows apart is itself a double without rounding.
  void Replace(int32_t out, int32_t in) {
    const float *inOn = ring_.On(in), *outOn = ring_.On(out), *inOff = ring_.Off(in), *outOff = ring_.Off(out);
    const uint8_t *inBli = ring_.Bli(in), *outBli = ring_.Bli(out);
    double* __restrict on = on_.data();
    double* __restrict off = off_.data();
    int32_t* __restrict onCount = onCount_.data();
    const int32_t n = cols_;
    for (int32_t c = 0; c < n; ++c) on[c] += double(inOn[c]) - double(outOn[c]);
    for (int32_t c = 0; c < n; ++c) off[c] += double(inOff[c]) - double(outOff[c]);
    for (int32_t c = 0; c < n; ++c) onCount[c] += int32_t(inBli[c]) - int32_t(outBli[c]);
  }

  const TRowRing& ring_;
  int32_t rows_, cols_, half_;
  int32_t first_ = 0, last_ = -1;  // the rows of the window summed
  std::vector<double> on_, off_;
  std::vector<int32_t> onCount_;
};

// The gradient of the window around (r, c), its values summed where they lie.
float WindowGradient(const TRowRing& ring, int32_t rows, int32_t cols, int32_t r, int32_t c, int32_t half) {
  double on = 0, off = 0;
  int32_t onCount = 0, offCount = 0;
  for (int32_t i = std::max(r - half, 0); i <= std::min(r + half, rows - 1); ++i) {
    const uint8_t* laplacian = ring.Bli(i);
    const float* filtered = ring.Y(i);
    for (int32_t j = std::max(c - half, 0); j <= std::min(c + half, cols - 1); ++j) {
      if (laplacian[j] != 0) {
        on += filtered[j];
        ++onCount;
      } else {
        off += filtered[j];
        ++offCount;
      }
    }
  }
  return GradientOf(on, onCount, off, offCount);
}

// Marks the pixels of interior row r with bli 1 that lie on a zero crossing rising across
// them: by the first of its neighbours below, right, above and left whose bli is 0, the
// filtered values across the pixel in that direction rise (below, right) or fall (above, left).
// Most pixels have bli 1 with all four neighbours 1, or bli 0: eight pixels at a time are
// told apart from those that may lie on a crossing (bli bytes are 0 or 1).
void MarkCandidates(const TRowRing& ring, int32_t r, int32_t cols, uint8_t* candidate) {
  const uint8_t *above = ring.Bli(r - 1), *here = ring.Bli(r), *below = ring.Bli(r + 1);
  const float *up = ring.Y(r - 1), *mid = ring.Y(r), *down = ring.Y(r + 1);
  const auto mark = [&](int32_t c) {
    const bool b0 = below[c] == 0, r0 = here[c + 1] == 0, a0 = above[c] == 0, l0 = here[c - 1] == 0;
    const float vertical = down[c] - up[c], horizontal = mid[c + 1] - mid[c - 1];
    const bool rises = (b0 & (vertical > 0)) | (!b0 & r0 & (horizontal > 0)) | (!b0 & !r0 & a0 & (vertical < 0)) |
                       (!b0 & !r0 & !a0 & l0 & (horizontal < 0));
    candidate[c] = static_cast<uint8_t>((here[c] == 1) & rises);
  };
  constexpr uint64_t kOnes = 0x0101010101010101;
  const int32_t end = cols - kBorder;  // past the last interior column
  int32_t c = kBorder;
  for (; c + 8 <= end; c += 8) {
    uint64_t h, a, b, left, right;
    std::memcpy(&h, here + c, 8);
    std::memcpy(&a, above + c, 8);
    std::memcpy(&b, below + c, 8);
    std::memcpy(&left, here + c - 1, 8);
    std::memcpy(&right, here + c + 1, 8);
    // Bli 1 with a neighbour of bli 0: the only pixels that can be marked.
    if ((h & ((a & b & left & right) ^ kOnes)) == 0) {
      std::memset(candidate + c, 0, 8);
      continue;
    }
    for (int32_t k = c; k < c + 8; ++k) mark(k);
  }
  for (; c < end; ++c) mark(c);
}

// A zero crossing of the interior with a gradient other than 0: where it lies in the padded
// image, and its gradient.
struct TCrossing {
  int32_t r, c;
  float g;
};

// The zero crossings of the interior whose gradient is not 0, rows then columns in ascending
// order, of the padded grey image x.
inline __attribute__((always_inline)) std::vector<TCrossing> CrossingsOf(const Plane<uint8_t>& x, double smoothing,
                                                                        int32_t windowSize) {
  const int32_t R = x.rows, C = x.cols;
  const TIsef f(smoothing);
  const int32_t half = windowSize / 2;
  const int32_t reach = std::max(half, 1);  // rows a row's work looks ahead
  TRowRing ring(kBandRows + 2 * reach + 2, C);
  const int32_t span = 2 * std::max(half, 0) + 1;
  std::unique_ptr<TColumnSums> sums;
  if (half >= 0 && smoothing > 0 && smoothing < 1 && (2 * span + 1) * std::log2(1 / smoothing) < kExactBits)
    sums = std::make_unique<TColumnSums>(ring, R, C, half);

  // The anti-causal run down the columns at the first row of every band (k * kBandRows, k >= 1).
  const int32_t bands = (R + kBandRows - 1) / kBandRows;
  // Every entry read is written first (band 0 has none): not cleared.
  const auto kept = std::make_unique_for_overwrite<float[]>(size_t(bands) * size_t(C));
  std::vector<float> B(static_cast<size_t>(C));
  const uint8_t* last = x.row(R - 1);
  for (int32_t c = 0; c < C; ++c) B[size_t(c)] = f.b2 * static_cast<float>(last[c]);
  for (int32_t r = R - 1; r >= kBandRows; --r) {
    if (r < R - 1) {
      const uint8_t* grey = x.row(r);
      for (int32_t c = 0; c < C; ++c) B[size_t(c)] = f.b2 * static_cast<float>(grey[c]) + f.bf * B[size_t(c)];
    }
    if (r % kBandRows == 0) std::copy(B.begin(), B.end(), kept.get() + size_t(r / kBandRows) * size_t(C));
  }

  std::vector<TCrossing> crossings;
  std::vector<float> A(static_cast<size_t>(C)), bandB(size_t(kBandRows) * size_t(C));
  std::vector<TFloat4> lanes(size_t(C) * kIsefRows / 4), later(lanes.size());
  // The rows of a last band that are not there are filtered in this row, and left.
  std::vector<float> spare(static_cast<size_t>(C));
  std::vector<uint8_t> candidate(static_cast<size_t>(C));  // 0 outside the interior
  int32_t next = kBorder;  // the next row whose crossings are sought
  const auto seek = [&](int32_t upTo) {
    for (; next <= upTo && next <= R - 1 - kBorder; ++next) {
      if (sums) sums->Move(next, next == kBorder);
      MarkCandidates(ring, next, C, candidate.data());
      for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
        // Most pixels are none: eight at a time are passed over.
        if ((c & 7) == 0 && c + 8 <= C - kBorder) {
          uint64_t eight;
          std::memcpy(&eight, candidate.data() + c, 8);
          if (eight == 0) {
            c += 7;
            continue;
          }
        }
        if (candidate[size_t(c)] == 0) continue;
        const float g = half < 0 ? 0.0f : sums ? sums->GradientAt(c) : WindowGradient(ring, R, C, next, c, half);
        if (g != 0) crossings.push_back({next, c, g});
      }
    }
  };
  for (int32_t r0 = 0; r0 < R; r0 += kBandRows) {
    const int32_t r1 = std::min(r0 + kBandRows, R);
    // B at the rows of the band below its first, taken again from the band below's first row.
    const auto below = [&](int32_t r) {
      return r == r1 ? kept.get() + size_t(r1 / kBandRows) * size_t(C) : bandB.data() + size_t(r - r0) * size_t(C);
    };
    for (int32_t r = r1 - 1; r > r0; --r) {
      const uint8_t* grey = x.row(r);
      float* out = below(r);
      if (r == R - 1) {
        for (int32_t c = 0; c < C; ++c) out[c] = f.b2 * static_cast<float>(grey[c]);
      } else {
        const float* from = below(r + 1);
        for (int32_t c = 0; c < C; ++c) out[c] = f.b2 * static_cast<float>(grey[c]) + f.bf * from[c];
      }
    }
    float* rows[kIsefRows];
    for (int32_t r = r0; r < r1; ++r) {
      const uint8_t* grey = x.row(r);
      float* y = ring.Y(r);
      float* __restrict a = A.data();
      if (r == 0) {
        for (int32_t c = 0; c < C; ++c) a[c] = f.b1 * static_cast<float>(grey[c]);
      } else if (r < R - 1) {
        const float* __restrict b = below(r + 1);
        for (int32_t c = 0; c < C; ++c) {
          a[c] = f.b1 * static_cast<float>(grey[c]) + f.bf * a[c];
          y[c] = a[c] + b[c];
        }
      } else {
        for (int32_t c = 0; c < C; ++c) a[c] = f.b1 * static_cast<float>(grey[c]) + f.bf * a[c];
      }
      if (r == 0 && r < R - 1) {
        const float* b = below(r + 1);
        for (int32_t c = 0; c < C; ++c) y[c] = a[c] + b[c];
      } else if (r == R - 1) {
        std::copy(A.begin(), A.end(), y);
      }
      rows[(r - r0) % kIsefRows] = y;
      if ((r - r0) % kIsefRows == kIsefRows - 1 || r == r1 - 1) {
        const int32_t count = (r - r0) % kIsefRows + 1;
        for (int32_t k = count; k < kIsefRows; ++k) rows[k] = spare.data();
        IsefRows(rows, C, lanes, later, f);
        for (int32_t q = r - count + 1; q <= r; ++q) ring.Laplacian(q, x.row(q), R);
      }
    }
    seek(r1 - 1 - reach);
  }
  seek(R - 1);
  return crossings;
}

// The same work for processors with 256-bit vectors (AVX2, without fused multiply-adds, so that
// every value is rounded as in the plain code), and for any other.
__attribute__((target("avx2"), flatten)) std::vector<TCrossing> CrossingsWide(const Plane<uint8_t>& x,
                                                                            double smoothing, int32_t windowSize) {
  return CrossingsOf(x, smoothing, windowSize);
}
__attribute__((flatten)) std::vector<TCrossing> CrossingsPlain(const Plane<uint8_t>& x, double smoothing,
                                                               int32_t windowSize) {
  return CrossingsOf(x, smoothing, windowSize);
}

std::vector<TCrossing> Crossings(const Plane<uint8_t>& x, double smoothing, int32_t windowSize) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? CrossingsWide(x, smoothing, windowSize) : CrossingsPlain(x, smoothing, windowSize);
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
  uint64_t Word(int32_t r, size_t w) const { return bits_[size_t(r) * words_ + w]; }
  size_t Words() const { return words_; }

 private:
  size_t words_;
  std::vector<uint64_t> bits_;
};

// What the marking walk knows of the pixels: a gradient other than 0 and not marked yet
// (pending), one above the low threshold; and what it has found: marked pixels (those with a
// gradient that are no longer pending) are edge pixels, unless they only carried the walk.
// Only zero crossings of the interior have a gradient, so the walk never leaves the padded
// image.
struct TMarks {
  TMarks(int32_t r, int32_t c) : nonZero(r, c), pending(r, c), aboveLow(r, c), carrier(r, c) {}
  // Marks a pending pixel: an edge pixel above the low threshold, else a carrier (cleared later).
  bool TryMark(int32_t r, int32_t c) {
    if (!pending.Take(r, c)) return false;
    if (!aboveLow.Get(r, c)) carrier.Set(r, c);
    return true;
  }
  TBitPlane nonZero, pending, aboveLow, carrier;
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
// every pixel reachable from (r0, c0) through non-zero gradients, in any order. pixels is the
// walk's stack.
void Flood(int32_t r0, int32_t c0, TMarks& marks, std::vector<std::pair<int32_t, int32_t>>& pixels) {
  pixels.clear();
  if (marks.TryMark(r0, c0)) pixels.emplace_back(r0, c0);
  while (!pixels.empty()) {
    const auto [r, c] = pixels.back();
    pixels.pop_back();
    for (int32_t dr = -1; dr <= 1; ++dr)
      for (int32_t dc = -1; dc <= 1; ++dc)
        if ((dr != 0 || dc != 0) && marks.TryMark(r + dr, c + dc)) pixels.emplace_back(r + dr, c + dc);
  }
}

}  // namespace

void IEEdgeDetectShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                            double ratio, double smoothing, bool hysteresis, const TIEProcProgress& progress) {
  if (source.GetPixelFormat() != ie24RGB || source.IsEmpty()) return;
  const int32_t W = source.GetWidth(), H = source.GetHeight();
  const int32_t R = H + 2 * kPadding, C = W + 2 * kPadding;

  std::vector<TCrossing> crossings;
  {
    const Plane<uint8_t> x = PaddedGrey(source);
    progress.Report(16);
    crossings = Crossings(x, smoothing, windowSize);
  }
  progress.Report(33);
  progress.Report(50);
  progress.Report(66);

  // Thresholds: the high one where the histogram of gradients, counted from the top, reaches
  // the ratio of the padded image's pixels. Every other pixel of the interior (and the pixel
  // at (20, 20), where the range starts) has the gradient 0.
  double vmin = 0, vmax = 0;
  for (const TCrossing& crossing : crossings) {
    vmin = std::min<double>(vmin, crossing.g);
    vmax = std::max<double>(vmax, crossing.g);
  }
  const double scale = kHistogramBins / (vmax - vmin + 1);
  const auto bin = [vmin, scale](float v) {
    return size_t(std::clamp(static_cast<int32_t>((v - vmin) * scale), 0, kHistogramBins - 1));
  };
  std::vector<int64_t> histogram(kHistogramBins);
  for (const TCrossing& crossing : crossings) ++histogram[bin(crossing.g)];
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

  // Marking from every crossing above the high threshold, rows then columns in ascending order.
  TMarks marks(R, C);
  for (const TCrossing& crossing : crossings) {
    marks.nonZero.Set(crossing.r, crossing.c);
    marks.pending.Set(crossing.r, crossing.c);
    if (crossing.g > low) marks.aboveLow.Set(crossing.r, crossing.c);
  }
  std::vector<TMarkFrame> stack;
  std::vector<std::pair<int32_t, int32_t>> pixels;
  for (const TCrossing& crossing : crossings) {
    if (!(crossing.g > high)) continue;
    if (thinFactor > 0) {
      MarkFrom(crossing.r, crossing.c, marks, thinFactor, stack);
    } else {
      Flood(crossing.r, crossing.c, marks, pixels);
    }
  }
  progress.Report(83);
  progress.Report(100);

  // Edge pixels (marked, and no carrier) black on white; column 0 and the last row stay white.
  // Every byte of every row is written below: the rows are not cleared first.
  if (!dest.AllocateForOverwrite(W, H, ie1g)) return;
  TIEAccessScope writing(dest, ieaWrite);
  for (int32_t r = 0; r < H; ++r) {
    uint8_t* row = dest.GetScanline(r);
    std::memset(row, 0xFF, size_t(dest.GetRowLen()));
    if (r == H - 1) continue;
    for (size_t w = 0; w < marks.nonZero.Words(); ++w) {
      const int32_t at = r + kPadding;
      uint64_t edges = marks.nonZero.Word(at, w) & ~marks.pending.Word(at, w) & ~marks.carrier.Word(at, w);
      while (edges != 0) {
        const int32_t c = int32_t(w * 64) + std::countr_zero(edges) - kPadding;
        edges &= edges - 1;
        if (c >= 1 && c < W) row[c >> 3] &= static_cast<uint8_t>(~(0x80 >> (c & 7)));
      }
    }
  }
}
