// Skew detection by a Hough transform of a black-and-white work image, and the size of the
// upright content of a turned page (see iedeskew.h).
#include "processing/iedeskew.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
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
// The angle rows are voted a group at a time, in passes over the page: a group's column table
// and accumulator rows take about this many bytes, which bounds the memory of the transform for
// any page (an A4 page at 300 dpi takes one pass for the whole degrees of 30 degrees).
constexpr int64_t kPassBytes = int64_t{4} << 20;
// Vertical runs voted together: their votes in one angle row stay within a few cache lines.
constexpr size_t kBatchRuns = 2048;
// Columns of a page as bits of a 64-bit word: all of them, and every fourth one, which vote
// the first pass over whole degrees.
constexpr uint64_t kAllColumns = ~uint64_t{0};
constexpr uint64_t kSampledColumns = 0x8888888888888888;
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

// Sine and cosine of the angle rows in 17-bit fixed point.
struct TTables {
  std::vector<int64_t> Sin = std::vector<int64_t>(kTableSize), Cos = std::vector<int64_t>(kTableSize);
};

// The two parts of rho for a group of angle rows: for every column the part that depends on the
// column, for every page row the part that depends on the row. With 0 <= sin <= 1 the row part
// rises by 0 or 1 from one page row to the next.
class THoughParts {
 public:
  THoughParts(int32_t width, int32_t height) : width_(width), height_(height) {}

  void Build(std::span<const int32_t> angleRows, const TTables& tables) {
    count_ = angleRows.size();
    // Every entry is written below: the tables are not cleared first.
    if (capacity_ < count_) {
      capacity_ = count_;
      columns_ = std::make_unique_for_overwrite<int32_t[]>(size_t(width_) * capacity_);
      rows_ = std::make_unique_for_overwrite<int32_t[]>(size_t(height_) * capacity_);
    }
    const int32_t cx = width_ / 2, cy = height_ / 2;
    for (size_t j = 0; j < count_; ++j) {
      const int64_t c = tables.Cos[size_t(angleRows[j])], s = tables.Sin[size_t(angleRows[j])];
      int32_t* column = columns_.get() + j * size_t(width_);
      int32_t* row = rows_.get() + j * size_t(height_);
      for (int32_t x = 0; x < width_; ++x) column[x] = static_cast<int32_t>(FixedRound(c * (x - cx)));
      for (int32_t y = 0; y < height_; ++y) row[y] = static_cast<int32_t>(FixedRound(s * (y - cy)));
    }
  }
  size_t Count() const { return count_; }
  // The column parts of the group's row j, by column, and its row parts, by page row.
  const int32_t* Columns(size_t j) const { return columns_.get() + j * size_t(width_); }
  const int32_t* Rows(size_t j) const { return rows_.get() + j * size_t(height_); }

 private:
  int32_t width_, height_;
  size_t count_ = 0, capacity_ = 0;
  std::unique_ptr<int32_t[]> columns_, rows_;
};

// The black pixels of a page row as bits of 64-bit words, the leftmost pixel of each word in its
// top bit, kept only where the bit of columns is set; bits past the last pixel are 0.
void BlackBits(const uint8_t* row, int32_t width, uint64_t columns, std::vector<uint64_t>& bits) {
  const size_t bytes = size_t(width + 7) / 8, whole = bytes / 8;
  for (size_t w = 0; w < whole; ++w) {
    uint64_t word;
    std::memcpy(&word, row + w * 8, sizeof word);
    bits[w] = ~__builtin_bswap64(word) & columns;
  }
  if (whole < bits.size()) {
    uint64_t word = 0;
    for (size_t at = whole * 8; at < whole * 8 + 8; ++at) word = word << 8 | (at < bytes ? row[at] : 0xFF);
    bits[whole] = ~word & columns;
  }
  if (width % 64 != 0) bits.back() &= ~uint64_t{0} << (64 - width % 64);
}

// Calls visit(x) for every set bit of the word of columns from x0 on.
template <typename Visit>
void ForEachBit(uint64_t word, int32_t x0, const Visit& visit) {
  while (word != 0) {
    const int k = __builtin_clzll(word);
    visit(x0 + k);
    word &= ~(uint64_t{1} << (63 - k));
  }
}

// How sharply the votes of an angle row concentrate: the sum of the squares of its cell counts
// (every row holds the same number of votes, so a row whose votes pile up on few distances, the
// text lines seen end-on, scores highest). 128 bits hold it for any page.
using TScore = unsigned __int128;

// The votes of the page in any set of angle rows, a group of rows at a time, each group in one
// pass over the page. A vertical run of black pixels from page row top to bottom of a column
// votes once at every distance from that of top to that of bottom, as the row part rises by 0
// or 1 per page row; the votes go to a difference array of each angle row, so a run costs two
// additions per angle. Where the row part stays the same from page row y - 1 to y, the pixels
// black in both rows vote once more at y, which the run's range counted once for the two.
class THoughVote {
 public:
  THoughVote(TIEBitmap& bitmap, const TTables& tables)
      : bitmap_(bitmap), tables_(tables), W_(bitmap.GetWidth()), H_(bitmap.GetHeight()), parts_(W_, H_),
        top_(size_t(W_)) {}

  // Votes the angle rows (table indices, ascending) with the black pixels of the columns whose
  // bits are set in every 64-bit word of columns, and gives each row's score to onScore(row,
  // score); progress reports the page rows in the last pass.
  template <typename OnScore>
  void Run(std::span<const int32_t> angleRows, uint64_t columns, const TIEProcProgress& progress,
           const OnScore& onScore) {
    if (angleRows.empty()) return;
    const int32_t cx = W_ / 2, cy = H_ / 2;
    // Both parts of rho are monotonic in their coordinate, so the extreme distances of every
    // row lie at the page's corners: the accumulator rows span exactly the distances that can
    // occur and the cell past the last one, where a run's last difference can fall.
    int64_t lowest = 0, highest = 0;
    for (const int32_t row : angleRows) {
      const int64_t c = tables_.Cos[size_t(row)], s = tables_.Sin[size_t(row)];
      const int64_t a = FixedRound(c * (0 - cx)), b = FixedRound(c * (W_ - 1 - cx));
      const int64_t e = FixedRound(s * (0 - cy)), f = FixedRound(s * (H_ - 1 - cy));
      lowest = std::min(lowest, std::min(a, b) + std::min(e, f));
      highest = std::max(highest, std::max(a, b) + std::max(e, f));
    }
    const int64_t distances = highest - lowest + 1;
    // Rows an odd number of cache lines apart, so that the cells a run votes in every row do not
    // all compete for the same cache sets.
    constexpr int64_t kLineCells = 16;
    int64_t lines = (distances + 1 + kLineCells - 1) / kLineCells;
    if (lines % 2 == 0) ++lines;
    const auto stride = size_t(lines * kLineCells);
    // An angle row's parts for every column and page row and its differences.
    const int64_t rowBytes = (int64_t(W_) + H_ + int64_t(stride)) * int64_t(sizeof(int32_t));
    const auto group = static_cast<size_t>(std::clamp<int64_t>(kPassBytes / rowBytes, 1, int64_t(angleRows.size())));
    if (differences_.size() < group * stride) differences_.resize(group * stride);
    rowCells_.resize(group);

    TIEAccessScope reading(bitmap_, ieaRead);
    for (size_t j0 = 0; j0 < angleRows.size(); j0 += group) {
      const size_t count = std::min(group, angleRows.size() - j0);
      std::fill_n(differences_.begin(), count * stride, 0u);
      // Distance 0 of each row lies -lowest cells into it.
      for (size_t j = 0; j < count; ++j) rowCells_[j] = differences_.data() + j * stride + size_t(-lowest);
      parts_.Build(angleRows.subspan(j0, count), tables_);
      Pass(columns, j0 + count == angleRows.size() ? progress : TIEProcProgress{});
      for (size_t j = 0; j < count; ++j) {
        const uint32_t* difference = differences_.data() + j * stride;
        TScore sum = 0;
        uint32_t cell = 0;
        for (int64_t i = 0; i < distances; ++i) {
          cell += difference[i];
          sum += uint64_t(cell) * cell;
        }
        onScore(angleRows[j0 + j], sum);
      }
    }
  }

 private:
  // A vertical run of black pixels: its column and its top and bottom page rows.
  struct TColumnRun {
    int32_t X, Top, Bottom;
  };
  // A run of one pixel: its column and page row.
  struct TPixelRun {
    int32_t X, Y;
  };

  // Calls add(run) for every run. Runs next to each other often vote in the same cell (the
  // letters of a line end on its base line), and each addition would wait for the one before:
  // the runs go as four interleaved quarters, whose cells lie apart.
  template <typename Run, typename Add>
  static void InQuarters(const std::vector<Run>& runs, const Add& add) {
    const size_t quarter = runs.size() / 4;
    for (size_t i = 0; i < quarter; ++i) {
      add(runs[i]);
      add(runs[quarter + i]);
      add(runs[2 * quarter + i]);
      add(runs[3 * quarter + i]);
    }
    for (size_t i = 4 * quarter; i < runs.size(); ++i) add(runs[i]);
  }

  // One pass over the page for the group of angle rows in parts_. The vertical runs are voted
  // a batch at a time, one angle row after the other, so that the votes of a batch fall into a
  // narrow band of each row of differences.
  void Pass(uint64_t columns, const TIEProcProgress& progress) {
    const size_t count = parts_.Count(), words = size_t(W_ + 63) / 64;
    std::vector<uint64_t> above(words), here(words), below(words);
    // Runs of one pixel, most of those of an edge map, are kept apart: their two cells are
    // neighbours, found with one part of the row.
    const auto vote = [&] {
      for (size_t j = 0; j < count; ++j) {
        uint32_t* cells = rowCells_[j];
        const int32_t* columnPart = parts_.Columns(j);
        const int32_t* rowPart = parts_.Rows(j);
        // Both cells are found before either changes, which the compiler cannot do itself (a
        // cell might be a part, as far as it knows).
        const auto add = [&](const TColumnRun& run) {
          const int32_t part = columnPart[run.X];
          const int32_t top = rowPart[run.Top] + part, past = rowPart[run.Bottom] + part + 1;
          ++cells[top];
          --cells[past];
        };
        const auto addPixel = [&](const TPixelRun& run) {
          uint32_t* cell = cells + (rowPart[run.Y] + columnPart[run.X]);
          ++cell[0];
          --cell[1];
        };
        InQuarters(batch_, add);
        InQuarters(pixels_, addPixel);
      }
      batch_.clear();
      pixels_.clear();
    };
    BlackBits(bitmap_.GetScanline(0), W_, columns, here);
    for (int32_t y = 0; y < H_; ++y) {
      if (y + 1 < H_) {
        BlackBits(bitmap_.GetScanline(y + 1), W_, columns, below);
      } else {
        std::fill(below.begin(), below.end(), 0);
      }
      for (size_t w = 0; w < words; ++w) {
        const int32_t x0 = int32_t(w * 64);
        ForEachBit(here[w] & ~above[w], x0, [&](int32_t x) { top_[size_t(x)] = y; });
        ForEachBit(here[w] & ~below[w], x0, [&](int32_t x) {
          const int32_t top = top_[size_t(x)];
          if (top == y) {
            pixels_.push_back({x, y});
          } else {
            batch_.push_back({x, top, y});
          }
        });
      }
      if (batch_.size() + pixels_.size() >= kBatchRuns) vote();
      if (y > 0) {
        for (size_t j = 0; j < count; ++j) {
          const int32_t* rowPart = parts_.Rows(j);
          if (rowPart[y] != rowPart[y - 1]) continue;
          const int32_t* columnPart = parts_.Columns(j);
          for (size_t w = 0; w < words; ++w)
            ForEachBit(here[w] & above[w], int32_t(w * 64), [&](int32_t x) {
              uint32_t* cell = rowCells_[j] + rowPart[y] + columnPart[x];
              ++cell[0];
              --cell[1];
            });
        }
      }
      progress.Report(y * (100.0 / H_));
      std::swap(above, here);
      std::swap(here, below);
    }
    vote();
  }

  TIEBitmap& bitmap_;
  const TTables& tables_;
  int32_t W_, H_;
  THoughParts parts_;
  // The differences between neighbouring cells of each angle row, and where distance 0 of each
  // row lies in them. Unsigned: they wrap around, and the sums of the cells come out exact (a
  // cell holds fewer than 2^32 votes).
  std::vector<uint32_t> differences_;
  std::vector<uint32_t*> rowCells_;
  // The top page row of the vertical run open in each column.
  std::vector<int32_t> top_;
  std::vector<TColumnRun> batch_;
  std::vector<TPixelRun> pixels_;
};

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
  const auto steps = static_cast<int32_t>(std::nearbyint(1 / precision));
  const int32_t n = angleRange * steps / 2, mid = 90 * steps;
  const int32_t firstRow = mid - n, endRow = mid + n;
  if (endRow <= firstRow) return 0;

  TTables tables;
  double theta = 0;
  const double step = (1.0 / steps) * kDegree;
  for (int32_t k = 0; k < kTableSize; ++k, theta += step) {
    tables.Sin[size_t(k)] = static_cast<int64_t>(std::sin(theta) * kFixedOne);
    tables.Cos[size_t(k)] = static_cast<int64_t>(std::cos(theta) * kFixedOne);
  }
  THoughVote vote(bitmap, tables);
  // The score of each row of the window, and whether it was voted.
  std::vector<TScore> score(size_t(endRow - firstRow));
  std::vector<bool> voted(score.size());
  const auto at = [firstRow](int32_t row) { return size_t(row - firstRow); };
  const auto voteRows = [&](const std::vector<int32_t>& rows, uint64_t columns, bool report) {
    vote.Run(rows, columns, report ? progress : TIEProcProgress{}, [&](int32_t row, TScore rowScore) {
      score[at(row)] = rowScore;
      voted[at(row)] = true;
    });
  };
  // The first voted row with the highest score among the rows admitted; -1 when none is.
  const auto best = [&](const auto& admits) {
    int32_t found = -1;
    for (int32_t row = firstRow; row < endRow; ++row)
      if (voted[at(row)] && admits(row) && (found < 0 || score[at(row)] > score[at(found)])) found = row;
    return found;
  };

  // First the whole degrees of the window, then every step within a degree of the two highest
  // of them that lie at least two degrees apart. Long, close text lines are sharp at their angle
  // but blurred half a degree off, where a stamp or a rule in another direction can outweigh
  // them; the second direction is measured closely too, and the sharper one wins. The whole
  // degrees only choose where to look: they are voted by every fourth column of the page (all
  // columns when that misses every black pixel); with whole-degree steps they are the search.
  const bool fine = steps > 1;
  std::vector<int32_t> rows;
  for (int32_t row = firstRow; row < endRow; ++row)
    if (row % steps == 0) rows.push_back(row);
  voteRows(rows, fine ? kSampledColumns : kAllColumns, !fine);
  const auto any = [](int32_t) { return true; };
  if (fine && score[at(best(any))] == 0) voteRows(rows, kAllColumns, false);
  const int32_t first = best(any);
  const int32_t second = best([&](int32_t row) { return std::abs(row - first) >= 2 * steps; });
  const auto near = [&](int32_t row) {
    return std::abs(row - first) <= steps || (second >= 0 && std::abs(row - second) <= steps);
  };
  if (fine) {
    voted.assign(voted.size(), false);
    rows.clear();
    for (int32_t row = firstRow; row < endRow; ++row)
      if (near(row)) rows.push_back(row);
    voteRows(rows, kAllColumns, true);
  }
  const int32_t found = best(near);
  // A page without black pixels has no votes at all.
  return score[at(found)] == 0 ? 0 : double(found) / steps - 90;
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
