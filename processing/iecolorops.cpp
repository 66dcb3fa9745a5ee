// Colour and tone kernels: see iecolorops.h.
#include "processing/iecolorops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorspace.h"
#include "core/iemask.h"
#include "core/iecolors.h"
#include "processing/ieresample.h"

namespace {

using Table = std::array<uint8_t, 256>;

// The rectangle limited to the image; false when nothing is left.
bool Clip(TIEBitmap& bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // The limits are written back through the references, so callers loop over the clipped values:
  // columns -5 to 10 of an image 8 wide become 0 to 8.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap.GetWidth());
  y2 = std::min(y2, bitmap.GetHeight());
  return x1 < x2 && y1 < y2;
}

// Runs visit(pixels, count) on the ie24RGB pixels of each row of the rectangle, with progress.
template <typename F>
void ForEach24(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TIEProcProgress& progress, F visit) {
  // The rectangle is passed by value, so clipping changes only this function's copy; the visitor
  // learns the clipped width from its count argument.
  if (bitmap.GetPixelFormat() != ie24RGB || !Clip(bitmap, x1, y1, x2, y2)) return;
  for (int32_t y = y1; y < y2; ++y) {
    // A row without a scanline is skipped but still counted as progress.
    if (uint8_t* row = bitmap.GetScanline(y)) visit(reinterpret_cast<TIERGBTriple*>(row) + x1, x2 - x1, y);
    progress.Row(y, y1, y2 - y1);
  }
}

void ApplyTables(TIEBitmap& bitmap, const Table& r, const Table& g, const Table& b, int32_t x1,
                 int32_t y1, int32_t x2, int32_t y2, const TIEProcProgress& progress) {
  ForEach24(bitmap, x1, y1, x2, y2, progress, [&](TIERGBTriple* p, int32_t n, int32_t) {
    // TIERGBTriple is initialised in the order blue, green, red. Each table has 256 entries and is
    // indexed by a byte, so no range check is needed.
    for (int32_t i = 0; i < n; ++i) p[i] = TIERGBTriple{b[p[i].b], g[p[i].g], r[p[i].r]};
  });
}

// In the default rounding mode nearbyint takes halves to the even neighbour, so 126.5 gives 126
// and 127.5 gives 128. Rounding comes before the limit to 0..255.
uint8_t RoundToByte(double v) { return IEClampByte(static_cast<int32_t>(std::nearbyint(v))); }

// Inverts bits x1..x2 - 1 of a 1-bit row: whole bytes at once, the edges bit by bit.
void InvertBits(uint8_t* row, int32_t x1, int32_t x2) {
  int32_t x = x1;
  // The leftmost pixel of a byte is its top bit. For bits 3 to 20 (x2 = 21) this loop flips 3 to
  // 7, the next step inverts byte 1 whole, and the last loop flips 16 to 20. A range that ends
  // inside its first byte leaves nothing for the later steps.
  for (; x < x2 && (x & 7) != 0; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
  const int32_t whole = (x2 - x) >> 3;
  IEInvertBytes(row + (x >> 3), whole);
  for (x += whole * 8; x < x2; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Pixels x1..x2 - 1 of a row of Pixel records: to RGB, inverted, and back.
template <typename Pixel, typename ToRGB, typename FromRGB>
void NegateThroughRGB(uint8_t* row, int32_t x1, int32_t x2, ToRGB toRGB, FromRGB fromRGB) {
  // Complementing the stored CMYK or Lab components would not give the inverse colour, so each
  // pixel makes the trip through RGB.
  auto* p = reinterpret_cast<Pixel*>(row);
  for (int32_t i = x1; i < x2; ++i) {
    const TIERGBTriple c = toRGB(p[i]);
    p[i] = fromRGB(TIERGBTriple{uint8_t(~c.b), uint8_t(~c.g), uint8_t(~c.r)});
  }
}

void NegateRow(TIEPixelFormat format, uint8_t* row, int32_t x1, int32_t x2) {
  const int32_t n = x2 - x1;
  switch (format) {
    case ie1g: InvertBits(row, x1, x2); break;
    case ie8g: IEInvertBytes(row + x1, n); break;
    case ie16g:
    case ieRGB48: {
      // Inverting both bytes of a 16-bit word gives 65535 minus its value whatever the byte order,
      // so 1000 becomes 64535 and the byte routine serves here too.
      const int32_t words = format == ie16g ? 1 : 3;
      IEInvertBytes(row + int64_t{x1} * 2 * words, int64_t{n} * 2 * words);
      break;
    }
    case ie24RGB: IEInvertBytes(row + int64_t{x1} * 3, int64_t{n} * 3); break;
    case ie32f: {
      auto* p = reinterpret_cast<float*>(row) + x1;
      // The inverse assumes a 0..1 scale, 0.25 becoming 0.75. Values outside that range are not
      // limited: 1.5 becomes -0.5.
      for (int32_t i = 0; i < n; ++i) p[i] = 1.0f - p[i];
      break;
    }
    case ieCMYK:
      NegateThroughRGB<TIECMYK>(row, x1, x2, IECMYKToRGB, IERGBToCMYK);
      break;
    case ieCIELab:
      NegateThroughRGB<TIECIELab>(row, x1, x2, IECIELabToRGB, IERGBToCIELab);
      break;
    case ie32RGB:
      // Only the first three bytes of each pixel are inverted; the fourth keeps its value.
      for (int32_t i = x1; i < x2; ++i)
        for (int k = 0; k < 3; ++k) row[i * 4 + k] = static_cast<uint8_t>(~row[i * 4 + k]);
      break;
    default: break;
  }
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------------

int32_t IERGBToGray(uint32_t packedRGB) {
  return IEGray8((packedRGB >> 16) & 0xFF, (packedRGB >> 8) & 0xFF, packedRGB & 0xFF);
}

uint32_t IEColorToRGBA(TColor color, uint8_t alpha) {
  const TIERGBTriple c = IEColorToRGB(color);
  return IEPackBytes(c.b, c.g, c.r, alpha);
}

// The missing side of the right triangle comes from 1 - x * x. Limiting that to 0 keeps sqrt from
// getting a negative number when x is slightly beyond 1 or -1.
double IEProcArcCos(double x) { return std::atan2(std::sqrt(std::max(0.0, 1.0 - x * x)), x); }
double IEProcArcSin(double x) { return std::atan2(x, std::sqrt(std::max(0.0, 1.0 - x * x))); }

void IEMaxMin3(int32_t a, int32_t b, int32_t c, int32_t& max, int32_t& min) {
  max = std::max({a, b, c});
  min = std::min({a, b, c});
}

void IERGBToHSV(int32_t& h, int32_t& s, int32_t& v, uint32_t packedRGB) {
  // The mask keeps only the low byte, so the shifted values below need no masking of their own.
  // Level 128 becomes 49.7 and so 50 on the 0..99 scale.
  const auto scale = [](uint32_t c) { return static_cast<int32_t>(std::nearbyint((c & 0xFF) / 255.0 * 99)); };
  const int32_t r = scale(packedRGB >> 16), g = scale(packedRGB >> 8), b = scale(packedRGB);
  int32_t lo = 0;
  IEMaxMin3(r, g, b, v, lo);
  const int32_t delta = v - lo;
  // Since v is at most 99, any delta of 1 or more gives s of at least 1. So s is 0 exactly when
  // delta is 0, and the early return below also protects the divisions by delta.
  s = v == 0 ? 0 : delta * 99 / v;
  if (s == 0) {
    h = 0;
    return;
  }
  // The largest channel picks the 120-degree section and the other two the place within it. For
  // 0xFF8000 the channels are 99, 50 and 0, so h = 50 * 60 / 99 = 30.
  if (r == v)
    h = (g - b) * 60 / delta;
  else if (g == v)
    h = (b - r) * 60 / delta + 120;
  else
    h = (r - g) * 60 / delta + 240;
  // Only the red case can go negative, when blue exceeds green: channels 99, 0 and 50 give -30,
  // which becomes 330.
  if (h < 0) h += 360;
}

TIERGBTriple IEHSVToRGB(int32_t h, int32_t s, int32_t v) {
  // One turn at most is added or taken away, so h has to lie within -360..719 to end up in 0..359.
  if (h < 0) h += 360;
  if (h > 359) h -= 360;
  s = std::clamp(s, 0, 99);
  v = std::clamp(v, 0, 99);
  // The integer scale is coarser than a byte, so a round trip is not exact: 128 is stored as 50
  // and comes back as 129.
  const auto byte = [](int32_t c) { return static_cast<uint8_t>(std::nearbyint(c / 99.0 * 255)); };
  if (s == 0) return TIERGBTriple{byte(v), byte(v), byte(v)};
  constexpr int32_t kDivisor = 60 * 99;
  // f is the position in degrees inside the 60-degree sector. For h = 30 and s = v = 99, rising is
  // 99 - 99 * 99 * 30 / 5940 = 50 and low is 0, which gives an orange with red at full.
  const int32_t f = ((h % 60) + 60) % 60;
  const int32_t rising = v - s * v * (60 - f) / kDivisor;
  const int32_t falling = v - s * v * f / kDivisor;
  const int32_t low = v - s * v / 99;
  // These starting values are the ones for sector 5, hues 300 to 359, which is why the switch has
  // no case for it.
  int32_t r = v, g = low, b = falling;
  switch (h / 60) {
    case 0: r = v, g = rising, b = low; break;
    case 1: r = falling, g = v, b = low; break;
    case 2: r = low, g = v, b = rising; break;
    case 3: r = low, g = falling, b = v; break;
    case 4: r = rising, g = low, b = v; break;
    default: break;
  }
  return IEMakeRGB(byte(r), byte(g), byte(b));
}

void IEInvertBytes(uint8_t* buffer, int64_t count) {
  for (int64_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

// --- Kernels ------------------------------------------------------------------------------

void IEConvertToGray24(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const TIEProcProgress& progress) {
  ForEach24(bitmap, x1, y1, x2, y2, progress, [](TIERGBTriple* p, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
      const auto g = static_cast<uint8_t>(IEGray8(p[i]));
      p[i] = TIERGBTriple{g, g, g};
    }
  });
}

void IENegative(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                const TIEProcProgress& progress) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  // A paletted image is inverted through its palette alone. The indices stay, the rectangle is
  // ignored, so the whole image changes, and no progress is reported.
  if (format == ie8p) {
    TIERGBTriple* palette = bitmap.GetPaletteBuffer();
    for (int32_t i = 0; palette != nullptr && i < bitmap.GetPaletteLength(); ++i)
      palette[i] = TIERGBTriple{uint8_t(~palette[i].b), uint8_t(~palette[i].g), uint8_t(~palette[i].r)};
    return;
  }
  // The row loop is written out here because ForEach24 accepts only ie24RGB, while NegateRow
  // handles several formats and leaves the rest unchanged.
  if (!Clip(bitmap, x1, y1, x2, y2)) return;
  for (int32_t y = y1; y < y2; ++y) {
    if (uint8_t* row = bitmap.GetScanline(y)) NegateRow(format, row, x1, x2);
    progress.Row(y, y1, y2 - y1);
  }
}

void IEMergeBitmaps(TIEBitmap& bitmap, TIEBitmap& other, int32_t percent, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || other.IsEmpty() || !Clip(bitmap, x1, y1, x2, y2)) return;
  TIEBitmap other24;
  TIEBitmap* source = &other;
  // The conversion goes into a temporary, so other itself is never altered. If it fails, bitmap is
  // left untouched.
  if (other.GetPixelFormat() != ie24RGB) {
    if (!other24.Allocate(other.GetWidth(), other.GetHeight(), ie24RGB) || !other24.CopyAndConvertFormat(other))
      return;
    source = &other24;
  }
  // The size is that of the clipped rectangle: where part of the rectangle lies outside the image,
  // all of other is squeezed into the part that remains.
  TIEBitmap stretched(x2 - x1, y2 - y1, ie24RGB);
  if (stretched.IsEmpty()) return;
  IEStretchNearest(*source, stretched);
  // percent is the share of bitmap's own pixels: at 30, own 200 and other 100 give 60 + 70 = 130.
  // Values outside 0..100 extrapolate, and RoundToByte limits the result.
  const double p = percent / 100.0, q = (100 - percent) / 100.0;
  TIEAccessScope reading(stretched, ieaRead);
  std::vector<TIERGBTriple> line(static_cast<size_t>(x2 - x1));
  for (int32_t y = y1; y < y2; ++y) {
    // A triple takes 3 bytes, so this copies the pixels of the row without its padding.
    std::memcpy(line.data(), stretched.GetScanline(y - y1), line.size() * 3);
    if (auto* own = reinterpret_cast<TIERGBTriple*>(bitmap.GetScanline(y))) {
      own += x1;
      for (int32_t i = 0; i < x2 - x1; ++i) {
        const TIERGBTriple& o = line[size_t(i)];
        own[i] = TIERGBTriple{RoundToByte(own[i].b * p + o.b * q), RoundToByte(own[i].g * p + o.g * q),
                              RoundToByte(own[i].r * p + o.r * q)};
      }
    }
    progress.Row(y, y1, y2 - y1);
  }
}

void IECastColorRange(TIEBitmap& bitmap, int32_t x1, int32_t y1, const TIERGBTriple& beginColor,
                      const TIERGBTriple& endColor, const TIERGBTriple& castColor, int32_t x2,
                      int32_t y2, const TIEProcProgress& progress) {
  // The two bounds may come in either order, separately for each channel: red 200 in beginColor
  // and 100 in endColor still covers 100 to 200.
  const auto inside = [](uint8_t v, uint8_t a, uint8_t b) { return v >= std::min(a, b) && v <= std::max(a, b); };
  ForEach24(bitmap, x1, y1, x2, y2, progress, [&](TIERGBTriple* p, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
      if (inside(p[i].r, beginColor.r, endColor.r) && inside(p[i].g, beginColor.g, endColor.g) &&
          inside(p[i].b, beginColor.b, endColor.b))
        p[i] = castColor;
    }
  });
}

void IEIntensityRGB(TIEBitmap& bitmap, int32_t r, int32_t g, int32_t b, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, const TIEProcProgress& progress) {
  const auto offsetTable = [](int32_t offset) {
    Table t{};
    // An offset beyond 255 either way already saturates every level, so limiting it to 512 changes
    // no result but keeps the sum from overflowing. With offset 40, level 230 becomes 270 and is
    // stored as 255.
    for (int32_t i = 0; i < 256; ++i) t[size_t(i)] = IEClampByte(i + std::clamp(offset, -512, 512));
    return t;
  };
  ApplyTables(bitmap, offsetTable(r), offsetTable(g), offsetTable(b), x1, y1, x2, y2, progress);
}

void IEAdjustContrast(TIEBitmap& bitmap, int32_t centreR, int32_t centreG, double contrast,
                      int32_t centreB, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProcProgress& progress) {
  // Contrast 0 gives k = 1 and no change. At -25, k is 0.5, so with centre 128 level 200 moves to
  // 164; at -100, k is 0 and every level falls on the centre. Below -100, k turns negative and
  // reverses the tones.
  const double k = contrast >= 0 ? contrast / 10 + 1 : 1 - std::sqrt(-contrast) / 10;
  const auto table = [k](int32_t centre) {
    Table t{};
    for (int32_t i = 0; i < 256; ++i) t[size_t(i)] = RoundToByte((i - centre) * k + centre);
    return t;
  };
  ApplyTables(bitmap, table(centreR), table(centreG), table(centreB), x1, y1, x2, y2, progress);
}

void IEAdjustHSL(TIEBitmap& bitmap, int32_t hueOffset, int32_t satOffset, int32_t lumOffset,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProcProgress& progress) {
  ForEach24(bitmap, x1, y1, x2, y2, progress, [&](TIERGBTriple* p, int32_t n, int32_t) {
    for (int32_t i = 0; i < n; ++i) {
      double h = 0, s = 0, l = 0;
      IERGBToHSL(h, s, l, IETripleToPacked(p[i]));
      // The HSL values are fractions, so 90 degrees adds 0.25 and 10 percent adds 0.1. The sums
      // are not limited here; they reach IEHSLToRGB as they are.
      p[i] = IEHSLToRGB(h + hueOffset / 360.0, s + satOffset / 100.0, l + lumOffset / 100.0);
    }
  });
}

void IECalcHistogram(TIEBitmap& bitmap, TIEHistogramItem* hist, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, TIEMask* mask) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  // hist must have room for 256 items. Clearing comes after the format test but before any
  // clipping, so an ie24RGB image with an empty rectangle yields all zeros.
  std::fill(hist, hist + 256, TIEHistogramItem{});
  const bool everything = mask == nullptr || mask->IsEmpty();
  TIEAccessScope reading(bitmap, ieaRead);
  ForEach24(bitmap, x1, y1, x2, y2, {}, [&](TIERGBTriple* p, int32_t n, int32_t y) {
    for (int32_t i = 0; i < n; ++i) {
      if (!everything && mask->GetPixel(x1 + i, y) == 0) continue;
      // One pixel usually touches four different items: red 10, green 20 and blue 30 raise Red of
      // item 10, Green of item 20 and Blue of item 30, besides Gray at its own level.
      ++hist[p[i].r].Red;
      ++hist[p[i].g].Green;
      ++hist[p[i].b].Blue;
      ++hist[IEGray8(p[i])].Gray;
    }
  });
}

int32_t IEFindNearestColorIndex(std::span<const TIERGBTriple> palette, uint32_t packedRGB) {
  const TIERGBTriple c = IEPackedToTriple(packedRGB);
  // The largest possible distance is 3 * 255 = 765, so the first entry always beats the starting
  // 1000. The strict comparison below keeps the earlier entry on a tie.
  int32_t best = 0, bestDistance = 1000;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int32_t d = std::abs(palette[i].r - c.r) + std::abs(palette[i].g - c.g) + std::abs(palette[i].b - c.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

bool IESameBitmaps(TIEBitmap& a, TIEBitmap& b) {
  // Pixel format and palette take no part in the comparison; only sizes, row lengths and stored
  // bytes do. Equal row lengths are needed so that the memcmp below stays inside both rows.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.HasAlphaChannel() != b.HasAlphaChannel() || a.GetRowLen() != b.GetRowLen())
    return false;
  std::vector<uint8_t> row(static_cast<size_t>(a.GetRowLen()));
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    std::memcpy(row.data(), a.GetScanline(y), row.size());
    if (std::memcmp(row.data(), b.GetScanline(y), row.size()) != 0) return false;
  }
  // The alpha channel is itself a TIEBitmap, so the same function compares it. The presence test
  // above ensures that b has one whenever a does.
  return !a.HasAlphaChannel() || IESameBitmaps(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

void IEFillTransparent(TIEBitmap& bitmap, uint32_t packedRGB) {
  if (bitmap.GetPixelFormat() != ie24RGB || !bitmap.HasAlphaChannel()) return;
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  const TIERGBTriple colour = IEPackedToTriple(packedRGB);
  // The alpha channel is read as one byte per pixel and must cover the bitmap's full width and
  // height.
  std::vector<uint8_t> alphaRow(static_cast<size_t>(bitmap.GetWidth()));
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    std::memcpy(alphaRow.data(), alpha.GetScanline(y), alphaRow.size());
    auto* p = reinterpret_cast<TIERGBTriple*>(bitmap.GetScanline(y));
    // Only alpha 0 counts as transparent; a pixel with alpha 1 keeps its colour. The alpha values
    // themselves are not changed.
    for (size_t x = 0; x < alphaRow.size(); ++x)
      if (alphaRow[x] == 0) p[x] = colour;
  }
}
