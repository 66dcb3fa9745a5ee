// Exchange between images and platform bitmaps: copies into and out of a TBitmap and out of a
// drawable image, the simple forms of scaled drawing, and drawing an image onto a canvas at any
// size in strips.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebitmap_exchange.h"
#include "core/iedibbitmap.h"
#include "core/ieencoders.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "platform/tpoint.h"

namespace {

// A strip sent to a canvas holds at most this many bytes of 24-bit rows.
constexpr int64_t kMaxStripBytes = 41943040;

std::vector<TRGBQuad> GreyTable() {
  std::vector<TRGBQuad> table(256);
  for (int i = 0; i < 256; ++i) table[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return table;
}

// Copies the rows of one image into another of the same layout, the shorter row length each.
void CopyRows(TIEBitmap& image, TBitmap& bitmap, bool toBitmap) {
  const auto bytes = static_cast<size_t>(std::min(image.GetRowLen(), bitmap.RowBytes()));
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    if (toBitmap) {
      std::memcpy(bitmap.ScanLine(y), image.GetScanline(y), bytes);
    } else {
      std::memcpy(image.GetScanline(y), bitmap.ScanLine(y), bytes);
    }
  }
}

bool IsBlackWhite(const std::vector<TRGBQuad>& table) {
  return table.size() == 2 && table[0] == TRGBQuad{0, 0, 0, 0} && table[1] == TRGBQuad{255, 255, 255, 0};
}

// The gamma correction of a sample: 255 x (v / 255)^(1 / gamma), rounded and held in 0..255.
std::array<uint8_t, 256> GammaTable(double gamma) {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[size_t(i)] =
        static_cast<uint8_t>(std::clamp(std::nearbyint(255 * IEPower(i / 255.0, 1 / gamma)), 0.0, 255.0));
  }
  return table;
}

// The gamma correction of a bitmap: of its colour table when it has one, else of every sample
// (24 bits).
void ApplyGamma(TBitmap& bitmap, double gamma) {
  const std::array<uint8_t, 256> table = GammaTable(gamma);
  if (bitmap.GetPixelFormat() == pf1bit || bitmap.GetPixelFormat() == pf8bit) {
    std::vector<TRGBQuad> colours = bitmap.GetColorTable();
    for (TRGBQuad& c : colours) c = {table[c.rgbBlue], table[c.rgbGreen], table[c.rgbRed], 0};
    bitmap.SetColorTable(colours);
    return;
  }
  const size_t samples = size_t(bitmap.GetWidth()) * 3;
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < samples; ++i) row[i] = table[row[i]];
  }
}

}  // namespace

void TIEBitmap::CopyToTBitmap(TBitmap& bitmap) {
  bitmap.SetSize(1, 1);
  TIEAccessScope reading(*this, ieaRead);
  switch (PixelFormat) {
    case ieCMYK: throw std::runtime_error("CMYK to TBitmap not supported");
    case ieRGB48: throw std::runtime_error("RGB48 to TBitmap not supported");
    case ieCIELab: throw std::runtime_error("CIELab to TBitmap not supported");
    case ie1g: {
      bitmap.SetPixelFormat(pf1bit);
      const TRGBQuad table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      bitmap.SetColorTable(table);
      break;
    }
    case ie8p: {
      bitmap.SetPixelFormat(pf8bit);
      std::vector<TRGBQuad> table(256);
      for (int32_t i = 0; i < std::min(GetPaletteLength(), 256); ++i) table[size_t(i)] = {Palette[size_t(i)].b, Palette[size_t(i)].g, Palette[size_t(i)].r, 0};
      bitmap.SetColorTable(table);
      break;
    }
    case ie8g:
    case ie16g:
    case ie32f:
      bitmap.SetPixelFormat(pf8bit);
      bitmap.SetColorTable(GreyTable());
      break;
    case ie24RGB: bitmap.SetPixelFormat(pf24bit); break;
    case ie32RGB: bitmap.SetPixelFormat(pf32bit); break;
    default: return;
  }
  if (!bitmap.SetSize(Width, Height)) return;
  if (PixelFormat == ie16g || PixelFormat == ie32f) {
    for (int32_t y = 0; y < Height; ++y) {
      const uint8_t* row = GetScanline(y);
      uint8_t* out = bitmap.ScanLine(y);
      for (int32_t x = 0; x < Width; ++x) {
        if (PixelFormat == ie16g) {
          uint16_t v;
          std::memcpy(&v, row + 2 * size_t(x), 2);
          out[x] = static_cast<uint8_t>(v >> 8);
        } else {
          float v;
          std::memcpy(&v, row + 4 * size_t(x), 4);
          // Out-of-range and non-finite samples saturate instead of wrapping around.
          out[x] = std::isfinite(v) ? static_cast<uint8_t>(std::clamp(std::trunc(double(v) * 255), 0.0, 255.0)) : 0;
        }
      }
    }
    return;
  }
  CopyRows(*this, bitmap, true);
}

void TIEBitmap::CopyFromTBitmap(TBitmap& bitmap) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const std::vector<TRGBQuad> table = bitmap.GetColorTable();
  TIEPixelFormat format = ieNone;
  switch (bitmap.GetPixelFormat()) {
    case pf1bit: format = IsBlackWhite(table) ? ie1g : ie8p; break;
    case pf8bit: format = ie8p; break;
    case pf24bit: format = ie24RGB; break;
    case pf32bit: format = ie32RGB; break;
    default: return;
  }
  if (w <= 0 || h <= 0 || !Allocate(w, h, format)) return;
  Full = false;
  TIEAccessScope writing(*this, ieaWrite);
  if (format == ie8p) {
    // Entries missing from the bitmap's table are black.
    for (int32_t i = 0; i < 256; ++i) {
      const TRGBQuad q = size_t(i) < table.size() ? table[size_t(i)] : TRGBQuad{};
      SetPaletteColor(i, {q.rgbBlue, q.rgbGreen, q.rgbRed});
    }
  }
  if (bitmap.GetPixelFormat() == pf1bit && format == ie8p) {
    // A two-colour bitmap with its own colours: one palette index per pixel.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = bitmap.ScanLine(y);
      uint8_t* out = GetScanline(y);
      for (int32_t x = 0; x < w; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return;
  }
  CopyRows(*this, bitmap, false);
}

void TIEBitmap::AssignFromDibbitmap(TIEDibbitmap* dib) {
  if (dib == nullptr || dib->GetPixelFormat() == ieNone) return;
  if (!Allocate(dib->GetWidth(), dib->GetHeight(), dib->GetPixelFormat())) return;
  TIEAccessScope writing(*this, ieaWrite);
  const auto bytes = size_t(std::min(GetRowLen(), dib->GetRowLen()));
  for (int32_t y = 0; y < GetHeight(); ++y) std::memcpy(GetScanline(y), dib->GetScanline(y), bytes);
}

void TIEBitmap::DrawToTIEBitmapSimple(TIEBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                                      int32_t sy, int32_t sw, int32_t sh, int32_t transparency,
                                      TResampleFilter filter, TIEBlendOperation operation) {
  DrawToTIEBitmap(dest, nullptr, nullptr, x, y, w, h, sx, sy, sw, sh, true, false, transparency, filter, operation);
}

void TIEBitmap::DrawToTBitmap(TBitmap& dest, TIEDrawTables* tables, const TRect* update, int32_t x, int32_t y,
                              int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool enableAlpha,
                              bool reuseRows, int32_t transparency, TResampleFilter filter,
                              TIEBlendOperation operation) {
  TIEBitmap wrapped;
  wrapped.EncapsulateTBitmap(&dest, false);
  DrawToTIEBitmap(wrapped, tables, update, x, y, w, h, sx, sy, sw, sh, enableAlpha, reuseRows, transparency, filter,
                  operation);
}

void TIEBitmap::DrawToTBitmapSimple(TBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                                    int32_t sw, int32_t sh, int32_t transparency, TResampleFilter filter,
                                    TIEBlendOperation operation) {
  DrawToTBitmap(dest, nullptr, nullptr, x, y, w, h, sx, sy, sw, sh, true, false, transparency, filter, operation);
}

bool TIEBitmap::RenderToCanvas(TCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, TResampleFilter filter,
                               double gamma) {
  if (IsEmpty() || w <= 0 || h <= 0) return true;
  const int64_t rowBytes = (int64_t{w} * 24 + 31) / 32 * 4;
  if (filter == rfNone) {
    // The device stretches the whole picture, without smoothing. A 1-bit, grey, palette or RGB
    // image goes as it is, in its own pixels and layout, so that a device that keeps pictures
    // (a PDF file, a print job) stores it at its own size and depth and not widened to 24 bits;
    // the gamma of those with a colour table changes the table only. Other layouts go as 24 bits.
    TBitmap bitmap;
    if (PixelFormat == ie1g || PixelFormat == ie8g || PixelFormat == ie8p || PixelFormat == ie24RGB) {
      CopyToTBitmap(bitmap);
    } else {
      TIEBitmap picture(Width, Height, ie24RGB);
      if (picture.IsEmpty()) return false;
      DrawToTIEBitmap(picture, nullptr, nullptr, 0, 0, Width, Height, 0, 0, Width, Height, false, false, 255, rfNone);
      picture.CopyToTBitmap(bitmap);
    }
    if (bitmap.GetWidth() != Width || bitmap.GetHeight() != Height) return false;
    if (gamma != 0 && gamma != 1) ApplyGamma(bitmap, gamma);
    canvas.StretchDraw({x, y, x + w, y + h}, bitmap);
    return true;
  }
  int64_t strip = std::max<int64_t>(1, std::min<int64_t>(h, (MemoryThreshold / 4) / rowBytes));
  while (strip > 1 && strip * rowBytes > kMaxStripBytes) --strip;
  TIEBitmap scaled(w, h, ie24RGB);
  if (scaled.IsEmpty()) return false;
  DrawToTIEBitmap(scaled, nullptr, nullptr, 0, 0, w, h, 0, 0, Width, Height, false, false, 255, filter);
  if (gamma != 1 && gamma > 0) IEApplyGamma24(scaled, gamma);
  for (int64_t top = 0; top < h; top += strip) {
    const auto rows = static_cast<int32_t>(std::min<int64_t>(strip, h - top));
    TIEBitmap part(w, rows, ie24RGB);
    if (part.IsEmpty()) return false;
    scaled.CopyRectTo(part, 0, static_cast<int32_t>(top), 0, 0, w, rows);
    TBitmap bitmap;
    part.CopyToTBitmap(bitmap);
    canvas.Draw(x, y + static_cast<int32_t>(top), bitmap);
  }
  return true;
}

void IEApplyGamma24(TIEBitmap& image, double gamma) {
  const std::array<uint8_t, 256> table = GammaTable(gamma);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetWidth() * 3; ++i) row[i] = table[row[i]];
  }
}

// --- TIEWorkBitmap ----------------------------------------------------------------------

TIEWorkBitmap::TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width > 0 && height > 0) Allocate(width, height, bitsPerPixel);
}

bool TIEWorkBitmap::Allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width == Width && height == Height && bitsPerPixel == BitsPerPixel && !Bits.empty()) return true;
  FreeBits();
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return false;
  const int64_t rowLen = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
  try {
    Bits.assign(static_cast<size_t>(rowLen * height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Width = width;
  Height = height;
  BitsPerPixel = bitsPerPixel;
  RowLen = static_cast<int32_t>(rowLen);
  return true;
}

void TIEWorkBitmap::FreeBits() {
  Bits = {};
  Width = Height = BitsPerPixel = RowLen = 0;
}

uint8_t* TIEWorkBitmap::GetScanline(int32_t y) {
  return Bits.data() + static_cast<size_t>(RowLen) * static_cast<size_t>(Height - y - 1);
}
