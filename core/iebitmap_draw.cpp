// Scaled drawing of one image into another: DrawToTIEBitmap (any source format, blending,
// adjustments, blend operations) and StretchRectTo (plain copy with the destination's alpha).
// Nearest-neighbour scaling reads the source through a column and a row table; the per-row work
// is one kernel per source format that turns a source pixel into blue, green, red.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorspace.h"
#include "core/iepagebudget.h"
#include "core/ieresamplebox.h"
#include "platform/tpoint.h"

namespace {

// 1.0 in the 14-bit fixed-point steps.
constexpr int32_t kStepOne = 16384;

int32_t Clamp255(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }

bool IsProjection(TResampleFilter filter) { return filter == rfProjectBW || filter == rfProjectWB; }

// Contrast factor: c / 10 + 1 for c >= 0, 1 - sqrt(-c) / 10 below.
double ContrastFactor(int32_t contrast) {
  return contrast >= 0 ? contrast / 10.0 + 1 : 1 - std::sqrt(-double(contrast)) / 10;
}

// Grey of a display value range: Trunc((min(max(v, Trunc(lo)), Trunc(hi)) - Trunc(lo)) /
// (hi - lo) x 255).
int32_t RangeGrey(int64_t v, double lo, double hi) {
  const int64_t tlo = Trunc(lo), thi = Trunc(hi);
  const int64_t limited = std::min(std::max(v, tlo), thi);
  return Clamp255(Trunc(double(limited - tlo) / (hi - lo) * 255));
}

// Everything a row kernel needs, positioned at the first drawn column and row.
struct Kernel {
  TIEBitmap* source;
  TIEBitmap* dest;
  TIEBitmap* alpha;  // the source's alpha channel when alpha is in use, else nullptr
  const int32_t* columns;  // source column of destination column x1 + k
  const int32_t* rows;     // source row of destination row y1 + k
  int32_t x1, x2, y1, y2;
  int32_t transparency;
  bool blend;      // the blending kernel: transparency below 255 or alpha in use
  bool reuseRows;  // honoured by the kernels of ie24RGB, ie32RGB and ie1g
  bool adjusted;   // adjustments and operation (ie24RGB, ie32RGB, ieRGB48)
  TIEBlendOperation operation;
  int32_t offsets[3];  // blue, green, red
  int64_t fixedContrast;
  double contrast;
};

// A part of an image from this many bytes up is not copied out to be resampled: it is first
// averaged down in place (a page drawn fitted to the window would otherwise be copied whole at
// every paint: 26 MB for a colour A4 page at 300 dpi, gigabytes for the largest pages).
constexpr int64_t kLargePartBytes = int64_t(8) << 20;
// The part is averaged down to this many times the drawn size before the filter's resampling.
constexpr int32_t kReducedOverDrawn = 2;

// The rectangle sx, sy, sw x sh of source averaged down to out (already allocated: ie24RGB, or
// ie8g for an ie8g or ie1g source such as an alpha channel), each pixel of out the mean of the
// source pixels its box covers (16-bit samples as the 8-bit ones the row kernels draw, without
// the colour adjustments); the rows are read where they lie. stopped, when given, is asked
// before each row of out: false when it ended the reduction.
bool BoxReduce(TIEBitmap& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TIEBitmap& out,
               const std::function<bool()>& stopped = {}) {
  const int32_t rw = out.GetWidth(), rh = out.GetHeight();
  const int32_t channels = out.GetPixelFormat() == ie8g ? 1 : 3;
  const TIEPixelFormat format = source.GetPixelFormat();
  std::vector<int32_t> columnOf(static_cast<size_t>(sw));
  for (int32_t x = 0; x < sw; ++x) columnOf[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t{x} * rw / sw);
  std::vector<int64_t> sums(static_cast<size_t>(rw) * channels), counts(static_cast<size_t>(rw));
  TIEAccessScope reading(source, ieaRead);
  TIEAccessScope writing(out, ieaWrite);
  TIERGBTriple palette[256] = {};
  if (format == ie8p)
    for (int32_t i = 0; i < 256; ++i) source.GetPaletteColor(i, palette[i]);
  const bool range = source.RangeMin != source.RangeMax;
  for (int32_t i = 0; i < rh; ++i) {
    if (stopped && stopped()) return false;
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    const int32_t first = sy + static_cast<int32_t>(int64_t{i} * sh / rh);
    const int32_t last = std::max(first, sy + static_cast<int32_t>(int64_t{i + 1} * sh / rh) - 1);
    for (int32_t y = first; y <= last; ++y) {
      const uint8_t* row = source.GetScanline(y);
      if (row == nullptr) continue;
      if (format == ie1g) {
        // Eight pixels of one byte that fall in one box are counted at once: a page of 65,535
        // columns at one bit has 537 MB of them.
        for (int32_t x = 0; x < sw;) {
          const int32_t sxx = sx + x;
          const size_t c = static_cast<size_t>(columnOf[static_cast<size_t>(x)]);
          const bool whole = (sxx & 7) == 0 && x + 8 <= sw && columnOf[static_cast<size_t>(x + 7)] == columnOf[static_cast<size_t>(x)];
          const int32_t bits = whole ? std::popcount(row[sxx >> 3]) : ((row[sxx >> 3] & (0x80 >> (sxx & 7))) != 0 ? 1 : 0);
          for (int32_t k = 0; k < channels; ++k) sums[c * channels + k] += int64_t{bits} * 255;
          counts[c] += whole ? 8 : 1;
          x += whole ? 8 : 1;
        }
        continue;
      }
      for (int32_t x = 0; x < sw; ++x) {
        const int32_t sxx = sx + x;
        const size_t c = static_cast<size_t>(columnOf[static_cast<size_t>(x)]);
        int64_t* sum = &sums[c * channels];
        ++counts[c];
        switch (format) {
          case ie24RGB:
            for (int32_t k = 0; k < 3; ++k) sum[k] += row[3 * sxx + k];
            break;
          case ie8g:
            for (int32_t k = 0; k < channels; ++k) sum[k] += row[sxx];
            break;
          case ie8p: {
            const TIERGBTriple& p = palette[row[sxx]];
            sum[0] += p.b;
            sum[1] += p.g;
            sum[2] += p.r;
            break;
          }
          case ie16g: {
            uint16_t v;
            std::memcpy(&v, row + 2 * size_t(sxx), 2);
            const int32_t grey = range ? RangeGrey(v, source.RangeMin, source.RangeMax) : v >> 8;
            for (int32_t k = 0; k < channels; ++k) sum[k] += grey;
            break;
          }
          case ieRGB48: {
            TIERGB48 p;
            std::memcpy(&p, row + 6 * size_t(sxx), 6);
            sum[0] += p.b >> 8;
            sum[1] += p.g >> 8;
            sum[2] += p.r >> 8;
            break;
          }
          default: {  // ie1g: a set bit is white
            const int64_t v = (row[sxx >> 3] & (0x80 >> (sxx & 7))) != 0 ? 255 : 0;
            for (int32_t k = 0; k < channels; ++k) sum[k] += v;
            break;
          }
        }
      }
    }
    uint8_t* to = out.GetScanline(i);
    for (size_t c = 0; c < static_cast<size_t>(rw); ++c)
      for (int32_t k = 0; k < channels; ++k)
        to[c * channels + k] = static_cast<uint8_t>(counts[c] > 0 ? sums[c * channels + k] / counts[c] : 0);
  }
  return true;
}

// The preview's format for an image's, ieNone when the image gets none.
TIEPixelFormat PreviewFormat(TIEPixelFormat format) {
  switch (format) {
    case ie24RGB: return ie24RGB;
    case ie8g:
    case ie1g: return ie8g;
    default: return ieNone;
  }
}

// Walks the drawn rows: convert(sourceRow, column, bgr) gives the source pixel as 3 bytes, and
// adjust(bgr) (called in the adjusted branch) applies the source's adjustments in place.
template <typename Convert, typename Adjust>
void RunRows(const Kernel& k, bool honoursReuse, Convert convert, Adjust adjust) {
  const int32_t rowLen = k.dest->GetRowLen();
  std::vector<uint8_t> previous;
  int32_t previousSource = -1;
  for (int32_t Y = k.y1; Y <= k.y2; ++Y) {
    const int32_t r = k.rows[Y - k.y1];
    uint8_t* d = k.dest->GetScanline(Y);
    if (honoursReuse && k.reuseRows && r == previousSource) {
      std::memcpy(d, previous.data(), static_cast<size_t>(rowLen));
      continue;
    }
    const uint8_t* s = k.source->GetScanline(r);
    const uint8_t* a = k.alpha != nullptr ? k.alpha->GetScanline(r) : nullptr;
    for (int32_t X = k.x1; X <= k.x2; ++X) {
      const int32_t c = k.columns[X - k.x1];
      uint8_t px[3];
      convert(s, c, px);
      uint8_t* dp = d + 3 * static_cast<size_t>(X);
      if (k.adjusted) {
        adjust(px);
        if (!k.blend) {
          IEBlendPixel(px, dp, k.operation);
          continue;
        }
        uint8_t combined[3] = {dp[0], dp[1], dp[2]};
        IEBlendPixel(px, combined, k.operation);
        std::memcpy(px, combined, 3);
      }
      if (!k.blend) {
        std::memcpy(dp, px, 3);
        continue;
      }
      const int32_t weight = a != nullptr ? std::min<int32_t>(k.transparency, a[c]) : k.transparency;
      for (int i = 0; i < 3; ++i) dp[i] = static_cast<uint8_t>(dp[i] + (((px[i] - dp[i]) * weight) >> 8));
    }
    if (honoursReuse && k.reuseRows) {
      previous.assign(d, d + rowLen);
      previousSource = r;
    }
  }
}

// The adjustment of 8-bit channels: clamp(((v + o - 128) x F) div 65536 + 128).
void Adjust8(const Kernel& k, uint8_t* px) {
  for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(Clamp255((int64_t{px[i]} + k.offsets[i] - 128) * k.fixedContrast / 65536 + 128));
}

void NoAdjust(uint8_t*) {}

void GreyPixel(uint8_t* px, int32_t g) { px[0] = px[1] = px[2] = static_cast<uint8_t>(g); }

// A pixel of a colour space with a conversion of its own (CMYK, CIELab).
template <typename Pixel, TIERGBTriple (*Convert)(const Pixel&)>
void ConvertedPixel(const uint8_t* s, int32_t c, uint8_t* px) {
  Pixel pixel;
  std::memcpy(&pixel, s + sizeof(Pixel) * size_t(c), sizeof(Pixel));
  const TIERGBTriple rgb = Convert(pixel);
  std::memcpy(px, &rgb, 3);
}

void DrawRows(const Kernel& k, TIEPixelFormat format) {
  TIEBitmap& S = *k.source;
  switch (format) {
    case ie24RGB:
      RunRows(k, true, [](const uint8_t* s, int32_t c, uint8_t* px) { std::memcpy(px, s + 3 * size_t(c), 3); },
              [&k](uint8_t* px) { Adjust8(k, px); });
      break;
    case ie32RGB:
      RunRows(k, true, [](const uint8_t* s, int32_t c, uint8_t* px) { std::memcpy(px, s + 4 * size_t(c), 3); },
              [&k](uint8_t* px) { Adjust8(k, px); });
      break;
    case ie1g:
      RunRows(k, true, [](const uint8_t* s, int32_t c, uint8_t* px) { GreyPixel(px, (s[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0); },
              NoAdjust);
      break;
    case ie8g: {
      uint8_t grey[256];
      const bool range = S.RangeMin != S.RangeMax;
      for (int v = 0; v < 256; ++v) grey[v] = static_cast<uint8_t>(range ? RangeGrey(v, S.RangeMin, S.RangeMax) : v);
      RunRows(k, false, [&grey](const uint8_t* s, int32_t c, uint8_t* px) { GreyPixel(px, grey[s[c]]); }, NoAdjust);
      break;
    }
    case ie8p: {
      // Entries missing from a short palette draw black.
      TIERGBTriple palette[256] = {};
      const int32_t n = std::min(S.GetPaletteLength(), 256);
      if (n == 0) return;
      std::memcpy(palette, S.GetPaletteBuffer(), sizeof(TIERGBTriple) * static_cast<size_t>(n));
      RunRows(k, false, [&palette](const uint8_t* s, int32_t c, uint8_t* px) { std::memcpy(px, &palette[s[c]], 3); },
              NoAdjust);
      break;
    }
    case ie16g: {
      const bool range = S.RangeMin != S.RangeMax;
      const double lo = S.RangeMin, hi = S.RangeMax;
      RunRows(k, false, [=](const uint8_t* s, int32_t c, uint8_t* px) {
        uint16_t v;
        std::memcpy(&v, s + 2 * size_t(c), 2);
        GreyPixel(px, range ? RangeGrey(v, lo, hi) : v >> 8);
      }, NoAdjust);
      break;
    }
    case ie32f: {
      const bool range = S.RangeMin != S.RangeMax;
      const double lo = S.RangeMin, hi = S.RangeMax;
      RunRows(k, false, [=](const uint8_t* s, int32_t c, uint8_t* px) {
        float v;
        std::memcpy(&v, s + 4 * size_t(c), 4);
        // Values outside 0..1 (or the range) saturate instead of wrapping around.
        const double g = range ? (std::clamp<double>(v, lo, hi) - lo) / (hi - lo) * 255 : double(v) * 255;
        GreyPixel(px, std::isfinite(g) ? Clamp255(Trunc(std::clamp(g, 0.0, 255.0))) : 0);
      }, NoAdjust);
      break;
    }
    case ieCMYK:
      RunRows(k, false, ConvertedPixel<TIECMYK, IECMYKToRGB>, NoAdjust);
      break;
    case ieCIELab:
      RunRows(k, false, ConvertedPixel<TIECIELab, IECIELabToRGB>, NoAdjust);
      break;
    case ieRGB48: {
      // The adjusted branch works on the 16-bit values, so the conversion keeps them aside.
      TIERGB48 current{};
      RunRows(k, false, [&current](const uint8_t* s, int32_t c, uint8_t* px) {
        std::memcpy(&current, s + 6 * size_t(c), 6);
        px[0] = static_cast<uint8_t>(current.b >> 8);
        px[1] = static_cast<uint8_t>(current.g >> 8);
        px[2] = static_cast<uint8_t>(current.r >> 8);
      }, [&k, &current](uint8_t* px) {
        const uint16_t channels[3] = {current.b, current.g, current.r};
        for (int i = 0; i < 3; ++i) {
          const double v = std::trunc((double(channels[i]) + k.offsets[i] - 32768) * k.contrast + 32768);
          px[i] = static_cast<uint8_t>(Clamp255(static_cast<int64_t>(std::floor(v / 256))));
        }
      });
      break;
    }
    default:
      break;
  }
}

// Entry k of a table: clamp(Trunc(k x ratio + origin), 0, limit - 1).
void BuildTable(std::vector<int32_t>& table, int32_t count, double ratio, int32_t origin, int32_t limit) {
  table.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)] = std::clamp(Trunc(i * ratio + origin), 0, limit - 1);
}

// A caller's table fits when it reaches entry last and entries first..last lie in 0..limit - 1.
bool TableFits(const std::vector<int32_t>& table, int32_t first, int32_t last, int32_t limit) {
  if (table.size() <= static_cast<size_t>(last)) return false;
  return std::all_of(table.begin() + first, table.begin() + last + 1, [limit](int32_t v) { return v >= 0 && v < limit; });
}

}  // namespace

void TIEBitmap::DrawToTIEBitmap(TIEBitmap& dest, TIEDrawTables* tables, const TRect* update, int32_t x, int32_t y,
                                int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool enableAlpha,
                                bool reuseRows, int32_t transparency, TResampleFilter filter,
                                TIEBlendOperation operation) {
  TIEAccessScope reading(*this, ieaRead);
  if (dest.GetPixelFormat() != ie24RGB || dest.IsEmpty() || IsEmpty()) return;
  const int32_t W = dest.GetWidth(), H = dest.GetHeight();
  const int32_t SW = GetWidth(), SH = GetHeight();
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || y > H - 1 || x > W - 1) return;
  const double rx = double(sw) / w;
  const double ry = double(sh) / h;
  if (y < 0) {
    const int32_t k = -y;
    const auto d = static_cast<int32_t>(std::nearbyint(k * ry));
    y = 0;
    h -= k;
    sy += d;
    sh -= d;
  }
  if (x < 0) {
    const int32_t k = -x;
    const auto d = static_cast<int32_t>(std::nearbyint(k * rx));
    x = 0;
    w -= k;
    sx += d;
    sw -= d;
  }
  if (int64_t{y} + h > H) {
    const int64_t e = int64_t{y} + h - H;
    h = H - y;
    sh -= Trunc(double(e) * ry);
  }
  if (int64_t{x} + w > W) {
    const int64_t e = int64_t{x} + w - W;
    w = W - x;
    sw -= Trunc(double(e) * rx);
  }
  x = std::clamp(x, 0, W - 1);
  y = std::clamp(y, 0, H - 1);
  w = std::clamp(w, 0, W);
  h = std::clamp(h, 0, H);
  sx = std::clamp(sx, 0, SW - 1);
  sy = std::clamp(sy, 0, SH - 1);
  sw = std::clamp(sw, 0, SW);
  sh = std::clamp(sh, 0, SH);
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return;

  const bool alphaPresent = enableAlpha && HasAlphaChannel();
  const TIEPixelFormat format = GetPixelFormat();
  // Grey and palette pages (kept in their own format when loaded) are smoothed as colour; pages
  // of 16 bits a sample as the 8-bit colour picture the row kernels draw of them.
  const bool viaColour = format == ie8g || format == ie8p;
  const bool deep = format == ie16g || format == ieRGB48;
  if (filter != rfNone && (w != sw || h != sh) && (format == ie1g || format == ie24RGB || viaColour || deep)) {
    // A part drawn no larger than the preview holds it is drawn from the preview: the page's
    // rows are not read at all.
    if (TIEBitmap* preview = Preview.get();
        preview != nullptr && !alphaPresent && Location != ieTBitmap && !IsProjection(filter)) {
      const int32_t PW = preview->GetWidth(), PH = preview->GetHeight();
      const double fx = double(PW) / SW, fy = double(PH) / SH;
      const int32_t px = std::clamp(static_cast<int32_t>(std::floor(sx * fx)), 0, PW - 1);
      const int32_t py = std::clamp(static_cast<int32_t>(std::floor(sy * fy)), 0, PH - 1);
      const int32_t pw = std::clamp(static_cast<int32_t>(std::lround((sx + sw) * fx)) - px, 1, PW - px);
      const int32_t ph = std::clamp(static_cast<int32_t>(std::lround((sy + sh) * fy)) - py, 1, PH - py);
      if (pw >= w && ph >= h) {
        TIEBitmap part(pw, ph, preview->GetPixelFormat());
        if (part.IsEmpty()) return;
        preview->CopyRectTo(part, px, py, 0, 0, pw, ph);
        part.RangeMin = RangeMin;
        part.RangeMax = RangeMax;
        part.RedOffset = RedOffset;
        part.GreenOffset = GreenOffset;
        part.BlueOffset = BlueOffset;
        part.AdjustColors = AdjustColors;
        part.Contrast = Contrast;
        part.DrawToTIEBitmap(dest, nullptr, update, x, y, w, h, 0, 0, pw, ph, false, reuseRows, transparency, filter,
                             operation);
        return;
      }
    }
    if (format == ie1g && w <= sw && !alphaPresent && !IsProjection(filter)) {
      TIEBitmap reduced(w, h, ie24RGB);
      if (reduced.IsEmpty()) return;
      IEResampleBoxAverage(*this, sx, sy, reduced, sy + sh - 1, sx + sw - 1);
      reduced.DrawToTIEBitmap(dest, nullptr, update, x, y, w, h, 0, 0, w, h, enableAlpha, reuseRows, transparency,
                              rfNone, operation);
      return;
    }
    if (IEDrawResampler != nullptr) {
      // A grey image is resampled as grey and made colour afterwards: the filters treat the three
      // channels of a colour image alike, so the result is the same as making it colour first,
      // without a colour copy three times the image's size (a page of a gigabyte drawn as a
      // thumbnail would need three more).
      const bool greyFirst = format == ie8g && !IsProjection(filter);
      const bool toColour = (viaColour || deep) && !greyFirst;
      // The whole image is read where it is; only a part, or one made colour, is copied out.
      const bool whole = sx == 0 && sy == 0 && sw == SW && sh == SH;
      TIEBitmap part;
      TIEBitmap* from = this;
      // A large part drawn much smaller is averaged down where it lies instead of copied out.
      // Its size is that of the copy it would need: a page of 16 bits a sample is copied as its
      // 8-bit picture, so that it is drawn as that picture is.
      const int32_t rw = std::min(sw, kReducedOverDrawn * w), rh = std::min(sh, kReducedOverDrawn * h);
      const bool reduce = (!whole || toColour) && !IsProjection(filter) && rw < sw && rh < sh &&
                          IEPageBytes(sw, sh, deep ? ie24RGB : format, alphaPresent) >= kLargePartBytes;
      if (reduce) {
        if (!part.Allocate(rw, rh, greyFirst ? ie8g : ie24RGB)) return;
        BoxReduce(*this, sx, sy, sw, sh, part);
        from = &part;
      } else if (deep) {
        if (!part.Allocate(sw, sh, ie24RGB)) return;
        DrawToTIEBitmap(part, nullptr, nullptr, 0, 0, sw, sh, sx, sy, sw, sh, false, false, 255, rfNone);
        from = &part;
      } else if (!whole || toColour) {
        if (!part.Allocate(sw, sh, format)) return;
        CopyRectTo(part, sx, sy, 0, 0, sw, sh);
        if (format == ie8p) part.Palette = Palette;
        if (toColour && !part.ConvertToPixelFormat(ie24RGB)) return;
        from = &part;
      }
      const TIEPixelFormat resampledFormat =
          greyFirst ? ie8g : (format == ie1g && IsProjection(filter) ? ie1g : ie24RGB);
      TIEBitmap resampled(w, h, resampledFormat);
      if (resampled.IsEmpty()) return;
      IEDrawResampler(*from, resampled, filter);
      part.FreeImage(true);
      if (greyFirst && !resampled.ConvertToPixelFormat(ie24RGB)) return;
      if (alphaPresent) {
        TIEBitmap* ownAlpha = GetAlphaChannel();
        TIEBitmap alphaPart(reduce ? rw : sw, reduce ? rh : sh, ie8g);
        if (reduce) {
          BoxReduce(*ownAlpha, sx, sy, sw, sh, alphaPart);
        } else {
          ownAlpha->CopyRectTo(alphaPart, sx, sy, 0, 0, sw, sh);
        }
        TIEBitmap* resampledAlpha = resampled.GetAlphaChannel();
        IEDrawResampler(alphaPart, *resampledAlpha, filter);
        resampledAlpha->Full = ownAlpha->Full;
      }
      // Grey and palette pixels are drawn without the colour adjustments; those of 16-bit pixels
      // are in their picture already.
      if (!viaColour && !deep) {
        resampled.RedOffset = RedOffset;
        resampled.GreenOffset = GreenOffset;
        resampled.BlueOffset = BlueOffset;
        resampled.AdjustColors = AdjustColors;
        resampled.Contrast = Contrast;
      }
      resampled.DrawToTIEBitmap(dest, nullptr, update, x, y, w, h, 0, 0, w, h, enableAlpha, reuseRows, transparency,
                                rfNone, operation);
      return;
    }
  }

  // Direct route.
  const int32_t xStep = Trunc(double(sw) / w * kStepOne);
  const int32_t yStep = Trunc(double(sh) / h * kStepOne);
  int32_t x1 = x, x2 = std::min(x + w - 1, W - 1), y1 = y, y2 = std::min(y + h - 1, H - 1);
  if (update != nullptr) {
    x1 = std::max(update->Left, x1);
    x2 = std::min(update->Right, x2);
    y1 = std::max(update->Top, y1);
    y2 = std::min(update->Bottom, y2);
  }
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);
  if (x2 < x1 || y2 < y1) return;

  TIEBitmap* alpha = nullptr;
  if (alphaPresent) {
    TIEBitmap* own = GetAlphaChannel();
    if (!own->Full && own->GetWidth() == SW && own->GetHeight() == SH) alpha = own;
  }
  transparency = std::clamp(transparency, 0, 255);
  const bool adjustedFormat = format == ie24RGB || format == ie32RGB || format == ieRGB48;
  const bool adjusted = adjustedFormat && (AdjustColors || Contrast != 0 || operation != boCopy);

  if (xStep == kStepOne && yStep == kStepOne && format == ie24RGB && transparency >= 255 && alpha == nullptr &&
      !AdjustColors && Contrast == 0 && operation == boCopy) {
    // Unscaled: whole row runs, clipped to the source.
    const int32_t column = x1 - x + sx;
    const int32_t count = std::min(x2 - x1 + 1, SW - column);
    if (count <= 0) return;
    for (int32_t Y = y1; Y <= y2; ++Y) {
      const int32_t r = Y - y + sy;
      if (r >= SH) break;
      uint8_t* d = dest.GetScanline(Y) + 3 * size_t(x1);
      std::memcpy(d, GetScanline(r) + 3 * size_t(column), 3 * size_t(count));
    }
    return;
  }

  std::vector<int32_t> ownColumns, ownRows;
  std::vector<int32_t>* columns = &ownColumns;
  std::vector<int32_t>* rows = &ownRows;
  if (tables != nullptr) {
    columns = &tables->Columns;
    rows = &tables->Rows;
  }
  if (!TableFits(*columns, x1 - x, x2 - x, SW)) BuildTable(*columns, x2 - x + 1, rx, sx, SW);
  if (!TableFits(*rows, y1 - y, y2 - y, SH)) BuildTable(*rows, y2 - y + 1, ry, sy, SH);

  const double f = ContrastFactor(Contrast);
  Kernel k{this, &dest, alpha, columns->data() + (x1 - x), rows->data() + (y1 - y), x1, x2, y1, y2,
           transparency, transparency < 255 || alpha != nullptr, reuseRows, adjusted, operation,
           {BlueOffset, GreenOffset, RedOffset}, static_cast<int64_t>(std::trunc(f * 65536)), f};
  TIEAccessScope readingAlpha(alpha != nullptr ? *alpha : *this, ieaRead);
  DrawRows(k, format);
}

bool TIEBitmap::MakePreview(const std::function<bool()>& stopped) {
  if (Preview != nullptr) return true;
  const TIEPixelFormat format = PreviewFormat(PixelFormat);
  if (format == ieNone || IsEmpty() || HasAlphaChannel() || Location == ieTBitmap ||
      int64_t{RowLen} * Height < IEPreviewFloor || std::max(Width, Height) <= IEPreviewSide)
    return false;
  const double scale = double(IEPreviewSide) / std::max(Width, Height);
  const auto side = [scale](int32_t n) { return std::max<int32_t>(1, static_cast<int32_t>(std::lround(n * scale))); };
  auto preview = std::make_shared<TIEBitmap>();
  if (!preview->Allocate(side(Width), side(Height), format) ||
      !BoxReduce(*this, 0, 0, Width, Height, *preview, stopped))
    return false;
  Preview = std::move(preview);
  return true;
}

void TIEBitmap::StretchRectTo(TIEBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                              int32_t sw, int32_t sh, TResampleFilter filter, int32_t alphaLimit) {
  if (dest.GetPixelFormat() != ie24RGB || dest.IsEmpty() || IsEmpty()) return;
  TIEAccessScope reading(*this, ieaRead);
  const int32_t SW = GetWidth(), SH = GetHeight();
  // The source rectangle is kept inside the source: the tables of this route are not clamped.
  if (sx < 0 || sy < 0 || sx >= SW || sy >= SH) return;
  sw = std::min(sw, SW - sx);
  sh = std::min(sh, SH - sy);
  if (w < 1 || h < 1 || sw < 1 || sh < 1) return;
  const TIEPixelFormat format = GetPixelFormat();
  if (filter != rfNone && (w != sw || h != sh)) {
    if (format == ie1g && w <= sw && !HasAlphaChannel()) {
      TIEBitmap reduced(w, h, ie24RGB);
      if (reduced.IsEmpty()) return;
      IEResampleBoxAverage(*this, sx, sy, reduced, sy + sh - 1, sx + sw - 1);
      reduced.StretchRectTo(dest, x, y, w, h, 0, 0, w, h, rfNone, alphaLimit);
      return;
    }
    if (IEDrawResampler != nullptr) {
      TIEBitmap part(sw, sh, format);
      if (part.IsEmpty()) return;
      CopyRectTo(part, sx, sy, 0, 0, sw, sh);
      if (format == ie8p) part.Palette = Palette;
      if (format != ie1g && format != ie24RGB && !part.ConvertToPixelFormat(ie24RGB)) return;
      TIEBitmap resampled(w, h, format == ie1g && IsProjection(filter) ? ie1g : ie24RGB);
      if (resampled.IsEmpty()) return;
      IEDrawResampler(part, resampled, filter);
      if (HasAlphaChannel()) {
        TIEBitmap* ownAlpha = GetAlphaChannel();
        TIEBitmap alphaPart(sw, sh, ie8g);
        ownAlpha->CopyRectTo(alphaPart, sx, sy, 0, 0, sw, sh);
        TIEBitmap* resampledAlpha = resampled.GetAlphaChannel();
        IEDrawResampler(alphaPart, *resampledAlpha, filter);
        resampledAlpha->Full = ownAlpha->Full;
      }
      resampled.StretchRectTo(dest, x, y, w, h, 0, 0, w, h, rfNone, alphaLimit);
      return;
    }
  }

  const int32_t W = dest.GetWidth(), H = dest.GetHeight();
  const int32_t xStep = Trunc(double(sw) / w * kStepOne);
  const int32_t yStep = Trunc(double(sh) / h * kStepOne);
  const int32_t x1 = std::max(x, 0), x2 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w - 1, W - 1));
  const int32_t y1 = std::max(y, 0), y2 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + h - 1, H - 1));
  if (x2 < x1 || y2 < y1) return;
  TIEBitmap* alpha = HasAlphaChannel() && !GetAlphaChannel()->Full ? GetAlphaChannel() : nullptr;
  const bool unscaled = xStep == kStepOne && yStep == kStepOne;
  std::vector<int32_t> columns, rows;
  if (!unscaled || format == ie1g || alpha != nullptr) {
    columns.resize(static_cast<size_t>(x2 - x1 + 1));
    rows.resize(static_cast<size_t>(y2 - y1 + 1));
    for (int32_t X = x1; X <= x2; ++X) {
      columns[size_t(X - x1)] = std::min<int64_t>(sx + ((int64_t{X} - x) * xStep >> 14), SW - 1);
    }
    for (int32_t Y = y1; Y <= y2; ++Y) rows[size_t(Y - y1)] = std::min<int64_t>(sy + ((int64_t{Y} - y) * yStep >> 14), SH - 1);
  }
  const int32_t limit = std::clamp(alphaLimit, 0, 255);
  TIEBitmap* destAlpha = dest.GetAlphaChannel();
  if (destAlpha == nullptr) return;
  if (alpha != nullptr) {
    TIEAccessScope readingAlpha(*alpha, ieaRead);
    for (int32_t Y = y1; Y <= y2; ++Y) {
      const uint8_t* a = alpha->GetScanline(rows[size_t(Y - y1)]);
      uint8_t* d = destAlpha->GetScanline(Y);
      for (int32_t X = x1; X <= x2; ++X) d[X] = static_cast<uint8_t>(std::min<int32_t>(limit, a[columns[size_t(X - x1)]]));
    }
  } else {
    destAlpha->FillRect(x1, y1, x2, y2, limit);
  }
  if (alpha != nullptr || limit < 255) destAlpha->Full = false;

  if (format == ie1g) {
    for (int32_t Y = y1; Y <= y2; ++Y) {
      const uint8_t* s = GetScanline(rows[size_t(Y - y1)]);
      uint8_t* d = dest.GetScanline(Y);
      for (int32_t X = x1; X <= x2; ++X) {
        const int32_t c = columns[size_t(X - x1)];
        std::memset(d + 3 * size_t(X), (s[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0, 3);
      }
    }
  } else if (format == ie24RGB && !columns.empty()) {
    for (int32_t Y = y1; Y <= y2; ++Y) {
      const uint8_t* s = GetScanline(rows[size_t(Y - y1)]);
      uint8_t* d = dest.GetScanline(Y);
      for (int32_t X = x1; X <= x2; ++X) std::memcpy(d + 3 * size_t(X), s + 3 * size_t(columns[size_t(X - x1)]), 3);
    }
  } else if (format == ie24RGB) {
    const int32_t column = x1 - x + sx;
    const int32_t count = std::min(x2 - x1 + 1, SW - column);
    for (int32_t Y = y1; Y <= y2 && count > 0; ++Y) {
      const int32_t r = Y - y + sy;
      if (r >= SH) break;
      std::memcpy(dest.GetScanline(Y) + 3 * size_t(x1), GetScanline(r) + 3 * size_t(column), 3 * size_t(count));
    }
  }
}
