// Pixel-format conversion of TIEBitmap: the conversion matrix between every pair of pixel formats
// (CopyAndConvertFormat) and the in-place conversion built on it (ConvertToPixelFormat).
//
// Every pair has a rule of its own or goes through 24-bit colour. Conversions to 24-bit and
// 32-bit colour read each source row as colours (IEImageRowToBGR); the grey and wide formats
// use per-source rules (a colour's grey, a grey sample rescaled); black and white is made by
// ordered dither or by the threshold at the average grey; palettes come from a TIEQuantizer.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iecolorspace.h"
#include "core/ieconvert1bit.h"
#include "core/iepixelrow.h"
#include "core/iequantizer.h"
#include "platform/tbitmap.h"

namespace {

// One ie32RGB pixel.
struct TBGRA {
  uint8_t b, g, r, a;
};
// Alpha byte of ie32RGB pixels made from formats without alpha.
constexpr uint8_t kOpaque = 255;
constexpr int32_t kPaletteSize = 256;
// Luma weights of the 16-bit and float grey of a colour, per mille and as fractions.
constexpr int32_t kLumaRed1000 = 212;
constexpr int32_t kLumaGreen1000 = 713;
constexpr int32_t kLumaBlue1000 = 75;
constexpr double kLumaRed = 0.2126;
constexpr double kLumaGreen = 0.7152;
constexpr double kLumaBlue = 0.0722;

using TPalette = std::array<TIERGBTriple, kPaletteSize>;

// The image's palette as 256 entries; entries it does not have read as black.
TPalette FullPalette(TIEBitmap& image) {
  TPalette palette{};
  if (const TIERGBTriple* p = image.GetPaletteBuffer())
    std::copy_n(p, std::clamp(image.GetPaletteLength(), 0, kPaletteSize), palette.begin());
  return palette;
}

void SetPaletteEntries(TIEBitmap& image, std::span<const TIERGBTriple> entries) {
  if (TIERGBTriple* p = image.GetPaletteBuffer())
    std::copy_n(entries.begin(), std::min<size_t>(entries.size(), image.GetPaletteLength()), p);
}

void SetGreyPalette(TIEBitmap& image) {
  TPalette ramp;
  for (int32_t i = 0; i < kPaletteSize; ++i)
    ramp[i] = TIERGBTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  SetPaletteEntries(image, ramp);
}

// Runs convert(source row, destination row, y) over every row; the source is only read and the
// destination only written, so rows in a file are neither written back nor read first.
template <typename F>
void ForEachRow(TIEBitmap& source, TIEBitmap& dest, F convert) {
  TIEAccessScope readSource(source, ieaRead);
  TIEAccessScope writeDest(dest, ieaWrite);
  const int32_t height = dest.GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = dest.GetScanline(y);
    if (s != nullptr && d != nullptr) convert(s, d, y);
  }
}

// Destination pixel x becomes f(source pixel x).
template <typename S, typename D, typename F>
void MapPixels(TIEBitmap& source, TIEBitmap& dest, F f) {
  const int32_t width = dest.GetWidth();
  ForEachRow(source, dest, [&](const uint8_t* s, uint8_t* d, int32_t) {
    const auto* sp = reinterpret_cast<const S*>(s);
    auto* dp = reinterpret_cast<D*>(d);
    for (int32_t x = 0; x < width; ++x) dp[x] = f(sp[x]);
  });
}

// From ie1g: destination pixel x becomes white or black by its bit.
template <typename D>
void MapBits(TIEBitmap& source, TIEBitmap& dest, D black, D white) {
  const int32_t width = dest.GetWidth();
  ForEachRow(source, dest, [&](const uint8_t* s, uint8_t* d, int32_t) {
    auto* dp = reinterpret_cast<D*>(d);
    for (int32_t x = 0; x < width; ++x) dp[x] = IEGetBit(s, x) ? white : black;
  });
}

// To ie1g by ordered dither: a pixel is white when its matrix value is below level(pixel),
// level being 0..63.
template <typename S, typename F>
void DitherPixels(TIEBitmap& source, TIEBitmap& dest, F level) {
  const int32_t width = dest.GetWidth();
  ForEachRow(source, dest, [&](const uint8_t* s, uint8_t* d, int32_t y) {
    const auto* sp = reinterpret_cast<const S*>(s);
    std::fill_n(d, (width + 7) / 8, uint8_t{0});
    for (int32_t x = 0; x < width; ++x)
      if (IEOrderedDitherMatrix[x & 7][y & 7] < level(sp[x])) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  });
}

// To ie24RGB or ie32RGB: every source row read as colours, each colour made a pixel by f.
template <typename D, typename F>
void MapColours(TIEBitmap& source, TIEBitmap& dest, F f) {
  const int32_t width = dest.GetWidth();
  std::vector<TIERGBTriple> colours(static_cast<size_t>(width));
  ForEachRow(source, dest, [&](const uint8_t* s, uint8_t* d, int32_t) {
    IEImageRowToBGR(source, s, colours.data());
    auto* dp = reinterpret_cast<D*>(d);
    for (int32_t x = 0; x < width; ++x) dp[x] = f(colours[static_cast<size_t>(x)]);
  });
}

uint8_t Grey8Of(const TIERGBTriple& c) { return static_cast<uint8_t>(std::min(IEGray8(c), 255)); }
uint16_t Grey16Of(const TIERGBTriple& c) {
  return static_cast<uint16_t>((c.r * 257 * kLumaRed1000 + c.g * 257 * kLumaGreen1000 +
                                c.b * 257 * kLumaBlue1000) / 1000);
}
float GreyFOf(const TIERGBTriple& c) {
  return static_cast<float>((kLumaRed * c.r + kLumaGreen * c.g + kLumaBlue * c.b) / 255.0);
}
TIERGB48 WideOf(const TIERGBTriple& c) {
  return TIERGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                  static_cast<uint16_t>(c.b * 257)};
}
TIERGB48 WideGrey(uint16_t v) { return TIERGB48{v, v, v}; }
TIERGBTriple HighBytes(const TIERGB48& p) {
  return TIERGBTriple{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8),
                      static_cast<uint8_t>(p.r >> 8)};
}

// Per-source rules for the grey and wide destinations: the sample as 8-bit, 16-bit and float
// grey and as three 16-bit channels; Grey says whether an ie8p destination takes the 8-bit
// grey as index into a grey palette.
struct TColourRule {  // ie24RGB pixels
  static constexpr bool Grey = false;
  uint8_t Grey8(const TIERGBTriple& c) const { return Grey8Of(c); }
  uint16_t Grey16(const TIERGBTriple& c) const { return Grey16Of(c); }
  float GreyF(const TIERGBTriple& c) const { return GreyFOf(c); }
  TIERGB48 Wide(const TIERGBTriple& c) const { return WideOf(c); }
};

struct TPaletteRule {  // ie8p indexes
  static constexpr bool Grey = false;
  const TPalette& palette;
  uint8_t Grey8(uint8_t i) const { return Grey8Of(palette[i]); }
  uint16_t Grey16(uint8_t i) const { return Grey16Of(palette[i]); }
  float GreyF(uint8_t i) const { return GreyFOf(palette[i]); }
  TIERGB48 Wide(uint8_t i) const { return WideOf(palette[i]); }
};

struct TGrey8Rule {
  static constexpr bool Grey = true;
  uint8_t Grey8(uint8_t v) const { return v; }
  uint16_t Grey16(uint8_t v) const { return static_cast<uint16_t>(v * 257); }
  float GreyF(uint8_t v) const { return v / 255.0f; }
  TIERGB48 Wide(uint8_t v) const { return WideGrey(Grey16(v)); }
};

struct TGrey16Rule {
  static constexpr bool Grey = true;
  uint8_t Grey8(uint16_t v) const { return static_cast<uint8_t>(v >> 8); }
  uint16_t Grey16(uint16_t v) const { return v; }
  float GreyF(uint16_t v) const { return v / 65535.0f; }
  TIERGB48 Wide(uint16_t v) const { return WideGrey(v); }
};

// Float samples outside 0.0..1.0 are limited to black and white.
struct TGreyFloatRule {
  static constexpr bool Grey = true;
  uint8_t Grey8(float f) const { return static_cast<uint8_t>(IEScaleFloatSample(f, 255.0, 255)); }
  uint16_t Grey16(float f) const {
    return static_cast<uint16_t>(IEScaleFloatSample(f, 65535.0, 65535));
  }
  float GreyF(float f) const { return f; }
  TIERGB48 Wide(float f) const { return WideGrey(Grey16(f)); }
};

struct TRGB48Rule {
  static constexpr bool Grey = false;
  uint8_t Grey8(const TIERGB48& p) const { return Grey8Of(HighBytes(p)); }
  uint16_t Grey16(const TIERGB48& p) const {
    return static_cast<uint16_t>((p.r * kLumaRed1000 + p.g * kLumaGreen1000 + p.b * kLumaBlue1000) / 1000);
  }
  float GreyF(const TIERGB48& p) const {
    return static_cast<float>((kLumaRed * p.r / 256 + kLumaGreen * p.g / 256 + kLumaBlue * p.b / 256) / 255.0);
  }
  TIERGB48 Wide(const TIERGB48& p) const { return p; }
};

// Grey, wide, dithered black-and-white and grey-palette destinations by a source rule; false
// for a destination the rule has no conversion for.
template <typename S, typename Rule>
bool ByRule(TIEBitmap& source, TIEBitmap& dest, const Rule& rule) {
  switch (dest.GetPixelFormat()) {
    case ie8g:
      MapPixels<S, uint8_t>(source, dest, [&](const S& s) { return rule.Grey8(s); });
      return true;
    case ie16g:
      MapPixels<S, uint16_t>(source, dest, [&](const S& s) { return rule.Grey16(s); });
      return true;
    case ie32f:
      MapPixels<S, float>(source, dest, [&](const S& s) { return rule.GreyF(s); });
      return true;
    case ieRGB48:
      MapPixels<S, TIERGB48>(source, dest, [&](const S& s) { return rule.Wide(s); });
      return true;
    case ie1g:
      DitherPixels<S>(source, dest, [&](const S& s) { return rule.Grey8(s) / 4; });
      return true;
    case ie8p:
      if (!Rule::Grey) return false;
      SetGreyPalette(dest);
      MapPixels<S, uint8_t>(source, dest, [&](const S& s) { return rule.Grey8(s); });
      return true;
    default:
      return false;
  }
}

// From ie1g to the grey, wide and palette formats.
bool FromBits(TIEBitmap& source, TIEBitmap& dest) {
  switch (dest.GetPixelFormat()) {
    case ie8p: {
      const TIERGBTriple blackWhite[2] = {TIERGBTriple{0, 0, 0}, TIERGBTriple{255, 255, 255}};
      SetPaletteEntries(dest, blackWhite);
      MapBits<uint8_t>(source, dest, 0, 1);
      return true;
    }
    case ie8g:
      MapBits<uint8_t>(source, dest, 0, 255);
      return true;
    case ie16g:
      MapBits<uint16_t>(source, dest, 0, 65535);
      return true;
    case ie32f:
      MapBits<float>(source, dest, 0.0f, 1.0f);
      return true;
    case ieRGB48:
      MapBits<TIERGB48>(source, dest, TIERGB48{}, WideGrey(65535));
      return true;
    default:
      return false;
  }
}

// ie16g to ie24RGB through the destination's display range: samples at or below std::trunc(RangeMin)
// are black, at or above std::trunc(RangeMax) white, linear between.
void GreyRangeToColour(TIEBitmap& source, TIEBitmap& dest) {
  const double span = dest.RangeMax - dest.RangeMin;
  const auto lo = static_cast<int64_t>(dest.RangeMin);
  const auto hi = static_cast<int64_t>(dest.RangeMax);
  MapPixels<uint16_t, TIERGBTriple>(source, dest, [&](uint16_t sample) {
    int64_t v = sample;
    if (v <= lo) v = lo;
    if (v >= hi) v = hi;
    const auto grey = static_cast<uint8_t>(IEScaleFloatSample((v - lo) / span, 255.0, 255));
    return TIERGBTriple{grey, grey, grey};
  });
}

// ie24RGB to ie8p: a palette of the destination's PaletteColorCount colours, each pixel its
// palette index.
void Quantize(TIEBitmap& source, TIEBitmap& dest) {
  TPalette palette{};
  TIEAccessScope readSource(source, ieaRead);
  const TIEQuantizer quantizer(source, palette, std::clamp(dest.PaletteColorCount, 1, kPaletteSize));
  SetPaletteEntries(dest, palette);
  MapPixels<TIERGBTriple, uint8_t>(source, dest, [&](const TIERGBTriple& c) {
    return static_cast<uint8_t>(quantizer.RGBToIndex(c));
  });
}

// Converts by the rule of the pair; false when the pair has none (it then goes through 24-bit).
bool ConvertDirect(TIEBitmap& source, TIEBitmap& dest) {
  const TIEPixelFormat from = source.GetPixelFormat();
  switch (dest.GetPixelFormat()) {
    case ie24RGB:
      if (from == ie16g && dest.RangeMax != dest.RangeMin) {
        GreyRangeToColour(source, dest);
      } else {
        MapColours<TIERGBTriple>(source, dest, [](const TIERGBTriple& c) { return c; });
      }
      return true;
    case ie32RGB:
      MapColours<TBGRA>(source, dest, [](const TIERGBTriple& c) { return TBGRA{c.b, c.g, c.r, kOpaque}; });
      return true;
    case ieCMYK:
      if (from != ie24RGB) return false;
      ForEachRow(source, dest, [&](const uint8_t* s, uint8_t* d, int32_t) {
        IERGBRowToCMYK(reinterpret_cast<const TIERGBTriple*>(s), reinterpret_cast<TIECMYK*>(d), dest.GetWidth());
      });
      return true;
    case ieCIELab:
      if (from != ie24RGB) return false;
      MapPixels<TIERGBTriple, TIECIELab>(source, dest, IERGBToCIELab);
      return true;
    case ie1g:
      if (dest.BWConversion != 0) {
        // The threshold works on these formats directly; the others are made 24-bit first.
        if (from != ie8p && from != ie8g && from != ie16g && from != ie24RGB && from != ie32f) return false;
        return IEThresholdInto1Bit(source, dest, ieThresholdAverage, nullptr);
      }
      break;
    case ie8p:
      if (from == ie24RGB) {
        Quantize(source, dest);
        return true;
      }
      break;
    default:
      break;
  }
  switch (from) {
    case ie1g: return FromBits(source, dest);
    case ie8p: {
      const TPalette palette = FullPalette(source);
      return ByRule<uint8_t>(source, dest, TPaletteRule{palette});
    }
    case ie8g: return ByRule<uint8_t>(source, dest, TGrey8Rule{});
    case ie16g: return ByRule<uint16_t>(source, dest, TGrey16Rule{});
    case ie24RGB: return ByRule<TIERGBTriple>(source, dest, TColourRule{});
    case ie32f: return ByRule<float>(source, dest, TGreyFloatRule{});
    case ieRGB48: return ByRule<TIERGB48>(source, dest, TRGB48Rule{});
    default: return false;
  }
}

// Converts the pixels of source into dest (both allocated, same size, different formats);
// pairs without a rule of their own go through a temporary 24-bit copy of the source, which
// keeps the source's display range. False when nothing could be converted.
bool ConvertPixels(TIEBitmap& source, TIEBitmap& dest) {
  if (dest.GetPixelFormat() == ie1g && dest.BWConversion > 1) return false;
  if (ConvertDirect(source, dest)) return true;
  if (source.GetPixelFormat() == ie24RGB) return false;
  TIEBitmap colour;
  colour.RangeMin = source.RangeMin;
  colour.RangeMax = source.RangeMax;
  if (!colour.Allocate(source.GetWidth(), source.GetHeight(), ie24RGB)) return false;
  return ConvertDirect(source, colour) && ConvertDirect(colour, dest);
}

}  // namespace

bool TIEBitmap::CopyAndConvertFormat(TIEBitmap& source) {
  if (&source == this || Location == ieTBitmap || IsEmpty() || source.IsEmpty()) return false;
  if (source.GetWidth() != GetWidth() || source.GetHeight() != GetHeight()) return false;
  const TIEPixelFormat from = source.GetPixelFormat();
  if (from == ieNone || from == GetPixelFormat()) return false;
  if (!ConvertPixels(source, *this)) return false;
  if (source.HasAlphaChannel() && !IsAlphaChannel) GetAlphaChannel()->Assign(source.GetAlphaChannel());
  CopyPaletteToTBitmap();
  return true;
}

bool TIEBitmap::ConvertToPixelFormat(TIEPixelFormat format) {
  if (!IEIsValidPixelFormat(format)) return false;
  if (Location == ieTBitmap) return ConvertTBitmapFormat(format);
  if (IsEmpty()) {
    PixelFormat = format;
    return true;
  }
  if (format == PixelFormat) return true;
  if (format == ieNone || (format == ie1g && BWConversion > 1)) return false;
  // The pixels move to a holder; they come back unchanged when the new storage or the
  // conversion fails. The alpha channel is kept apart so that it is moved, not copied.
  TIEBitmap held;
  MoveStorageTo(&held);
  std::unique_ptr<TIEBitmap> alpha = std::move(held.AlphaChannel);
  if (!Allocate(held.Width, held.Height, format) || !ConvertPixels(held, *this)) {
    held.AlphaChannel = std::move(alpha);
    held.MoveStorageTo(this);
    return false;
  }
  AlphaChannel = std::move(alpha);
  return true;
}

bool TIEBitmap::ConvertTBitmapFormat(TIEPixelFormat format) {
  if (VclBitmap != nullptr && VclBitmap->GetWidth() > 0 && VclBitmap->GetHeight() > 0) {
    UpdateFromTBitmap();
    const TPixelFormat held = VclBitmap->GetPixelFormat();
    const bool oneToColour = held == pf1bit && format == ie24RGB;
    const bool colourToBits = held == pf24bit && (format == ie1g || format == ie8g);
    if (oneToColour || colourToBits) {
      // The conversion runs on a copy in memory, which then comes back into the bitmap in the
      // new layout.
      TIEBitmap work;
      work.Location = ieMemory;
      work.AssignImage(this);
      bool converted = false;
      if (format == ie1g) {
        if (BWConversion == 0) converted = IEConvertToBWOrdered(work, nullptr);
        if (BWConversion == 1) converted = IEConvertTo1BitThreshold(work, ieThresholdAverage, nullptr);
      } else {
        converted = work.ConvertToPixelFormat(format);
      }
      if (!converted) return false;
      AssignImage(&work);
      return GetPixelFormat() == format;
    }
  } else if (VclBitmap != nullptr && (format == ie1g || format == ie24RGB)) {
    VclBitmap->SetPixelFormat(format == ie1g ? pf1bit : pf24bit);
  }
  // Other combinations keep the pixels; a format the bitmap cannot hold is corrected by the
  // next query of size or format.
  PixelFormat = format;
  UpdateLayout();
  BuildScanlineCache();
  return true;
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format != GetPixelFormat()) ConvertToPixelFormat(format);
}
