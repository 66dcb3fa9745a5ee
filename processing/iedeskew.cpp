// Skew detection by a Hough transform of a black-and-white work image, and the size of the
// upright content of a turned page (see iedeskew.h).
#include "processing/iedeskew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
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
// The angle rows are voted a group at a time, in passes over the page: a group's tables and
// accumulator rows take about this many bytes, which bounds the memory of the transform for any
// page (an A4 page at 300 dpi takes one pass for each search of 30 degrees).
constexpr int64_t kPassBytes = int64_t{4} << 20;
// The most work memory of a transform kept on a thread for the next one: an A4 page at 300 dpi
// takes about 3 MB.
constexpr size_t kKeptBytes = size_t{16} << 20;
// Page rows whose vertical runs are voted together: their votes in one angle row stay within a
// few cache lines.
constexpr int32_t kBatchRows = 32;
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
  const int64_t rounded = ((v < 0 ? -v : v) + 0x10000) >> 17;
  return v < 0 ? -rounded : rounded;
}

// Sine and cosine of the angle rows in 17-bit fixed point.
struct TTables {
  std::vector<int64_t> Sin = std::vector<int64_t>(kTableSize), Cos = std::vector<int64_t>(kTableSize);
};

// The work memory of a transform: the tables of the parts, the marks of repeated row parts and
// the accumulator. Each array only grows, and the memory of the last transform on a thread is
// kept for the next one (keptBuffers): pages deskewed one after the other would otherwise each
// take several megabytes of new memory that the system must fault in and clear.
struct TVoteBuffers {
  std::vector<uint32_t> Columns, Rows, Differences, Counts;
  std::vector<uint8_t> Repeats;

  size_t Bytes() const {
    return (Columns.capacity() + Rows.capacity() + Differences.capacity() + Counts.capacity()) * sizeof(uint32_t) +
           Repeats.capacity();
  }
};

// Grows an array of TVoteBuffers to at least size elements.
template <typename T>
void AtLeast(std::vector<T>& array, size_t size) {
  if (array.size() < size) array.resize(size);
}

// The two parts of the cells of a group of angle rows, kLanes rows (a set) side by side for
// every column and every page row, so that a pixel finds its cells in a set's rows in one or two
// cache lines: the part of a column is where distance 0 lies in each row of the accumulator plus
// the part of rho that depends on the column, the part of a page row the part of rho that
// depends on the row; a pixel's cell is the sum, which wraps around (the row part may be
// negative). With 0 <= sin <= 1 the row part rises by 0 or 1 from one page row to the next.
class THoughParts {
 public:
  static constexpr size_t kLanes = 8;

  THoughParts(int32_t width, int32_t height, TVoteBuffers& buffers)
      : width_(width), height_(height), columns_(buffers.Columns), rows_(buffers.Rows), repeats_(buffers.Repeats) {}

  // The group's parts: the accumulator row of angleRows[j] starts at cell j x stride, its
  // distance rho at cell -lowest + rho of it.
  void Build(std::span<const int32_t> angleRows, const TTables& tables, size_t stride, int64_t lowest) {
    count_ = angleRows.size();
    sets_ = (count_ + kLanes - 1) / kLanes;
    AtLeast(columns_, size_t(width_) * sets_ * kLanes);
    AtLeast(rows_, size_t(height_) * sets_ * kLanes);
    AtLeast(repeats_, size_t(height_) * sets_);
    std::fill_n(repeats_.begin(), sets_ * size_t(height_), uint8_t{0});
    // The lanes of the last set past the group's rows are neither written nor read.
    for (size_t j = 0; j < count_; ++j) {
      uint32_t* column = columns_.data() + j / kLanes * size_t(width_) * kLanes + j % kLanes;
      uint32_t* row = rows_.data() + j / kLanes * size_t(height_) * kLanes + j % kLanes;
      const int64_t start = int64_t(j * stride) - lowest;
      Fill(tables.Cos[size_t(angleRows[j])], width_, [&](int32_t x, int64_t part) {
        column[size_t(x) * kLanes] = static_cast<uint32_t>(start + part);
      });
      uint8_t* repeats = repeats_.data() + j / kLanes * size_t(height_);
      const auto lane = uint8_t(1u << (j % kLanes));
      int64_t above = std::numeric_limits<int64_t>::min();
      Fill(tables.Sin[size_t(angleRows[j])], height_, [&](int32_t y, int64_t part) {
        row[size_t(y) * kLanes] = static_cast<uint32_t>(part);
        if (part == above) repeats[y] |= lane;
        above = part;
      });
    }
  }
  size_t Count() const { return count_; }
  size_t Sets() const { return sets_; }
  // The rows of the group in a set.
  size_t Lanes(size_t set) const { return std::min(kLanes, count_ - set * kLanes); }
  // The parts of a column and of a page row in the rows of a set.
  const uint32_t* Column(size_t set, int32_t x) const {
    return columns_.data() + (set * size_t(width_) + size_t(x)) * kLanes;
  }
  const uint32_t* Row(size_t set, int32_t y) const { return rows_.data() + (set * size_t(height_) + size_t(y)) * kLanes; }
  // The lanes of a set whose row part at page row y is that at y - 1, as bits (none at row 0).
  uint8_t Repeats(size_t set, int32_t y) const { return repeats_[set * size_t(height_) + size_t(y)]; }

 private:
  // Calls set(i, R(factor x (i - size / 2))) for i = 0 .. size - 1 in ascending order, each
  // product rounded once for both sides of the centre.
  template <typename Set>
  void Fill(int64_t factor, int32_t size, const Set& set) {
    const int32_t centre = size / 2;
    std::vector<int64_t>& parts = halves_;
    parts.resize(size_t(std::max(centre + 1, size - centre)));
    for (size_t d = 0; d < parts.size(); ++d) parts[d] = FixedRound(factor * int64_t(d));
    for (int32_t i = 0; i < centre; ++i) set(i, -parts[size_t(centre - i)]);
    for (int32_t i = centre; i < size; ++i) set(i, parts[size_t(i - centre)]);
  }

  int32_t width_, height_;
  size_t count_ = 0, sets_ = 0;
  std::vector<uint32_t>& columns_;
  std::vector<uint32_t>& rows_;
  std::vector<uint8_t>& repeats_;
  // The rounded products of one side of the centre.
  std::vector<int64_t> halves_;
};

// The black pixels of a page row as bits of 64-bit words (enough for its width), the leftmost
// pixel of each word in its top bit, kept only where the bit of columns is set; bits past the
// last pixel are 0.
void BlackBits(const uint8_t* row, int32_t width, uint64_t columns, uint64_t* bits) {
  const size_t bytes = size_t(width + 7) / 8, whole = bytes / 8, words = size_t(width + 63) / 64;
  for (size_t w = 0; w < whole; ++w) {
    uint64_t word;
    std::memcpy(&word, row + w * 8, sizeof word);
    bits[w] = ~__builtin_bswap64(word) & columns;
  }
  if (whole < words) {
    uint64_t word = 0;
    for (size_t at = whole * 8; at < whole * 8 + 8; ++at) word = word << 8 | (at < bytes ? row[at] : 0xFF);
    bits[whole] = ~word & columns;
  }
  if (width % 64 != 0) bits[words - 1] &= ~uint64_t{0} << (64 - width % 64);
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
// black in both rows vote once more at y, which the run's range counted once for the two. Runs
// of one pixel, most of those of an edge map, vote their cells directly, into a second array.
class THoughVote {
 public:
  THoughVote(TIEBitmap& bitmap, const TTables& tables, TVoteBuffers& buffers)
      : bitmap_(bitmap), tables_(tables), W_(bitmap.GetWidth()), H_(bitmap.GetHeight()), parts_(W_, H_, buffers),
        differences_(buffers.Differences), counts_(buffers.Counts), top_(size_t(W_)) {}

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
    // Rows an odd number of cache lines apart, so that the cells a pixel votes in the rows of a
    // set do not all compete for the same cache sets.
    constexpr int64_t kLineCells = 16;
    int64_t lines = (distances + 1 + kLineCells - 1) / kLineCells;
    if (lines % 2 == 0) ++lines;
    const auto stride = size_t(lines * kLineCells);
    // An angle row's parts for every column and page row, its differences and its counts.
    const int64_t rowBytes = (int64_t(W_) + H_ + 2 * int64_t(stride)) * int64_t(sizeof(uint32_t));
    auto group = static_cast<size_t>(std::clamp<int64_t>(kPassBytes / rowBytes, 1, int64_t(angleRows.size())));
    // Groups of whole sets of rows where there are several passes.
    if (group < angleRows.size() && group > THoughParts::kLanes) group -= group % THoughParts::kLanes;
    AtLeast(differences_, group * stride);
    AtLeast(counts_, group * stride);

    TIEAccessScope reading(bitmap_, ieaRead);
    for (size_t j0 = 0; j0 < angleRows.size(); j0 += group) {
      const size_t count = std::min(group, angleRows.size() - j0);
      std::fill_n(differences_.begin(), count * stride, 0u);
      std::fill_n(counts_.begin(), count * stride, 0u);
      parts_.Build(angleRows.subspan(j0, count), tables_, stride, lowest);
      Pass(columns, j0 + count == angleRows.size() ? progress : TIEProcProgress{});
      for (size_t j = 0; j < count; ++j) {
        const uint32_t* difference = differences_.data() + j * stride;
        const uint32_t* direct = counts_.data() + j * stride;
        TScore sum = 0;
        uint32_t run = 0;
        for (int64_t i = 0; i < distances; ++i) {
          run += difference[i];
          const uint32_t cell = run + direct[i];
          sum += uint64_t(cell) * cell;
        }
        onScore(angleRows[j0 + j], sum);
      }
    }
  }

 private:
  // The votes of the runs gathered from a batch of page rows from y0 on in the Lanes rows of a
  // set. The runs are taken a page row at a time, the row parts of that row in registers: a
  // run of one pixel there costs a look-up and an addition per row of the set, a longer run
  // ending there two additions and the look-ups of its column and its top row.
  template <size_t Lanes>
  void VoteSet(size_t set, int32_t y0) {
    const uint32_t* columnParts = parts_.Column(set, 0);
    const uint32_t* rowParts = parts_.Row(set, 0);
    uint32_t* counts = counts_.data();
    uint32_t* differences = differences_.data();
    for (size_t r = 0; r + 1 < rowEnds_.size(); ++r) {
      uint32_t here[Lanes];
      const uint32_t* rowPart = parts_.Row(set, y0 + int32_t(r));
      for (size_t k = 0; k < Lanes; ++k) here[k] = rowPart[k];
      for (size_t i = rowEnds_[r].Pixels; i < rowEnds_[r + 1].Pixels; ++i) {
        const uint32_t* column = columnParts + pixels_[i];
#pragma GCC unroll 8
        for (size_t k = 0; k < Lanes; ++k) ++counts[column[k] + here[k]];
      }
      for (size_t i = rowEnds_[r].Runs; i < rowEnds_[r + 1].Runs; ++i) {
        const uint32_t* column = columnParts + runs_[i].Column;
        const uint32_t* top = rowParts + runs_[i].Top;
#pragma GCC unroll 8
        for (size_t k = 0; k < Lanes; ++k) {
          const uint32_t part = column[k];
          ++differences[part + top[k]];
          --differences[part + here[k] + 1];
        }
      }
    }
  }

  // VoteSet for each width of a set.
  template <size_t... Lanes>
  static constexpr auto VoteSets(std::index_sequence<Lanes...>) {
    return std::array{&THoughVote::VoteSet<Lanes + 1>...};
  }

  // One pass over the page for the group of angle rows in parts_, kBatchRows page rows at a
  // time: the vertical runs that end in a batch's rows are gathered, then voted one set of rows
  // after the other, so that the votes of a batch fall into a narrow band of each row.
  void Pass(uint64_t columns, const TIEProcProgress& progress) {
    constexpr size_t kLanes = THoughParts::kLanes;
    static constexpr auto kVoteSets = VoteSets(std::make_index_sequence<kLanes>{});
    const size_t words = size_t(W_ + 63) / 64;
    // The black pixels of the batch's rows, with the row above the batch in row 0 and the row
    // below it in the last (none above page row 0 nor below the last).
    std::vector<uint64_t> bits((kBatchRows + 2) * words);
    const auto bitRow = [&](int32_t r) { return bits.data() + size_t(r) * words; };
    // The places of the parts of a column or page row in a set's tables.
    const auto place = [](int32_t at) { return uint32_t(at) * uint32_t(kLanes); };
    BlackBits(bitmap_.GetScanline(0), W_, columns, bitRow(1));
    for (int32_t y0 = 0; y0 < H_; y0 += kBatchRows) {
      const int32_t rows = std::min(kBatchRows, H_ - y0);
      rowEnds_.assign(1, {0, 0});
      uint32_t* pixelsEnd = pixels_.get();
      TColumnRun* runsEnd = runs_.get();
      for (int32_t r = 1; r <= rows; ++r) {
        const int32_t y = y0 + r - 1;
        if (y + 1 < H_) {
          BlackBits(bitmap_.GetScanline(y + 1), W_, columns, bitRow(r + 1));
        } else {
          std::fill_n(bitRow(r + 1), words, 0);
        }
        for (size_t w = 0; w < words; ++w) {
          const uint64_t here = bitRow(r)[w];
          if (here == 0) continue;
          const int32_t x0 = int32_t(w * 64);
          const uint64_t above = bitRow(r - 1)[w], below = bitRow(r + 1)[w];
          ForEachBit(here & ~above & ~below, x0, [&](int32_t x) { *pixelsEnd++ = place(x); });
          ForEachBit(here & ~above & below, x0, [&](int32_t x) { top_[size_t(x)] = y; });
          ForEachBit(here & above & ~below, x0,
                     [&](int32_t x) { *runsEnd++ = {place(x), place(top_[size_t(x)])}; });
        }
        rowEnds_.push_back({size_t(pixelsEnd - pixels_.get()), size_t(runsEnd - runs_.get())});
      }
      for (size_t set = 0; set < parts_.Sets(); ++set) (this->*kVoteSets[parts_.Lanes(set) - 1])(set, y0);
      // The pixels black in two rows whose row part is the same in some rows of the group, found
      // once for all of them.
      for (int32_t r = 1; r <= rows; ++r) {
        const int32_t y = y0 + r - 1;
        bool found = false;
        for (size_t set = 0; set < parts_.Sets(); ++set) {
          const uint8_t repeats = parts_.Repeats(set, y);
          if (repeats == 0) continue;
          if (!found) {
            found = true;
            stacked_.clear();
            for (size_t w = 0; w < words; ++w)
              ForEachBit(bitRow(r)[w] & bitRow(r - 1)[w], int32_t(w * 64),
                         [&](int32_t x) { stacked_.push_back(place(x)); });
          }
          const uint32_t* columnParts = parts_.Column(set, 0);
          const uint32_t* rowParts = parts_.Row(set, y);
          for (unsigned lanes = repeats; lanes != 0; lanes &= lanes - 1) {
            const auto k = size_t(__builtin_ctz(lanes));
            const uint32_t* columnPart = columnParts + k;
            const uint32_t rowPart = rowParts[k];
            for (const uint32_t column : stacked_) ++counts_[columnPart[column] + rowPart];
          }
        }
      }
      for (int32_t r = 1; r <= rows; ++r) progress.Report((y0 + r - 1) * (100.0 / H_));
      // The batch's last row and the one below it are above and first in the next batch.
      std::copy_n(bitRow(rows), 2 * words, bitRow(0));
    }
  }

  TIEBitmap& bitmap_;
  const TTables& tables_;
  int32_t W_, H_;
  THoughParts parts_;
  // The differences between neighbouring cells of each angle row and the votes of runs of one
  // pixel, the cells of the accumulator being the sums of the differences up to them plus their
  // counts. Unsigned: the differences wrap around, and the sums of the cells come out exact (a
  // cell holds fewer than 2^32 votes).
  std::vector<uint32_t>& differences_;
  std::vector<uint32_t>& counts_;
  // The top page row of the vertical run open in each column.
  std::vector<int32_t> top_;
  // The runs that end in the rows of a batch, as the places of their parts in a set's tables:
  // the columns of the runs of one pixel, the columns and top rows of the longer runs, row by
  // row; and where each row's runs end in the two. At most one run of each kind ends in each
  // pixel of a batch: the lists have room for all and are not cleared first (the system maps
  // in only the part that is written).
  struct TColumnRun {
    uint32_t Column, Top;
  };
  struct TRowEnd {
    size_t Pixels, Runs;
  };
  std::unique_ptr<uint32_t[]> pixels_ = std::make_unique_for_overwrite<uint32_t[]>(size_t(W_) * kBatchRows);
  std::unique_ptr<TColumnRun[]> runs_ = std::make_unique_for_overwrite<TColumnRun[]>(size_t(W_) * kBatchRows);
  std::vector<TRowEnd> rowEnds_;
  // The columns of the pixels black in a page row and the one above it, likewise.
  std::vector<uint32_t> stacked_;
};

// The work memory of the last transform on each thread.
thread_local std::unique_ptr<TVoteBuffers> keptBuffers;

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
  // The buffers kept on this thread, or new ones (also where a transform runs inside another's
  // progress report).
  std::unique_ptr<TVoteBuffers> buffers = std::move(keptBuffers);
  if (buffers == nullptr) buffers = std::make_unique<TVoteBuffers>();
  THoughVote vote(bitmap, tables, *buffers);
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
  if (buffers->Bytes() <= kKeptBytes) keptBuffers = std::move(buffers);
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
