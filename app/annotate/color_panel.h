// A colour panel of the annotation dialogs: a framed square of one colour that opens a colour
// choice when pressed. Its frame looks raised, and sunken while the mouse is over it.
#pragma once

#include <QColor>
#include <QFrame>
#include <functional>

class TAnnColorPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TAnnColorPanel(QWidget* parent = nullptr);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

 signals:
  // A left press on the panel.
  void Pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor color_ = Qt::black;
};

// Asks the user for a colour, starting from the given one; false when cancelled. The dialogs
// hold one of these so that tests can answer it.
using TColorChoice = std::function<bool(QColor& color, QWidget* parent)>;
TColorChoice StandardColorChoice();
