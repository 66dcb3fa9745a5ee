// Small controls of the bitmap editor's layer panel and adjustment previews dialog: an up-down
// bound to a number edit (its arrows step the edit's number inside a range, and a number
// written through it is held in the range, while typing may leave it), and the key filter of
// number edits (digits only, and a minus sign or a decimal separator where the edit takes one,
// up to a number of characters).
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(QWidget* parent, QLineEdit* associate, int32_t min, int32_t max, int32_t increment = 1);

  int32_t Min, Max, Increment;
  QLineEdit* Associate;
  QToolButton* UpButton;
  QToolButton* DownButton;

  int32_t Position() const { return Pos; }
  // Holds the position in the range and writes it into the edit.
  void SetPosition(int32_t position);
  // One step up (+1) or down (-1) from the edit's number (the position when it holds none).
  void Step(int32_t direction);

 private:
  int32_t Pos = 0;
};

// The whole decimal integer an edit holds (an optional minus sign, then digits); nothing for
// anything else.
std::optional<int32_t> EditNumber(const QLineEdit* edit);

// What a number edit takes from the keyboard besides digits, Backspace and Tab (editing keys
// pass too); any other character is dropped.
enum class TNumberKeys { Digits, DigitsAndMinus, DigitsAndPoint };
// Filters the edit's key presses; maxLength > 0 stops typing at that many characters (a text
// set by the program may be longer).
void FilterNumberKeys(QLineEdit* edit, TNumberKeys keys, int32_t maxLength = 0);
// The decimal separator that formatting 2.5 produces in the current locale.
QChar DecimalSeparator();
