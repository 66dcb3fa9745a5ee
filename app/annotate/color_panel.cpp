// The colour panel (see color_panel.h).
#include "app/annotate/color_panel.h"

#include <QColorDialog>
#include <QMouseEvent>

namespace {
constexpr int32_t kPanelSize = 22;
}

TAnnColorPanel::TAnnColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setFixedSize(kPanelSize, kPanelSize);
  setAutoFillBackground(true);
  SetColor(Qt::black);
}

void TAnnColorPanel::SetColor(const QColor& color) {
  color_ = color;
  QPalette look = palette();
  look.setColor(QPalette::Window, color);
  setPalette(look);
  update();
}

void TAnnColorPanel::mousePressEvent(QMouseEvent* event) {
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
    const QColor chosen = QColorDialog::getColor(color, parent);
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
  };
}
