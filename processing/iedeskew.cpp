// Skew detection by a Hough transform of a black-and-white work image, and the size of the
// upright content of a turned page (see iedeskew.h).
#include "processing/iedeskew.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "processing/iecleanup.h"
#include "processing/ieresample.h"

namespace {

// Sine and cosine tables in 17-bit fixed point.
constexpr int64_t kFixedOne = 131072;
// Table entries: enough for ten steps per degree over half a turn.
constexpr int32_t kTableSize = 1800;
// Degrees to radians with pi cut to ten decimals, as the tables are built.
constexpr double kDegree = 0.0174532925194444;
// The searched rows are voted a group at a time, in passes over the page: a group's column
// table and accumulator rows take about this many bytes, which bounds the memory of the
// transform for any page (an A4 page at 300 dpi searched over 30 degrees takes three passes).
constexpr int64_t kPassBytes = int64_t{4} << 20;
// The edge detector's settings for skew detection.
constexpr int32_t kEdgeWindow = 7;
constexpr double kEdgeRatio = 0.99;
constexpr double kEdgeSmoothing = 0.9;

// v / 2^17 rounded to nearest, halves away from zero.
inline int64_t FixedRound(int64_t v) {
  const int64_t magnitude = v < 0 ? -v : v;
  const int64_t rounded = (magnitude >> 17) + ((magnitude & 0x1FFFF) >= 0x10000 ? 1 : 0);
  return v < 0 ? -rounded : rounded;
}

// A run of black pixels of one row, first and last column.
struct TBlackRun {
  int32_t First;
  int32_t Last;
};

// Appends the runs of black pixels (0 bits, most significant bit first) of a row of width
// pixels; the bits past the last pixel are not pixels and count as white.
void AppendBlackRuns(const uint8_t* row, int32_t width, std::vector<TBlackRun>& runs) {
  const int32_t bytes = (width + 7) / 8;
  const auto allWhite = [row](int32_t at) {
    uint64_t word;
    std::memcpy(&word, row + at, sizeof word);
    return word == ~uint64_t{0};
  };
  int32_t start = -1;  // first pixel of the open run
  for (int32_t b = 0; b < bytes; ++b) {
    uint8_t v = row[b];
    if (b == bytes - 1 && (width & 7) != 0) v |= uint8_t(0xFF >> (width & 7));
    if (v == 0xFF) {
      if (start >= 0) {
        runs.push_back({start, b * 8 - 1});
        start = -1;
      }
      while (b + 8 < bytes - 1 && allWhite(b + 1)) b += 8;
      continue;
    }
    if (v == 0 && start >= 0) continue;
    for (int32_t i = 0; i < 8; ++i) {
      const bool black = (v & (0x80 >> i)) == 0;
      if (black && start < 0) {
        start = b * 8 + i;
      } else if (!black && start >= 0) {
        runs.push_back({start, b * 8 + i - 1});
        start = -1;
      }
    }
  }
  if (start >= 0) runs.push_back({start, width - 1});
}

// For every column and every searched row of a group: the part of rho that depends on the
// column, and the last column of the stretch of columns that share that part. Column-major: the
// entries of one column for all the group's rows lie together, as a run's votes read them.
// From one column to the next the part moves by at most one cell (|cos| <= 1 and every rounding
// step is one cell wide): upwards in the rows where cos >= 0 (angles up to 90 degrees, the
// group's first rows), downwards in the others.
class THoughColumns {
 public:
  struct TEntry {
    int32_t Part;
    int32_t LastOfStretch;
  };

  THoughColumns(int32_t width, int32_t cx) : width_(width), cx_(cx) {}

  // The table of the searched rows firstRow .. endRow - 1.
  template <typename CosOf>
  void Build(int32_t firstRow, int32_t endRow, const CosOf& cosOf) {
    count_ = size_t(endRow - firstRow);
    // Every entry is written below: the table is not cleared first.
    if (capacity_ < size_t(width_) * count_) {
      capacity_ = size_t(width_) * count_;
      entries_ = std::make_unique_for_overwrite<TEntry[]>(capacity_);
    }
    rising_ = 0;
    for (size_t j = 0; j < count_; ++j) {
      const int64_t c = cosOf(firstRow + int32_t(j));
      if (c >= 0) rising_ = j + 1;
      for (int32_t x = 0; x < width_; ++x) At(x)[j].Part = static_cast<int32_t>(FixedRound(c * (x - cx_)));
    }
    for (size_t j = 0; j < count_; ++j) At(width_ - 1)[j].LastOfStretch = width_ - 1;
    for (int32_t x = width_ - 2; x >= 0; --x) {
      TEntry* here = At(x);
      const TEntry* next = At(x + 1);
      for (size_t j = 0; j < count_; ++j) here[j].LastOfStretch = here[j].Part == next[j].Part ? next[j].LastOfStretch : x;
    }
    // A run covers three stretches only when a whole stretch lies inside it with a pixel on
    // each side: runs no longer than the shortest inner stretch plus one cover at most two.
    twoStretchRun_ = width_;
    for (size_t j = 0; j < count_; ++j) {
      for (int32_t x = At(0)[j].LastOfStretch + 1; x < width_;) {
        const int32_t end = At(x)[j].LastOfStretch;
        if (end == width_ - 1) break;
        twoStretchRun_ = std::min(twoStretchRun_, end - x + 2);
        x = end + 1;
      }
    }
  }
  size_t Count() const { return count_; }
  const TEntry* At(int32_t x) const { return entries_.get() + size_t(x) * count_; }
  // The group's rows 0 .. Rising() - 1 have parts that rise along a row, the others fall.
  size_t Rising() const { return rising_; }
  // Runs of up to this many pixels cover at most two stretches in every row of the group.
  int32_t TwoStretchRun() const { return twoStretchRun_; }

 private:
  TEntry* At(int32_t x) { return entries_.get() + size_t(x) * count_; }

  int32_t width_;
  int32_t cx_;
  size_t count_ = 0;
  size_t rising_ = 0;
  int32_t twoStretchRun_ = 0;
  std::unique_ptr<TEntry[]> entries_;
  size_t capacity_ = 0;
};

// The votes of a run first..last of pixels that covers at most two stretches, in the group's
// rows from .. to - 1, whose parts move by Step along a row: the pixel count of the first
// stretch to its cell, the rest (nothing when the run lies in one stretch) to the next cell.
template <int Step>
void VoteTwoStretches(uint32_t* const* rows, const THoughColumns::TEntry* head, int32_t first, int32_t last,
                      size_t from, size_t to) {
  const auto pixels = uint32_t(last - first + 1);
  for (size_t j = from; j < to; ++j) {
    uint32_t* cells = rows[j] + head[j].Part;
    const auto inHead = uint32_t(std::min(head[j].LastOfStretch, last) - first + 1);
    cells[0] += inHead;
    cells[Step] += pixels - inHead;
  }
}

// The votes of a run of black pixels first..last in every searched row of the group: rows[j]
// is the accumulator row of the group's row j shifted by the row part of rho of the run's row.
// The rows keep a spare cell at each end for the empty second vote of VoteTwoStretches. The
// additions of one run go to different accumulator rows, so they do not wait for each other.
void VoteRun(uint32_t* const* rows, const THoughColumns& columns, int32_t first, int32_t last) {
  const size_t count = columns.Count(), rising = columns.Rising();
  const THoughColumns::TEntry* head = columns.At(first);
  if (first == last) {
    for (size_t j = 0; j < count; ++j) ++rows[j][head[j].Part];
    return;
  }
  if (last - first < columns.TwoStretchRun()) {
    VoteTwoStretches<1>(rows, head, first, last, 0, rising);
    VoteTwoStretches<-1>(rows, head, first, last, rising, count);
    return;
  }
  // A long run: the rows where it covers more than two stretches take them one by one.
  const THoughColumns::TEntry* tail = columns.At(last);
  for (size_t j = 0; j < count; ++j) {
    if (std::abs(tail[j].Part - head[j].Part) <= 1) {
      if (j < rising) {
        VoteTwoStretches<1>(rows, head, first, last, j, j + 1);
      } else {
        VoteTwoStretches<-1>(rows, head, first, last, j, j + 1);
      }
      continue;
    }
    for (int32_t x = first;;) {
      const THoughColumns::TEntry& e = columns.At(x)[j];
      rows[j][e.Part] += uint32_t(std::min(e.LastOfStretch, last) - x + 1);
      if (e.LastOfStretch >= last) break;
      x = e.LastOfStretch + 1;
    }
  }
}

// The edge map of a colour image into edges (which may be the image itself).
void ToEdges(TIEBitmap& image, TIEBitmap& edges) {
  IEEdgeDetectShenCastan(image, edges, kEdgeWindow, 0, kEdgeRatio, kEdgeSmoothing, true);
}

}  // namespace

double IEHoughSkewAngle(TIEBitmap& bitmap, const TIEProcProgress& progress, int32_t angleRange, double precision) {
  precision = std::trunc(precision * 10) / 10;
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty() || precision < 0.1 || precision > 1.0 ||
      angleRange < 0 || angleRange > 180)
    return 0;
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const auto steps = static_cast<int32_t>(std::nearbyint(1 / precision));
  const int32_t n = angleRange * steps / 2, mid = 90 * steps;
  const int32_t firstRow = mid - n, rows = 2 * n;
  if (rows <= 0) return 0;

  std::vector<int64_t> sinT(kTableSize), cosT(kTableSize);
  double theta = 0;
  const double step = (1.0 / steps) * kDegree;
  for (int32_t k = 0; k < kTableSize; ++k, theta += step) {
    sinT[size_t(k)] = static_cast<int64_t>(std::sin(theta) * kFixedOne);
    cosT[size_t(k)] = static_cast<int64_t>(std::cos(theta) * kFixedOne);
  }
  const int32_t cx = W / 2, cy = H / 2;
  const auto sinOf = [&](int32_t l) { return sinT[size_t(firstRow + l)]; };
  const auto cosOf = [&](int32_t l) { return cosT[size_t(firstRow + l)]; };

  // Both parts of rho are monotonic in their coordinate, so the extreme distances of every
  // searched row lie at the page's corners: the accumulator rows span exactly the distances
  // that can occur (and a spare cell at each end), and no vote can fall outside them.
  int64_t lowest = 0, highest = 0;
  for (int32_t l = 0; l < rows; ++l) {
    const int64_t a = FixedRound(cosOf(l) * (0 - cx)), b = FixedRound(cosOf(l) * (W - 1 - cx));
    const int64_t c = FixedRound(sinOf(l) * (0 - cy)), d = FixedRound(sinOf(l) * (H - 1 - cy));
    lowest = std::min(lowest, std::min(a, b) + std::min(c, d));
    highest = std::max(highest, std::max(a, b) + std::max(c, d));
  }
  --lowest;
  ++highest;
  const int64_t columns = highest - lowest + 1;
  // Rows an odd number of cache lines apart, so that the cells a run votes in every row do not
  // all compete for the same cache sets.
  constexpr int64_t kLineCells = 16;
  int64_t lines = (columns + kLineCells - 1) / kLineCells;
  if (lines % 2 == 0) ++lines;
  const auto stride = size_t(lines * kLineCells);
  const int64_t rowBytes = int64_t(W) * int64_t(sizeof(THoughColumns::TEntry)) + int64_t(stride * sizeof(uint32_t));
  const auto group = static_cast<int32_t>(std::clamp<int64_t>(kPassBytes / rowBytes, 1, rows));

  TIEAccessScope reading(bitmap, ieaRead);
  THoughColumns parts(W, cx);
  std::vector<uint32_t> accumulator(size_t(group) * stride);
  std::vector<uint32_t*> rowCells(static_cast<size_t>(group));
  std::vector<TBlackRun> runs;
  // The first strictly largest cell, rows and then columns in ascending order.
  uint32_t best = 0;
  int32_t bestRow = -1;
  for (int32_t l0 = 0; l0 < rows; l0 += group) {
    const int32_t l1 = std::min(rows, l0 + group);
    const auto count = size_t(l1 - l0);
    std::fill_n(accumulator.begin(), count * stride, 0u);
    parts.Build(l0, l1, cosOf);
    for (int32_t y = 0; y < H; ++y) {
      runs.clear();
      AppendBlackRuns(bitmap.GetScanline(y), W, runs);
      if (!runs.empty()) {
        for (size_t j = 0; j < count; ++j)
          rowCells[j] = accumulator.data() + j * stride + size_t(FixedRound(sinOf(l0 + int32_t(j)) * (y - cy)) - lowest);
        for (const TBlackRun& run : runs) VoteRun(rowCells.data(), parts, run.First, run.Last);
      }
      if (l1 == rows) progress.Report(y * (100.0 / H));
    }
    for (size_t j = 0; j < count; ++j) {
      const uint32_t* cells = accumulator.data() + j * stride;
      const uint32_t peak = *std::max_element(cells, cells + columns);
      if (peak > best) {
        best = peak;
        bestRow = l0 + int32_t(j);
      }
    }
  }
  return bestRow < 0 ? 0 : double(firstRow + bestRow) / steps - 90;
}

double IEDetectSkew(TIEBitmap& bitmap, int32_t workWidth, int32_t angleRange, double precision, bool edgeDetect1Bit,
                    const TIEProgressEvent* onProgress, void* sender) {
  if (bitmap.IsEmpty()) return 0;
  const TIEProcProgress progress(sender, onProgress);
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const bool bits = bitmap.GetPixelFormat() == ie1g;
  std::unique_ptr<TIEBitmap> work;
  if (workWidth < 1 || workWidth == W) {
    if (bits && !edgeDetect1Bit) return IEHoughSkewAngle(bitmap, progress, angleRange, precision);
    work = std::make_unique<TIEBitmap>();
    if (bits) {
      IEExpand1BitTo24(bitmap, *work);
      ToEdges(*work, *work);
    } else if (bitmap.GetPixelFormat() == ie24RGB) {
      // The edge map is made from the page itself: the page is only read.
      ToEdges(bitmap, *work);
    } else {
      return 0;
    }
  } else {
    const int64_t height = int64_t(workWidth) * H / W;
    if (height < 1 || height > std::numeric_limits<int32_t>::max()) return 0;
    work = std::make_unique<TIEBitmap>(workWidth, static_cast<int32_t>(height), bitmap.GetPixelFormat());
    if (work->IsEmpty()) return 0;
    if (!bits) {
      IEResample(bitmap, *work, rfFastLinear);
    } else if (edgeDetect1Bit) {
      work->Allocate(workWidth, static_cast<int32_t>(height), ie24RGB);
      IEResampleFilterRGB24(bitmap, *work, rfFastLinear);
    } else {
      IEStretchNearest(bitmap, *work);
    }
    if (work->GetPixelFormat() != ie1g || edgeDetect1Bit) ToEdges(*work, *work);
  }
  return IEHoughSkewAngle(*work, progress, angleRange, precision);
}

void IERotatedContentSize(int32_t width, int32_t height, double angle, int32_t& contentWidth, int32_t& contentHeight) {
  contentWidth = 0;
  contentHeight = 0;
  // The turned box of an upright i x l rectangle is (i |cos| + l |sin|) x (i |sin| + l |cos|) at
  // any angle.
  const double a = angle * std::numbers::pi / 180;
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  const auto N = static_cast<int32_t>(std::sqrt(double(width) * width + double(height) * height));
  // Pairs (i, l) in ascending order; v = Trunc(i c + l s) must lie within a pixel of width,
  // which bounds l for each i (a margin of one covers the roundings of i / u); when s is 0, v
  // does not depend on l.
  for (int32_t i = 1; i <= N; ++i) {
    int32_t lFirst = 1, lLast = N;
    if (s != 0) {
      const double a1 = (width - 1 - i * c) / s, a2 = (width + 2 - i * c) / s;
      const auto bound = [N](double l) { return static_cast<int32_t>(std::clamp(l, 0.0, double(N) + 1)); };
      lFirst = std::max(1, bound(std::floor(std::min(a1, a2)) - 1));
      lLast = std::min(N, bound(std::ceil(std::max(a1, a2)) + 1));
    } else if (std::abs(static_cast<int32_t>(i * c) - width) > 1) {
      continue;
    }
    for (int32_t l = lFirst; l <= lLast; ++l) {
      const double u = double(i) / l;
      const auto v = static_cast<int32_t>(i * c + (i / u) * s);
      const auto w = static_cast<int32_t>(l * c + (l * u) * s);
      if (std::abs(v - width) <= 1 && std::abs(w - height) <= 1) {
        contentWidth = i;
        contentHeight = l;
        return;
      }
    }
  }
}
