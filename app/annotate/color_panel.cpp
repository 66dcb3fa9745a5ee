// The colour panel (see color_panel.h).
#include "app/annotate/color_panel.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/widgets/asking_window.h"

namespace {
constexpr int32_t kPanelSize = 22;
}

TAnnColorPanel::TAnnColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  // The size includes the frame: 2 pixels on each side of 22 leave an 18 by 18 square of colour.
  setFixedSize(kPanelSize, kPanelSize);
}

void TAnnColorPanel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TAnnColorPanel::paintEvent(QPaintEvent* event) {
  QPainter paint(this);
  paint.fillRect(contentsRect(), color_);
  // The painter must end here, since the base class opens its own on this widget to draw the
  // frame.
  paint.end();
  QFrame::paintEvent(event);
}

void TAnnColorPanel::mousePressEvent(QMouseEvent* event) {
  // A left press ends here as the signal; other buttons take QFrame's default handling.
  if (event->button() == Qt::LeftButton) {
    emit Pressed();
    return;
  }
  QFrame::mousePressEvent(event);
}

void TAnnColorPanel::enterEvent(QEnterEvent* event) {
  setFrameShadow(QFrame::Sunken);
  QFrame::enterEvent(event);
}

void TAnnColorPanel::leaveEvent(QEvent* event) {
  setFrameShadow(QFrame::Raised);
  QFrame::leaveEvent(event);
}

TColorChoice StandardColorChoice() {
  return [](QColor& color, QWidget* parent) {
    const std::optional<QColor> chosen = AskColor(color, parent);
    // On cancel the caller's colour stays as it was.
    if (chosen) color = *chosen;
    return chosen.has_value();
  };
}
