// The up-down beside a number edit, shared by the main window's dialogs and the bitmap
// editor: its arrows step the edit's number inside a range, and a number written through it is
// held in the range, while typing may leave it.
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

  // The position last written through the up-down.
  int32_t Position() const { return Pos; }
  // Holds the position in the range and writes it into the edit.
  void SetPosition(int32_t position);
  // The edit's number held in the range (the position when it holds none): what the edit
  // stands for, typed or written.
  int32_t EditPosition() const;
  // One step up (+1) or down (-1) from the edit's position.
  void Step(int32_t direction);

 private:
  int32_t Pos = 0;
};

// Lays out an up arrow over a down arrow in owner, each of the small up-down size.
void AddUpDownArrows(QWidget* owner, QToolButton*& up, QToolButton*& down);

// The whole decimal integer an edit holds (an optional minus sign, then digits); nothing for
// anything else.
std::optional<int32_t> EditNumber(const QLineEdit* edit);
