// Median cut: see iemediancut.h.
#include "core/iemediancut.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"

namespace {

// Reduces a 24-bit image to a small palette by repeatedly cutting boxes out of a coarse colour
// histogram. One pass over the pixels fills the 3-D histogram and the per-axis counts of a box
// spanning the whole cube. The box with the largest variance is then split until enough boxes
// exist or none can be split. Each final box yields its mean as a palette colour and stamps its
// index on its cells of the inverse map, so a later lookup is one table read on the returned
// state.
constexpr int32_t kBins = 32;          // cells per axis (5 bits of each channel)
constexpr int32_t kCells = kBins * kBins * kBins;
// Building, splitting and lookup must all use this cell layout: red * 1024 + green * 32 + blue.
constexpr int32_t kRedStride = kBins * kBins;
constexpr int32_t kGreenStride = kBins;
// The result of a split along an axis that cannot be split; any real result is smaller.
constexpr double kFailedSplit = 17523.6;

// On each axis the bins within the bounds add up to count. Means are in bin units (0 to 31), not
// byte values.
struct Box {
  double variance = 0.0;
  std::array<double, 3> mean{};
  int64_t count = 0;
  std::array<std::array<int64_t, kBins>, 3> hist{};  // per axis: pixels per bin
  std::array<int32_t, 3> lower{};                      // first bin
  std::array<int32_t, 3> upper{};                      // one past the last bin
};

class MedianCut {
 public:
  MedianCut(TIEMedianCutState& state, int64_t pixelCount) : state_(state), pixels_(pixelCount) {}

  void Statistics(Box& box) const {
    box.variance = 0.0;
    if (box.count != 0) {
      for (int32_t a = 0; a < 3; ++a) {
        double s1 = 0.0, s2 = 0.0;
        for (int32_t j = box.lower[a]; j < box.upper[a]; ++j) {
          s1 += static_cast<double>(j) * box.hist[a][j];
          s2 += static_cast<double>(j) * j * box.hist[a][j];
        }
        box.mean[a] = s1 / box.count;
        box.variance += s2 - box.mean[a] * box.mean[a] * box.count;
      }
    }
    // Dividing by the image's pixel count, not the box's, weights each box by its share of the
    // image, so variances of different boxes can be compared and added. An empty box gets 0.
    box.variance /= static_cast<double>(pixels_);
  }

  // Splits b along the best axis into b and into second; false when it cannot be split (its
  // variance then becomes 0 so that it is not chosen again).
  bool Split(Box& b, Box& second) const {
    if (b.variance == 0.0 || b.count == 0) {
      b.variance = 0.0;
      return false;
    }
    double bestResult = kFailedSplit;
    Box bestFirst, bestSecond;
    for (int32_t a = 0; a < 3; ++a) {
      Box first, other;
      const double result = TrySplit(b, a, first, other);
      if (result < bestResult) {
        bestResult = result;
        bestFirst = first;
        bestSecond = other;
      }
    }
    // Real results stay far below the marker: an axis of 32 bins contributes at most 15.5 squared,
    // 240.25, so three give at most 720.75.
    if (bestResult >= kFailedSplit) {
      b.variance = 0.0;
      return false;
    }
    b = bestFirst;
    second = bestSecond;
    return true;
  }

 private:
  // Splits b on axis a at the cut that maximises the between-class score; returns the sum of
  // both halves' variances, or kFailedSplit.
  double TrySplit(const Box& b, int32_t a, Box& first, Box& second) const {
    const int32_t lo = b.lower[a], hi = b.upper[a];
    if (lo + 1 >= hi) return kFailedSplit;
    const int64_t n = b.count;
    const double m = b.mean[a];
    // Only cuts between the midpoints of the two sides of the mean are tried: lo 0, hi 32 and mean
    // 10 give bins 5 to 21.
    const int32_t from = std::clamp(static_cast<int32_t>(std::nearbyint((lo + m) / 2.0)), lo, hi - 1);
    const int32_t to = std::clamp(static_cast<int32_t>(std::nearbyint((m + hi) / 2.0)), from, hi - 1);
    const std::array<int64_t, kBins>& h = b.hist[a];
    int64_t s = 0;
    for (int32_t e = lo; e < from; ++e) s += h[e];
    double t = 0.0, best = -1.0;
    int32_t cut = from;
    // Stays n when no cut is accepted, which the check after the loop turns into a failed split.
    int64_t c1 = n;
    for (int32_t e = from; e <= to; ++e) {
      s += h[e];
      // Nothing would be left for the second half, and the score below would divide by zero.
      if (s == n) break;
      t += static_cast<double>(h[e]) * e / static_cast<double>(n);
      const double score = static_cast<double>(s) / static_cast<double>(n - s) * (m - t) * (m - t);
      if (score > best) {
        cut = e;
        c1 = s;
        best = score;
      }
    }
    if (c1 == 0 || c1 == n) return kFailedSplit;
    first = b;
    second = b;
    first.count = c1;
    second.count = n - c1;
    // The cut bin belongs to the first half: a cut at 12 ends first at 13, exclusive, and starts
    // second at 13.
    first.upper[a] = cut + 1;
    second.lower[a] = cut + 1;
    // The order matters: Shrink reads the rebuilt histograms, and Statistics sums over the
    // narrowed bounds.
    RebuildHistograms(b, first, second);
    Shrink(first);
    Shrink(second);
    Statistics(first);
    Statistics(second);
    return first.variance + second.variance;
  }

  // first's axis histograms from the 3-D histogram over its bounds; second gets the rest of b.
  void RebuildHistograms(const Box& b, Box& first, Box& second) const {
    for (auto& axis : first.hist) axis.fill(0);
    for (int32_t r = first.lower[0]; r < first.upper[0]; ++r)
      for (int32_t g = first.lower[1]; g < first.upper[1]; ++g)
        for (int32_t bl = first.lower[2]; bl < first.upper[2]; ++bl) {
          const int64_t c = state_.Histogram[r * kRedStride + g * kGreenStride + bl];
          first.hist[0][r] += c;
          first.hist[1][g] += c;
          first.hist[2][bl] += c;
        }
    // Subtracting saves a second 3-D scan; it works because b's histograms cover exactly the cells
    // of both halves.
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t j = 0; j < kBins; ++j) second.hist[a][j] = b.hist[a][j] - first.hist[a][j];
  }

  // Narrows the bounds on every axis to the occupied bins.
  static void Shrink(Box& box) {
    for (int32_t a = 0; a < 3; ++a) {
      int32_t lo = box.lower[a], hi = box.upper[a];
      while (lo < hi && box.hist[a][lo] == 0) ++lo;
      while (hi > lo && box.hist[a][hi - 1] == 0) --hi;
      // An axis without pixels keeps its old bounds.
      if (lo < hi) {
        box.lower[a] = lo;
        box.upper[a] = hi;
      }
    }
  }

  TIEMedianCutState& state_;
  int64_t pixels_;
};

// Gives the lowest byte value of the rounded bin: 12.4 becomes 96, and the top bin 31 becomes 248.
uint8_t MeanToByte(double mean) { return static_cast<uint8_t>(std::nearbyint(mean) * 8); }

}  // namespace

std::unique_ptr<TIEMedianCutState> BuildMedianCutPalette(TIEBitmap& image,
                                                         std::span<TIERGBTriple> palette,
                                                         int32_t n) {
  if (image.GetPixelFormat() != ie24RGB || image.IsEmpty() || n < 1 || palette.empty())
    return nullptr;
  n = std::min({n, IEMedianCutMaxBoxes, static_cast<int32_t>(std::min<size_t>(palette.size(), IEMedianCutMaxBoxes))});
  auto state = std::make_unique<TIEMedianCutState>();
  state->Histogram.assign(kCells, 0);
  state->InverseMap.assign(kCells, 0);
  const int32_t width = image.GetWidth(), height = image.GetHeight();
  // Rows in a file are only read.
  TIEAccessScope readOnly(image, ieaRead);
  // Sized once up front, so references to its elements stay valid while boxes are added.
  std::vector<Box> boxes(n);
  Box& whole = boxes[0];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = image.GetScanline(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const int32_t r = p[2] >> 3, g = p[1] >> 3, b = p[0] >> 3;
      ++state->Histogram[r * kRedStride + g * kGreenStride + b];
      ++whole.hist[0][r];
      ++whole.hist[1][g];
      ++whole.hist[2][b];
    }
  }
  const int64_t pixels = static_cast<int64_t>(width) * height;
  MedianCut cut(*state, pixels);
  whole.lower = {0, 0, 0};
  whole.upper = {kBins, kBins, kBins};
  whole.count = pixels;
  cut.Statistics(whole);
  int32_t k = 1;
  while (k < n) {
    int32_t chosen = -1;
    double largest = 0.0;
    // Boxes of variance 0 are never chosen. A failed split sets that value, so every pass either
    // adds a box or retires one and the loop ends.
    for (int32_t i = 0; i < k; ++i)
      if (boxes[i].variance > largest) {
        largest = boxes[i].variance;
        chosen = i;
      }
    if (chosen < 0) break;
    if (cut.Split(boxes[chosen], boxes[k])) ++k;
  }
  state->BoxCount = k;
  for (int32_t i = 0; i < k; ++i) {
    const Box& box = boxes[i];
    // Axis 0 is red, so the means are passed in reverse, blue first.
    palette[i] = TIERGBTriple{MeanToByte(box.mean[2]), MeanToByte(box.mean[1]), MeanToByte(box.mean[0])};
    for (int32_t r = box.lower[0]; r < box.upper[0]; ++r)
      for (int32_t g = box.lower[1]; g < box.upper[1]; ++g)
        for (int32_t b = box.lower[2]; b < box.upper[2]; ++b)
          state->InverseMap[r * kRedStride + g * kGreenStride + b] = static_cast<uint8_t>(i);
  }
  return state;
}

// Takes blue from the low byte, then green and red, and ignores the top byte. 0xC86432 gives bins
// 25, 12 and 6, cell 25990. A colour outside every box returns 0, the map's initial value.
int32_t MedianCutLookup(const TIEMedianCutState& state, uint32_t packed) {
  const uint32_t b = (packed & 0xFF) >> 3, g = ((packed >> 8) & 0xFF) >> 3, r = ((packed >> 16) & 0xFF) >> 3;
  return state.InverseMap[r * kRedStride + g * kGreenStride + b];
}
