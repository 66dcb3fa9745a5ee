// The platform bitmap over QImage: formats, rows and colour tables.
#include "platform/tbitmap.h"

#include <QImage>

#include <algorithm>

namespace {

// The scan line layout must match the byte order promised for each TPixelFormat, which is why 24
// bits uses BGR888 and not RGB888. pfDevice leaves the switch and gets RGB32.
QImage::Format QtFormat(TPixelFormat format) {
  switch (format) {
    case pf1bit: return QImage::Format_Mono;
    case pf8bit: return QImage::Format_Indexed8;
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_ARGB32;
    case pfDevice: break;
  }
  return QImage::Format_RGB32;
}

// The reserved byte is dropped, and qRgb sets alpha to 255, so table colours are opaque.
QRgb ToQRgb(const TRGBQuad& e) { return qRgb(e.rgbRed, e.rgbGreen, e.rgbBlue); }

// Table of a freshly laid-out bitmap: black and white for 1 bit, all black for 8 bits.
QList<QRgb> InitialTable(TPixelFormat format) {
  if (format == pf1bit) return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  if (format == pf8bit) return QList<QRgb>(256, qRgb(0, 0, 0));
  return {};
}

}  // namespace

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}

TBitmap::~TBitmap() = default;

int32_t TBitmap::GetWidth() const { return image_->width(); }
int32_t TBitmap::GetHeight() const { return image_->height(); }

bool TBitmap::Rebuild(int32_t width, int32_t height, TPixelFormat format) {
  // Copied before the image is replaced, so a resize in the same format keeps its colours. A null
  // image has no table, so growing from empty starts again from InitialTable.
  QList<QRgb> table = format == pixelFormat_ && !image_->colorTable().isEmpty()
                          ? image_->colorTable()
                          : InitialTable(format);
  pixelFormat_ = format;
  // An empty bitmap still remembers its format, so SetPixelFormat before the first SetSize takes
  // effect once there is a size.
  if (width <= 0 || height <= 0) {
    *image_ = QImage();
    return true;
  }
  // QImage leaves new pixels uninitialised and signals a failed allocation by being null.
  QImage next(width, height, QtFormat(format));
  if (next.isNull()) return false;
  if (!table.isEmpty()) next.setColorTable(table);
  *image_ = std::move(next);
  return true;
}

bool TBitmap::SetSize(int32_t width, int32_t height) {
  return Rebuild(width, height, pixelFormat_);
}

bool TBitmap::SetPixelFormat(TPixelFormat format) {
  return Rebuild(GetWidth(), GetHeight(), format);
}

uint8_t* TBitmap::ScanLine(int32_t y) {
  if (y < 0 || y >= image_->height()) return nullptr;
  // Rebuild replaces the image, so an address taken before a resize or format change must not be
  // used afterwards.
  return image_->scanLine(y);
}

int32_t TBitmap::RowBytes() const { return static_cast<int32_t>(image_->bytesPerLine()); }

std::vector<TRGBQuad> TBitmap::GetColorTable() const {
  if (pixelFormat_ != pf1bit && pixelFormat_ != pf8bit) return {};
  // An empty indexed bitmap reports the table that its next non-empty size will start with.
  QList<QRgb> table = image_->isNull() ? InitialTable(pixelFormat_) : image_->colorTable();
  std::vector<TRGBQuad> out;
  out.reserve(static_cast<size_t>(table.size()));
  for (QRgb c : table) {
    out.push_back({static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)),
                   static_cast<uint8_t>(qRed(c)), 0});
  }
  return out;
}

void TBitmap::SetColorTable(std::span<const TRGBQuad> entries) {
  if (image_->isNull() || (pixelFormat_ != pf1bit && pixelFormat_ != pf8bit)) return;
  QList<QRgb> table = image_->colorTable();
  // A shorter span leaves the remaining entries as they were: 16 entries on a pf8bit bitmap change
  // indexes 0 to 15 only.
  const size_t n = std::min(entries.size(), static_cast<size_t>(table.size()));
  for (size_t i = 0; i < n; ++i) table[static_cast<qsizetype>(i)] = ToQRgb(entries[i]);
  image_->setColorTable(table);
}

QImage& TBitmap::Image() { return *image_; }
