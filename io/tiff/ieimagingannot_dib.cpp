// Packed device-independent bitmaps of image marks, written with their size checked.
#include "io/tiff/ieimagingannot_dib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/iebitmap.h"

namespace {

// Builds the packed bitmap in one pass. A picture whose pixel format has no direct counterpart is
// first turned into a 24-bit copy; the sizes are then worked out and checked before a byte is
// written, and header, colour table and rows are appended to one vector in that order. The helpers
// append integers low byte first, whatever the byte order of the machine. An empty result stands
// for an empty picture, a failed conversion or a bitmap that is too large.
constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;
// A packed bitmap lives in one memory block; larger ones are not written.
constexpr int64_t kMaxDIBBytes = INT32_MAX;
constexpr double kInchesPerMeter = 39.37007874015748;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, which make 8 words or 32
// bytes.
int64_t DIBRowBytes(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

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
  // A palette of length 0 still gets one entry, because a colour count of 0 in the header would
  // announce a full table of 256.
  const int32_t colours = f == ie1g   ? 2
                          : f == ie8g ? 256
                          : f == ie8p ? std::clamp(source->GetPaletteLength(), 1, 256)
                                      : 0;
  const int64_t rowBytes = DIBRowBytes(w, bits);
  // Summed in 64 bits and compared with the limit before the sizes are narrowed to the header's
  // 32-bit fields.
  const int64_t total = kHeaderSize + 4 * int64_t{colours} + rowBytes * h;
  if (total > kMaxDIBBytes) return {};

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  // The header wants pixels per metre: 96 dpi gives 3779.53, rounded to 3780.
  const auto pelsPerMeter = static_cast<uint32_t>(std::lround(dpi * kInchesPerMeter));
  Put32(out, kHeaderSize);
  Put32(out, static_cast<uint32_t>(w));
  // A positive height announces rows stored bottom-up, which the row loop below has to match.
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
  // Bytes that hold pixels; the rest of the stored row is filled with zeros instead of the
  // source's padding. A 1-bit row of 10 pixels uses 2 bytes and gets 2 more.
  const auto used = static_cast<size_t>((int64_t{w} * bits + 7) / 8);
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* row = source->GetScanline(y);
    out.insert(out.end(), row, row + used);
    out.resize(out.size() + static_cast<size_t>(rowBytes) - used, 0);
  }
  return out;
}
