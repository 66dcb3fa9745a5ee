// Nearest-neighbour stretch, fast linear resample, projections and box average (see
// ieresample.h).
#include "processing/ieresample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "processing/ierowtable.h"

namespace {

// Fractions of a source position kept in 17 bits.
constexpr int64_t kFractionOne = 131072;

bool SameFormatAndNotEmpty(TIEBitmap& source, TIEBitmap& dest) {
  return !source.IsEmpty() && !dest.IsEmpty() && source.GetPixelFormat() == dest.GetPixelFormat();
}

// --- Fast linear ---------------------------------------------------------------------------

struct Column {
  int32_t x0;      // first source column
  int32_t xe;      // last source column of the span (shrinking)
  int64_t weight;  // fraction of the way to the next column (growing)
};

// The fast linear resample of an image of sw x sh pixels into dest, its rows taken one at a
// time, top first: each row's columns as it comes, then every destination row whose source rows
// have all come. Only the last two column-resampled rows are kept (a growing image mixes two
// neighbours; a shrinking one sums its span as it comes, the row at the border of two spans
// counting in both), so that no image of the source's height is needed beside the source.
template <int Channels>
class TFastLinear {
 public:
  TFastLinear(int32_t sw, int32_t sh, TIEBitmap& dest, const TIEProcProgress& reporter)
      : Sw(sw), Sh(sh), Dw(dest.GetWidth()), Dh(dest.GetHeight()), Dest(dest), Progress(reporter),
        Sx(double(Dw) / sw), Sy(double(Dh) / sh), Step(100.0 / (sh + Dh + 0.5)),
        RowBytes(size_t(Dw) * Channels), Previous(RowBytes), Current(RowBytes), Sums(RowBytes) {
    Columns.resize(static_cast<size_t>(Dw));
    for (int32_t i = 0; i < Dw; ++i) {
      const double at = i / Sx;
      const auto x0 = static_cast<int32_t>(at);
      const auto xe = static_cast<int32_t>(std::min(i + 1, Dw - 1) / Sx + 1e-10);
      Columns[size_t(i)] = {std::min(x0, sw - 1), std::clamp(xe, std::min(x0, sw - 1), sw - 1),
                            static_cast<int64_t>((at - x0) * kFractionOne)};
    }
  }

  // Source row y (Channels x sw bytes), rows coming in order from 0.
  void Row(int32_t y, const uint8_t* in) {
    std::swap(Previous, Current);
    uint8_t* out = Current.data();
    const bool grow = Sx > 1;
    for (size_t i = 0; i < Columns.size(); ++i) {
      const Column& c = Columns[i];
      for (int k = 0; k < Channels; ++k) {
        if (grow) {
          const int64_t a = in[c.x0 * Channels + k];
          const int64_t b = in[std::min(c.x0 + 1, Sw - 1) * Channels + k];
          out[i * Channels + k] = static_cast<uint8_t>(a + (b - a) * c.weight / kFractionOne);
        } else {
          int64_t sum = 0;
          for (int32_t x = c.x0; x <= c.xe; ++x) sum += in[x * Channels + k];
          out[i * Channels + k] = static_cast<uint8_t>(sum / (c.xe - c.x0 + 1));
        }
      }
    }
    if (Sy > 1) {
      Mix(y);
    } else {
      Average(y);
    }
    Progress.ReportChanged(Step * (y + Done));
  }

 private:
  // Growing: destination row j lies at j / Sy between the rows y0 and y0 + 1 (the last row
  // alone at the bottom), and is made as soon as the second has come.
  void Mix(int32_t y) {
    for (; Done < Dh; ++Done) {
      const double at = Done / Sy;
      const int32_t y0 = std::min(static_cast<int32_t>(at), Sh - 1);
      if (std::min(y0 + 1, Sh - 1) > y) return;
      const int64_t weight = static_cast<int64_t>((at - static_cast<int32_t>(at)) * kFractionOne);
      const uint8_t* first = y0 == y ? Current.data() : Previous.data();
      uint8_t* out = Dest.GetScanline(Done);
      for (size_t n = 0; n < RowBytes; ++n) {
        const int64_t a = first[n];
        out[n] = static_cast<uint8_t>(a + (Current[n] - a) * weight / kFractionOne);
      }
    }
  }

  // Shrinking: destination row j is the average of the rows y0 to ye of its span, made when
  // the last has come; the next span starts with that same row.
  void Average(int32_t y) {
    bool added = false;
    for (; Done < Dh; ++Done) {
      const int32_t y0 = std::min(static_cast<int32_t>(Done / Sy), Sh - 1);
      const int32_t ye = std::clamp(static_cast<int32_t>(std::min(Done + 1, Dh - 1) / Sy), y0, Sh - 1);
      if (y < y0) return;
      if (!added) {
        for (size_t n = 0; n < RowBytes; ++n) Sums[n] += Current[n];
        added = true;
      }
      if (y < ye) return;
      uint8_t* out = Dest.GetScanline(Done);
      for (size_t n = 0; n < RowBytes; ++n) out[n] = static_cast<uint8_t>(Sums[n] / (ye - y0 + 1));
      std::fill(Sums.begin(), Sums.end(), 0);
      added = false;
    }
  }

  const int32_t Sw, Sh, Dw, Dh;
  TIEBitmap& Dest;
  TIEProcProgress Progress;
  const double Sx, Sy, Step;
  const size_t RowBytes;
  std::vector<Column> Columns;
  std::vector<uint8_t> Previous, Current;  // the last two rows of the column pass
  std::vector<int64_t> Sums;               // of the span of destination row Done
  int32_t Done = 0;                        // destination rows made
};

template <int Channels>
void FastLinear(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& reporter) {
  const int32_t sw = source.GetWidth();
  const int32_t sh = source.GetHeight();
  if (dest.GetWidth() == sw && dest.GetHeight() == sh) {
    source.CopyRectTo(dest, 0, 0, 0, 0, sw, sh);
    return;
  }
  TFastLinear<Channels> resample(sw, sh, dest, reporter);
  TIEAccessScope reading(source, ieaRead);
  for (int32_t y = 0; y < sh; ++y) resample.Row(y, source.GetScanline(y));
}

// --- Nearest pixel ---------------------------------------------------------------------------

// Copies the source pixel of each destination column into row: a copy of a known size per
// pixel, which the compiler makes a move or two, not a library call. next, when given, is the
// source row gathered after this one: every fourth pixel asks for the same place of it to be
// fetched into the cache, so that its lines arrive while this row is gathered (a shrinking
// stretch reads rows that lie apart, which the processor does not foresee).
template <size_t Bytes>
void GatherPixels(uint8_t* row, const uint8_t* in, const uint8_t* next, const std::vector<int32_t>& columns) {
  const auto gather = [&](size_t i, size_t bytes) {
    if (next != nullptr && i % 4 == 0) __builtin_prefetch(next + size_t(columns[i]) * Bytes);
    std::memcpy(row + i * Bytes, in + size_t(columns[i]) * Bytes, bytes);
  };
  size_t i = 0;
  if constexpr (Bytes == 3) {
    // Four bytes at a time, the fourth overwritten by the next pixel, up to the first pixel
    // taken from the last source column read (whose fourth byte may lie past the row).
    const size_t wide =
        columns.empty() ? 0
                        : size_t(std::lower_bound(columns.begin(), columns.end(), columns.back()) -
                                 columns.begin());
    for (; i < wide; ++i) gather(i, 4);
  }
  for (; i < columns.size(); ++i) gather(i, Bytes);
}

void GatherPixels(uint8_t* row, const uint8_t* in, const uint8_t* next, const std::vector<int32_t>& columns,
                  size_t pixelBytes) {
  switch (pixelBytes) {
    case 1:
      return GatherPixels<1>(row, in, next, columns);
    case 2:
      return GatherPixels<2>(row, in, next, columns);
    case 3:
      return GatherPixels<3>(row, in, next, columns);
    case 4:
      return GatherPixels<4>(row, in, next, columns);
    case 6:
      return GatherPixels<6>(row, in, next, columns);
    default:
      for (size_t i = 0; i < columns.size(); ++i)
        std::memcpy(row + i * pixelBytes, in + size_t(columns[i]) * pixelBytes, pixelBytes);
  }
}

// Gathers a 1-bit row: each destination byte is built from its eight source bits in a register
// and stored once. Bits past the last pixel are 0.
void GatherBits(uint8_t* row, const uint8_t* in, const std::vector<int32_t>& columns) {
  const size_t width = columns.size();
  size_t i = 0;
  for (; i + 8 <= width; i += 8) {
    unsigned byte = 0;
    for (size_t b = 0; b < 8; ++b) {
      const int32_t x = columns[i + b];
      byte = byte << 1 | ((in[x >> 3] >> (7 - (x & 7))) & 1u);
    }
    row[i >> 3] = uint8_t(byte);
  }
  if (i < width) {
    unsigned byte = 0;
    for (size_t b = 0; b < 8; ++b) {
      const int32_t x = i + b < width ? columns[i + b] : -1;
      byte = byte << 1 | (x >= 0 ? (in[x >> 3] >> (7 - (x & 7))) & 1u : 0u);
    }
    row[i >> 3] = uint8_t(byte);
  }
}

}  // namespace

TIEBitmap* IEStretchNearest(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& reporter) {
  // An image stretched onto itself keeps its size: nothing changes.
  if (!SameFormatAndNotEmpty(source, dest) || &source == &dest) return &dest;
  const int32_t sw = source.GetWidth();
  const int32_t sh = source.GetHeight();
  const int32_t dw = dest.GetWidth();
  const int32_t dh = dest.GetHeight();
  const double gx = double(sw) / dw;
  const double gy = double(sh) / dh;
  const TIEPixelFormat format = source.GetPixelFormat();
  const int32_t bits = IEBitsPerPixel[format];
  const size_t pixelBytes = size_t(bits / 8);

  std::vector<int32_t> columns(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) columns[size_t(i)] = std::min(static_cast<int32_t>(i * gx), sw - 1);
  // Each destination column takes the source column of its own index (as wide as the source):
  // rows are plain copies.
  bool sameColumns = dw == sw;
  for (int32_t i = 0; i < dw && sameColumns; ++i) sameColumns = columns[size_t(i)] == i;

  TIEProcProgress progress = reporter;
  const TIERowTable in(source, ieaRead);
  const TIERowTable out(dest, ieaWrite);
  if (!in.Complete() || !out.Complete()) return &dest;
  const size_t rowLen = size_t(dest.GetRowLen());
  int32_t built = -1;
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t y = std::min(static_cast<int32_t>(j * gy), sh - 1);
    uint8_t* row = out[j];
    if (y == built) {
      // A growing stretch repeats the row built last.
      std::memcpy(row, out[j - 1], rowLen);
    } else if (bits == 1) {
      const size_t used = (size_t(dw) + 7) / 8;
      if (sameColumns) {
        std::memcpy(row, in[y], used);
        if (dw % 8 != 0) row[used - 1] &= uint8_t(0xFF00 >> (dw % 8));  // no bits past the last pixel
      } else {
        GatherBits(row, in[y], columns);
      }
      std::memset(row + used, 0, rowLen - used);
    } else if (sameColumns) {
      std::memcpy(row, in[y], size_t(dw) * pixelBytes);
      std::memset(row + size_t(dw) * pixelBytes, 0, rowLen - size_t(dw) * pixelBytes);
    } else {
      const int32_t next = j + 1 < dh ? std::min(static_cast<int32_t>((j + 1) * gy), sh - 1) : y;
      GatherPixels(row, in[y], next != y ? in[next] : nullptr, columns, pixelBytes);
      std::memset(row + size_t(dw) * pixelBytes, 0, rowLen - size_t(dw) * pixelBytes);
    }
    built = y;
    progress.ReportChanged(j * 100.0 / (dh + 0.5));
  }
  if (format == ie8p) source.CopyPaletteTo(&dest);
  return &dest;
}

void IEResampleFastLinear24(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress) {
  if (SameFormatAndNotEmpty(source, dest) && source.GetPixelFormat() == ie24RGB) FastLinear<3>(source, dest, progress);
}

bool IEResampleFastLinearRows24(int32_t sw, int32_t sh, const TIERowFeed& feed, TIEBitmap& dest) {
  if (sw <= 0 || sh <= 0 || dest.IsEmpty() || dest.GetPixelFormat() != ie24RGB) return false;
  const bool copy = dest.GetWidth() == sw && dest.GetHeight() == sh;
  // Made at the first row, so that a feed that has no rows to give costs nothing.
  std::optional<TFastLinear<3>> resample;
  int32_t y = 0;
  const bool fed = feed([&](const uint8_t* row) {
    if (y >= sh) return;
    if (copy) {
      std::memcpy(dest.GetScanline(y), row, size_t(sw) * 3);
    } else {
      if (!resample) resample.emplace(sw, sh, dest, TIEProcProgress());
      resample->Row(y, row);
    }
    ++y;
  });
  return fed && y == sh;
}

void IEResampleFastGray8(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress) {
  if (SameFormatAndNotEmpty(source, dest) && source.GetPixelFormat() == ie8g) FastLinear<1>(source, dest, progress);
}

namespace {

// 255 for a set (white) bit of a 1-bit row, else 0.
inline int32_t BitLevel(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; }

// The inclusive span of source indexes that destination index k of a projection takes.
struct Span {
  int32_t first;
  int32_t last;
};
std::vector<Span> ProjectionSpans(int32_t sourceSize, int32_t destSize) {
  const double g = double(sourceSize) / destSize;
  std::vector<Span> spans(static_cast<size_t>(destSize));
  for (int32_t k = 0; k < destSize; ++k) {
    const int32_t last = std::min(static_cast<int32_t>(g * k), sourceSize - 1);
    const int32_t first = k == 0 ? 0 : std::min(static_cast<int32_t>(g * (k - 1)), last);
    spans[size_t(k)] = {first, last};
  }
  return spans;
}

// Fills dest (ie1g) from a source read through isWhite(row, x): with keepWhite a destination
// pixel is white when any pixel of its span is white, otherwise black when any is black.
template <typename F>
void Project(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, const TIEProcProgress& progress, F isWhite) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight();
  const int32_t dw = dest.GetWidth(), dh = dest.GetHeight();
  const std::vector<Span> columns = ProjectionSpans(sw, dw), rows = ProjectionSpans(sh, dh);
  // Per source column: whether any pixel of the current row span is of the winning colour.
  std::vector<uint8_t> winning(static_cast<size_t>(sw));
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  for (int32_t j = 0; j < dh; ++j) {
    std::fill(winning.begin(), winning.end(), uint8_t{0});
    for (int32_t y = rows[size_t(j)].first; y <= rows[size_t(j)].last; ++y) {
      const uint8_t* row = source.GetScanline(y);
      for (int32_t x = 0; x < sw; ++x)
        if (isWhite(row, x) == keepWhite) winning[size_t(x)] = 1;
    }
    uint8_t* out = dest.GetScanline(j);
    std::memset(out, 0, size_t(dest.GetRowLen()));
    for (int32_t k = 0; k < dw; ++k) {
      bool won = false;
      for (int32_t x = columns[size_t(k)].first; x <= columns[size_t(k)].last && !won; ++x) won = winning[size_t(x)] != 0;
      if (won == keepWhite) out[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
    }
    progress.Report(j * 100.0 / (dh + 0.5));
  }
}

bool PrepareProjection(TIEBitmap& source, TIEBitmap& dest, TIEPixelFormat sourceFormat) {
  if (source.GetPixelFormat() != sourceFormat || source.IsEmpty() || dest.GetWidth() < 1 || dest.GetHeight() < 1)
    return false;
  return dest.GetPixelFormat() == ie1g || dest.Allocate(dest.GetWidth(), dest.GetHeight(), ie1g);
}

}  // namespace

void IEResampleProject1Bit(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, const TIEProcProgress& progress) {
  if (!PrepareProjection(source, dest, ie1g)) return;
  Project(source, dest, keepWhite, progress, [](const uint8_t* row, int32_t x) { return BitLevel(row, x) != 0; });
}

void IEResampleProject24(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, const TIEProcProgress& progress) {
  if (!PrepareProjection(source, dest, ie24RGB)) return;
  // Black wins: black is every channel below 128; white wins: white is every channel above 128.
  if (keepWhite) {
    Project(source, dest, true, progress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + size_t(x) * 3;
      return p[0] > 128 && p[1] > 128 && p[2] > 128;
    });
  } else {
    Project(source, dest, false, progress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + size_t(x) * 3;
      return !(p[0] < 128 && p[1] < 128 && p[2] < 128);
    });
  }
}

void IEResampleFast1Bit(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& reporter) {
  if (source.GetPixelFormat() != ie1g || dest.GetPixelFormat() != ie24RGB || source.IsEmpty() || dest.IsEmpty()) return;
  const int32_t sw = source.GetWidth(), sh = source.GetHeight();
  const int32_t dw = dest.GetWidth(), dh = dest.GetHeight();
  const double sx = double(dw) / sw, sy = double(dh) / sh;
  if (dw == sw && dh == sh) {
    source.CopyRectTo(dest, 0, 0, 0, 0, sw, sh);
    return;
  }
  if (sx < 1 && sy < 1) {
    IEResampleBoxAverage(source, 0, 0, dest, sh - 1, sw - 1);
    return;
  }
  TIEProcProgress progress = reporter;
  const double step = 100.0 / (sh + dh + 0.5);
  // The fixed-point blend, the product shifted right (rounding toward minus infinity).
  const auto blend = [](int64_t a, int64_t b, int64_t f) { return static_cast<uint8_t>(a + (((b - a) * f) >> 17)); };
  std::vector<int32_t> x0(static_cast<size_t>(dw));
  std::vector<int64_t> fraction(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) {
    const double at = i / sx;
    x0[size_t(i)] = std::min(static_cast<int32_t>(at), sw - 1);
    fraction[size_t(i)] = static_cast<int64_t>((at - static_cast<int32_t>(at)) * kFractionOne);
  }
  std::vector<uint8_t> work(size_t(dw) * size_t(sh));
  {
    TIEAccessScope reading(source, ieaRead);
    for (int32_t y = 0; y < sh; ++y) {
      const uint8_t* in = source.GetScanline(y);
      uint8_t* out = work.data() + size_t(y) * size_t(dw);
      for (int32_t i = 0; i < dw; ++i) {
        const int32_t x = x0[size_t(i)];
        out[i] = blend(BitLevel(in, x), BitLevel(in, std::min(x + 1, sw - 1)), fraction[size_t(i)]);
      }
      progress.ReportChanged(step * y);
    }
  }
  TIEAccessScope writing(dest, ieaWrite);
  for (int32_t j = 0; j < dh; ++j) {
    const double at = j / sy;
    const int32_t y = std::min(static_cast<int32_t>(at), sh - 1);
    const auto f = static_cast<int64_t>((at - static_cast<int32_t>(at)) * kFractionOne);
    const uint8_t* a = work.data() + size_t(y) * size_t(dw);
    const uint8_t* b = work.data() + size_t(std::min(y + 1, sh - 1)) * size_t(dw);
    uint8_t* out = dest.GetScanline(j);
    for (int32_t i = 0; i < dw; ++i) std::memset(out + size_t(i) * 3, blend(a[i], b[i], f), 3);
    progress.ReportChanged(step * (sh + j));
  }
}
