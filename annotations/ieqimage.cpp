// Conversion of pictures between TIEBitmap and QImage.
#include "annotations/ieqimage.h"

#include <QImage>

#include "core/iebitmap.h"

// Copies pictures pixel by pixel between TIEBitmap and QImage. Towards QImage, the colours come
// from the picture or from a 24-bit copy of it, and a second pass lays the original picture's
// alpha over the opaque pixels. The other way fills 24-bit rows and then makes the alpha channel
// follow the image, dropping one left from earlier content when the image has none.
QImage IEPictureToQImage(TIEBitmap& picture) {
  if (picture.IsEmpty()) return {};
  const int32_t w = picture.GetWidth();
  const int32_t h = picture.GetHeight();
  TIEBitmap converted;
  TIEBitmap* source = &picture;
  const TIEPixelFormat format = picture.GetPixelFormat();
  if (format != ie24RGB && format != ie1g && format != ie8p && format != ie8g) {
    converted.Allocate(w, h, ie24RGB);
    if (!converted.CopyAndConvertFormat(picture)) return {};
    source = &converted;
  }
  QImage image(w, h, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (int32_t y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const TIERGBTriple c = source->GetPixelAsRGB(x, y);
      out[x] = qRgb(c.r, c.g, c.b);
    }
  }
  if (picture.HasAlphaChannel()) {
    TIEBitmap& alpha = *picture.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      const uint8_t* a = alpha.GetScanline(y);
      // The first pass left alpha at 255, so the top byte is cleared before the new one goes in:
      // 0xFF102030 with alpha 0x80 becomes 0x80102030.
      for (int32_t x = 0; x < w; ++x) out[x] = (out[x] & 0x00FFFFFFu) | uint32_t{a[x]} << 24;
    }
  }
  return image;
}

void IEQImageToPicture(const QImage& image, TIEBitmap& picture) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (!picture.Allocate(argb.width(), argb.height(), ie24RGB)) return;
  for (int32_t y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* out = picture.GetScanline(y);
    for (int32_t x = 0; x < argb.width(); ++x) {
      // Rows of ie24RGB hold blue first, then green and red.
      out[3 * x] = static_cast<uint8_t>(qBlue(in[x]));
      out[3 * x + 1] = static_cast<uint8_t>(qGreen(in[x]));
      out[3 * x + 2] = static_cast<uint8_t>(qRed(in[x]));
    }
  }
  // Asks the source image, because the ARGB32 copy has an alpha channel in any case.
  if (!image.hasAlphaChannel()) {
    if (picture.HasAlphaChannel()) picture.RemoveAlphaChannel(false, 0);
    return;
  }
  TIEBitmap& alpha = *picture.GetAlphaChannel();
  for (int32_t y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* out = alpha.GetScanline(y);
    for (int32_t x = 0; x < argb.width(); ++x) out[x] = static_cast<uint8_t>(qAlpha(in[x]));
  }
  alpha.RecheckFull();
}
