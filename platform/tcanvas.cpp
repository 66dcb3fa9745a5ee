// The canvas of a platform bitmap: drawing state kept between calls, one QPainter per call.
#include "platform/tcanvas.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/tbitmap.h"

namespace {

QColor ToQColor(TColor colour) {
  const TColor rgb = ColorToRGB(colour);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

QTransform ToQTransform(const TXForm& t) { return QTransform(t.eM11, t.eM12, t.eM21, t.eM22, t.eDx, t.eDy); }

// The world transform maps pixel positions, while a painter maps points whose pixel areas have
// their centres at +0.5: shift to the centre, transform, shift back.
QTransform PainterTransform(const TXForm& t) {
  return QTransform::fromTranslate(-0.5, -0.5) * ToQTransform(t) * QTransform::fromTranslate(0.5, 0.5);
}

// The layouts QPainter draws on as they are; the indexed ones go through a 32-bit copy.
bool PaintsDirectly(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_BGR888;
}

// The centre of pixel (x, y) in painter coordinates.
QPointF PixelCentre(int32_t x, int32_t y) { return QPointF(x + 0.5, y + 0.5); }

}  // namespace

bool TCanvas::SetGraphicsMode(TGraphicsMode mode) {
  if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return false;
  if (mode == GM_COMPATIBLE && !(transform_ == TXForm{})) return false;
  mode_ = mode;
  return true;
}

bool TCanvas::SetWorldTransform(const TXForm& transform) {
  if (mode_ != GM_ADVANCED) return false;
  transform_ = transform;
  return true;
}

namespace {

// The resolution a bitmap's canvas reports, as a screen's memory device does.
constexpr int32_t kBitmapDpi = 96;

}  // namespace

int32_t TCanvas::LogPixelsX() const {
  if (painter_ != nullptr) return painter_->device() != nullptr ? painter_->device()->logicalDpiX() : 0;
  return bitmap_ != nullptr ? kBitmapDpi : 0;
}

int32_t TCanvas::LogPixelsY() const {
  if (painter_ != nullptr) return painter_->device() != nullptr ? painter_->device()->logicalDpiY() : 0;
  return bitmap_ != nullptr ? kBitmapDpi : 0;
}

int32_t TCanvas::HorzRes() const {
  if (painter_ != nullptr) return painter_->device() != nullptr ? painter_->device()->width() : 0;
  return bitmap_ != nullptr ? bitmap_->GetWidth() : 0;
}

int32_t TCanvas::VertRes() const {
  if (painter_ != nullptr) return painter_->device() != nullptr ? painter_->device()->height() : 0;
  return bitmap_ != nullptr ? bitmap_->GetHeight() : 0;
}

void TCanvas::Paint(const std::function<void(QPainter&)>& paint) {
  if (painter_ != nullptr) {
    if (!painter_->isActive()) return;
    painter_->save();
    painter_->setTransform(PainterTransform(transform_), true);
    paint(*painter_);
    painter_->restore();
    return;
  }
  if (bitmap_ == nullptr) return;
  QImage& image = bitmap_->Image();
  if (image.isNull()) return;
  const QTransform world = PainterTransform(transform_);
  if (PaintsDirectly(image.format())) {
    QPainter painter(&image);
    painter.setTransform(world);
    paint(painter);
    return;
  }
  QImage work = image.convertToFormat(QImage::Format_ARGB32);
  {
    QPainter painter(&work);
    painter.setTransform(world);
    paint(painter);
  }
  // Back into the same rows: the image's row addresses are held by its users.
  const QImage back = work.convertToFormat(image.format(), image.colorTable(), Qt::ThresholdDither);
  const auto length = static_cast<size_t>(image.bytesPerLine());
  for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), back.constScanLine(y), length);
}

void TCanvas::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const QColor colour = ToQColor(BrushColor);
  Paint([&](QPainter& p) { p.fillRect(QRectF(x1, y1, x2 - x1, y2 - y1), colour); });
}

void TCanvas::MoveTo(int32_t x, int32_t y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  const QPen pen(ToQColor(PenColor), PenWidth, Qt::SolidLine, Qt::SquareCap);
  const QPointF from = PixelCentre(penX_, penY_);
  const QPointF to = PixelCentre(x, y);
  Paint([&](QPainter& p) {
    p.setPen(pen);
    p.drawLine(from, to);
  });
  MoveTo(x, y);
}

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const QPen pen(ToQColor(PenColor), std::max(PenWidth, 1), PenStyle == psDash ? Qt::DashLine : Qt::SolidLine,
                 Qt::SquareCap, Qt::MiterJoin);
  // Through the centres of the outermost pixels, as a device draws a one-pixel outline.
  const QRectF outline(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1);
  if (BrushStyle != bsClear) {
    const QColor brush = ToQColor(BrushColor);
    Paint([&](QPainter& p) { p.fillRect(QRectF(x1, y1, x2 - x1, y2 - y1), brush); });
  }
  if (PenMode != pmNot || bitmap_ == nullptr || bitmap_->Image().isNull()) {
    Paint([&](QPainter& p) {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(outline);
    });
    return;
  }
  // Inverting: the outline is drawn into a mask of its own, and every pixel under the mask
  // takes the opposite colour (painters invert only some pixel layouts themselves).
  QImage& image = bitmap_->Image();
  QImage mask(image.size(), QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  {
    QPainter p(&mask);
    p.setTransform(PainterTransform(transform_));
    p.setPen(pen);
    p.drawRect(outline);
  }
  for (int y = 0; y < image.height(); ++y) {
    const auto* marks = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(marks[x]) < 128) continue;
      const QRgb c = image.pixel(x, y);
      image.setPixel(x, y, image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8
                               ? static_cast<uint>(image.pixelIndex(x, y) ^ (image.colorCount() - 1))
                               : qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)));
    }
  }
}

TColor TCanvas::GetPixel(int32_t x, int32_t y) const {
  if (bitmap_ == nullptr) return clBlack;
  const QImage& image = bitmap_->Image();
  const QPointF at = ToQTransform(transform_).map(QPointF(x, y));
  const int px = static_cast<int>(std::lround(at.x()));
  const int py = static_cast<int>(std::lround(at.y()));
  if (!image.valid(px, py)) return clBlack;
  const QRgb c = image.pixel(px, py);
  return static_cast<TColor>(qRed(c)) | static_cast<TColor>(qGreen(c)) << 8 |
         static_cast<TColor>(qBlue(c)) << 16;
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor colour) {
  const QColor c = ToQColor(colour);
  Paint([&](QPainter& p) { p.fillRect(QRectF(x, y, 1, 1), c); });
}

void TCanvas::Draw(int32_t x, int32_t y, TBitmap& bitmap) {
  const QImage& source = bitmap.Image();
  if (source.isNull()) return;
  Paint([&](QPainter& painter) { painter.drawImage(x, y, source); });
}

void TCanvas::StretchDraw(const TRect& rect, TBitmap& bitmap) {
  const QImage& source = bitmap.Image();
  if (source.isNull() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  Paint([&](QPainter& painter) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), source);
  });
}
