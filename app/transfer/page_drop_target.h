// A drop target on a widget (the page strip's or the page view's viewport): it takes drags
// that bring files of other programs (local addresses) or a page list, and hands each drop,
// with its point in the widget, to a handler. Files are taken as copies, so that the program
// they came from never removes its own.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QMimeData;
class QWidget;

class TPageDropTarget : public QObject {
  Q_OBJECT

 public:
  using TDropEvent = std::function<void(const QMimeData& data, const QPoint& point)>;
  // Watches target (and belongs to it) from now on.
  TPageDropTarget(QWidget* target, TDropEvent onDrop);

  // The data can be dropped here: local files, or a page list in its own format or as text.
  static bool Takes(const QMimeData& data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDropEvent OnDrop;
};
