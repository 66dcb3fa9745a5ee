// Mirroring and exact quarter turns of whole images through the row accessor, so that they work
// in every storage location.
#include "processing/iegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "processing/ierowtable.h"

namespace {

// Copies pixel from column sx of source to column dx of dest; bytesPerPixel 0 means 1 bit.
inline void CopyPixel(uint8_t* dest, int32_t dx, const uint8_t* source, int32_t sx, int32_t bytesPerPixel) {
  if (bytesPerPixel == 0) {
    IESetBit(dest, dx, IEGetBit(source, sx));
  } else {
    std::memcpy(dest + static_cast<int64_t>(dx) * bytesPerPixel,
                source + static_cast<int64_t>(sx) * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
  }
}

void MirrorRow(uint8_t* row, int32_t width, int32_t bytesPerPixel, std::vector<uint8_t>& scratch, int32_t rowLen) {
  scratch.assign(row, row + rowLen);
  for (int32_t x = 0; x < width; ++x) CopyPixel(row, x, scratch.data(), width - 1 - x, bytesPerPixel);
}

void FlipOne(TIEBitmap& image, int32_t direction) {
  if (image.IsEmpty()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t rowLen = image.GetRowLen();
  const int32_t bytesPerPixel = image.GetBitCount() / 8;
  if (direction == 0) {
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < height; ++y) {
      if (uint8_t* row = image.GetScanline(y)) MirrorRow(row, width, bytesPerPixel, scratch, rowLen);
    }
    return;
  }
  std::vector<uint8_t> scratch(static_cast<size_t>(rowLen));
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = image.GetPinnedScanline(top);
    uint8_t* b = image.GetPinnedScanline(bottom);
    if (a != nullptr && b != nullptr) {
      std::memcpy(scratch.data(), a, scratch.size());
      std::memcpy(a, b, scratch.size());
      std::memcpy(b, scratch.data(), scratch.size());
    }
    image.UnpinScanline(top);
    image.UnpinScanline(bottom);
  }
}

// Transposes an 8 x 8 bit block: byte r of x (byte 0 the most significant) is row r with
// column 0 in its top bit; afterwards byte c is column c with row 0 in its top bit.
uint64_t Transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// ORs the 8 bits of value into row starting at bit pos (pos may be negative: the bits before
// column 0 are dropped).
void OrBits(uint8_t* row, int32_t pos, uint8_t value) {
  if (pos < 0) {
    row[0] |= static_cast<uint8_t>(value << -pos);
    return;
  }
  const int32_t shift = pos & 7;
  row[pos >> 3] |= static_cast<uint8_t>(value >> shift);
  if (shift != 0) row[(pos >> 3) + 1] |= static_cast<uint8_t>(value << (8 - shift));
}

void Turn1Bit(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise) {
  const int32_t bytes = (w + 7) / 8;
  for (int32_t y0 = 0; y0 < h; y0 += 8) {
    for (int32_t bx = 0; bx < bytes; ++bx) {
      uint64_t block = 0;
      for (int32_t r = 0; r < 8; ++r) block = (block << 8) | (y0 + r < h ? src[y0 + r][bx] : 0);
      if (block == 0 && !clockwise) continue;  // a black block: the cleared rows already hold it
      block = Transpose8(block);
      for (int32_t k = 0; k < 8 && bx * 8 + k < w; ++k) {
        const auto column = static_cast<uint8_t>(block >> (8 * (7 - k)));
        const int32_t x = bx * 8 + k;
        if (clockwise) {
          OrBits(dst[x], h - 8 - y0, ReverseBits(column));
        } else {
          dst[w - 1 - x][y0 >> 3] = column;
        }
      }
    }
  }
}

// Moves one pixel of Bytes bytes as a move of Wide bytes: Wide - Bytes bytes beside the pixel
// (after it, or before it when SpillBefore) are carried along, and the pixel written next in
// that direction puts its own bytes over them.
template <size_t Bytes, size_t Wide, bool SpillBefore>
inline void MoveWide(uint8_t* to, const uint8_t* from) {
  constexpr size_t back = SpillBefore ? Wide - Bytes : 0;
  uint8_t word[Wide];
  std::memcpy(word, from - back, Wide);
  std::memcpy(to - back, word, Wide);
}

template <size_t Bytes>
void TurnBytes(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise) {
  // Tiles keep the source rows read and the destination rows written within the first-level
  // cache; a strip of rows across the whole width would touch every destination row per strip.
  // Pixels of three bytes go fastest (measured on an A4 page) in tiles of 32 columns by 16 rows
  // taken down a strip of source columns before the next strip, so that the strip's destination
  // rows are each written from one end to the other in turn; one-byte pixels in square tiles
  // taken across a strip of source rows.
  constexpr int32_t kTileColumns = Bytes == 1 ? 64 : 32;
  constexpr int32_t kTileRows = Bytes == 1 ? 64 : Bytes == 3 ? 16 : 32;
  constexpr bool kDownStrips = Bytes == 3;
  // Pixels of three and six bytes move as four and eight: the source rows are read downwards,
  // so a clockwise turn writes each destination row backwards and carries the spare bytes
  // before the pixel, the other turn forwards and after it. The pixels at a row's end, where
  // the spare bytes would lie outside the row, move at their own size: the last source row,
  // and the first (clockwise) or last source column.
  constexpr size_t kWide = Bytes == 3 ? 4 : Bytes == 6 ? 8 : Bytes;
  const int32_t lastWide = kWide == Bytes ? h : h - 1;
  const int32_t edgeColumn = kWide == Bytes ? -1 : clockwise ? 0 : w - 1;
  const auto tile = [&](int32_t x0, int32_t y0) {
    const int32_t x1 = std::min(w, x0 + kTileColumns), y1 = std::min(h, y0 + kTileRows);
    const int32_t wide1 = std::min(y1, lastWide);
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* out = dst[clockwise ? x : w - 1 - x];
      const size_t from = size_t(x) * Bytes;
      const int32_t end = x == edgeColumn ? y0 : wide1;
      int32_t y = y0;
      if (clockwise) {
        for (uint8_t* to = out + size_t(h - 1 - y) * Bytes; y < end; ++y, to -= Bytes)
          MoveWide<Bytes, kWide, true>(to, src[y] + from);
      } else {
        for (uint8_t* to = out + size_t(y) * Bytes; y < end; ++y, to += Bytes)
          MoveWide<Bytes, kWide, false>(to, src[y] + from);
      }
      for (; y < y1; ++y) std::memcpy(out + size_t(clockwise ? h - 1 - y : y) * Bytes, src[y] + from, Bytes);
    }
  };
  if constexpr (kDownStrips) {
    for (int32_t x0 = 0; x0 < w; x0 += kTileColumns)
      for (int32_t y0 = 0; y0 < h; y0 += kTileRows) tile(x0, y0);
  } else {
    for (int32_t y0 = 0; y0 < h; y0 += kTileRows)
      for (int32_t x0 = 0; x0 < w; x0 += kTileColumns) tile(x0, y0);
  }
}

}  // namespace

void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction) {
  if (bitmap == nullptr) return;
  FlipOne(*bitmap, direction);
  if (bitmap->HasAlphaChannel()) FlipOne(*bitmap->GetAlphaChannel(), direction);
}

bool IEIsRightAngle(double angle) {
  return angle == std::trunc(angle) && std::fmod(angle, 90.0) == 0;
}

bool IERotate90(TIEBitmap& source, TIEBitmap& dest, bool clockwise) {
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  const TIEPixelFormat format = source.GetPixelFormat();
  if (source.IsEmpty() || &source == &dest) return false;
  dest.MemoryThreshold = source.MemoryThreshold;
  // Every byte of the new rows is written below (the pixels by the turn, the bytes past them
  // cleared), so the rows need not be cleared first. Pixels of one byte turned no faster on an
  // A4 page without the clearing (it brings the rows into the cache ahead of the turn's
  // single-byte writes), so they keep the ordinary allocation.
  const bool overwrite = IEBitsPerPixel[format] > 8;
  if (!(overwrite ? dest.AllocateForOverwrite(h, w, format) : dest.Allocate(h, w, format))) return false;
  source.CopyPaletteTo(&dest);
  const TIERowTable src(source, ieaRead);
  const TIERowTable dst(dest, ieaWrite);
  if (!src.Complete() || !dst.Complete()) return false;
  if (format == ie1g) {
    for (int32_t x = 0; x < w; ++x) std::memset(dst[x], 0, size_t(dest.GetRowLen()));
    Turn1Bit(src, dst, w, h, clockwise);
    return true;
  }
  switch (IEBitsPerPixel[format] / 8) {
    case 1: TurnBytes<1>(src, dst, w, h, clockwise); break;
    case 2: TurnBytes<2>(src, dst, w, h, clockwise); break;
    case 3: TurnBytes<3>(src, dst, w, h, clockwise); break;
    case 4: TurnBytes<4>(src, dst, w, h, clockwise); break;
    case 6: TurnBytes<6>(src, dst, w, h, clockwise); break;
    default: return false;
  }
  const size_t used = size_t(h) * size_t(IEBitsPerPixel[format] / 8), rowLen = size_t(dest.GetRowLen());
  if (used < rowLen)
    for (int32_t x = 0; x < w; ++x) std::memset(dst[x] + used, 0, rowLen - used);
  return true;
}
