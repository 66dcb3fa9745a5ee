// Pictures between the imaging core and Qt's painting (see viewimage.h).
#include "views/viewimage.h"

#include <cstring>

#include "core/iebitmap.h"

QImage IEBitmapToQImage(TIEBitmap& image) {
  if (image.IsEmpty() || image.GetPixelFormat() != ie24RGB) return {};
  QImage picture(image.GetWidth(), image.GetHeight(), QImage::Format_BGR888);
  if (picture.isNull()) return {};
  const auto bytes = static_cast<size_t>(image.GetWidth()) * 3;
  for (int32_t y = 0; y < image.GetHeight(); ++y) std::memcpy(picture.scanLine(y), image.GetScanline(y), bytes);
  return picture;
}
