// THSVBox: a colour chooser of hue (across) and saturation (down) at the chosen value, with a
// strip at the right for the value; a click or a drag picks the colour.
#pragma once

#include <QColor>
#include <QWidget>

class THSVBox : public QWidget {
  Q_OBJECT

 public:
  explicit THSVBox(QWidget* parent = nullptr);

  QColor Colour() const { return Current; }
  // Shows the colour (no change signal).
  void SetColour(const QColor& colour);
  QSize sizeHint() const override { return {120, 80}; }

 signals:
  void Changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  static constexpr int kStripWidth = 12;
  static constexpr int kGap = 3;
  QColor Current = Qt::white;
  // Picks the colour at the window point.
  void Pick(const QPoint& at);
};
