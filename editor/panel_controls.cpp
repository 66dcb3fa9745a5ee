// The up-down and the number-edit key filter (see panel_controls.h).
#include "editor/panel_controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

namespace {

constexpr QSize kArrowSize(16, 11);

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
    const bool full = MaxLength > 0 && !edit->hasSelectedText() && edit->text().size() >= MaxLength;
    return !accepted || full;
  }

 private:
  TNumberKeys Keys;
  int32_t MaxLength;
};

}  // namespace

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int32_t min, int32_t max, int32_t increment)
    : QWidget(parent), Min(min), Max(max), Increment(increment), Associate(associate), Pos(std::clamp(0, min, max)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  UpButton = new QToolButton(this);
  UpButton->setArrowType(Qt::UpArrow);
  DownButton = new QToolButton(this);
  DownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {UpButton, DownButton}) {
    button->setFixedSize(kArrowSize);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    column->addWidget(button);
  }
  connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int32_t position) {
  Pos = std::clamp(position, Min, Max);
  Associate->setText(QString::number(Pos));
}

void TUpDown::Step(int32_t direction) {
  const int32_t from = std::clamp(EditNumber(Associate).value_or(Pos), Min, Max);
  SetPosition(from + direction * Increment);
}

std::optional<int32_t> EditNumber(const QLineEdit* edit) {
  const std::string text = edit->text().toStdString();
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

void FilterNumberKeys(QLineEdit* edit, TNumberKeys keys, int32_t maxLength) {
  edit->installEventFilter(new TNumberKeyFilter(edit, keys, maxLength));
}

QChar DecimalSeparator() { return QLocale().toString(2.5).contains('.') ? QChar('.') : QChar(','); }
