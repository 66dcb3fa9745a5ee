// Icons greyed like disabled text (see greyed_icon.h).
#include "app/widgets/greyed_icon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// The icon in grey: black becomes the disabled text colour, white stays white, and every pixel
// keeps its transparency.
QPixmap Greyed(const QPixmap& normal) {
  // This format is not premultiplied, so a half-transparent pixel's colour can be replaced without
  // rescaling it by its alpha, and each pixel is one QRgb, as the row cast below needs.
  QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
  // Read at each call rather than kept, so an icon greyed after a palette change follows the new
  // colour.
  const int darkest = qGray(QGuiApplication::palette().color(QPalette::Disabled, QPalette::ButtonText).rgb());
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Squeezes 0..255 into darkest..255, multiplying before the integer division so that no step
      // is lost. With darkest 120, black gives 120, a grey of 128 gives 120 + 67 = 187, and white
      // stays 255.
      const int level = darkest + qGray(row[x]) * (255 - darkest) / 255;
      row[x] = qRgba(level, level, level, qAlpha(row[x]));
    }
  }
  QPixmap greyed = QPixmap::fromImage(image);
  greyed.setDevicePixelRatio(normal.devicePixelRatio());
  return greyed;
}

// Passes every drawing on to the icon it wraps, but draws the disabled form itself.
class TGreyedIconEngine : public QIconEngine {
 public:
  explicit TGreyedIconEngine(QIcon base) : Base(std::move(base)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (mode != QIcon::Disabled) return Base.pixmap(size, scale, mode, state);
    // Starts from the normal form: the base's own disabled form may already be greyed by the
    // style, and would be greyed twice.
    return Greyed(Base.pixmap(size, scale, QIcon::Normal, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Base.actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Base.availableSizes(mode, state);
  }
  bool isNull() override { return Base.isNull(); }
  QString key() const override { return QStringLiteral("greyed"); }
  // QIcon calls this when a shared icon has to detach; the copy holds the same base icon.
  QIconEngine* clone() const override { return new TGreyedIconEngine(Base); }

 private:
  QIcon Base;
};

}  // namespace

QIcon GreyedWhenDisabled(const QIcon& icon) {
  if (icon.isNull()) return icon;
  // The QIcon takes ownership of the engine.
  return QIcon(new TGreyedIconEngine(icon));
}
