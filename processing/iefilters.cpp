// Rounded corners, morphology, waves, gamma, histogram matching and channel reordering.
#include "processing/iefilters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/ieencoders.h"
#include "core/iegeometry.h"

namespace {

// Morphological filter types.
constexpr int32_t kMorphMaximum = 0;
constexpr int32_t kMorphMinimum = 1;
constexpr int32_t kMorphOpening = 2;
constexpr int32_t kMorphClosing = 3;

// One pass of the morphological filter over the rectangle (x2, y2 exclusive).
void MorphPass(TIEBitmap& bitmap, int32_t k, bool maximum, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int32_t pass, int32_t passes, const TIEProcProgress& progress) {
  const int32_t w = x2 - x1;
  const int32_t rows = y2 - y1;
  const auto at = [w](int32_t x, int32_t y) { return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x); };
  // The rectangle is copied in full, as colour and as grey, before a pixel is written. The result
  // goes back into the same image, so a window reading the image itself would meet rows this pass
  // had already changed.
  std::vector<uint8_t> colour(static_cast<size_t>(w) * static_cast<size_t>(rows) * 3);
  std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(rows));
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = bitmap.GetScanline(y1 + y) + 3 * static_cast<size_t>(x1);
    std::memcpy(colour.data() + 3 * at(0, y), row, 3 * static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      // Grey serves only to rank pixels; the colour written later is copied whole from the chosen
      // pixel, so no new colours arise. The arguments run red, green, blue while the bytes lie
      // blue first.
      grey[at(x, y)] = static_cast<uint8_t>(IEGray8(p[2], p[1], p[0]));
    }
  }
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* out = bitmap.GetScanline(y1 + y) + 3 * static_cast<size_t>(x1);
    const int32_t top = std::max(y - k, 0), bottom = std::min(y + k, rows - 1);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t left = std::max(x - k, 0), right = std::min(x + k, w - 1);
      // The search starts from the weakest possible value and replaces it only on a strict gain,
      // so the first of equal pixels wins. If nothing beats the start, as in a maximum window
      // where all greys are 0, the pixel keeps its own colour.
      int32_t best = maximum ? 0 : 255;
      size_t chosen = at(x, y);
      for (int32_t wy = top; wy <= bottom; ++wy) {
        const uint8_t* g = grey.data() + at(0, wy);
        for (int32_t wx = left; wx <= right; ++wx) {
          if (maximum ? g[wx] > best : g[wx] < best) {
            best = g[wx];
            chosen = at(wx, wy);
          }
        }
      }
      std::memcpy(out + 3 * static_cast<size_t>(x), colour.data() + 3 * chosen, 3);
    }
    progress.Report((y + 1 + static_cast<double>(pass) * rows) * (100.0 / (rows - 1 + 0.5)) / passes);
  }
}

// The histogram-matching map of one channel: source counts to reference counts.
std::array<uint8_t, 256> MatchMap(const std::array<int64_t, 256>& counts, int64_t total,
                                  std::span<const int64_t, 256> reference, int64_t referenceTotal) {
  // Cumulative reference distribution scaled to 0..255. It never falls as j grows, and it stays
  // flat across levels the reference does not use.
  std::array<double, 256> target{};
  int64_t cumulative = 0;
  for (size_t j = 0; j < 256; ++j) {
    cumulative += reference[j];
    target[j] = 255.0 / static_cast<double>(referenceTotal) * static_cast<double>(cumulative);
  }
  std::array<uint8_t, 256> inverse{};
  // Inverts that distribution: for each equalised level i, the reference level whose scaled
  // cumulative count lies nearest. The strict comparison keeps the lowest j on ties, so a flat
  // stretch gives its first level.
  for (size_t i = 0; i < 256; ++i) {
    size_t best = 0;
    for (size_t j = 1; j < 256; ++j) {
      if (std::abs(target[j] - static_cast<double>(i)) < std::abs(target[best] - static_cast<double>(i))) best = j;
    }
    inverse[i] = static_cast<uint8_t>(best);
  }
  std::array<uint8_t, 256> map{};
  cumulative = 0;
  // Equalises the source level, then looks it up in the inverse. With 1 pixel at level 10 and 3 at
  // level 20, the equalised values are 63 and 255; if the reference lies wholly at 200, target is
  // 0 below 200 and 255 from there on, so level 10 maps to 0 and level 20 to 200. The total must
  // not be 0.
  for (size_t v = 0; v < 256; ++v) {
    cumulative += counts[v];
    const auto equalised = static_cast<size_t>(
        std::clamp(std::trunc(static_cast<double>(cumulative) * (255.0 / static_cast<double>(total))), 0.0, 255.0));
    map[v] = inverse[equalised];
  }
  return map;
}

}  // namespace

void IERoundImageCorners(TIEBitmap& bitmap, int32_t radiusX, int32_t radiusY) {
  if (bitmap.IsEmpty() || radiusX <= 0 || radiusY <= 0) return;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  radiusX = std::min(radiusX, w);
  radiusY = std::min(radiusY, h);
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  // Each point of the top-left curve clears the rectangle between it and the corner; per row,
  // the union of those rectangles reaches as far as the widest one that covers the row. The
  // other three corners are its mirror images, so that all four are equally round.
  std::vector<int32_t> reach(static_cast<size_t>(h), -1);
  for (const TPoint& p : IEBezierPoints({radiusX, 0}, {0, 0}, {0, 0}, {0, radiusY}, radiusX + radiusY)) {
    // A radius equal to the width puts the curve's first point at X = w, one past the last column,
    // so it is held to w - 1. The same holds for Y below.
    const int32_t x = std::min(p.X, w - 1);
    // A point (3, 1) makes rows 0 and 1 reach at least column 3. Since rows are filled from 0 down
    // to the point, the reached rows have no gap between them.
    for (int32_t j = 0; j <= std::min(p.Y, h - 1); ++j) reach[static_cast<size_t>(j)] = std::max(reach[static_cast<size_t>(j)], x);
  }
  for (int32_t j = 0; j < h; ++j) {
    const int32_t r = reach[static_cast<size_t>(j)];
    // With no gaps, the first row still at -1 ends the corner.
    if (r < 0) break;
    // With a radiusY above half the height, j passes the middle and some rows are visited twice;
    // that only writes zeros again over zeros or widens the cleared part.
    for (int32_t row : {j, h - 1 - j}) {
      uint8_t* line = alpha.GetScanline(row);
      // The reach is an inclusive column, hence r + 1 bytes. Because r is at most w - 1, the
      // mirrored run starting at w - 1 - r stays inside the row.
      std::memset(line, 0, static_cast<size_t>(r) + 1);
      std::memset(line + (w - 1 - r), 0, static_cast<size_t>(r) + 1);
    }
  }
  alpha.RecheckFull();
}

void IEMorphFilter(TIEBitmap& bitmap, int32_t windowHalfSize, int32_t type, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || type < kMorphMaximum || type > kMorphClosing) return;
  x1 = std::clamp(x1, 0, bitmap.GetWidth());
  x2 = std::clamp(x2, 0, bitmap.GetWidth());
  y1 = std::clamp(y1, 0, bitmap.GetHeight());
  y2 = std::clamp(y2, 0, bitmap.GetHeight());
  if (x2 <= x1 || y2 <= y1) return;
  // A negative half size acts as 0, a window of one pixel that leaves the image as it was.
  const int32_t k = std::max(windowHalfSize, 0);
  switch (type) {
    case kMorphMaximum:
    case kMorphMinimum:
      MorphPass(bitmap, k, type == kMorphMaximum, x1, y1, x2, y2, 0, 1, progress);
      break;
    default: {
      // Only opening and closing get here, as the range check above has dropped other types. The
      // second pass takes fresh copies from the bitmap and so works on the first pass's result;
      // swapping the two would turn one operation into the other.
      const bool maximumFirst = type == kMorphClosing;
      MorphPass(bitmap, k, maximumFirst, x1, y1, x2, y2, 0, 2, progress);
      MorphPass(bitmap, k, !maximumFirst, x1, y1, x2, y2, 1, 2, progress);
    }
  }
}

void IEWave(TIEBitmap& bitmap, int32_t amplitude, int32_t waveLength, bool reflective, int32_t phase,
            const TIEProcProgress& progress) {
  // A waveLength of 0 would also make the period below a zero divisor.
  if (amplitude == 0 || waveLength == 0 || bitmap.IsEmpty()) return;
  if (!bitmap.ConvertToPixelFormat(ie24RGB)) return;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  // Rows of the source counted from the bottom row up, as the wave's coordinates are.
  const size_t rowBytes = 3 * static_cast<size_t>(w);
  std::vector<uint8_t> source(rowBytes * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(source.data() + static_cast<size_t>(h - 1 - y) * rowBytes, bitmap.GetScanline(y), rowBytes);
  const double cx = (w - 1) / 2.0;
  const double cy = (h - 1) / 2.0;
  const double halfW = w / 2.0, halfH = h / 2.0;
  // The shorter side is stretched to the longer one, so the rings become ellipses with the image's
  // proportions. At 200 x 100, sx is 1 and sy is 2: a pixel 50 rows from the centre counts as 100
  // away.
  const double sx = w < h ? halfH / halfW : 1;
  const double sy = w > h ? halfW / halfH : 1;
  const double phi = phase * std::numbers::pi / 180;
  const double length = 2.0 * waveLength;
  // A one-pixel side has no second sample to blend with: both taps fall on it.
  const int32_t lastX = std::max(w - 2, 0), lastY = std::max(h - 2, 0);
  const int32_t stepX = w > 1 ? 3 : 0;
  const size_t stepY = h > 1 ? rowBytes : 0;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = bitmap.GetScanline(h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      const double dx = (x - cx) * sx, dy = (y - cy) * sy;
      const double wave = std::sin(std::sqrt(dx * dx + dy * dy) / length * 2 * std::numbers::pi + phi);
      double px, py;
      if (reflective) {
        // Here v scales the pixel's offset from the centre: at 1 the pixel samples itself, at 0
        // the centre, and above 1 a point further out.
        const double v = std::abs(wave) * amplitude;
        px = cx + dx * v / sx;
        py = cy + dy * v / sy;
      } else {
        // Here v is added to both axes alike, whatever the pixel's direction from the centre. At
        // 200 x 100, a v of 6 moves the sample 6 columns and 3 rows.
        const double v = wave * amplitude;
        px = cx + (v + dx) / sx;
        py = cy + (v + dy) / sy;
      }
      // The position is limited while still a double, since converting one outside the int32_t
      // range is undefined. X then stops at w - 2 so that the right-hand tap stays in the row.
      const int32_t X = std::clamp(static_cast<int32_t>(std::clamp(std::trunc(px), -1.0, double(w))), 0, lastX);
      const int32_t Y = std::clamp(static_cast<int32_t>(std::clamp(std::trunc(py), -1.0, double(h))), 0, lastY);
      // Limiting the weights makes positions outside the image take its edge. For w = 10, px =
      // 12.4 gives X = 8 and fx = 1, which is column 9; px = -3.2 gives X = 0 and fx = 0, which is
      // column 0.
      const double fx = std::clamp(px - X, 0.0, 1.0), fy = std::clamp(py - Y, 0.0, 1.0);
      const uint8_t* p00 = source.data() + static_cast<size_t>(Y) * rowBytes + 3 * static_cast<size_t>(X);
      for (int c = 0; c < 3; ++c) {
        // Written as a + (b - a) f, so that equal samples blend to themselves exactly.
        const double top = p00[c] + (p00[c + stepX] - p00[c]) * fx;
        const double bottom = p00[stepY + c] + (p00[stepY + c + stepX] - p00[stepY + c]) * fx;
        out[3 * x + c] = static_cast<uint8_t>(top + (bottom - top) * fy);
      }
    }
    progress.Report(y * 100.0 / h);
  }
}

void IEGammaCorrect(TIEBitmap& bitmap, int32_t channels, double gamma, const TIEProcProgress& progress) {
  // Written as a negated comparison so that a NaN gamma is refused too.
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || !(gamma > 0)) return;
  std::array<uint8_t, 256> table{};
  // A byte has just 256 values, so the power is worked out once per value and not per sample. For
  // gamma 2, 64 becomes 128: the square root of 64 / 255 is about 0.501, times 255 about 127.75,
  // rounded.
  for (int i = 0; i < 256; ++i)
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(std::nearbyint(IEPower(i / 255.0, 1 / gamma) * 255), 0.0, 255.0));
  // Bytes of a pixel: blue, green, red.
  const bool selected[3] = {(channels & IEChannelBlue) != 0, (channels & IEChannelGreen) != 0, (channels & IEChannelRed) != 0};
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int32_t i = 0; i < 3 * w; ++i) {
      if (selected[i % 3]) row[i] = table[row[i]];
    }
    progress.Report(y * 100.0 / h);
  }
}

void IEMatchHistogramChannel(TIEBitmap& bitmap, int32_t channel, std::span<const int64_t, 256> referenceCounts,
                             int64_t referenceTotal) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie24RGB && format != ieRGB48) || bitmap.IsEmpty() || channel < 0 || channel > 2 || referenceTotal <= 0)
    return;
  const bool wide = format == ieRGB48;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  // ieRGB48 holds 16-bit red, green, blue: the channel numbers count from blue.
  const auto sample = [&](uint8_t* row, int32_t x) -> uint8_t* {
    if (!wide) return row + 3 * x + channel;
    // Red (2) sits at byte 0 of the pixel, green (1) at byte 2 and blue (0) at byte 4.
    return row + 6 * x + 2 * (2 - channel);
  };
  const auto level = [&](const uint8_t* p) -> size_t {
    if (!wide) return *p;
    uint16_t v;
    // Copied through memcpy because a byte pointer may not be read as a 16-bit object directly.
    std::memcpy(&v, p, 2);
    return v >> 8;
  };
  std::array<int64_t, 256> counts{};
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // The map depends on the counts of the whole image, so counting must finish before the second
    // loop changes a sample.
    for (int32_t x = 0; x < w; ++x) ++counts[level(sample(row, x))];
  }
  const std::array<uint8_t, 256> map = MatchMap(counts, int64_t{w} * h, referenceCounts, referenceTotal);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = sample(row, x);
      const uint8_t v = map[level(p)];
      if (wide) {
        // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 200 becomes 51400 and
        // 255 becomes 65535. The sample's former low byte is lost, leaving at most 256 distinct
        // values in the channel.
        const auto v16 = static_cast<uint16_t>(v * 257);
        std::memcpy(p, &v16, 2);
      } else {
        *p = v;
      }
    }
  }
}

void IEMatchHistogramRGB(TIEBitmap& reference, TIEBitmap& bitmap) {
  if (reference.GetPixelFormat() != ie24RGB || reference.IsEmpty() || bitmap.IsEmpty()) return;
  // Counted by byte position, blue, green, red, which is also the channel numbering of
  // IEMatchHistogramChannel. All three are complete before bitmap changes, and the format of
  // bitmap is left for that function to check.
  std::array<std::array<int64_t, 256>, 3> counts{};
  for (int32_t y = 0; y < reference.GetHeight(); ++y) {
    const uint8_t* row = reference.GetScanline(y);
    for (int32_t i = 0; i < 3 * reference.GetWidth(); ++i) ++counts[static_cast<size_t>(i % 3)][row[i]];
  }
  const int64_t total = int64_t{reference.GetWidth()} * reference.GetHeight();
  for (int32_t channel = 0; channel < 3; ++channel) IEMatchHistogramChannel(bitmap, channel, counts[static_cast<size_t>(channel)], total);
}

void IEReorderChannels(TIEBitmap& bitmap, const std::string& text, const TIEProcProgress& progress) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie24RGB && format != ieRGB48) || bitmap.IsEmpty()) return;
  // Source of each new channel, in the pixel's own order, as an index into it; -1 for zero.
  const bool wide = format == ieRGB48;
  const auto indexOf = [wide](char c) -> int {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case '0': return -1;
      case 'G': return 1;
      case 'R': return wide ? 0 : 2;
      default: return wide ? 2 : 0;
    }
  };
  // New blue, green, red; in ieRGB48 red comes first.
  int sources[3];
  for (size_t i = 0; i < 3; ++i) {
    // The text runs blue, green, red, but an ieRGB48 pixel starts with red, so the target index is
    // reversed there. "RGB" swaps red and blue in both formats: the sources become 2, 1, 0.
    const int target = wide ? 2 - static_cast<int>(i) : static_cast<int>(i);
    sources[target] = indexOf(i < text.size() ? text[i] : 'B');
  }
  const size_t sampleBytes = wide ? 2 : 1;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  uint8_t old[6];
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    for (int32_t x = 0; x < w; ++x, p += 3 * sampleBytes) {
      // The sources are read from a copy, since a channel may be overwritten before another one
      // needs it; a swap of red and blue would otherwise lose one of them.
      std::memcpy(old, p, 3 * sampleBytes);
      for (size_t c = 0; c < 3; ++c) {
        if (sources[c] < 0) {
          std::memset(p + c * sampleBytes, 0, sampleBytes);
        } else {
          std::memcpy(p + c * sampleBytes, old + static_cast<size_t>(sources[c]) * sampleBytes, sampleBytes);
        }
      }
    }
    progress.Report(static_cast<double>(y) / h * 100);
  }
}
