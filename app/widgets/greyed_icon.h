// Tool-bar icons that look disabled as greyed menu text does. The style's own disabled form of
// a black-and-white icon is a dark grey that reads as usable on a light tool bar; this one is the
// icon in grey, no part of it darker than the palette's disabled text.
#pragma once

#include <QIcon>

// The icon, drawn as it is when enabled and greyed when disabled.
QIcon GreyedWhenDisabled(const QIcon& icon);
