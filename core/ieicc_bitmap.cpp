// Converting a whole image through a colour profile: every row goes through TIEICC::Transform
// into a new image of the target format, which then replaces the pixels.
#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "core/ieicc_rows.h"

namespace {

// The row layout of a pixel format that profiles can convert; false for the others.
bool LayoutOf(TIEPixelFormat format, TIEColorRowFormat& layout) {
  switch (format) {
    case ie8g:
      layout = crfGray8;
      return true;
    case ie24RGB:
      layout = crfBGR;
      return true;
    case ieCMYK:
      layout = crfCMYK;
      return true;
    case ieRGB48:
      layout = crfRGB48;
      return true;
    case ieCIELab:
      layout = crfCIELab;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IEICCConvertRows(TIEICC& profile, TIEBitmap& source, int32_t rows, TIEBitmap& dest, int32_t destY,
                      const TIEICC& target) {
  TIEColorRowFormat inLayout;
  TIEColorRowFormat outLayout;
  if (!LayoutOf(source.GetPixelFormat(), inLayout) || !LayoutOf(dest.GetPixelFormat(), outLayout)) return false;
  if (source.IsEmpty() || dest.IsEmpty() || source.GetWidth() != dest.GetWidth() || rows > source.GetHeight() ||
      destY < 0 || rows > dest.GetHeight() - destY) {
    return false;
  }
  const int32_t width = source.GetWidth();
  for (int32_t y = 0; y < rows; ++y) {
    if (!profile.Transform(target, inLayout, outLayout, 0, 0, source.GetScanline(y), dest.GetScanline(destY + y),
                           width)) {
      return false;
    }
  }
  return true;
}

bool TIEICC::ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat targetFormat, const TIEICC& target) {
  TIEColorRowFormat inLayout;
  TIEColorRowFormat outLayout;
  if (!LayoutOf(bitmap.GetPixelFormat(), inLayout) || !LayoutOf(targetFormat, outLayout)) {
    return false;
  }
  if (bitmap.IsEmpty()) return false;
  TIEBitmap converted(bitmap.GetWidth(), bitmap.GetHeight(), targetFormat);
  if (converted.IsEmpty()) return false;
  if (!IEICCConvertRows(*this, bitmap, bitmap.GetHeight(), converted, 0, target)) return false;
  FreeTransform();
  bitmap.AssignImage(&converted);
  return true;
}
