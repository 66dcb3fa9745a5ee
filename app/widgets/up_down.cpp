// The up-down of number edits (see up_down.h).
#include "app/widgets/up_down.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <string>

namespace {

constexpr QSize kArrowSize(16, 11);

}  // namespace

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int32_t min, int32_t max, int32_t increment)
    : QWidget(parent), Min(min), Max(max), Increment(increment), Associate(associate), Pos(std::clamp(0, min, max)) {
  // Sets both button pointers, which hold nothing usable until then, so it has to come before the
  // loop and the connections.
  AddUpDownArrows(this, UpButton, DownButton);
  for (QToolButton* button : {UpButton, DownButton}) {
    // A held arrow emits clicked again and again, so the number keeps stepping.
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
  }
  connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void AddUpDownArrows(QWidget* owner, QToolButton*& up, QToolButton*& down) {
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  up = new QToolButton(owner);
  up->setArrowType(Qt::UpArrow);
  down = new QToolButton(owner);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {up, down}) {
    arrow->setFixedSize(kArrowSize);
    column->addWidget(arrow);
  }
}

void TUpDown::SetPosition(int32_t position) {
  Pos = std::clamp(position, Min, Max);
  Associate->setText(QString::number(Pos));
}

// In a range of 1 to 100, a typed 250 counts as 100, while an empty edit counts as Pos.
int32_t TUpDown::EditPosition() const { return std::clamp(EditNumber(Associate).value_or(Pos), Min, Max); }

// Starts from the edit, not from Pos, so typed numbers count: with 250 typed, a maximum of 100 and
// an increment of 1, a step down writes 99.
void TUpDown::Step(int32_t direction) { SetPosition(EditPosition() + direction * Increment); }

std::optional<int32_t> EditNumber(const QLineEdit* edit) {
  const std::string text = edit->text().toStdString();
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first character that does not fit, so "12a" fails on at != end. A number
  // too large for int32_t sets error, so EditPosition falls back to Pos, not to Max.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}
