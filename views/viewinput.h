// Qt's mouse buttons, held keys and colours in the terms the views' events use.
#pragma once

#include <QColor>
#include <Qt>

#include "platform/tcolor.h"
#include "views/vavodivview.h"

TShiftState IEShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
TMouseButton IEMouseButtonOf(Qt::MouseButton button);
QColor IEQColorOf(TColor colour);
