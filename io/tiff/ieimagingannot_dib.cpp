// Packed device-independent bitmaps of image marks, written and read with every size checked
// against the data.
#include "io/tiff/ieimagingannot_dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/iebitmap.h"

namespace {

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
// A packed bitmap lives in one memory block; larger ones are not written.
constexpr int64_t kMaxDIBBytes = INT32_MAX;
constexpr double kInchesPerMeter = 39.37007874015748;

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

int64_t DIBRowBytes(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

int32_t GreyOf(const uint8_t* quad) { return (quad[2] * 21 + quad[1] * 71 + quad[0] * 8) / 100; }

}  // namespace

std::vector<uint8_t> IEAnnotBitmapToDIB(TIEBitmap& picture, int32_t dpi) {
  if (picture.IsEmpty()) return {};
  TIEBitmap converted;
  TIEBitmap* source = &picture;
  const TIEPixelFormat format = picture.GetPixelFormat();
  if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB) {
    if (!converted.Allocate(picture.GetWidth(), picture.GetHeight(), ie24RGB) ||
        !converted.CopyAndConvertFormat(picture)) {
      return {};
    }
    source = &converted;
  }
  const int32_t w = source->GetWidth();
  const int32_t h = source->GetHeight();
  const TIEPixelFormat f = source->GetPixelFormat();
  const int32_t bits = f == ie1g ? 1 : f == ie24RGB ? 24 : 8;
  const int32_t colours = f == ie1g   ? 2
                          : f == ie8g ? 256
                          : f == ie8p ? std::clamp(source->GetPaletteLength(), 1, 256)
                                      : 0;
  const int64_t rowBytes = DIBRowBytes(w, bits);
  const int64_t total = kHeaderSize + 4 * int64_t{colours} + rowBytes * h;
  if (total > kMaxDIBBytes) return {};

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  const auto pelsPerMeter = static_cast<uint32_t>(std::lround(dpi * kInchesPerMeter));
  Put32(out, kHeaderSize);
  Put32(out, static_cast<uint32_t>(w));
  Put32(out, static_cast<uint32_t>(h));
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bits));
  Put32(out, kUncompressed);
  Put32(out, static_cast<uint32_t>(rowBytes * h));
  Put32(out, pelsPerMeter);
  Put32(out, pelsPerMeter);
  Put32(out, static_cast<uint32_t>(colours));
  Put32(out, 0);
  for (int32_t i = 0; i < colours; ++i) {
    TIERGBTriple c{};
    if (f == ie1g) {
      c = i == 0 ? TIERGBTriple{0, 0, 0} : TIERGBTriple{255, 255, 255};
    } else if (f == ie8g) {
      c = TIERGBTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    } else {
      source->GetPaletteColor(i, c);
    }
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  }
  const auto used = static_cast<size_t>((int64_t{w} * bits + 7) / 8);
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* row = source->GetScanline(y);
    out.insert(out.end(), row, row + used);
    out.resize(out.size() + static_cast<size_t>(rowBytes) - used, 0);
  }
  return out;
}

bool IEAnnotDIBToBitmap(std::span<const uint8_t> dib, TIEBitmap& picture) {
  if (dib.size() < kHeaderSize) return false;
  const uint8_t* d = dib.data();
  const uint32_t headerSize = Get32(d);
  const auto width = static_cast<int32_t>(Get32(d + 4));
  const auto height = static_cast<int32_t>(Get32(d + 8));
  const uint16_t bits = Get16(d + 14);
  const uint32_t compression = Get32(d + 16);
  const uint32_t used = Get32(d + 32);
  if (headerSize < kHeaderSize || headerSize > dib.size() || width <= 0 || height == 0 ||
      height == INT32_MIN || compression != kUncompressed ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    return false;
  }
  const bool bottomUp = height > 0;
  const int64_t rows = std::abs(int64_t{height});
  int64_t colours = bits <= 8 ? (used != 0 ? int64_t{used} : int64_t{1} << bits) : 0;
  if (colours > (int64_t{1} << std::min<int>(bits, 8))) return false;
  const int64_t tableEnd = int64_t{headerSize} + 4 * colours;
  const int64_t rowBytes = DIBRowBytes(width, bits);
  if (tableEnd > static_cast<int64_t>(dib.size()) ||
      rowBytes * rows > static_cast<int64_t>(dib.size()) - tableEnd) {
    return false;
  }
  const uint8_t* table = d + headerSize;
  const uint8_t* pixels = d + tableEnd;
  // Indices past a short colour table read as black.
  const uint8_t black[4] = {0, 0, 0, 0};
  auto entry = [&](int64_t i) { return i < colours ? table + 4 * i : black; };

  TIEBitmap result;
  if (!result.Allocate(width, static_cast<int32_t>(rows), bits == 1 ? ie1g : ie24RGB)) return false;
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* in = pixels + (bottomUp ? rows - 1 - y : y) * rowBytes;
    uint8_t* out = result.GetScanline(static_cast<int32_t>(y));
    if (bits == 1) {
      const bool zeroWhite = GreyOf(entry(0)) >= 128;
      const bool oneWhite = GreyOf(entry(1)) >= 128;
      std::memset(out, 0, static_cast<size_t>((width + 7) / 8));
      for (int32_t x = 0; x < width; ++x) {
        const bool one = (in[x >> 3] >> (7 - (x & 7)) & 1) != 0;
        if (one ? oneWhite : zeroWhite)
          out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | 0x80 >> (x & 7));
      }
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* c;
      if (bits == 4) {
        c = entry(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F);
      } else if (bits == 8) {
        c = entry(in[x]);
      } else {
        c = in + static_cast<ptrdiff_t>(x) * (bits / 8);
      }
      out[3 * x] = c[0];
      out[3 * x + 1] = c[1];
      out[3 * x + 2] = c[2];
    }
  }
  picture.Assign(&result);
  return true;
}
