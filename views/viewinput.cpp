// Qt's mouse buttons, held keys and colours in the terms the views' events use.
#include "views/viewinput.h"

// Each function works from its arguments alone; Shift with the left button held gives ssShift |
// ssLeft.
TShiftState IEShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

TMouseButton IEMouseButtonOf(Qt::MouseButton button) {
  if (button == Qt::RightButton) return mbRight;
  if (button == Qt::MiddleButton) return mbMiddle;
  // Any other button, Qt::NoButton included, counts as left.
  return mbLeft;
}

QColor IEQColorOf(TColor colour) {
  const TColor rgb = ColorToRGB(colour);
  // Red is the low byte: 0xFF8000 gives red 0, green 128, blue 255.
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}
