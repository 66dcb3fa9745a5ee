// Converting a whole image through a colour profile: every row goes through TIEICC::Transform
// into a new image of the target format, which then replaces the pixels.
#include "core/iebitmap.h"
#include "core/ieicc.h"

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

bool TIEICC::ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat targetFormat, const TIEICC& target) {
  TIEColorRowFormat inLayout;
  TIEColorRowFormat outLayout;
  if (!LayoutOf(bitmap.GetPixelFormat(), inLayout) || !LayoutOf(targetFormat, outLayout)) {
    return false;
  }
  if (bitmap.IsEmpty()) return false;
  const int32_t width = bitmap.GetWidth();
  const int32_t height = bitmap.GetHeight();
  TIEBitmap converted(width, height, targetFormat);
  if (converted.IsEmpty()) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = bitmap.GetScanline(y);
    uint8_t* dst = converted.GetScanline(y);
    if (!Transform(target, inLayout, outLayout, 0, 0, src, dst, width)) return false;
  }
  FreeTransform();
  bitmap.AssignImage(&converted);
  return true;
}
