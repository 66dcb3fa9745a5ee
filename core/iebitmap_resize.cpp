// Changing an image's size or row alignment and moving rectangles inside it. Every size change
// builds the new storage beside the old one and swaps it in only when it is complete, so that a
// failed allocation leaves the image as it was.
#include <algorithm>
#include <memory>

#include "core/iebitmap.h"

namespace {

// Row alignments are whole bytes; 0 would divide by zero in the row length.
bool IsValidAlignment(int32_t bits) { return bits > 0 && bits % 8 == 0; }

// Where content of old length `from` starts inside new length `to` for an alignment: 0 start,
// 1 centre, 2 end. Halves drop the fraction toward zero, for growing and shrinking alike.
int32_t AlignedOffset(int32_t from, int32_t to, int32_t align) {
  const int64_t difference = static_cast<int64_t>(to) - from;
  switch (align) {
    case 1: return static_cast<int32_t>(difference / 2);
    case 2: return static_cast<int32_t>(difference);
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<TIEBitmap> TIEBitmap::ResizedCopy(int32_t width, int32_t height, int32_t x,
                                                  int32_t y, int32_t alignment,
                                                  const double* fill) {
  auto next = std::make_unique<TIEBitmap>();
  // A platform bitmap receives its rows from a copy in memory.
  next->Location = Location == ieTBitmap ? ieMemory : Location;
  next->MemoryThreshold = MemoryThreshold;
  next->AllocationMethod = AllocationMethod;
  next->BitAlignment = alignment;
  next->TopDown = TopDown;
  next->IsAlphaChannel = IsAlphaChannel;
  if (!next->Allocate(width, height, PixelFormat)) return nullptr;
  next->FillAllBytes(0);
  if (fill != nullptr) next->FillRect(0, 0, width - 1, height - 1, *fill);
  CopyRectTo(*next, 0, 0, x, y, Width, Height);
  return next;
}

void TIEBitmap::TakeResized(TIEBitmap& next, std::unique_ptr<TIEBitmap> alpha) {
  if (Location == ieTBitmap) {
    std::vector<TIERGBTriple> palette = Palette;
    // The platform bitmap (the caller's one too) takes the new size; its rows are then copied.
    if (Reallocate(next.Width, next.Height, PixelFormat, false, true)) {
      Palette = std::move(palette);
      CopyPaletteToTBitmap();
      CopyRowsFrom(&next);
      AlphaChannel = std::move(alpha);
      return;
    }
    // No platform bitmap of that size: the rows stay in memory rather than being lost.
    Palette = std::move(palette);
    Location = ieMemory;
  }
  next.Palette = std::move(Palette);
  next.BWConversion = BWConversion;
  next.AllocationMethod = AllocationMethod;
  next.AlphaChannel = std::move(alpha);
  next.MoveStorageTo(this);
  ReallocPending = false;
}

bool TIEBitmap::Resize(int32_t width, int32_t height, int32_t x, int32_t y, const double* fill,
                       const double* alphaFill) {
  if (width < 0 || height < 0) return false;
  if (width == Width && height == Height) return true;
  if (width == 0 || height == 0 || PixelFormat == ieNone) {
    // Nothing to keep: an image without pixels only records the size.
    if (!IsEmpty()) FreeImage(true);
    Width = width;
    Height = height;
    return true;
  }
  std::unique_ptr<TIEBitmap> alpha;
  if (AlphaChannel) {
    alpha = AlphaChannel->ResizedCopy(width, height, x, y, AlphaChannel->BitAlignment, alphaFill);
    if (!alpha) return false;
    alpha->Full = false;
  }
  const std::unique_ptr<TIEBitmap> next = ResizedCopy(width, height, x, y, BitAlignment, fill);
  if (!next) return false;
  TakeResized(*next, std::move(alpha));
  Full = false;
  return true;
}

bool TIEBitmap::SetWidth(int32_t width) { return Resize(width, Height, 0, 0, nullptr, nullptr); }

bool TIEBitmap::SetHeight(int32_t height) { return Resize(Width, height, 0, 0, nullptr, nullptr); }

bool TIEBitmap::ResizeCanvas(int32_t width, int32_t height, double fill, int32_t alphaFill,
                             int32_t horizontalAlign, int32_t verticalAlign) {
  const double alphaValue = alphaFill;
  return Resize(width, height, AlignedOffset(Width, width, horizontalAlign),
                AlignedOffset(Height, height, verticalAlign), &fill, &alphaValue);
}

bool TIEBitmap::SetBitAlignment(int32_t bits) {
  if (!IsValidAlignment(bits)) return false;
  ReallocPending = true;
  if (IsEmpty() || bits == BitAlignment) {
    // No rows to lay out again: the next allocation uses it.
    BitAlignment = bits;
    return true;
  }
  // Rows in a file or a platform bitmap keep their layout; only a re-allocation is pending.
  if (Location != ieMemory) return false;
  const std::unique_ptr<TIEBitmap> next = ResizedCopy(Width, Height, 0, 0, bits, nullptr);
  if (!next) return false;
  const bool full = Full;
  TakeResized(*next, std::move(AlphaChannel));
  BitAlignment = bits;
  Full = full;
  return true;
}

bool TIEBitmap::MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                         double fill) {
  if (IsEmpty()) return true;
  // Clip the rectangle to the image, moving the target corner with the source corner.
  const int64_t left = std::max<int64_t>(x1, 0);
  const int64_t top = std::max<int64_t>(y1, 0);
  const int64_t right = std::min<int64_t>(x2, Width - 1);
  const int64_t bottom = std::min<int64_t>(y2, Height - 1);
  if (right < left || bottom < top) return true;
  const auto w = static_cast<int32_t>(right - left + 1);
  const auto h = static_cast<int32_t>(bottom - top + 1);
  const int64_t tx = dx + (left - x1);
  const int64_t ty = dy + (top - y1);
  TIEBitmap held;
  held.Location = Location == ieTBitmap ? ieMemory : Location;
  held.MemoryThreshold = MemoryThreshold;
  if (!held.Allocate(w, h, PixelFormat)) return false;
  CopyRectTo(held, static_cast<int32_t>(left), static_cast<int32_t>(top), 0, 0, w, h);
  FillRect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
           static_cast<int32_t>(bottom), fill);
  if (tx < Width && ty < Height && tx + w > 0 && ty + h > 0) {
    held.CopyRectTo(*this, 0, 0, static_cast<int32_t>(tx), static_cast<int32_t>(ty), w, h);
  }
  return true;
}
