// The hue, saturation and value chooser (see hsv_box.h).
#include "editor/hsv_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

// Lets the user choose a colour in a field of hue by saturation and a strip for the value.
// Painting and Pick map between pixels and HSV with the same formulas, so they must change
// together. Current holds the colour: SetColour replaces it silently, while a press or a
// left-button drag goes through Pick, which repaints and emits Changed.
THSVBox::THSVBox(QWidget* parent) : QWidget(parent) { setMinimumSize(60, 40); }

void THSVBox::SetColour(const QColor& colour) {
  Current = colour.toHsv();
  update();
}

void THSVBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int areaWidth = std::max(1, width() - kStripWidth - kGap), h = std::max(1, height());
  const int value = std::max(0, Current.value());
  QImage area(areaWidth, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < areaWidth; ++x)
      area.setPixel(x, y,
                    QColor::fromHsv(x * 359 / std::max(1, areaWidth - 1),
                                    255 - y * 255 / std::max(1, h - 1), value)
                        .rgb());
  painter.drawImage(0, 0, area);
  for (int y = 0; y < h; ++y) {
    // Qt reports hue -1 for greys, which is drawn as hue 0.
    painter.setPen(QColor::fromHsv(std::max(0, Current.hue()), Current.saturation(),
                                   255 - y * 255 / std::max(1, h - 1)));
    painter.drawLine(areaWidth + kGap, y, width() - 1, y);
  }
  // The chosen colour's marks.
  painter.setPen(value > 128 ? Qt::black : Qt::white);
  // The inverse of the field's mapping, in whole numbers: in a field 105 wide hue 180 lands on x =
  // 52, and picking there gives 179.
  const int x = std::max(0, Current.hue()) * (areaWidth - 1) / 359,
            y = (255 - Current.saturation()) * (h - 1) / 255;
  painter.drawEllipse(QPoint(x, y), 3, 3);
  painter.setPen(Qt::black);
  const int vy = (255 - value) * (h - 1) / 255;
  painter.drawRect(areaWidth + kGap, std::max(0, vy - 1), kStripWidth - 1, 2);
}

void THSVBox::mousePressEvent(QMouseEvent* event) { Pick(event->position().toPoint()); }

void THSVBox::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) Pick(event->position().toPoint());
}

void THSVBox::Pick(const QPoint& at) {
  const int areaWidth = std::max(1, width() - kStripWidth - kGap), h = std::max(1, height());
  // A drag can leave the widget, so the point is clamped. level serves as saturation in the field
  // and as value in the strip.
  const int y = std::clamp(at.y(), 0, h - 1), level = 255 - y * 255 / std::max(1, h - 1);
  // The gap counts as part of the strip, and a drag across this border switches from one to the
  // other.
  if (at.x() < areaWidth) {
    const int x = std::clamp(at.x(), 0, areaWidth - 1);
    Current = QColor::fromHsv(x * 359 / std::max(1, areaWidth - 1), level, Current.value());
  } else {
    Current = QColor::fromHsv(std::max(0, Current.hue()), Current.saturation(), level);
  }
  update();
  emit Changed();
}
