#include "app/view/zoom_box.h"

#include <QKeyEvent>

#include "app/model/zoom_list.h"

bool FilterZoomBoxKey(QEvent* event, const std::function<void()>& apply) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    apply();
    return true;
  }
  const QString text = key->text();
  return !text.isEmpty() && !ZoomBoxKeyAccepted(text.at(0).unicode());
}
