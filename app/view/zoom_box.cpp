/*
 * Puts one key filter on both an editable combo box and its line edit: Enter runs the caller's
 * function, and a key whose first character ZoomBoxKeyAccepted turns down goes no further.
 */
#include "app/view/zoom_box.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <utility>

#include "app/model/zoom_list.h"

namespace {

class TZoomBoxKeys : public QObject {
 public:
  TZoomBoxKeys(QObject* parent, std::function<void()> apply) : QObject(parent), Apply(std::move(apply)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return FilterZoomBoxKey(event, Apply) || QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> Apply;
};

}  // namespace

bool FilterZoomBoxKey(QEvent* event, const std::function<void()>& apply) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    apply();
    // Taken here, so the combo box's own handling of Enter does not follow apply.
    return true;
  }
  const QString text = key->text();
  // Keys that carry no text, such as Shift, pass through.
  return !text.isEmpty() && !ZoomBoxKeyAccepted(text.at(0).unicode());
}

void WatchZoomBoxKeys(QComboBox& box, std::function<void()> apply) {
  // The box is the filter's parent and deletes it, so whatever apply captures must live as long as
  // the box.
  auto* keys = new TZoomBoxKeys(&box, std::move(apply));
  box.installEventFilter(keys);
  if (QLineEdit* edit = box.lineEdit()) edit->installEventFilter(keys);
}
