// Small controls of the bitmap editor's layer panel and adjustment previews dialog: the
// up-down bound to a number edit (app/widgets/up_down.h, shared with the main window's
// dialogs) and the key filter of number edits (digits only, and a minus sign or a decimal separator where
// the edit takes one, up to a number of characters).
#pragma once

#include <QChar>
#include <cstdint>

#include "app/widgets/up_down.h"

class QLineEdit;

// What a number edit takes from the keyboard besides digits, Backspace and Tab (editing keys
// pass too); any other character is dropped.
enum class TNumberKeys { Digits, DigitsAndMinus, DigitsAndPoint };
// Filters the edit's key presses; maxLength > 0 stops typing at that many characters (a text
// set by the program may be longer).
void FilterNumberKeys(QLineEdit* edit, TNumberKeys keys, int32_t maxLength = 0);
// The decimal separator that formatting 2.5 produces in the current locale.
QChar DecimalSeparator();
