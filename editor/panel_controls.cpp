// The number-edit key filter (see panel_controls.h).
#include "editor/panel_controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace {

// Returns true to swallow a key press and false to let it through to the edit. The edit is its
// parent and deletes it.
class TNumberKeyFilter : public QObject {
 public:
  TNumberKeyFilter(QLineEdit* edit, TNumberKeys keys, int32_t maxLength)
      : QObject(edit), Keys(keys), MaxLength(maxLength) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Keys without a character (arrows, Delete, Home ...) and Backspace, Tab, Esc are no text
    // to filter.
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    const QChar c = text.at(0);
    const bool accepted = c.isDigit() || (Keys == TNumberKeys::DigitsAndMinus && c == '-') ||
                          (Keys == TNumberKeys::DigitsAndPoint && c == DecimalSeparator());
    const auto* edit = static_cast<QLineEdit*>(watched);
    // A selection is replaced by the typed character, so it lifts the limit: with a limit of 3 and
    // "123" in the edit, a 4 is dropped unless something is selected.
    const bool full = MaxLength > 0 && !edit->hasSelectedText() && edit->text().size() >= MaxLength;
    return !accepted || full;
  }

 private:
  TNumberKeys Keys;
  int32_t MaxLength;
};

}  // namespace

void FilterNumberKeys(QLineEdit* edit, TNumberKeys keys, int32_t maxLength) {
  edit->installEventFilter(new TNumberKeyFilter(edit, keys, maxLength));
}

// A locale that writes "2.5" gives a point; one that writes "2,5" gives a comma.
QChar DecimalSeparator() { return QLocale().toString(2.5).contains('.') ? QChar('.') : QChar(','); }
