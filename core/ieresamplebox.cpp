// Box-average reduction of black-and-white images (see ieresamplebox.h).
#include "core/ieresamplebox.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"

namespace {

struct Span {
  int32_t first;
  int32_t last;
};

// Span of destination cell i over a source extent of n pixels starting at origin, each
// bound kept inside 0..limit - 1. leadHalf is the half cell before the centre, trailHalf the
// one after it (the rows use the truncated cell size for the latter).
std::vector<Span> Spans(int32_t cells, int32_t origin, double f, double leadHalf, double trailHalf, int32_t limit) {
  std::vector<Span> spans(static_cast<size_t>(cells));
  for (int32_t i = 0; i < cells; ++i) {
    const auto a = origin + static_cast<int32_t>(std::trunc(f * i - leadHalf));
    const auto b = origin + static_cast<int32_t>(std::trunc(trailHalf + f * i));
    spans[static_cast<size_t>(i)] = {std::clamp(a, 0, limit - 1), std::clamp(b, 0, limit - 1)};
  }
  return spans;
}

// Set bits of every byte value: a lookup, as the processors the program is built for need not
// have a bit-count instruction (std::popcount then becomes a library call per byte).
constexpr std::array<uint8_t, 256> kBitsSet = [] {
  std::array<uint8_t, 256> table{};
  for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<uint8_t>(std::popcount(v));
  return table;
}();

// Set bits among bits first..last (inclusive, most significant bit first) of a row.
int32_t CountWhite(const uint8_t* row, int32_t first, int32_t last) {
  const int32_t b0 = first >> 3;
  const int32_t b1 = last >> 3;
  const unsigned headMask = 0xFFu >> (first & 7);
  const unsigned tailMask = (0xFF00u >> ((last & 7) + 1)) & 0xFFu;
  if (b0 == b1) return kBitsSet[row[b0] & headMask & tailMask];
  int32_t n = kBitsSet[row[b0] & headMask];
  for (int32_t b = b0 + 1; b < b1; ++b) n += kBitsSet[row[b]];
  return n + kBitsSet[row[b1] & tailMask];
}

}  // namespace

void IEResampleBoxAverage(TIEBitmap& source, int32_t x1, int32_t y1, TIEBitmap& dest, int32_t y2, int32_t x2) {
  if (source.IsEmpty() || dest.IsEmpty() || source.GetPixelFormat() != ie1g || dest.GetPixelFormat() != ie24RGB) {
    return;
  }
  const int32_t dw = dest.GetWidth();
  const int32_t dh = dest.GetHeight();
  const double fx = (double(x2) - x1 + 1) / dw;
  const double fy = (double(y2) - y1 + 1) / dh;
  const std::vector<Span> columns = Spans(dw, x1, fx, fx / 2, fx / 2, source.GetWidth());
  const std::vector<Span> rows = Spans(dh, y1, fy, fy / 2, std::trunc(fy) / 2, source.GetHeight());
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(dest, ieaWrite);
  std::vector<int64_t> white(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dh; ++i) {
    const Span r = rows[static_cast<size_t>(i)];
    std::fill(white.begin(), white.end(), 0);
    for (int32_t y = r.first; y <= r.last; ++y) {
      const uint8_t* bits = source.GetScanline(y);
      for (int32_t j = 0; j < dw; ++j) {
        const Span c = columns[static_cast<size_t>(j)];
        white[static_cast<size_t>(j)] += CountWhite(bits, c.first, c.last);
      }
    }
    const int32_t height = r.last - r.first + 1;
    uint8_t* out = dest.GetScanline(i);
    for (int32_t j = 0; j < dw; ++j) {
      const Span c = columns[static_cast<size_t>(j)];
      const int64_t pixels = int64_t{height} * (c.last - c.first + 1);
      const auto grey = static_cast<uint8_t>(255 * white[static_cast<size_t>(j)] / pixels);
      std::memset(out + 3 * j, grey, 3);
    }
  }
}
