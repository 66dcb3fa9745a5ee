// Selections moved in and out of an image through a TIEMask: an image or alpha channel made
// from a mask and back, the selected part of an image cut into a box-sized image (with its
// alpha channel following the selection), and a box-sized image pasted back through the mask.
#include <algorithm>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iecolorspace.h"
#include "core/iemask.h"

namespace {

// Allocates boxImage at the mask's box size in the format (and palette) of source; false when
// it cannot be had.
bool AllocateBoxImage(TIEBitmap& source, TIEBitmap& boxImage, const TIEMask& mask) {
  const int32_t width = mask.GetX2() - mask.GetX1() + 1;
  const int32_t height = mask.GetY2() - mask.GetY1() + 1;
  if (!boxImage.Allocate(width, height, source.GetPixelFormat())) return false;
  if (source.GetPixelFormat() == ie8p) source.CopyPaletteTo(&boxImage);
  return true;
}

// True when the mask selects something and box images can be made from it.
bool HasBox(const TIEMask& mask) { return !mask.IsEmpty() && mask.GetWidth() > 0; }

}  // namespace

void TIEBitmap::CopyFromTIEMask(const TIEMask* mask) {
  if (mask == nullptr) {
    Fill(255);
    return;
  }
  const int32_t depth = mask->GetBitsPerPixel();
  if (depth != 1 && depth != 8) return;
  // An alpha channel stays ie8g whatever the mask's depth.
  const bool expandBits = depth == 1 && IsAlphaChannel;
  const TIEPixelFormat format = depth == 1 && !expandBits ? ie1g : ie8g;
  if (!Allocate(mask->GetWidth(), mask->GetHeight(), format)) return;
  TIEAccessScope writeOnly(*this, ieaWrite);
  const auto copied = static_cast<size_t>(std::min(RowLen, mask->GetRowLen()));
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = GetScanline(y);
    const uint8_t* values = mask->GetScanline(y);
    if (row == nullptr || values == nullptr) continue;
    if (expandBits) {
      for (int32_t x = 0; x < Width; ++x) row[x] = IEGetBit(values, x) ? 255 : 0;
      std::memset(row + Width, 0, static_cast<size_t>(RowLen - Width));
    } else {
      std::memcpy(row, values, copied);
      std::memset(row + copied, 0, static_cast<size_t>(RowLen) - copied);
    }
  }
  Full = mask->Full;
}

void IECopyBitmapToMask(TIEBitmap& image, TIEMask& mask) {
  const TIEPixelFormat format = image.GetPixelFormat();
  if (image.IsEmpty() || (format != ie1g && format != ie8g && format != ie24RGB)) return;
  const int32_t width = image.GetWidth();
  if (!mask.AllocateBits(width, image.GetHeight(), format == ie1g ? 1 : 8)) return;
  TIEAccessScope readOnly(image, ieaRead);
  for (int32_t y = 0; y < mask.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    uint8_t* values = mask.GetScanline(y);
    if (row == nullptr) continue;
    if (format == ie1g) {
      // Only the pixels: bits past the width stay clear.
      IECopyBits(values, row, 0, image.GetRowLen(), width, 0);
    } else if (format == ie8g) {
      std::memcpy(values, row, static_cast<size_t>(width));
    } else {
      const auto* pixels = reinterpret_cast<const TIERGBTriple*>(row);
      for (int32_t x = 0; x < width; ++x) values[x] = static_cast<uint8_t>(IEGray8(pixels[x]));
    }
  }
  if (format != ie24RGB) mask.Full = image.Full;
  // The copied values are a selection like any other: the box must hold them.
  mask.RecalcBoundingBox();
}

void TIEBitmap::CopySelectionTo(TIEBitmap& boxImage, TIEMask& mask) {
  if (!HasBox(mask) || IsEmpty() || &boxImage == this) return;
  if (!AllocateBoxImage(*this, boxImage, mask)) return;
  CopyRectTo(boxImage, mask.GetX1(), mask.GetY1(), 0, 0, boxImage.GetWidth(), boxImage.GetHeight());
  mask.CopyMaskedPixels(boxImage, *this, true, false, true);
}

void IECopySelectionFilled(TIEBitmap& source, TIEBitmap& boxImage, TIEMask& mask, double fillValue) {
  if (!HasBox(mask) || &boxImage == &source) return;
  if (!AllocateBoxImage(source, boxImage, mask)) return;
  boxImage.Fill(fillValue);
  mask.CopyMaskedPixels(boxImage, source, true, false, true);
}

void TIEBitmap::PasteSelectionFrom(TIEBitmap& destination, TIEMask& mask) {
  if (!HasBox(mask) || IsEmpty() || destination.IsEmpty() || &destination == this) return;
  mask.CopyMaskedPixels(destination, *this, false, true, false);
  if (!HasAlphaChannel() || destination.GetIsAlphaChannel()) return;
  TIEBitmap* destAlpha = destination.GetAlphaChannel();
  mask.CopyMaskedPixels(*destAlpha, *GetAlphaChannel(), false, true, false);
  destAlpha->Full = false;
}
