// The selection mask working with images: limiting a selection by an 8-bit image, copying the
// selected pixels between a full-size image and a box-sized one, and writing an image's alpha
// channel from the selection. Images are reached row by row through GetScanline, so their
// location (memory, file, platform bitmap) does not matter; a source row is staged in a copy
// before the destination row is mapped, which also covers a source that is the destination.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iemask.h"

namespace {

// Bytes per pixel of the byte-addressed formats, indexed by TIEPixelFormat.
constexpr int32_t kBytesPerPixel[IEPixelFormatCount] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3, 4};

// The box columns and rows that a copy visits, and the offsets that take a box pixel (x, y)
// to the source pixel (x - SourceX, y - SourceY) and the destination pixel (x - DestX,
// y - DestY).
struct TWorkArea {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t SourceX = 0, SourceY = 0, DestX = 0, DestY = 0;
};

// The mask's box limited to the mask and to the pixels that lie inside both images (of the
// given sizes); nothing when no pixel remains. A box-relative side is addressed from the box's
// top-left corner.
std::optional<TWorkArea> WorkArea(const TIEMask& mask, int32_t sourceWidth, int32_t sourceHeight,
                                  int32_t destWidth, int32_t destHeight, bool destBoxRelative,
                                  bool sourceBoxRelative) {
  if (mask.IsEmpty()) return std::nullopt;
  TWorkArea a;
  a.SourceX = sourceBoxRelative ? mask.GetX1() : 0;
  a.SourceY = sourceBoxRelative ? mask.GetY1() : 0;
  a.DestX = destBoxRelative ? mask.GetX1() : 0;
  a.DestY = destBoxRelative ? mask.GetY1() : 0;
  const auto limit = [](int32_t low, int32_t high, int32_t offset, int32_t size, int32_t& first,
                        int32_t& last) {
    first = std::max(low, offset);
    last = static_cast<int32_t>(std::min<int64_t>(high, static_cast<int64_t>(offset) + size - 1));
  };
  int32_t first = 0, last = 0;
  a.Left = std::max(mask.GetX1(), 0);
  a.Right = std::min(mask.GetX2(), mask.GetWidth() - 1);
  limit(a.Left, a.Right, a.SourceX, sourceWidth, first, last);
  limit(first, last, a.DestX, destWidth, a.Left, a.Right);
  a.Top = std::max(mask.GetY1(), 0);
  a.Bottom = std::min(mask.GetY2(), mask.GetHeight() - 1);
  limit(a.Top, a.Bottom, a.SourceY, sourceHeight, first, last);
  limit(first, last, a.DestY, destHeight, a.Top, a.Bottom);
  if (a.Right < a.Left || a.Bottom < a.Top) return std::nullopt;
  return a;
}

// Calls op(mask row, source row, destination row) for every row of the work area. The source
// row is a staged copy (or, without a source image, a row of fill bytes). When source and
// destination are one image the rows are visited in the order that reads each source row
// before it is overwritten.
template <class RowOp>
void ForEachWorkRow(const TIEMask& mask, const TWorkArea& a, TIEBitmap* source, TIEBitmap& dest,
                    size_t sourceBytes, uint8_t fill, RowOp op) {
  std::vector<uint8_t> staged(sourceBytes, fill);
  std::optional<TIEAccessScope> readOnly;
  if (source != nullptr && source != &dest) readOnly.emplace(*source, ieaRead);
  const auto visit = [&](int32_t y) {
    if (source != nullptr) {
      const uint8_t* row = source->GetScanline(y - a.SourceY);
      if (row == nullptr) return;
      std::memcpy(staged.data(), row, staged.size());
    }
    uint8_t* destRow = dest.GetScanline(y - a.DestY);
    if (destRow != nullptr) op(mask.GetScanline(y), staged.data(), destRow);
  };
  if (source == &dest && a.SourceY > a.DestY) {
    for (int32_t y = a.Bottom; y >= a.Top; --y) visit(y);
  } else {
    for (int32_t y = a.Top; y <= a.Bottom; ++y) visit(y);
  }
}

// How a mask of the given depth moves pixels of a format.
enum class TMaskedCopy { None, Bit, Bytes, Blend };

TMaskedCopy MaskedCopyFor(int32_t maskBits, TIEPixelFormat format) {
  if (format == ie1g) return TMaskedCopy::Bit;
  if (maskBits == 8) {
    const bool blends = format == ie24RGB || format == ie8g || format == ie8p;
    return blends ? TMaskedCopy::Blend : TMaskedCopy::None;
  }
  const bool copies = format != ieNone && format != ie32RGB;
  return copies ? TMaskedCopy::Bytes : TMaskedCopy::None;
}

// The mask value of column x: the 8-bit byte, or 255 for a set bit of a 1-bit mask.
uint8_t MaskValue(const uint8_t* maskRow, int32_t maskBits, int32_t x) {
  if (maskBits == 8) return maskRow[x];
  return IEGetBit(maskRow, x) ? 255 : 0;
}

}  // namespace

void TIEMask::IntersectWithBitmap(TIEBitmap& image, int32_t x, int32_t y, bool recalcBox) {
  if (!Bits) return;
  const TIEPixelFormat format = image.GetPixelFormat();
  if (format != ie8g && format != ie8p) return;
  TIEAccessScope readOnly(image, ieaRead);
  // Image columns and rows that fall on the mask.
  const auto range = [](int32_t offset, int32_t imageSize, int32_t maskSize, int32_t& first,
                        int32_t& end) {
    first = static_cast<int32_t>(std::clamp<int64_t>(-static_cast<int64_t>(offset), 0, imageSize));
    end = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(maskSize) - offset, first, imageSize));
  };
  int32_t firstColumn = 0, endColumn = 0, firstRow = 0, endRow = 0;
  range(x, image.GetWidth(), Width, firstColumn, endColumn);
  range(y, image.GetHeight(), Height, firstRow, endRow);
  for (int32_t i = firstRow; i < endRow; ++i) {
    const uint8_t* values = image.GetScanline(i);
    uint8_t* row = GetScanline(y + i);
    if (values == nullptr || row == nullptr) continue;
    for (int32_t c = firstColumn; c < endColumn; ++c) {
      const int32_t column = x + c;
      if (BitsPerPixel == 8)
        row[column] = std::min(row[column], values[c]);
      else if (values[c] == 0)
        IESetBit(row, column, false);
    }
  }
  if (recalcBox) RecalcBoundingBox();
  RecheckFull();
}

void TIEMask::CopyMaskedPixels(TIEBitmap& destination, TIEBitmap& source, bool destBoxRelative,
                               bool sourceBoxRelative, bool alsoAlpha) {
  if (!Bits || IsEmpty()) return;
  const TIEPixelFormat format = source.GetPixelFormat();
  const TMaskedCopy kind = MaskedCopyFor(BitsPerPixel, format);
  const auto area =
      WorkArea(*this, source.GetWidth(), source.GetHeight(), destination.GetWidth(),
               destination.GetHeight(), destBoxRelative, sourceBoxRelative);
  if (area && kind != TMaskedCopy::None && destination.GetPixelFormat() == format &&
      !source.IsEmpty() && !destination.IsEmpty()) {
    const TWorkArea& a = *area;
    const auto bytes = static_cast<size_t>(kBytesPerPixel[format]);
    const int32_t maskBits = BitsPerPixel;
    ForEachWorkRow(*this, a, &source, destination, static_cast<size_t>(source.GetRowLen()), 0,
                   [&](const uint8_t* maskRow, const uint8_t* from, uint8_t* to) {
      for (int32_t x = a.Left; x <= a.Right; ++x) {
        const int32_t m = MaskValue(maskRow, maskBits, x);
        if (m == 0) continue;
        const int32_t sx = x - a.SourceX;
        const int32_t dx = x - a.DestX;
        if (kind == TMaskedCopy::Bit) {
          IESetBit(to, dx, IEGetBit(from, sx));
        } else if (kind == TMaskedCopy::Bytes) {
          std::memcpy(to + dx * bytes, from + sx * bytes, bytes);
        } else {
          for (size_t c = 0; c < bytes; ++c) {
            const int32_t d = to[dx * bytes + c];
            const int32_t s = from[sx * bytes + c];
            // The shift floors negative differences, as the blend needs.
            to[dx * bytes + c] = static_cast<uint8_t>(d + (((s - d) * m) >> 8));
          }
        }
      }
    });
  }
  if (alsoAlpha) WriteSelectionAlpha(destination, source, destBoxRelative, sourceBoxRelative);
}

void TIEMask::WriteSelectionAlpha(TIEBitmap& destination, TIEBitmap& source,
                                  bool destBoxRelative, bool sourceBoxRelative) {
  if (!Bits || IsEmpty() || destination.IsEmpty()) return;
  TIEBitmap* destAlpha = destination.GetAlphaChannel();
  if (destAlpha == nullptr || destAlpha->GetPixelFormat() != ie8g) return;
  TIEBitmap* sourceAlpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
  // Without an alpha channel the source counts as opaque over its whole size.
  int32_t sourceWidth = source.GetWidth();
  int32_t sourceHeight = source.GetHeight();
  if (sourceAlpha != nullptr) {
    sourceWidth = std::min(sourceWidth, sourceAlpha->GetWidth());
    sourceHeight = std::min(sourceHeight, sourceAlpha->GetHeight());
  }
  const auto area = WorkArea(*this, sourceWidth, sourceHeight, destAlpha->GetWidth(),
                             destAlpha->GetHeight(), destBoxRelative, sourceBoxRelative);
  if (area) {
    const TWorkArea& a = *area;
    const int32_t maskBits = BitsPerPixel;
    const size_t sourceBytes = sourceAlpha != nullptr ? static_cast<size_t>(sourceAlpha->GetRowLen())
                                                      : static_cast<size_t>(sourceWidth);
    ForEachWorkRow(*this, a, sourceAlpha, *destAlpha, sourceBytes, 255,
                   [&](const uint8_t* maskRow, const uint8_t* from, uint8_t* to) {
      for (int32_t x = a.Left; x <= a.Right; ++x) {
        const uint8_t m = MaskValue(maskRow, maskBits, x);
        to[x - a.DestX] = m == 0 ? 0 : std::min(from[x - a.SourceX], m);
      }
    });
  }
  destAlpha->Full = false;
}
