// Pictures between the imaging core and Qt's painting (see viewimage.h).
#include "views/viewimage.h"

#include <cstring>

#include "core/iebitmap.h"

// Copies pixels row by row into a new QImage that shares no memory with the source; images without
// alpha take the plain 24-bit path.
QImage IEBitmapToQImage(TIEBitmap& image) {
  if (image.IsEmpty() || image.GetPixelFormat() != ie24RGB) return {};
  QImage picture(image.GetWidth(), image.GetHeight(), QImage::Format_BGR888);
  if (picture.isNull()) return {};
  // QImage pads rows to 4 bytes, so only pixel bytes are copied: width 5 fills 15 of 16.
  const auto bytes = static_cast<size_t>(image.GetWidth()) * 3;
  for (int32_t y = 0; y < image.GetHeight(); ++y) std::memcpy(picture.scanLine(y), image.GetScanline(y), bytes);
  return picture;
}

QImage IEBitmapToQImageWithAlpha(TIEBitmap& image) {
  if (!image.HasAlphaChannel()) return IEBitmapToQImage(image);
  if (image.IsEmpty() || image.GetPixelFormat() != ie24RGB) return {};
  QImage picture(image.GetWidth(), image.GetHeight(), QImage::Format_ARGB32);
  if (picture.isNull()) return {};
  // Read below at one byte per pixel, so it must be at least as wide and high as the image.
  TIEBitmap& alpha = *image.GetAlphaChannel();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const auto* pixels = reinterpret_cast<const TIERGBTriple*>(image.GetScanline(y));
    const uint8_t* a = alpha.GetScanline(y);
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    // Format_ARGB32 holds straight alpha, so the colours are not premultiplied.
    for (int32_t x = 0; x < image.GetWidth(); ++x) row[x] = qRgba(pixels[x].r, pixels[x].g, pixels[x].b, a[x]);
  }
  return picture;
}
