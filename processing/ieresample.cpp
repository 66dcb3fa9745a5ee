// Nearest-neighbour stretch and fast linear resample (see ieresample.h).
#include "processing/ieresample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"

namespace {

// Fractions of a source position kept in 17 bits.
constexpr int64_t kFractionOne = 131072;

// Reports whole percentages, each one once.
class Progress {
 public:
  Progress(void* sender, const TIEResampleProgress& onProgress) : sender_(sender), onProgress_(onProgress) {}
  void Report(double percent) {
    if (!onProgress_) return;
    const auto whole = static_cast<int32_t>(std::trunc(percent));
    if (whole == last_) return;
    last_ = whole;
    onProgress_(sender_, whole);
  }

 private:
  void* sender_;
  const TIEResampleProgress& onProgress_;
  int32_t last_ = -1;
};

bool SameFormatAndNotEmpty(TIEBitmap& source, TIEBitmap& dest) {
  return !source.IsEmpty() && !dest.IsEmpty() && source.GetPixelFormat() == dest.GetPixelFormat();
}

// --- Fast linear ---------------------------------------------------------------------------

struct Column {
  int32_t x0;      // first source column
  int32_t xe;      // last source column of the span (shrinking)
  int64_t weight;  // fraction of the way to the next column (growing)
};

template <int Channels>
void FastLinear(TIEBitmap& source, TIEBitmap& dest, void* sender, const TIEResampleProgress& onProgress) {
  const int32_t sw = source.GetWidth();
  const int32_t sh = source.GetHeight();
  const int32_t dw = dest.GetWidth();
  const int32_t dh = dest.GetHeight();
  const double sx = double(dw) / sw;
  const double sy = double(dh) / sh;
  if (dw == sw && dh == sh) {
    source.CopyRectTo(dest, 0, 0, 0, 0, sw, sh);
    return;
  }
  Progress progress(sender, onProgress);
  const double step = 100.0 / (sh + dh + 0.5);

  std::vector<Column> columns(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) {
    const double at = i / sx;
    const auto x0 = static_cast<int32_t>(at);
    const auto xe = static_cast<int32_t>(std::min(i + 1, dw - 1) / sx + 1e-10);
    columns[size_t(i)] = {std::min(x0, sw - 1), std::clamp(xe, std::min(x0, sw - 1), sw - 1),
                          static_cast<int64_t>((at - x0) * kFractionOne)};
  }

  // Columns first, into a work image of the destination's width and the source's height (it
  // goes to a file when large, like any image).
  TIEBitmap work(dw, sh, source.GetPixelFormat());
  if (work.IsEmpty()) return;
  const bool grow = sx > 1;
  {
    TIEAccessScope reading(source, ieaRead);
    TIEAccessScope writing(work, ieaWrite);
    for (int32_t y = 0; y < sh; ++y) {
      const uint8_t* in = source.GetScanline(y);
      uint8_t* out = work.GetScanline(y);
      for (int32_t i = 0; i < dw; ++i) {
        const Column& c = columns[size_t(i)];
        for (int k = 0; k < Channels; ++k) {
          if (grow) {
            const int64_t a = in[c.x0 * Channels + k];
            const int64_t b = in[std::min(c.x0 + 1, sw - 1) * Channels + k];
            out[i * Channels + k] = static_cast<uint8_t>(a + (b - a) * c.weight / kFractionOne);
          } else {
            int64_t sum = 0;
            for (int32_t x = c.x0; x <= c.xe; ++x) sum += in[x * Channels + k];
            out[i * Channels + k] = static_cast<uint8_t>(sum / (c.xe - c.x0 + 1));
          }
        }
      }
      progress.Report(step * y);
    }
  }

  // Then rows, from the work image into the destination.
  const size_t rowBytes = size_t(dw) * Channels;
  std::vector<uint8_t> first(rowBytes);
  std::vector<int64_t> sums(rowBytes);
  TIEAccessScope reading(work, ieaRead);
  for (int32_t j = 0; j < dh; ++j) {
    if (sy > 1) {
      const double at = j / sy;
      const int32_t y0 = std::min(static_cast<int32_t>(at), sh - 1);
      const int64_t weight = static_cast<int64_t>((at - static_cast<int32_t>(at)) * kFractionOne);
      std::memcpy(first.data(), work.GetScanline(y0), rowBytes);
      const uint8_t* second = work.GetScanline(std::min(y0 + 1, sh - 1));
      uint8_t* out = dest.GetScanline(j);
      for (size_t n = 0; n < rowBytes; ++n) {
        const int64_t a = first[n];
        out[n] = static_cast<uint8_t>(a + (second[n] - a) * weight / kFractionOne);
      }
    } else {
      const int32_t y0 = std::min(static_cast<int32_t>(j / sy), sh - 1);
      const int32_t ye = std::clamp(static_cast<int32_t>(std::min(j + 1, dh - 1) / sy), y0, sh - 1);
      std::fill(sums.begin(), sums.end(), 0);
      for (int32_t y = y0; y <= ye; ++y) {
        const uint8_t* row = work.GetScanline(y);
        for (size_t n = 0; n < rowBytes; ++n) sums[n] += row[n];
      }
      uint8_t* out = dest.GetScanline(j);
      for (size_t n = 0; n < rowBytes; ++n) out[n] = static_cast<uint8_t>(sums[n] / (ye - y0 + 1));
    }
    progress.Report(step * (sh + j));
  }
}

}  // namespace

TIEBitmap* IEStretchNearest(TIEBitmap& source, TIEBitmap& dest, void* sender, const TIEResampleProgress& onProgress) {
  if (!SameFormatAndNotEmpty(source, dest)) return &dest;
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

  Progress progress(sender, onProgress);
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  // Rows are built here and copied out: the rows of a file-located image are only valid until
  // the next row is asked for, and a growing stretch repeats each source row.
  std::vector<uint8_t> row(size_t(dest.GetRowLen()));
  int32_t built = -1;
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t y = std::min(static_cast<int32_t>(j * gy), sh - 1);
    if (y != built) {
      const uint8_t* in = source.GetScanline(y);
      std::fill(row.begin(), row.end(), 0);
      if (bits == 1) {
        for (int32_t i = 0; i < dw; ++i) {
          const int32_t x = columns[size_t(i)];
          if (in[x >> 3] & (0x80 >> (x & 7))) row[size_t(i >> 3)] |= uint8_t(0x80 >> (i & 7));
        }
      } else {
        for (int32_t i = 0; i < dw; ++i)
          std::memcpy(row.data() + size_t(i) * pixelBytes, in + size_t(columns[size_t(i)]) * pixelBytes, pixelBytes);
      }
      built = y;
    }
    std::memcpy(dest.GetScanline(j), row.data(), row.size());
    progress.Report(j * 100.0 / (dh + 0.5));
  }
  if (format == ie8p) source.CopyPaletteTo(&dest);
  return &dest;
}

void IEResampleFastLinear24(TIEBitmap& source, TIEBitmap& dest, void* sender, const TIEResampleProgress& onProgress) {
  if (SameFormatAndNotEmpty(source, dest) && source.GetPixelFormat() == ie24RGB)
    FastLinear<3>(source, dest, sender, onProgress);
}

void IEResampleFastGray8(TIEBitmap& source, TIEBitmap& dest, void* sender, const TIEResampleProgress& onProgress) {
  if (SameFormatAndNotEmpty(source, dest) && source.GetPixelFormat() == ie8g)
    FastLinear<1>(source, dest, sender, onProgress);
}
