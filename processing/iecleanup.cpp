// Error diffusion, page cleanup, dominant colour, content bounds, 1-bit expansion and colour
// reduction (see iecleanup.h).
#include "processing/iecleanup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iecolorspace.h"
#include "core/ieconvert1bit.h"
#include "core/iehash.h"
#include "core/iepixelrow.h"
#include "core/iequantizer.h"
#include "platform/tbitmap.h"
#include "processing/iecolorops.h"
#include "processing/ierowtable.h"

namespace {

// Buckets of the colour count: 2^13.
constexpr int32_t kColorHashBits = 13;
// kFill: a non-black pixel within this many columns of the previous run's end continues it.
constexpr int32_t kRunJoin = 4;

// Pixels run from the most significant bit of each byte: x = 10 reads byte 1 with mask 0x20.
inline bool Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void PutBit(uint8_t* row, int32_t x, bool white) { IESetBit(row, x, white); }

// --- kFill ------------------------------------------------------------------------------------

// Ring positions clockwise from the top-left neighbour: top row left to right, right column
// down, bottom row right to left, left column up. Bit i of a pattern is ring position i.
constexpr int32_t kRingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kRingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Groups of 8-connected set bits around the ring: one per side position whose bit is set while
// the side before it (skipping the corner between) is clear, and one per set corner whose two
// side neighbours are clear.
int32_t RingGroups(uint32_t pattern) {
  // The + 8 wraps positions past either end of the ring, so -1 means 7 and 8 means 0. Odd
  // positions are the sides, even ones the corners.
  const auto set = [pattern](int32_t i) { return (pattern >> ((i + 8) % 8)) & 1; };
  int32_t groups = 0;
  // Two sides that meet at a clear corner still touch diagonally, so they count as one group and
  // the corner is not looked at.
  for (int32_t side = 1; side < 8; side += 2)
    if (set(side) && !set(side - 2)) ++groups;
  // A corner next to a set side already belongs to that side's group. Pattern 0x05, the two top
  // corners without the side between them, gives two groups.
  for (int32_t corner = 0; corner < 8; corner += 2)
    if (set(corner) && !set(corner - 1) && !set(corner + 1)) ++groups;
  // A full ring gives 0, as no side follows a clear one; an empty ring gives 0 too. Callers
  // therefore test for at most one group, not for exactly one.
  return groups;
}

// Fill decisions by pattern. White fill: the set bits are white ring pixels (the fill colour).
// Black fill: the set bits are the ring pixels that are not black.
struct KFillTables {
  // Indexed by the ring pattern, so a pass decides each pixel with one lookup instead of counting
  // groups again.
  std::array<bool, 256> white{}, black{};
  KFillTables() {
    // Bits 0, 2, 4 and 6, the corner positions of the ring.
    constexpr uint32_t kCorners = 0x55;
    for (uint32_t p = 0; p < 256; ++p) {
      const int32_t set = std::popcount(p), corners = std::popcount(p & kCorners);
      const bool connected = RingGroups(p) <= 1;
      // With exactly five set, the count of corners separates shapes: 0x3E (three sides, two
      // corners) fills, 0x1F (two sides, three corners) does not.
      white[p] = connected && (set > 5 || (set == 5 && corners == 2));
      const int32_t blacks = 8 - set;
      // The corners counted here are the ones that are not black. Pattern 0x07, a non-black top
      // row over five blacks, has two of them and one group, so the core is filled.
      black[p] = connected && (blacks == 8 || (blacks == 5 && corners == 2));
    }
  }
};

// Columns first to last, both inclusive. A run may contain short gaps of black pixels, so being
// inside one does not make a pixel non-black.
struct RowRun {
  int32_t first;
  int32_t last;
};

// Works on a copy with one byte per pixel, in which black cells lie at the low end and white ones
// at the high end. A pass writes its marker value, which its own test does not yet take for the
// fill colour, so fills made earlier in a pass do not influence later pixels of that pass.
// Construct, Run, then Store: the bitmap changes only in Store.
class KFill {
 public:
  // The map's size is computed from w_ and h_, so those two must stay declared before map_.
  KFill(TIEBitmap& bitmap) : w_(bitmap.GetWidth()), h_(bitmap.GetHeight()), map_(size_t(w_) * size_t(h_)) {
    for (int32_t y = 0; y < h_; ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int32_t x = 0; x < w_; ++x) {
        const bool border = x == 0 || y == 0 || x == w_ - 1 || y == h_ - 1;
        // Border cells count as black whatever their pixel holds. They serve only as ring
        // neighbours, since the passes and Store leave the outermost rows and columns out.
        at(x, y) = !border && Bit(row, x) ? 255 : 0;
      }
    }
    runs_.resize(size_t(h_));
  }

  void Run(int32_t iterations) {
    // The tables depend on nothing but the pattern, so one set, built at first use, serves all
    // images.
    static const KFillTables tables;
    // The first pass fills black and records the non-black runs of every row.
    std::vector<int32_t> filled = {Pass(tables, false, true)};
    white_ -= 1;
    bool whiteDirection = true;
    // The first pass counts towards iterations. The markers move one step closer with each pass
    // and must not meet, or a cell's value would no longer tell its colour; this ends the loop
    // after 252 passes in all, however many are asked for.
    while (static_cast<int32_t>(filled.size()) < iterations && black_ + 1 < white_) {
      const size_t n = filled.size();
      // Two passes in a row without a fill end the work early.
      if (n >= 2 && filled[n - 1] == 0 && filled[n - 2] == 0) break;
      filled.push_back(Pass(tables, whiteDirection, false));
      if (whiteDirection) {
        ++black_;
      } else {
        --white_;
      }
      if (filled[n - 1] != 0) whiteDirection = !whiteDirection;
    }
  }

  void Store(TIEBitmap& bitmap) const {
    for (int32_t y = 1; y < h_ - 1; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int32_t x = 1; x < w_ - 1; ++x) {
        const uint8_t v = at(x, y);
        // Both comparisons include the marker itself, so that the fills of the last pass are
        // stored as well. The black marker stays below the white one, so no cell matches both.
        if (v <= black_) PutBit(row, x, false);
        if (v >= white_) PutBit(row, x, true);
      }
    }
  }

 private:
  uint8_t& at(int32_t x, int32_t y) { return map_[size_t(y) * size_t(w_) + size_t(x)]; }
  uint8_t at(int32_t x, int32_t y) const { return map_[size_t(y) * size_t(w_) + size_t(x)]; }

  // One pass in a direction; returns the pixels filled.
  int32_t Pass(const KFillTables& tables, bool white, bool recordRuns) {
    int32_t filled = 0;
    // Starting at 1 and stopping before the last row and column keeps all eight ring positions
    // inside the map. An image less than three pixels wide or high has no pixel to visit.
    for (int32_t y = 1; y < h_ - 1; ++y) {
      const auto visit = [&](int32_t x) {
        const uint8_t v = at(x, y);
        // The value was read before any fill, so a pixel that this same pass turns black is still
        // recorded and later passes come back to it.
        if (recordRuns && v >= black_) Extend(runs_[size_t(y)], x);
        if (white ? v > white_ : v < black_) return;  // already of the fill colour
        uint32_t pattern = 0;
        for (int32_t i = 0; i < 8; ++i) {
          const uint8_t r = at(x + kRingX[i], y + kRingY[i]);
          if (white ? r > white_ : r >= black_) pattern |= 1u << i;
        }
        // The pattern is a full index from 0 to 255, so the lookup needs no range check.
        if (!(white ? tables.white[pattern] : tables.black[pattern])) return;
        at(x, y) = static_cast<uint8_t>(white ? white_ : black_);
        ++filled;
      };
      if (recordRuns) {
        for (int32_t x = 1; x < w_ - 1; ++x) visit(x);
      } else {
        // The runs are widened by one column on each side to reach the black pixels beside them,
        // then limited to the inner columns. Pixels outside are not visited after the first pass.
        for (const RowRun& run : runs_[size_t(y)])
          for (int32_t x = std::max(run.first - 1, 1); x <= std::min(run.last + 1, w_ - 2); ++x) visit(x);
      }
    }
    return filled;
  }

  // Expects the columns of a row in ascending order. Columns 10 and 14 give the run 10 to 14; a
  // following 19 is five away and begins a new one. Separate runs lie far enough apart that
  // widening each by one column does not make them overlap, so no pixel is visited twice in a
  // pass.
  static void Extend(std::vector<RowRun>& runs, int32_t x) {
    if (!runs.empty() && x - runs.back().last <= kRunJoin) {
      runs.back().last = x;
    } else {
      runs.push_back({x, x});
    }
  }

  int32_t w_, h_;
  std::vector<uint8_t> map_;
  std::vector<std::vector<RowRun>> runs_;
  // Filled cells take the marker of their pass; a cell is black below the black marker and
  // white above the white marker.
  int32_t black_ = 1;
  int32_t white_ = 254;
};

}  // namespace

void IEFloydSteinbergTo1Bit(TIEBitmap& bitmap, const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TIEBitmap bits;
  if (!bits.Allocate(w, h, ie1g)) return;
  // Error carried into the row being converted and into the one below it. Doubles keep the
  // sixteenths and the negative errors.
  std::vector<double> current(size_t(w), 0.0), next(size_t(w), 0.0);
  {
    TIEAccessScope reading(bitmap, ieaRead);
    TIEAccessScope writing(bits, ieaWrite);
    std::vector<uint8_t> out(size_t(bits.GetRowLen()));
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const TIERGBTriple*>(bitmap.GetScanline(y));
      // After the swap this buffer still holds the errors already used up, which must not be added
      // a second time.
      std::fill(next.begin(), next.end(), 0.0);
      // White pixels are only ever OR-ed in, so the row has to start all black; unused bits at its
      // end stay 0.
      std::fill(out.begin(), out.end(), uint8_t{0});
      const bool rightwards = (y & 1) == 0;
      const int32_t d = rightwards ? 1 : -1;
      for (int32_t k = 0; k < w; ++k) {
        const int32_t x = rightwards ? k : w - 1 - k;
        // Grey 100 without carried error becomes black and leaves an error of 100: 43.75 goes to
        // the next pixel, 31.25 straight below, 18.75 below and behind, 6.25 below and ahead. A
        // next pixel of grey 100 then stands at 143.75 and becomes white.
        const double v = IEGray8(row[x]) + current[size_t(x)];
        const double level = std::floor(v + 0.5) >= 128 ? 255 : 0;
        if (level != 0) out[size_t(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        const double e = v - level;
        next[size_t(x)] += 5 * e / 16;
        // Shares that would fall outside the row are dropped, not given to other pixels.
        if (x + d >= 0 && x + d < w) {
          current[size_t(x + d)] += 7 * e / 16;
          next[size_t(x + d)] += e / 16;
        }
        if (x - d >= 0 && x - d < w) next[size_t(x - d)] += 3 * e / 16;
      }
      std::memcpy(bits.GetScanline(y), out.data(), out.size());
      std::swap(current, next);
      progress.Report(y * 100.0 / h);
    }
  }
  // Comes after the block, so both access scopes have ended before the image is replaced.
  bitmap.Assign(&bits);
}

void IERemoveIsolatedPixels(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count,
                            int32_t color) {
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap.GetWidth());
  y2 = std::min(y2, bitmap.GetHeight());
  if (x1 >= x2 || y1 >= y2) return;
  const int32_t w = x2 - x1, h = y2 - y1;
  const bool white = color != 0;
  // Counters with a one-cell margin: cell (x + 1, y + 1) belongs to pixel (x1 + x, y1 + y).
  std::vector<uint8_t> counts(size_t(w + 2) * size_t(h + 2));
  // A cell holds at most 9, so a byte is enough. The margin takes what pixels at the rectangle's
  // edge add beyond it, which spares the counting loop any bounds test.
  const auto cell = [&](int32_t x, int32_t y) -> uint8_t& { return counts[size_t(y) * size_t(w + 2) + size_t(x)]; };
  const TIERowTable rows(bitmap, ieaReadWrite);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (Bit(rows[y1 + y], x1 + x) == white)
        for (int32_t dy = 0; dy < 3; ++dy)
          for (int32_t dx = 0; dx < 3; ++dx) ++cell(x + dx, y + dy);
  // Changes start only after all counting is done, so removing one pixel does not alter the
  // decision for its neighbours.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t n = cell(x + 1, y + 1);
      // The pixel's own colour needs no test: one that already has the other colour is just
      // written again unchanged. With count 1 only single pixels go; with count 2 a lone pair goes
      // too, as each of the two sees both.
      if (n >= 1 && n <= count) PutBit(rows[y1 + y], x1 + x, !white);
    }
}

void IEKFill(TIEBitmap& bitmap, bool invert, int32_t iterations) {
  // Run makes its first pass whatever the number, so a count of zero or less has to be stopped
  // here.
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty() || iterations <= 0) return;
  if (invert) IEInvertBitmap(bitmap);
  KFill filter(bitmap);
  filter.Run(iterations);
  filter.Store(bitmap);
  if (invert) IENegative(bitmap, 0, 0, bitmap.GetWidth(), bitmap.GetHeight());
}

double IEDominantColor(TIEBitmap& bitmap, TIERGBTriple& color) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (bitmap.IsEmpty() || (format != ie1g && format != ie24RGB)) return -1;
  const double pixels = double(bitmap.GetWidth()) * bitmap.GetHeight();
  TIEAccessScope reading(bitmap, ieaRead);
  if (format == ie1g) {
    // White pixels counted eight bytes at a time, then byte by byte, the pixels of a last
    // partial byte one by one.
    const int32_t bytes = bitmap.GetWidth() / 8;
    int64_t whites = 0;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      int32_t b = 0;
      for (; b + 8 <= bytes; b += 8) {
        // Copying the bytes avoids an unaligned read, and the byte order does not matter for
        // counting bits. A width of 70 takes one word and then six single pixels, so padding bits
        // are not counted.
        uint64_t word;
        std::memcpy(&word, row + b, sizeof word);
        whites += std::popcount(word);
      }
      for (; b < bytes; ++b) whites += std::popcount(row[b]);
      for (int32_t x = bytes * 8; x < bitmap.GetWidth(); ++x) whites += Bit(row, x);
    }
    const int64_t blacks = int64_t(pixels) - whites;
    // An equal number of both colours gives white.
    color = whites >= blacks ? TIERGBTriple{255, 255, 255} : TIERGBTriple{0, 0, 0};
    return double(std::max(whites, blacks)) * 100 / pixels;
  }
  // Each key's value is its position in the two lists of counts and colours.
  THash1 keys(kColorHashBits);
  std::vector<int64_t> counts;
  std::vector<TIERGBTriple> colours;
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const TIERGBTriple*>(bitmap.GetScanline(y));
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
      int32_t bucket = 0;
      THash1Item* item = nullptr;
      // A true result means the colour is new: its list position is stored with the key and both
      // lists grow together, keeping their indices in step.
      if (keys.Insert(IETripleToPacked(row[x]), bucket, item)) {
        keys.SetValue(bucket, item, static_cast<int64_t>(counts.size()));
        counts.push_back(1);
        colours.push_back(row[x]);
      } else {
        ++counts[size_t(keys.GetValue(bucket, item))];
      }
    }
  }
  int64_t best = -1;
  for (bool more = keys.IterateFirst(); more; more = keys.IterateNext()) {
    const auto index = static_cast<size_t>(keys.IterateValue());
    // Only a greater count replaces the best, so among equally frequent colours the first in the
    // table's iteration order wins.
    if (best < 0 || counts[index] > counts[size_t(best)]) best = static_cast<int64_t>(index);
  }
  color = colours[size_t(best)];
  return double(counts[size_t(best)]) * 100 / pixels;
}

bool IEContentBounds(TIEBitmap& bitmap, int32_t tolerance, const TIERGBTriple& color, TRect& rect) {
  if (bitmap.IsEmpty()) return false;
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // A difference equal to the tolerance is still background: with 200 and a tolerance of 10, 210
  // is within and 211 is content. One channel is enough.
  const auto content = [&](const TIERGBTriple& p) {
    return std::abs(p.r - color.r) > tolerance || std::abs(p.g - color.g) > tolerance ||
           std::abs(p.b - color.b) > tolerance;
  };
  // First and last content column of every row (first = w for a row without content).
  std::vector<int32_t> first(size_t(h), w), last(size_t(h), -1);
  std::vector<TIERGBTriple> colours(static_cast<size_t>(w));
  TIEAccessScope reading(bitmap, ieaRead);
  for (int32_t y = 0; y < h; ++y) {
    IEImageRowToBGR(bitmap, bitmap.GetScanline(y), colours.data());
    for (int32_t x = 0; x < w; ++x)
      if (content(colours[size_t(x)])) {
        first[size_t(y)] = std::min(first[size_t(y)], x);
        last[size_t(y)] = x;
      }
  }
  int32_t top = 0;
  while (top < h && last[size_t(top)] < 0) ++top;
  // Also guards the search from the bottom, which has no bounds test and relies on a row with
  // content existing.
  if (top == h) return false;
  int32_t bottom = h - 1;
  while (last[size_t(bottom)] < 0) --bottom;
  // Rows without content in between hold w and -1, which cannot win the minimum or the maximum.
  rect = TRect{*std::min_element(first.begin() + top, first.end()), top,
               *std::max_element(last.begin() + top, last.end()), bottom};
  return true;
}

TRect IEAlphaBoundingBox(TIEBitmap& bitmap) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (!bitmap.HasAlphaChannel()) return TRect{0, 0, w - 1, h - 1};
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  // Starts inside out, so the first non-zero value sets all four edges; if none is found, this is
  // the result.
  TRect box{w, h, -1, -1};
  TIEAccessScope reading(alpha, ieaRead);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = alpha.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      if (row[x] == 0) continue;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      // Rows are visited downwards, so the latest one with a hit is the lowest.
      box.Bottom = y;
    }
  }
  return box;
}

void IEExpand1BitTo24(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress) {
  // The same object cannot be both, as allocating dest would discard the pixels still to be read.
  if (source.GetPixelFormat() != ie1g || source.IsEmpty() || &source == &dest) return;
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  if (!dest.Allocate(w, h, ie24RGB)) return;
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  std::vector<uint8_t> bits(size_t(source.GetRowLen()));
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(bits.data(), source.GetScanline(y), bits.size());
    IEExpand1BitRow24(bits.data(), dest.GetScanline(y), w);
    // The added half keeps the value below 100 even on the last row: 100 rows end at about 99.5.
    progress.Report(100 / (h + 0.5) * (y + 1));
  }
}

void IEConvertTBitmap1To24(TBitmap& source, TBitmap& dest, const TIEProcProgress& progress) {
  if (source.GetPixelFormat() != pf1bit || &source == &dest) return;
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  // The format is switched while dest has a single pixel, and only then is it given its full size.
  if (!dest.SetSize(1, 1) || !dest.SetPixelFormat(pf24bit) || !dest.SetSize(w, h)) return;
  std::vector<uint8_t> bits(size_t(source.RowBytes()));
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(bits.data(), source.ScanLine(y), bits.size());
    IEExpand1BitRow24(bits.data(), dest.ScanLine(y), w);
    progress.Report(100 / (h + 0.5) * (y + 1));
  }
}

void IEReduceColors(TIEBitmap& bitmap, int32_t nColors, std::span<TIERGBTriple> palette,
                    const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || nColors < 1) return;
  std::vector<TIERGBTriple> own;
  // A palette that is too short is left unwritten and a local one is used instead; own is declared
  // outside this block because the span refers to it until the end.
  if (palette.size() < size_t(nColors)) {
    own.resize(size_t(nColors));
    palette = own;
  }
  // Built from the whole image before the loop starts overwriting pixels in place.
  const TIEQuantizer quantizer(bitmap, palette.first(size_t(nColors)), nColors);
  const int32_t h = bitmap.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<TIERGBTriple*>(bitmap.GetScanline(y));
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) row[x] = palette[size_t(quantizer.RGBToIndex(row[x]))];
    progress.Report(100 / (h + 0.5) * (y + 1));
  }
}
